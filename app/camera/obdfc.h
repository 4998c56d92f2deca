#pragma once

// The application's dark-field and hot-pixel correction for 24-bit live frames (3 bytes per pixel,
// rows padded to 4 bytes). A collection averages a number of dark frames (lens capped) into one packed
// dark frame and marks the inner pixels that are clearly brighter than the dark level; from then on each
// live frame gets the dark frame subtracted (saturating at 0) and each marked pixel replaced by the
// average of its four neighbours. Used on the GUI thread only.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class ObDfc {
public:
    // Progress (a = frames summed, b = target, data null) or completion (a = width, b = height, data =
    // the packed dark frame, valid during the call).
    using Callback = void (*)(void* context, int a, int b, void* data);

    ObDfc() = default;
    virtual ~ObDfc() = default;
    ObDfc(const ObDfc&) = delete;
    ObDfc& operator=(const ObDfc&) = delete;

    // Finishes a running collection at once (true), or starts one of `frames` frames (false); a size of
    // 0 or less starts nothing (true).
    bool initDfc(long width, long height, int frames, Callback callback, void* context);
    // While collecting: adds the frame and returns false (the frame is consumed). Otherwise true: the
    // caller corrects the frame.
    bool dfcRender(const unsigned char* frame);
    // Corrects a frame of the stored size in place when a dark frame exists and correction is on.
    void dfc(unsigned char* frame) const;
    void enableDfc(bool on) { m_enabled = on; }
    bool isEnabled() const { return m_enabled; }
    bool isDfcReady() const { return !m_dark.empty(); }
    // Collecting until a collection finishes with at least one frame summed (a collection finished before
    // its first frame goes on, and the next frame completes it).
    bool isCollecting() const { return m_collecting; }
    // Installs a packed dark frame of the stored size and marks the dead pixels from it.
    void setDfcData(std::vector<unsigned char> dark);

    const std::vector<unsigned char>& darkFrame() const { return m_dark; }
    const std::vector<std::pair<long long, long long>>& deadPixels() const { return m_deadPixels; }

    // Bytes per row of a delivered 24-bit frame.
    static std::size_t rowPitch(long width) { return (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4; }

private:
    void finishDfcSum();
    void calcDeadPixel();

    int m_frameTarget = 0;
    void* m_context = nullptr;
    long long m_width = 0;
    long long m_height = 0;
    bool m_enabled = false;
    bool m_collecting = false;
    unsigned m_frameCount = 0;
    // One sum per pixel byte while collecting, from the first frame on. 32 bits: a 16-bit sum would overflow
    // after 257 frames of 255 and give a wrong dark frame.
    using Sum = uint32_t;
    std::vector<Sum> m_sums;
    std::vector<unsigned char> m_dark;
    Callback m_callback = nullptr;
    std::vector<std::pair<long long, long long>> m_deadPixels;
};
