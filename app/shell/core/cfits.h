#pragma once

// unfinished (APP-FILES): FITS files are written and read through CFITSIO with the image files of the
// shell. Until then every write fails and nothing is read.

class CFits {
public:
    static CFits& io();

    // Writes width x height pixels of channels interleaved elements of the BITPIX type as a new FITS
    // file; false when the file exists or any step fails.
    bool write(const char* path, int width, int height, void* data, int channels, int bitpix);
    // Reads a FITS image into a buffer released with free(); null on failure.
    void* read(const char* path, int* width, int* height, int* channels, int* bitpix);

private:
    CFits() = default;
};
