/*
 * Derives per-pixel correction tables from the summed frames of a capture. FfcCalcMono and
 * FpncCalcMono share one course: check the input, total the sums, obtain storage through
 * EnsureTable, fill an entry per pixel and set tableValid last. The early returns before
 * EnsureTable leave the table and its flag as they were.
 */
#include "pixel/monocalib.h"

#include <algorithm>

namespace zecam {

namespace {

// Summed in double because the total of many 32-bit sums can exceed 32 bits.
double Total(const uint32_t* sums, size_t count) {
    double total = 0.0;
    for (size_t i = 0; i < count; ++i) total += sums[i];
    return total;
}

// The table is sized for the pipeline's frame; a capture larger than that (never expected) still gets
// room for every entry rather than a write past the end.
template <class T>
T* EnsureTable(AlignedBuffer& table, int32_t plWidth, int32_t plHeight, size_t count) {
    const size_t own = static_cast<size_t>(std::max(plWidth, 0)) * static_cast<size_t>(std::max(plHeight, 0));
    const size_t need = std::max(own, count) * sizeof(T);
    return reinterpret_cast<T*>(table ? table.reserve(need) : table.allocate(need));
}

} // namespace

void FfcCalcMono(const uint32_t* sums, int32_t w, int32_t h, unsigned bits, int32_t plWidth, int32_t plHeight,
                 AlignedBuffer& table, bool& tableValid) {
    if (h <= 0 || w <= 0 || !sums) return;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    const double total = Total(sums, count);
    if (!(total > 0.0)) return;
    uint32_t* out = EnsureTable<uint32_t>(table, plWidth, plHeight, count);
    if (!out) return;
    // For 12 bits the limit is 0xFFFFF = 1048575, a gain just under 256. Shifting by 32 or more
    // would be undefined, hence the separate case.
    const uint32_t clip = bits >= 32 ? 0u : 0xFFFFFFFFu >> bits;
    for (size_t i = 0; i < count; ++i) {
        const double s = sums[i] == 0 ? 1.0 : static_cast<double>(sums[i]);
        // A pixel with half the mean sum gets 8192, a gain of 2.0.
        const double x = total * 4096.0 / (s * static_cast<double>(count));
        out[i] = x > clip ? clip : static_cast<uint32_t>(x);
    }
    tableValid = true;
}

void FpncCalcMono(const uint32_t* sums, int32_t w, int32_t h, uint32_t frames, int32_t plWidth,
                  int32_t plHeight, AlignedBuffer& table, bool& tableValid) {
    if (h < 1 || w < 1 || !sums) return;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    const double total = Total(sums, count);
    if (!(total > 0.0)) return;
    int32_t* out = EnsureTable<int32_t>(table, plWidth, plHeight, count);
    if (!out) return;
    const double n = frames < 1 ? 1.0 : static_cast<double>(frames);
    const double mean = total / (static_cast<double>(count) * n);
    // A sum of 400 over 4 frames against a mean of 110 gives 100 - 110 = -10.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<int32_t>(sums[i] / n - mean);
    tableValid = true;
}

} // namespace zecam
