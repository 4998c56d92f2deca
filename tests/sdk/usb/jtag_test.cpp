// FPGA programming over the JTAG channel: image checks and the bitstream the camera's FPGA receives.
#include "simfixture.h"

#include "usb/fpgaimage.h"
#include "usb/jtagprogram.h"

#include <hidapi/hidapi.h>

#include <cstring>

namespace zecam::test {
namespace {

using sim::CameraConfig;
using sim::CameraFirmware;

// Stores x low byte first. The vector must already reach at + 1, since nothing here grows it or
// checks the index.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
// Same low-byte-first order over four bytes: 0x1F8101CF is stored as CF 01 81 1F. The offset need
// not be aligned, which the fields at 25, 37 and 41 rely on.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A programming image: blocks with the given frame counts; component 8 carries the frames of blocks
// 1..n, component 9 the same bytes (action 3 programs its last blocks).
struct Image {
    std::vector<uint8_t> bytes;
    // Copied out before Seal, so tests can compare it with the bitstream the FPGA recorded even
    // after the image itself is spoiled.
    std::vector<uint8_t> frames8; // the frame data of component 8
    // Byte offsets into bytes, kept so that a test can damage one chosen part without repeating
    // the layout arithmetic.
    size_t countsAt = 0, data8At = 0, data9At = 0, tableAt = 0;

