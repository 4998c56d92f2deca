// A FITS file as Lumora opens it: any bytes. Nothing may crash or allocate what the file cannot hold;
// an image read has the shape its outputs say, and the image shown from it is whole. CFITSIO's error
// report of a refused file (to standard error, as the reader makes it) goes to a null stream here.
#include "fuzzcheck.h"
#include "tempfile.h"

#include "shell/core/cfits.h"
#include "shell/mainwindow.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>

namespace {

// Standard error as the reader sees it for the length of one input: the null device.
class QuietStderr {
public:
    QuietStderr() : m_saved(stderr) {
        static FILE* const null = std::fopen("/dev/null", "w");
        if (null) stderr = null;
    }
    ~QuietStderr() { stderr = m_saved; }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    FILE* m_saved;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::string& path = fuzzInputFile(data, size, ".fits");
    int width = -1, height = -1, channels = -1, bitpix = 0;
    void* pixels = nullptr;
    QImage image;
    {
        QuietStderr quiet;
        pixels = CFits::io().read(path.c_str(), &width, &height, &channels, &bitpix);
        image = MainWindow::loadFitsImage(QString::fromStdString(path));
    }
    const bool read = pixels != nullptr;
    if (read) {
        FUZZ_CHECK(width > 0 && height > 0);
        FUZZ_CHECK(channels >= 0 && channels <= 4);
        const int planes = channels > 2 ? channels : 1;
        const size_t bytes =
            size_t(width) * size_t(height) * size_t(planes) * size_t(CFits::elementSize(bitpix));
        FUZZ_CHECK(bytes <= size);
        // Every byte was written by the reader: reading them all is defined.
        unsigned sum = 0;
        for (size_t i = 0; i < bytes; ++i) sum += static_cast<const uint8_t*>(pixels)[i];
        (void)sum;
        std::free(pixels);
    } else {
        FUZZ_CHECK(width == -1 && height == -1 && channels == -1);
    }
    FUZZ_CHECK(image.isNull() == !read);
    if (!image.isNull()) FUZZ_CHECK(image.width() == width && image.height() == height);
    return 0;
}
