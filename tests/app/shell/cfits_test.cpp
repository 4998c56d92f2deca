/*
 * Checks the FITS writer and reader against each other and against outside judges: the fitsverify
 * program, CFITSIO itself and a byte-by-byte look at the file. Sample buffers are written to a
 * temporary folder, their headers and planes inspected, then read back and compared. Other tests
 * build small files by hand to cover forms the writer does not produce and damaged input that the
 * reader must refuse. The fitsverify program has to be installed for the tests that call it.
 */
#include "shell/core/cfits.h"

#include "fitsbuilder.h"
#include "tests/app/support/waitms.h"

#include <fitsio.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Buffers returned by CFits read are released with free, so a unique_ptr holding one needs this in
// place of delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return std::vector<uint8_t>(all.begin(), all.end());
}

// The fatal assertion needs a function returning void, and it leaves only this helper: the calling
// test carries on after a failure.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// The standard FITS checker's verdict on a file: empty when it finds it valid.
std::string fitsverifyProblems(const std::string& path) {
    QProcess p;
    p.start("fitsverify", {"-q", QString::fromStdString(path)});
    // This wait fails both when the program could not be started and when it runs out of time; the
    // error string tells which.
    if (!p.waitForFinished(testsupport::waitMs(30000)))
        return "fitsverify did not run: " + p.errorString().toStdString();
    const std::string out = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    if (p.exitStatus() != QProcess::NormalExit || out.find("verification OK") == std::string::npos)
        return out;
    return std::string();
}

// The test framework builds a new fixture for every test, so each gets its own empty folder,
// removed with its contents afterwards. File names cannot clash between tests.
class FitsFiles : public ::testing::Test {
protected:
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    QTemporaryDir dir;
};

// bitpix follows the FITS convention: positive for integer bits, negative for IEEE floating point,
// so -32 is a float and -64 a double.
struct RoundTrip {
    const char* name;
    int width, height, channels, bitpix;
};

// Samples of every byte pattern the element allows, the highest included (0xFF.., read as negative
// by signed readers and still returned unchanged).
std::vector<uint8_t> samples(const RoundTrip& c) {
    const int size = CFits::elementSize(c.bitpix);
    std::vector<uint8_t> data(size_t(c.width) * c.height * c.channels * size);
    // The bytes run 11, 48, 85 and so on, wrapping at 256. As 37 is odd, 256 bytes pass before the
    // sequence repeats, so swapped bytes, pixels or channels show up as differences.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
    if (c.bitpix == -32 || c.bitpix == -64) {
        // Floating samples must be numbers for a checker to accept them.
        for (size_t i = 0; i < data.size() / size; ++i) {
            if (size == 4) {
                // Gives -7.25, -5.75, -4.25 and so on, replacing the byte pattern, which could
                // have formed NaNs.
                const float v = float(i) * 1.5f - 7.25f;
                std::memcpy(&data[i * 4], &v, 4);
            } else {
                const double v = double(i) * -2.125 + 1e9;
                std::memcpy(&data[i * 8], &v, 8);
            }
        }
    } else {
        std::memset(data.data(), 0xFF, size); // the first element at its highest pattern
    }
    return data;
}