    // The defaults give an image the simulated FPGA accepts. With the mask all ones, each bit of
    // the expected IDCODE counts.
    explicit Image(const std::vector<uint32_t>& counts, const char* marker = "G5M-",
                   uint32_t expected = 0x1F8101CF, uint32_t mask = 0xFFFFFFFF) {
        const uint32_t header = 64;
        uint64_t frames = 0;
        for (uint32_t c : counts) frames += c;
        // The parts follow each other without gaps. For counts {3, 5}: the table of three 9-byte
        // entries puts the counts at 64 + 27 = 91, 44 bits of counts take 6 bytes, component 8
        // starts at 97, its 8 frames of 16 bytes end where component 9 starts at 225, and the CRC
        // fills the last two of 355 bytes.
        countsAt = header + 3 * 9;
        const size_t countBytes = (22 * counts.size() + 7) / 8;
        data8At = countsAt + countBytes;
        data9At = data8At + frames * 16;
        const size_t size = data9At + frames * 16 + 2;
        bytes.assign(size, 0);
        std::memcpy(bytes.data(), marker, 4);
        bytes[24] = header;
        Put32(bytes, 25, static_cast<uint32_t>(size));
        Put32(bytes, 37, expected);
        Put32(bytes, 41, mask);
        Put16(bytes, 53, static_cast<uint16_t>(counts.size())); // action 3: last block
        Put16(bytes, 55, static_cast<uint16_t>(counts.size())); // actions 4 to 6: last block
        Put16(bytes, 57, 1);                                    // action 3: one block
        tableAt = header;
        // The last header byte holds the number of table entries, directly before the table
        // itself.
        bytes[header - 1] = 3;
        const uint8_t ids[3] = {5, 8, 9};
        const size_t offsets[3] = {countsAt, data8At, data9At};
        // An entry is the component id, then its 32-bit offset from the start of the image. The
        // remaining four bytes stay zero.
        for (int i = 0; i < 3; ++i) {
            bytes[header + 9 * i] = ids[i];
            Put32(bytes, header + 9 * i + 1, static_cast<uint32_t>(offsets[i]));
        }
        // Counts are packed as 22-bit numbers, lowest bit first, with no padding between blocks,
        // so a count can begin inside a byte. For {3, 5} the 5 sets bits 22 and 24, and the six
        // bytes read 03 00 40 01 00 00.
        for (size_t n = 0; n < counts.size(); ++n)
            for (unsigned b = 0; b < 22; ++b)
                if ((counts[n] >> b) & 1) {
                    const size_t bit = 22 * n + b;
                    bytes[countsAt + bit / 8] |= uint8_t(1u << (bit % 8));
                }
        // Adding the frame number i >> 4 keeps the pattern from repeating every 16 frames. Each
        // frame is shifted by 209 modulo 256 from the one before, so the first 256 frames all
        // differ and a lost or swapped frame shows in a comparison.
        for (size_t i = 0; i < frames * 16; ++i)
            bytes[data8At + i] = bytes[data9At + i] = static_cast<uint8_t>(i * 13 + (i >> 4));
        frames8.assign(bytes.begin() + data8At, bytes.begin() + data9At);
        Seal();
    }
    // Writes the CRC for the current contents and size field.
    void Seal() {
        // The size comes from the field, not from the vector, because a test may have changed
        // either one. A size that doesn't fit the buffer leaves the image unsealed instead of
        // writing outside it.
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + 25, 4);
        if (size >= 2 && size <= bytes.size())
            Put16(bytes, size - 2, FpgaImage::Crc16(bytes.data(), size - 2));
    }
};

// Pins the CRC variant by known results. Seal uses the same function as the parser, so the other
// tests alone would not notice if both changed together.
TEST(FpgaImageTest, Crc16Vectors) {
    const char* check = "123456789";
    EXPECT_EQ(FpgaImage::Crc16(reinterpret_cast<const uint8_t*>(check), 9), 0x2189);
    EXPECT_EQ(FpgaImage::Crc16(nullptr, 0), 0);
    const uint8_t one[] = {0x01};
    EXPECT_EQ(FpgaImage::Crc16(one, 1), 0x1189);
}

// Works in two stages: the first table must fail in Parse, while the second passes Parse and must
// be refused by CanProgram, which checks the offsets and counts against the image.
TEST(FpgaImageTest, HostileImagesAreRefused) {
    FpgaImage image;
    Image good({3, 5});
    ASSERT_EQ(image.Parse(good.bytes.data(), good.bytes.size()), FpgaImage::Check::Ok);
    EXPECT_TRUE(image.CanProgram(1, 2, 8));
    uint32_t count = 0;
    EXPECT_TRUE(image.FrameCount(2, &count));
    EXPECT_EQ(count, 5u);

    struct Case {
        const char* name;
        std::function<void(Image&)> spoil;
        // Expected result of Parse. The second table leaves it empty, because its loop expects Ok
        // for each case.
        FpgaImage::Check parse;
    };
    const Case cases[] = {
        {"truncated buffer", [](Image& i) { i.bytes.resize(i.bytes.size() - 1); },
         FpgaImage::Check::Malformed},
        {"size past the buffer", [](Image& i) { Put32(i.bytes, 25, 0x7FFFFFFF); },
         FpgaImage::Check::Malformed},
        {"size below the fields", [](Image& i) { Put32(i.bytes, 25, 20); }, FpgaImage::Check::Malformed},
        {"header length 0", [](Image& i) { i.bytes[24] = 0; }, FpgaImage::Check::Malformed},
        {"table past the end",
         [](Image& i) {
             // Header length 255 puts the entry count at byte 254. The 200 entries claimed there
             // would need 255 + 200 * 9 = 2055 bytes of an image of 300, whose size field is set
             // to match so that only the table is at fault.
             i.bytes[24] = 255;
             i.bytes.resize(300, 0);
             Put32(i.bytes, 25, 300);
             i.bytes[254] = 200;
         },
         FpgaImage::Check::Malformed},
        {"flipped byte", [](Image& i) { i.bytes[70] ^= 0x10; }, FpgaImage::Check::BadCrc},
        {"unknown marker", [](Image& i) { i.bytes[0] = 'X'; }, FpgaImage::Check::UnknownMarker},
    };
    for (const Case& c : cases) {
        Image img({3, 5});
        c.spoil(img);
        // Sealing again makes sure the case fails for its own reason and not for a stale CRC. The
        // flipped byte must stay unsealed, as a fresh CRC would make that image valid.
        if (c.parse != FpgaImage::Check::BadCrc) img.Seal();
        EXPECT_EQ(image.Parse(img.bytes.data(), img.bytes.size()), c.parse) << c.name;
    }
    // Three bytes can't hold the four-byte marker, so the answer is UnknownMarker and not
    // Malformed. The empty image gets the same answer.
    EXPECT_EQ(image.Parse(good.bytes.data(), 3), FpgaImage::Check::UnknownMarker);
    EXPECT_EQ(image.Parse(nullptr, 0), FpgaImage::Check::UnknownMarker);

    // Offsets and counts that pass the CRC but point outside the image.
    const Case blocks[] = {
        {"component offset past the end",
         [](Image& i) { Put32(i.bytes, i.tableAt + 9 + 1, 0xFFFFFF00); },
         {}},
        {"frame count beyond the data",
         [](Image& i) { i.bytes[i.countsAt] = 0xFF, i.bytes[i.countsAt + 1] = 0xFF; },
         {}},
        {"no frame counts", [](Image& i) { i.bytes[i.tableAt] = 6; }, {}},
    };
    // These images are sealed and parse as Ok, so a caller must not take a good Parse as leave to
    // program.
    for (const Case& c : blocks) {
        Image img({3, 5});
        c.spoil(img);
        img.Seal();
        ASSERT_EQ(image.Parse(img.bytes.data(), img.bytes.size()), FpgaImage::Check::Ok) << c.name;
        EXPECT_FALSE(image.CanProgram(1, 2, 8)) << c.name;
    }
    EXPECT_FALSE(image.CanProgram(2, 1, 8));
    EXPECT_EQ(image.FrameData(8, 3), nullptr);
}

class JtagTest : public SimTest {
protected:
    // Must run before Program or Count, which use usb and cam. The model is filled before Open
    // receives its address.
    void Camera(uint16_t vid = 0x0547, uint16_t pid = 0x11C0) {
        CameraConfig config;
        config.vendorId = vid;
        config.productId = pid;
        cam = bus->addCamera(config);
        ASSERT_TRUE(cam);
        model = CameraModel();
        usb = Open(cam, &model);
    }
    void TearDown() override {
        usb.reset();
        SimTest::TearDown();
    }
    // Clears the progress first, so the list holds the steps of the latest run only. The callback
    // captures nothing and reaches the list through its user pointer.
    HRESULT Program(int action, const std::vector<uint8_t>& image) {
        progress.clear();
        return JtagProgram(*usb).Run(
            action, image.data(), image.size(),
            [](int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); },
            &progress);
    }
    // Counts over everything recorded since the FPGA's last clear(), so runs without a clear
    // between them add up.
    size_t Count(uint8_t instruction) const {
        size_t n = 0;
        for (const auto& i : cam->fpga()->instructions()) n += i.code == instruction;
        return n;
    }

