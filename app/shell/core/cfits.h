#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>

// FITS primary images through CFITSIO. The application's pixel buffers are interleaved (the channels
// of a pixel side by side); a file holds one plane per channel along a third axis when there are more
// than two channels. Element type by BITPIX: 8 unsigned 8-bit, 16 unsigned 16-bit (stored with BZERO
// 32768, the FITS form of unsigned samples; a file without it is read as the bit patterns it holds),
// 32 signed 32-bit, 64 signed 64-bit, -32 float, -64 double; any other value
// is taken as 8. Paths are plain file names: no CFITSIO extended file-name syntax is applied to them.
class CFits {
public:
    static CFits& io();

    // Writes width x height pixels of channels interleaved elements of the BITPIX type as a new FITS
    // file, rows from the picture's top (the header says so: ROWORDER = 'TOP-DOWN'); false when the data is
    // null, the file exists (it is then left untouched) or any step fails (a file begun here is removed
    // again).
    bool write(const char* path, int width, int height, void* data, int channels, int bitpix);
    // Reads a FITS primary image into an interleaved buffer released with free(); null when the file
    // cannot be opened, an axis is 0, the header asks for more than the file holds, it has more than 4
    // planes, or any read step fails. Outputs: NAXIS1, NAXIS2, NAXIS3 (0 for two axes), BITPIX.
    void* read(const char* path, int* width, int* height, int* channels, int* bitpix);

    // The samples of image as FITS takes them, rows packed: 8-bit RGB for images of 8 bits per channel,
    // 16-bit RGB for those of 16 (the fourth, padding channel of a 64-bit image is no image plane) and
    // one 16-bit plane for 16-bit grey.
    static QByteArray imageSamples(const QImage& image, int* channels, int* bitpix);
    // Writes image as a new FITS file at path (see write).
    bool writeImage(const QString& path, const QImage& image);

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
