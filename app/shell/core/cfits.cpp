/*
 * Moves images between interleaved pixel buffers and FITS planes. write picks an element type,
 * splits more than two channels into temporary planes and writes them one by one; read checks the
 * header against the file size, then does the reverse. writeImage first has imageSamples pack a
 * QImage into such a buffer. One status runs through each series of CFITSIO calls: the create,
 * write and read calls return at once when it is non-zero, so one check after several calls is
 * enough.
 */
#include "cfits.h"

#include <QFile>

#include <fitsio.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Ties the image type in the file to the CFITSIO type of the buffer in memory and to its element
// size in bytes.
struct ElementType {
    int bitpix;
    int datatype;
    int size;
};

// LONG_IMG goes with TINT, not TLONG: its elements have 4 bytes, while a long has 8 on 64-bit
// Linux.
constexpr ElementType kElementTypes[] = {
    {BYTE_IMG, TBYTE, 1},         {SHORT_IMG, TSHORT, 2}, {LONG_IMG, TINT, 4},
    {LONGLONG_IMG, TLONGLONG, 8}, {FLOAT_IMG, TFLOAT, 4}, {DOUBLE_IMG, TDOUBLE, 8},
};

// 16-bit samples are the cameras' unsigned ones. FITS stores them the standard way, as signed
// integers offset by BZERO 32768 (CFITSIO's unsigned image type), so that every reader sees 0..65535.
constexpr ElementType kUnsigned16{USHORT_IMG, TUSHORT, 2};

// An unknown value gets the 8-bit entry. read notices this by comparing the entry's bitpix with
// the type it asked for, and refuses such a file.
const ElementType& elementType(int bitpix) {
    for (const ElementType& t : kElementTypes)
        if (t.bitpix == bitpix) return t;
    return kElementTypes[0];
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Planes and interleaved buffers are moved as bit patterns of the element's size.
template <typename T>
void split(const void* data, size_t pixels, int channels, std::vector<std::vector<char>>& planes) {
    // The pointers lead into the planes' own storage, so each plane must already have room for
    // pixels elements.
    std::vector<T*> out;
    for (auto& p : planes) out.push_back(reinterpret_cast<T*>(p.data()));
    CFits::splitPlanes(static_cast<const T*>(data), pixels, channels, out.data());
}

template <typename T>
void merge(std::vector<std::vector<char>>& planes, size_t pixels, int channels, void* data) {
    std::vector<T*> in;
    for (auto& p : planes) in.push_back(reinterpret_cast<T*>(p.data()));
    CFits::mergePlanes(in.data(), pixels, channels, static_cast<T*>(data));
}

// Only the element size counts here: a float travels as uint32_t and a double as uint64_t, with no
// conversion of the value.
void splitBySize(int size, const void* data, size_t pixels, int channels,
                 std::vector<std::vector<char>>& planes) {
    switch (size) {
    case 1:
        split<uint8_t>(data, pixels, channels, planes);
        break;
    case 2:
        split<uint16_t>(data, pixels, channels, planes);
        break;
    case 4:
        split<uint32_t>(data, pixels, channels, planes);
        break;
    default:
        split<uint64_t>(data, pixels, channels, planes);
        break;
    }
}

void mergeBySize(int size, std::vector<std::vector<char>>& planes, size_t pixels, int channels, void* data) {
    switch (size) {
    case 1:
        merge<uint8_t>(planes, pixels, channels, data);
        break;
    case 2:
        merge<uint16_t>(planes, pixels, channels, data);
        break;
    case 4:
        merge<uint32_t>(planes, pixels, channels, data);
        break;
    default:
        merge<uint64_t>(planes, pixels, channels, data);
        break;
    }
}

} // namespace

CFits& CFits::io() {
    static CFits instance;
    return instance;
}

int CFits::elementSize(int bitpix) {
    return elementType(bitpix).size;
}