    CameraFirmware* cam = nullptr;
    Model model;
    std::unique_ptr<CUsb> usb;
    std::vector<int> progress;
};

TEST_F(JtagTest, BitstreamRecordedEqualsSent) {
    Camera();
    Image image({3, 200});
    ASSERT_EQ(Program(4, image.bytes), ZECAM_S_OK);
    EXPECT_EQ(cam->fpga()->bitstream(), image.frames8);
    // One 0xEE per frame: 3 + 200.
    EXPECT_EQ(Count(0xEE), 203u);
    EXPECT_EQ(cam->fpga()->sessionEnds(), 1u); // ended after success
    EXPECT_FALSE(cam->fpga()->programmingMode());
    EXPECT_EQ(Count(0x0C), 1u);
    EXPECT_EQ(Count(0x23), 2u);
    // Progress: 33, 66, 99 for the block of 3, then 1 to 99 once each for the block of 200.
    std::vector<int> expected = {33, 66, 99};
    // Progress restarts with each block. The values fit 99 * done / frames rounded down: 1 of 3
    // gives 33, and 200 frames pass through each percent, which must be reported once although
    // most span two frames.
    for (int p = 1; p <= 99; ++p) expected.push_back(p);
    EXPECT_EQ(progress, expected);
    // Enter programming mode with the fixed key; the mode byte of action 4.
    for (const auto& i : cam->fpga()->instructions()) {
        if (i.code == 0x0B) {
            EXPECT_EQ(i.data, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x29}));
        }
        if (i.code == 0xAE) {
            EXPECT_EQ(i.data, std::vector<uint8_t>{0x01});
        }
    }
}

TEST_F(JtagTest, Action3ProgramsItsLastBlocksFromComponent9) {
    Camera();
    // The blocks differ in length, so four recorded frames can only mean block 2.
    Image image({2, 4});
    ASSERT_EQ(Program(3, image.bytes), ZECAM_S_OK);
    // Block 2 only (last block 2, one block): its 4 frames, from the start of component 9.
    EXPECT_EQ(cam->fpga()->bitstream(), std::vector<uint8_t>(image.bytes.begin() + image.data9At,
                                                             image.bytes.begin() + image.data9At + 4 * 16));
}

TEST_F(JtagTest, RefusalsBeforeProgramming) {
    Camera();
    struct Case {
        const char* name;
        int action;
        std::function<void(Image&)> spoil;
        HRESULT hr;
    };
    // The codes need care: a wrong CRC ends in ZECAM_E_FAIL, while ZECAM_E_CRC is the answer to an
    // unknown marker.
    const Case cases[] = {
        {"flipped byte", 4, [](Image& i) { i.bytes[100] ^= 1; }, ZECAM_E_FAIL},
        {"unknown marker", 4,
         [](Image& i) {
             std::memcpy(i.bytes.data(), "ABCD", 4);
             i.Seal();
         },
         ZECAM_E_CRC},
        {"action 1", 1, [](Image&) {}, ZECAM_E_FAIL},
        {"action 8", 8, [](Image&) {}, ZECAM_E_FAIL},
        {"IDCODE not the expected one", 4,
         [](Image& i) {
             // The image now differs from the device's 0x1F8101CF in the top four bits only, which
             // the all-ones mask still compares.
             Put32(i.bytes, 37, 0x2F8101CF);
             i.Seal();
         },
         ZECAM_E_FAIL},
        {"truncated", 4, [](Image& i) { i.bytes.resize(i.bytes.size() / 2); }, ZECAM_E_FAIL},
        {"frame counts past the data", 4,
         [](Image& i) {
             // This byte holds bits 16 to 21 of block 1's count and the two lowest of block 2's.
             // Block 1 grows from 3 to 0x3F0003 = 4128771 frames, far more than the image carries.
             i.bytes[i.countsAt + 2] = 0x3F;
             i.Seal();
         },
         ZECAM_E_FAIL},
    };
    for (const Case& c : cases) {
        // Forgets the previous case's instructions, so the counts below belong to this case alone.
        cam->fpga()->clear();
        Image image({3, 5});
        c.spoil(image);
        EXPECT_EQ(Program(c.action, image.bytes), c.hr) << c.name;
        EXPECT_EQ(Count(0x0F), 1u) << c.name; // the IDCODE is always read first
        EXPECT_EQ(Count(0x0B), 0u) << c.name; // programming mode never entered
        EXPECT_TRUE(cam->fpga()->bitstream().empty()) << c.name;
    }
}