TEST_F(FitsFiles, WrittenFilesAreValidPlanesAndReadBackUnchanged) {
    const RoundTrip cases[] = {
        {"rgb8_2x1", 2, 1, 3, 8}, {"rgb8_w5", 5, 3, 3, 8},   {"mono8", 4, 3, 1, 8},
        {"mono16", 3, 2, 1, 16},  {"rgbx16", 3, 2, 4, 16},   {"rgb32", 2, 2, 3, 32},
        {"mono64", 2, 3, 1, 64},  {"monoF32", 3, 3, 1, -32}, {"rgbF64", 2, 2, 3, -64},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path((std::string(c.name) + ".fits").c_str());
        std::vector<uint8_t> data = samples(c);
        ASSERT_TRUE(CFits::io().write(file.c_str(), c.width, c.height, data.data(), c.channels, c.bitpix));
        EXPECT_EQ(fitsverifyProblems(file), "");

        // The header: shape and type; 16-bit samples are unsigned, the FITS way (BZERO 32768), no
        // other type is scaled.
        const std::vector<uint8_t> bytes = readFile(file);
        size_t start = 0;
        // Besides the cards, this yields the offset of the first data byte, on which the plane
        // comparison below relies.
        const auto keys = fitsHeader(bytes, &start);
        ASSERT_GT(start, 0u);
        EXPECT_EQ(keys.at("BITPIX"), std::to_string(c.bitpix));
        // A single-channel image is written with two axes; the third appears only when there are
        // several planes.
        EXPECT_EQ(keys.at("NAXIS"), c.channels > 2 ? "3" : "2");
        EXPECT_EQ(keys.at("NAXIS1"), std::to_string(c.width));
        EXPECT_EQ(keys.at("NAXIS2"), std::to_string(c.height));
        if (c.channels > 2) {
            EXPECT_EQ(keys.at("NAXIS3"), std::to_string(c.channels));
        }
        if (c.bitpix == 16) {
            EXPECT_EQ(keys.at("BZERO"), "32768");
        } else {
            EXPECT_EQ(keys.count("BZERO"), 0u);
            EXPECT_EQ(keys.count("BSCALE"), 0u);
        }

        // The data: plane c holds channel c of every pixel, big-endian (16-bit samples less 32768).
        const int size = CFits::elementSize(c.bitpix);
        const size_t pixels = size_t(c.width) * c.height;
        ASSERT_GE(bytes.size(), start + data.size());
        // The file stores whole planes while memory interleaves channels. In rgb8_2x1, channel 1
        // of pixel 1 is data byte 1 * 2 + 1 = 3 in the file and byte 1 * 3 + 1 = 4 in memory.
        // Within an element the bytes are mirrored, since memory is little-endian. For 16-bit
        // samples, flipping the top bit equals subtracting 32768: 0xFFFF is stored as 0x7FFF.
        for (int ch = 0; ch < c.channels; ++ch)
            for (size_t i = 0; i < pixels; ++i)
                for (int b = 0; b < size; ++b)
                    ASSERT_EQ(bytes[start + (ch * pixels + i) * size + b],
                              data[(i * c.channels + ch) * size + (size - 1 - b)] ^
                                  (c.bitpix == 16 && b == 0 ? 0x80 : 0))
                        << "channel " << ch << " pixel " << i;

        // The channel count starts at -1 because 0 is a real answer: the reader reports 0 for an
        // image without a third axis.
        int w = 0, h = 0, ch = -1, bp = 0;
        std::unique_ptr<void, FreeDeleter> back(CFits::io().read(file.c_str(), &w, &h, &ch, &bp));
        ASSERT_TRUE(back);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(ch, c.channels > 2 ? c.channels : 0);
        EXPECT_EQ(bp, c.bitpix);
        EXPECT_EQ(std::memcmp(back.get(), data.data(), data.size()), 0);
    }
}