bool CFits::write(const char* path, int width, int height, void* data, int channels, int bitpix) {
    if (!data || !path || width <= 0 || height <= 0 || channels <= 0) return false;
    // Only 16 is redirected to the unsigned type. A sample of 40000 is then stored as 40000 -
    // 32768 = 7232, and readers that apply BZERO get 40000 back.
    const ElementType& type = bitpix == SHORT_IMG ? kUnsigned16 : elementType(bitpix);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);

    int status = 0;
    fitsfile* f = nullptr;
    // The disk-file form takes the name as it stands ("a(1).fits" is not a template request) and, like
    // every CFITSIO create, refuses a file that exists.
    fits_create_diskfile(&f, path, &status);
    // No handle means that nothing was created here, so there is nothing to delete; a file already
    // at the path stays.
    if (!f) {
        if (status) fits_report_error(stderr, status);
        return false;
    }
    long naxes[3] = {width, height, channels};
    fits_create_img(f, type.bitpix, channels > 2 ? 3 : 2, naxes, &status);
    // The buffer's first row is the picture's top row and becomes FITS row 1, which viewers draw at the
    // bottom unless the header says otherwise.
    char rowOrder[] = "TOP-DOWN";
    fits_write_key(f, TSTRING, "ROWORDER", rowOrder, "first row of the image is its top row", &status);
    if (channels <= 2) {
        // One or two channels are one plane of the buffer as it stands.
        long first[3] = {1, 1, 1};
        fits_write_pix(f, type.datatype, first, static_cast<LONGLONG>(pixels), data, &status);
    } else if (status == 0) {
        // The planes are a second copy of the whole image, so they are allocated only if the
        // header was written without error.
        std::vector<std::vector<char>> planes(channels, std::vector<char>(pixels * type.size));
        splitBySize(type.size, data, pixels, channels, planes);
        for (int k = 1; k <= channels && status == 0; ++k) {
            long first[3] = {1, 1, k};
            fits_write_pix(f, type.datatype, first, static_cast<LONGLONG>(pixels), planes[k - 1].data(),
                           &status);
        }
    }
    if (status) {
        fits_report_error(stderr, status);
        // A file begun here and not finished is no image: it goes.
        int deleteStatus = 0;
        // This also closes the file and frees the handle. Its own status keeps the write error
        // from mixing with the deletion's result.
        fits_delete_file(f, &deleteStatus);
        return false;
    }
    fits_close_file(f, &status);
    // Closing flushes what is still buffered and so can fail, for instance on a full disk. The
    // handle is gone by then, so the file is removed by its path.
    if (status) {
        fits_report_error(stderr, status);
        std::remove(path);
        return false;
    }
    return true;
}

QByteArray CFits::imageSamples(const QImage& image, int* channels, int* bitpix) {
    const bool grey16 = image.format() == QImage::Format_Grayscale16;
    // Images that are neither 16-bit grey nor 64 bits deep take the 8-bit RGB way, 8-bit grey
    // included.
    const bool deep = grey16 || image.depth() == 64;
    const int perPixel = grey16 ? 1 : 3;
    *channels = perPixel;
    *bitpix = deep ? 16 : 8;
    // The outputs are already set here, so a null image still yields a channel count and a bitpix
    // along with the empty array.
    if (image.isNull()) return QByteArray();
    const QImage src =
        grey16 ? image : image.convertToFormat(deep ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    const int width = src.width();
    const int rowBytes = width * perPixel * (deep ? 2 : 1);
    // QImage pads its lines to a multiple of 4 bytes, and the result must not. An RGB888 row of 5
    // pixels has 15 bytes of samples in a 16-byte line, which is why rows are copied one at a
    // time.
    QByteArray out(rowBytes * src.height(), Qt::Uninitialized);
    for (int y = 0; y < src.height(); ++y) {
        char* row = out.data() + static_cast<qsizetype>(y) * rowBytes;
        // Four samples per pixel come in and three go out: pixel 2 reads in[8] to in[10] and fills
        // o[6] to o[8].
        if (deep && !grey16) {
            const auto* in = reinterpret_cast<const quint16*>(src.constScanLine(y));
            auto* o = reinterpret_cast<quint16*>(row);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) o[3 * x + c] = in[4 * x + c];
        } else {
            std::memcpy(row, src.constScanLine(y), static_cast<size_t>(rowBytes));
        }
    }
    return out;
}

bool CFits::writeImage(const QString& path, const QImage& image) {
    if (image.isNull()) return false;
    int channels = 0;
    int bitpix = 0;
    QByteArray samples = imageSamples(image, &channels, &bitpix);
    return write(QFile::encodeName(path).constData(), image.width(), image.height(), samples.data(), channels,
                 bitpix);
}