// Each fault is set on its own and undone or replaced before the next run. Wrong or refusing
// devices give ZECAM_E_FAIL, a bad channel status gives ZECAM_E_TIMEOUT.
TEST_F(JtagTest, DeviceAndChannelFailures) {
    Camera();
    Image image({3});
    cam->fpga()->idcode = 0x1F8101CE; // not an FPGA of this kind
    EXPECT_EQ(Program(4, image.bytes), ZECAM_E_FAIL);
    cam->fpga()->idcode = 0x1F8201CF; // another family: nothing is done
    EXPECT_EQ(Program(4, image.bytes), ZECAM_E_FAIL);
    cam->fpga()->idcode = 0x1F8101CF;
    cam->fpga()->refuseProgramming = true;
    EXPECT_EQ(Program(4, image.bytes), ZECAM_E_FAIL);
    cam->fpga()->refuseProgramming = false;
    cam->fpga()->channelStatus = 0x99;
    EXPECT_EQ(Program(4, image.bytes), ZECAM_E_TIMEOUT);
    cam->fpga()->channelStatus = 0x04;
    EXPECT_EQ(Program(4, image.bytes), ZECAM_E_TIMEOUT);
    cam->fpga()->channelStatus = 0;
    // Nothing was cleared in between, so the zero covers all five failed runs.
    EXPECT_EQ(cam->fpga()->sessionEnds(), 0u); // only success ends the session
}

// Action 7 checks the device's security state and programs nothing.
TEST_F(JtagTest, Action7SecurityCheck) {
    Camera();
    Image image({3});
    EXPECT_EQ(Program(7, image.bytes), ZECAM_S_OK);
    EXPECT_EQ(Count(0xBC), 1u);
    EXPECT_TRUE(cam->fpga()->bitstream().empty());
    // The instruction record is kept from the first run, so a count that stays at 1 shows that the
    // locked device was refused before 0xBC.
    cam->fpga()->deviceInfo[1] = 0x04; // locked
    EXPECT_EQ(Program(7, image.bytes), ZECAM_E_FAIL);
    EXPECT_EQ(Count(0xBC), 1u); // not asked again
}

// With these ids the same programming travels in vendor request 0xA0, and 0x31 must stay unused.
TEST_F(JtagTest, BootloaderChannel) {
    Camera(0x04B4, 0x00E1);
    Image image({4});
    ASSERT_EQ(Program(5, image.bytes), ZECAM_S_OK);
    EXPECT_EQ(cam->fpga()->bitstream(), image.frames8);
    EXPECT_TRUE(cam->requests(0x31).empty());
    const auto sent = cam->requests(0xA0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].value, 0x8000);
    EXPECT_EQ(sent[0].index, 0x1000);
}

} // namespace
} // namespace zecam::test

namespace zecam::test {
namespace {

// On a HID device every instruction is an output report [0x10, 1, length, instruction, data...].
using JtagHidTest = HidSimTest;

// A finished run over HID returns ZECAM_S_FALSE, where the USB channel returns ZECAM_S_OK, so
// callers can't test for ZECAM_S_OK alone. The null callback shows that progress is optional.
TEST_F(JtagHidTest, ProgramsOverHidReports) {
    Image image({5});
    EXPECT_EQ(JtagProgram(*usb).Run(4, image.bytes.data(), image.bytes.size(), nullptr, nullptr),
              ZECAM_S_FALSE);
    EXPECT_EQ(accessory->fpga()->bitstream(), image.frames8);
    const auto reports = accessory->outputs();
    ASSERT_FALSE(reports.empty());
    // The length byte counts the instruction and its data: 1 + 4 = 5. The report is still sent at
    // its full 64 bytes.
    EXPECT_EQ((std::vector<uint8_t>(reports[0].bytes.begin(), reports[0].bytes.begin() + 4)),
              (std::vector<uint8_t>{0x10, 1, 5, 0x0F})); // IDCODE: instruction and 32 bits
    EXPECT_EQ(reports[0].bytes.size(), 64u);
}

} // namespace
} // namespace zecam::test