// A 16-bit image as another FITS program reads it through CFITSIO: unsigned samples 0..65535 (none
// negative), the image's own three colour planes (no fourth, padding plane), valid to the checker.
// A file written the old way (BITPIX 16 without BZERO) still reads back as the samples it held.
TEST_F(FitsFiles, SixteenBitImagesAreUnsignedToOtherReaders) {
    QImage image(3, 2, QImage::Format_RGBX64);
    const quint16 values[] = {0, 1, 0x7FFF, 0x8000, 0xC350, 0xFFFF};
    for (int y = 0; y < 2; ++y) {
        auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
        // Channel c of pixel i holds values[(i + 2c) % 6], so the three planes differ. Pixel 4 in
        // channel 2 takes index 8 % 6 = 2, which is 0x7FFF. The fourth component is padding and
        // stays at 0xFFFF.
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) row[4 * x + c] = c == 3 ? 0xFFFF : values[(y * 3 + x + c * 2) % 6];
    }
    const std::string file = path("deep.fits");
    ASSERT_TRUE(CFits::io().writeImage(QString::fromStdString(file), image));
    EXPECT_EQ(fitsverifyProblems(file), "");

    int status = 0;
    fitsfile* f = nullptr;
    // The diskfile variant takes the path literally, without CFITSIO's extended file name syntax.
    ASSERT_EQ(fits_open_diskfile(&f, file.c_str(), READONLY, &status), 0);
    int equiv = 0, naxis = 0;
    long naxes[3] = {0, 0, 0};
    // CFITSIO calls do nothing once status holds an error, so these three go unchecked and a
    // failure surfaces at the status test in the loop.
    fits_get_img_equivtype(f, &equiv, &status);
    fits_get_img_dim(f, &naxis, &status);
    fits_get_img_size(f, 3, naxes, &status);
    // The equivalent type takes BZERO into account: BITPIX 16 with an offset of 32768 counts as
    // unsigned short.
    EXPECT_EQ(equiv, USHORT_IMG);
    EXPECT_EQ(naxis, 3);
    EXPECT_EQ(naxes[2], 3);
    std::vector<long> plane(6);
    for (int c = 0; c < 3; ++c) {
        // CFITSIO counts pixels from 1, and the third coordinate picks the plane.
        long first[3] = {1, 1, c + 1};
        // Reading as long applies BZERO and leaves room for 65535 without a sign change.
        fits_read_pix(f, TLONG, first, 6, nullptr, plane.data(), nullptr, &status);
        ASSERT_EQ(status, 0);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(plane[i], values[(i + c * 2) % 6]) << "plane " << c << " pixel " << i;
    }
    fits_close_file(f, &status);

    // The old form: signed 16-bit elements holding the unsigned samples' bit patterns.
    const std::string old = path("old.fits");
    // Data bytes are big-endian: 0xFFFF, which is -1 as a signed element, and 0x1234. Without
    // BZERO the reader must return the bits unshifted.
    writeFile(old, makeFits({{"BITPIX", "16"}, {"NAXIS", "2"}, {"NAXIS1", "2"}, {"NAXIS2", "1"}},
                            {0xFF, 0xFF, 0x12, 0x34}));
    int w = 0, h = 0, ch = 0, bp = 0;
    std::unique_ptr<void, FreeDeleter> back(CFits::io().read(old.c_str(), &w, &h, &ch, &bp));
    ASSERT_TRUE(back);
    EXPECT_EQ(bp, 16);
    EXPECT_EQ(static_cast<const uint16_t*>(back.get())[0], 0xFFFF);
    EXPECT_EQ(static_cast<const uint16_t*>(back.get())[1], 0x1234);
}

TEST_F(FitsFiles, ExistingFileIsNeitherOverwrittenNorChanged) {
    const std::string file = path("there.fits");
    const std::vector<uint8_t> before = {'k', 'e', 'e', 'p'};
    writeFile(file, before);
    uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    // The write must fail and leave the four bytes already there as they were.
    EXPECT_FALSE(CFits::io().write(file.c_str(), 2, 1, rgb, 3, 8));
    EXPECT_EQ(readFile(file), before);
    // A null buffer is refused without leaving an empty file behind.
    EXPECT_FALSE(CFits::io().write(path("null.fits").c_str(), 2, 1, nullptr, 3, 8));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("null.fits"))));
}

// Names are file names, whatever characters they hold: the numbered duplicates that the save rules
// make ("name(1).fits") included.
TEST_F(FitsFiles, NamesAreTakenAsTheyStand) {
    // CFITSIO's extended syntax gives brackets and parentheses a meaning of their own, and a .gz
    // ending asks for compression. The directory listing proves the name on disk is exact, and the
    // read proves the same name finds the file again.
    for (const char* name : {"img(1).fits", "img[1].fits", "a b+c.fits", "x.fits.gz"}) {
        SCOPED_TRACE(name);
        uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
        const std::string file = path(name);
        ASSERT_TRUE(CFits::io().write(file.c_str(), 2, 1, rgb, 3, 8));
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(QString::fromUtf8(name)));
        int w = 0, h = 0, ch = 0, bp = 0;
        std::unique_ptr<void, FreeDeleter> back(CFits::io().read(file.c_str(), &w, &h, &ch, &bp));
        ASSERT_TRUE(back);
        EXPECT_EQ(std::memcmp(back.get(), rgb, 6), 0);
    }
}