void* CFits::read(const char* path, int* width, int* height, int* channels, int* bitpix) {
    if (!path) return nullptr;
    struct stat st {};
    // Only regular files pass, so a directory or a pipe is never opened. The size found here also
    // limits what the header may claim below.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

    int status = 0;
    fitsfile* f = nullptr;
    fits_open_diskfile(&f, path, READONLY, &status);
    if (!f) {
        if (status) fits_report_error(stderr, status);
        return nullptr;
    }
    // Failures between the open and the final close leave through here, so the handle is released.
    // A status of 0 refuses an image without printing an error, as for a size that is not
    // supported.
    auto close = [&f](int s) {
        if (s) fits_report_error(stderr, s);
        int closeStatus = 0;
        fits_close_file(f, &closeStatus);
        return nullptr;
    };

    // type is the BITPIX as stored; equivType also takes the scaling keywords into account, which
    // is how unsigned 16-bit samples are told from signed ones.
    int type = 0;
    int equivType = 0;
    int naxis = 0;
    long naxes[3] = {0, 0, 0};
    fits_get_img_type(f, &type, &status);
    fits_get_img_equivtype(f, &equivType, &status);
    fits_get_img_dim(f, &naxis, &status);
    fits_get_img_size(f, 3, naxes, &status);
    if (status) return close(status);
    // Axes the image does not have count as 0, so fewer than two axes are refused just below and a
    // plain two-axis image reports 0 channels.
    if (naxis < 2) naxes[0] = naxes[1] = 0;
    if (naxis < 3) naxes[2] = 0;
    if (naxes[0] <= 0 || naxes[1] <= 0) return close(0);
    // No interleaving is defined beyond four channels.
    if (naxes[2] < 0 || naxes[2] > 4) return close(0);
    if (naxes[0] > std::numeric_limits<int>::max() || naxes[1] > std::numeric_limits<int>::max())
        return close(0);

    // A 16-bit image with BZERO 32768 is read as unsigned; one without it (as this program wrote them
    // before) keeps the bit patterns it holds, which were unsigned samples too.
    if (elementType(type).bitpix != type) return close(0);
    const ElementType& et = type == SHORT_IMG && equivType == USHORT_IMG ? kUnsigned16 : elementType(type);
    const int planeCount = naxes[2] > 2 ? static_cast<int>(naxes[2]) : 1;
    // The header's sizes are outside input: the data they describe must lie in the file before
    // anything is allocated for it.
    uint64_t pixels = 0;
    uint64_t bytes = 0;
    // The products are checked for overflow before they are compared. 1000 x 800 pixels in 3
    // planes of 2 bytes need 4800000 bytes, and a smaller file is refused.
    if (__builtin_mul_overflow(static_cast<uint64_t>(naxes[0]), static_cast<uint64_t>(naxes[1]), &pixels) ||
        __builtin_mul_overflow(pixels, static_cast<uint64_t>(planeCount) * et.size, &bytes) ||
        bytes > static_cast<uint64_t>(st.st_size) || bytes > std::numeric_limits<size_t>::max() / 2)
        return close(0);

    // Comes from malloc because the caller releases it with free(); until then the deleter frees
    // it on each early return.
    std::unique_ptr<void, FreeDeleter> out(std::malloc(bytes));
    if (!out) return close(0);
    int anyNull = 0;
    if (planeCount > 1) {
        std::vector<std::vector<char>> planes(planeCount, std::vector<char>(pixels * et.size));
        for (int k = 1; k <= planeCount && status == 0; ++k) {
            // Pixel coordinates start at 1 in FITS, and the third one selects the plane.
            long first[3] = {1, 1, k};
            fits_read_pix(f, et.datatype, first, static_cast<LONGLONG>(pixels), nullptr, planes[k - 1].data(),
                          &anyNull, &status);
        }
        if (status == 0) mergeBySize(et.size, planes, pixels, planeCount, out.get());
    } else {
        long first[3] = {1, 1, 1};
        fits_read_pix(f, et.datatype, first, static_cast<LONGLONG>(pixels), nullptr, out.get(), &anyNull,
                      &status);
    }
    if (status) return close(status);
    fits_close_file(f, &status);
    // The caller's outputs are written only after this check, so a null return leaves them as they
    // were.
    if (status) {
        fits_report_error(stderr, status);
        return nullptr;
    }
    *width = static_cast<int>(naxes[0]);
    *height = static_cast<int>(naxes[1]);
    *channels = static_cast<int>(naxes[2]);
    *bitpix = type;
    return out.release();
}
