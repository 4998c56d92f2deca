#include "obdfc.h"

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

namespace {

// Luminance weights of the three bytes (the first weighs as blue, the third as red), as tables so that
// marking needs no multiplication.
struct LumaTables {
    std::array<uint8_t, 256> t0{}, t1{}, t2{};
    LumaTables() {
        for (int v = 0; v < 256; ++v) {
            t0[v] = static_cast<uint8_t>(0.114 * v);
            t1[v] = static_cast<uint8_t>(0.587 * v);
            t2[v] = static_cast<uint8_t>(0.299 * v);
        }
    }
    unsigned luma(const unsigned char* p) const { return t0[p[0]] + t1[p[1]] + t2[p[2]]; }
};

const LumaTables& lumaTables() {
    static const LumaTables tables;
    return tables;
}

// A dark frame whose mean luminance is above this is not dark: nothing is marked.
constexpr unsigned kDarkMeanLimit = 64;
// A pixel brighter than the mean by more than this is dead.
constexpr unsigned kDeadMargin = 16;

// row[i] = max(row[i] - dark[i], 0): sixteen bytes at a time where SSE2 is there (every x86-64), the
// rest byte by byte. The application is built at -O1 in quick builds, which does not vectorise loops.
void subtractSaturated(unsigned char* row, const unsigned char* dark, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_subs_epu8(a, b));
    }
#endif
    for (; i < n; ++i) row[i] = row[i] > dark[i] ? static_cast<unsigned char>(row[i] - dark[i]) : 0;
}

} // namespace

bool ObDfc::initDfc(long width, long height, int frames, Callback callback, void* context) {
    m_width = width;
    m_height = height;
    m_callback = callback;
    m_context = context;
    if (isCollecting()) {
        finishDfcSum();
        return true;
    }
    if (width <= 0 || height <= 0) return true;
    // The sums are allocated (zeroed) with the first frame.
    m_sums.clear();
    m_collecting = true;
    m_frameTarget = frames;
    m_frameCount = 0;
    return false;
}

bool ObDfc::dfcRender(const unsigned char* frame) {
    if (!isCollecting()) return true;
    if (!frame) return false;
    if (m_sums.empty())
        m_sums.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 3, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 3;
    const std::size_t pitch = rowPitch(static_cast<long>(m_width));
    Sum* sum = m_sums.data();
    for (long long y = 0; y < m_height; ++y) {
        const unsigned char* row = frame + static_cast<std::size_t>(y) * pitch;
        for (std::size_t i = 0; i < rowBytes; ++i) sum[i] += row[i];
        sum += rowBytes;
    }
    ++m_frameCount;
    if (static_cast<int>(m_frameCount) < m_frameTarget) {
        if (m_callback) m_callback(m_context, static_cast<int>(m_frameCount), m_frameTarget, nullptr);
    } else {
        finishDfcSum();
    }
    return false;
}

void ObDfc::finishDfcSum() {
    if (m_frameCount > 0 && !m_sums.empty()) {
        m_dark.resize(m_sums.size());
        for (std::size_t i = 0; i < m_sums.size(); ++i)
            m_dark[i] = static_cast<unsigned char>(m_sums[i] / m_frameCount);
        calcDeadPixel();
        m_sums.clear();
        m_sums.shrink_to_fit();
        m_collecting = false;
    }
    m_frameTarget = 0;
    m_frameCount = 0;
    if (!m_dark.empty() && m_callback)
        m_callback(m_context, static_cast<int>(m_width), static_cast<int>(m_height), m_dark.data());
}

void ObDfc::setDfcData(std::vector<unsigned char> dark) {
    m_dark = std::move(dark);
    calcDeadPixel();
}

void ObDfc::calcDeadPixel() {
    // The list describes the current dark frame only: without clearing it, every collection would list
    // its pixels again (marking runs when the sums finish and again when the copy is installed) and keep
    // those of earlier dark frames.
    m_deadPixels.clear();
    const long long w = m_width;
    const long long h = m_height;
    if (h < 3 || w < 3) return;
    if (m_dark.size() != static_cast<std::size_t>(w * h * 3)) return;
    const LumaTables& lt = lumaTables();
    const unsigned char* dark = m_dark.data();
    auto at = [dark, w](long long x, long long y) { return dark + (y * w + x) * 3; };
    // 64 bits: a bright frame of more than about 16.8 Mpx would wrap a 32-bit sum and look dark.
    uint64_t sum = 0;
    for (long long y = 1; y < h - 1; ++y)
        for (long long x = 1; x < w - 1; ++x) sum += lt.luma(at(x, y));
    const uint64_t mean = sum / static_cast<uint64_t>(w * h);
    if (mean > kDarkMeanLimit) return;
    const uint64_t limit = mean + kDeadMargin;
    for (long long y = 1; y < h - 1; ++y)
        for (long long x = 1; x < w - 1; ++x)
            if (lt.luma(at(x, y)) > limit) m_deadPixels.emplace_back(x, y);
}

void ObDfc::dfc(unsigned char* frame) const {
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 3;
    // A dark frame of another size (the size changed while collecting) does not fit the frames.
    if (!frame || !m_enabled || m_dark.empty() ||
        m_dark.size() != rowBytes * static_cast<std::size_t>(m_height))
        return;
    const std::size_t pitch = rowPitch(static_cast<long>(m_width));
    const unsigned char* dark = m_dark.data();
    for (long long y = 0; y < m_height; ++y) {
        unsigned char* row = frame + static_cast<std::size_t>(y) * pitch;
        const unsigned char* d = dark + static_cast<std::size_t>(y) * rowBytes;
        subtractSaturated(row, d, rowBytes);
    }
    // Marked pixels are never on the border, so all four neighbours exist.
    const auto up = static_cast<std::ptrdiff_t>(pitch);
    for (const auto& [x, y] : m_deadPixels) {
        unsigned char* p = frame + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 3;
        for (std::ptrdiff_t c = 0; c < 3; ++c)
            p[c] = static_cast<unsigned char>((p[c - up] + p[c + up] + p[c - 3] + p[c + 3]) / 4);
    }
}
