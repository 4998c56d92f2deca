#pragma once

#include <cstddef>

// FITS primary images through CFITSIO. The application's pixel buffers are interleaved (the channels
// of a pixel side by side); a file holds one plane per channel along a third axis when there are more
// than two channels. Element type by BITPIX: 8 unsigned 8-bit, 16 signed 16-bit (unsigned samples are
// written as they stand), 32 signed 32-bit, 64 signed 64-bit, -32 float, -64 double; any other value
// is taken as 8. Paths are plain file names: no CFITSIO extended file-name syntax is applied to them.
class CFits {
public:
    static CFits& io();

    // Writes width x height pixels of channels interleaved elements of the BITPIX type as a new FITS
    // file; false when the data is null, the file exists (it is then left untouched) or any step fails
    // (a file begun here is removed again).
    bool write(const char* path, int width, int height, void* data, int channels, int bitpix);
    // Reads a FITS primary image into an interleaved buffer released with free(); null when the file
    // cannot be opened, an axis is 0, the header asks for more than the file holds, it has more than 4
    // planes, or any read step fails. Outputs: NAXIS1, NAXIS2, NAXIS3 (0 for two axes), BITPIX.
    void* read(const char* path, int* width, int* height, int* channels, int* bitpix);

    // Bytes of one element of the BITPIX type.
    static int elementSize(int bitpix);

    template <typename T>
    static void splitPlanes(const T* data, size_t pixels, int channels, T* const* planes) {
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < channels; ++c) planes[c][i] = data[i * channels + c];
    }
    template <typename T>
    static void mergePlanes(T* const* planes, size_t pixels, int channels, T* data) {
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < channels; ++c) data[i * channels + c] = planes[c][i];
    }

private:
    CFits() = default;
};