// The planes are {1, 2} and {3, 4}. The result holds the first plane, where interleaving the two
// would have put 3 second, although the channel count still reports 2.
TEST_F(FitsFiles, TwoPlanesReadAsTheFirst) {
    const std::string file = path("two.fits");
    writeFile(file,
              makeFits({{"BITPIX", "8"}, {"NAXIS", "3"}, {"NAXIS1", "2"}, {"NAXIS2", "1"}, {"NAXIS3", "2"}},
                       {1, 2, 3, 4}));
    int w = 0, h = 0, ch = 0, bp = 0;
    std::unique_ptr<void, FreeDeleter> back(CFits::io().read(file.c_str(), &w, &h, &ch, &bp));
    ASSERT_TRUE(back);
    EXPECT_EQ(ch, 2);
    const auto* b = static_cast<const uint8_t*>(back.get());
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 2);
}

// Files that are not whole images give nothing, and the outputs keep their values.
TEST_F(FitsFiles, BrokenAndHostileFilesAreRefused) {
    // A good 40 x 40 RGB file, written here, to cut.
    std::vector<uint8_t> rgb(40 * 40 * 3, 7);
    const std::string good = path("good.fits");
    ASSERT_TRUE(CFits::io().write(good.c_str(), 40, 40, rgb.data(), 3, 8));
    const std::vector<uint8_t> whole = readFile(good);
    size_t start = 0;
    fitsHeader(whole, &start);
    // Copies the first n bytes; n must not exceed the size of the good file.
    auto cut = [&whole](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + n); };
    auto header = [](std::vector<std::pair<std::string, std::string>> cards, size_t dataBytes) {
        return makeFits(cards, std::vector<uint8_t>(dataBytes, 1));
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The cuts fall inside the header, right after it, and 100 bytes before the end of the 4800
    // data bytes, so that real pixels are missing and not just block padding. The oversized
    // headers claim far more than their 64 bytes: 100000 * 100000 * 2 is 20 billion, and the
    // wrapping one exceeds what 64 bits can count, so an unchecked product could look small.
    const Case cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"header only", cut(start)},
        {"data cut short", cut(start + 40 * 40 * 3 - 100)},
        {"header cut short", cut(160)},
        {"zero width", header({{"BITPIX", "8"}, {"NAXIS", "2"}, {"NAXIS1", "0"}, {"NAXIS2", "4"}}, 0)},
        {"one axis", header({{"BITPIX", "8"}, {"NAXIS", "1"}, {"NAXIS1", "16"}}, 16)},
        {"no axes", header({{"BITPIX", "8"}, {"NAXIS", "0"}}, 0)},
        {"five planes",
         header({{"BITPIX", "8"}, {"NAXIS", "3"}, {"NAXIS1", "2"}, {"NAXIS2", "2"}, {"NAXIS3", "5"}}, 20)},
        {"sizes beyond the file",
         header({{"BITPIX", "16"}, {"NAXIS", "2"}, {"NAXIS1", "100000"}, {"NAXIS2", "100000"}}, 64)},
        {"sizes that wrap", header({{"BITPIX", "-64"},
                                    {"NAXIS", "3"},
                                    {"NAXIS1", "2147483647"},
                                    {"NAXIS2", "2147483647"},
                                    {"NAXIS3", "4"}},
                                   64)},
        {"negative axis", header({{"BITPIX", "8"}, {"NAXIS", "2"}, {"NAXIS1", "-3"}, {"NAXIS2", "4"}}, 16)},
        {"bad bitpix", header({{"BITPIX", "12"}, {"NAXIS", "2"}, {"NAXIS1", "2"}, {"NAXIS2", "2"}}, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("bad.fits");
        QFile::remove(QString::fromStdString(file));
        writeFile(file, c.bytes);
        // -7 is a value no image would give, so any write to the size or channel outputs on a
        // refused file is noticed.
        int w = -7, h = -7, ch = -7, bp = -7;
        void* back = CFits::io().read(file.c_str(), &w, &h, &ch, &bp);
        EXPECT_EQ(back, nullptr);
        // Does nothing for the expected null and releases the buffer if the check above failed.
        std::free(back);
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
        EXPECT_EQ(ch, -7);
    }
    int w = 0, h = 0, ch = 0, bp = 0;
    EXPECT_EQ(CFits::io().read(path("missing.fits").c_str(), &w, &h, &ch, &bp), nullptr);
    // A directory exists as a path but is no file, and must be refused like the missing one.
    EXPECT_EQ(CFits::io().read(dir.path().toUtf8().constData(), &w, &h, &ch, &bp), nullptr);
}

} // namespace
