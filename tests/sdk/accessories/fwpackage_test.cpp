// The package reader: the RFC 1321 digest, the size and digest checks, and the header rules.
#include "fwpackagefile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zecam::test {
namespace {

// Writes the high nibble of each byte first, so 0xd4 becomes "d4" and a digest turns into 32
// lowercase characters that compare directly with the RFC's strings.
std::string Hex(const Md5::Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(Md5, Rfc1321TestSuite) {
    // The last two texts pass MD5's block borders. 62 bytes leave no room for the padding bit and
    // 8-byte length in one 64-byte block, and 80 bytes fill one block and run into the next.
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Md5::Of(c.text, std::strlen(c.text))), c.digest) << c.text;
        // The same digest when the text arrives in uneven pieces.
        Md5 md5;
        // The piece size goes 1, 3, 7, 15, 31, so the 80-byte text is cut at offsets 1, 4, 11, 26
        // and 57, and std::min trims the last piece to the 23 bytes left. The empty text skips the
        // loop, which tests finish() with no update() before it.
        for (size_t at = 0, step = 1; at < std::strlen(c.text); at += step, step = step * 2 + 1)
            md5.update(c.text + at, std::min(step, std::strlen(c.text) - at));
        EXPECT_EQ(Hex(md5.finish()), c.digest) << c.text;
    }
}

TEST(FwPackage, ScrambleIsItsOwnInverseAndChangesTheBody) {
    std::vector<uint8_t> body = Pattern(70000, 3), copy = body;
    FwScramble(body.data(), body.size());
    // Without this check a scramble that did nothing would pass, since two no-ops also restore the
    // body.
    EXPECT_NE(body, copy);
    FwScramble(body.data(), body.size());
    EXPECT_EQ(body, copy);
}

TEST(FwPackage, SizeAndDigestAreCheckedBeforeTheHeader) {
    // MakePackage pads a short body with zeros up to the minimum, so this file has the smallest
    // size accepted and losing a single byte crosses the limit.
    const std::vector<uint8_t> good = MakePackage("MODEL:X\nSENSOR:0:1\n", Pattern(1, 1));
    ASSERT_EQ(good.size(), kFwPackageMinSize);
    FwPackage p;
    ASSERT_EQ(ParseFwPackage(good.data(), good.size(), p), ZECAM_S_OK);
    // One byte short of the minimum, even with a digest that matches what is there.
    std::vector<uint8_t> shortFile(good.begin(), good.end() - 1);
    // The digest is taken again over everything behind its own 16 bytes, so the refusal below
    // comes from the size and not from a stale digest.
    const Md5::Digest d = Md5::Of(shortFile.data() + 16, shortFile.size() - 16);
    std::copy(d.begin(), d.end(), shortFile.begin());
    EXPECT_EQ(ParseFwPackage(shortFile.data(), shortFile.size(), p), ZECAM_E_INVALIDARG);
    // Any changed byte: the digest, the header, an image, the last byte.
    for (size_t at : {size_t(0), size_t(15), size_t(16), size_t(500), size_t(16 + 1024), good.size() - 1}) {
        // Starts from a fresh copy each time, so exactly one bit differs from the accepted
        // package.
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0x01;
        EXPECT_EQ(ParseFwPackage(bad.data(), bad.size(), p), ZECAM_E_INVALIDARG) << at;
    }
    // A file that cannot be opened reports the same status as a damaged one, so callers cannot
    // tell the two apart by the result.
    EXPECT_EQ(ReadFwPackage("/nonexistent/package.bin", p), ZECAM_E_INVALIDARG);
}

TEST(FwPackage, HeaderRules) {
    // The body holds 5000 image bytes, which is why a length of 5001 at offset 0 is the smallest
    // one that runs past the end.
    const std::vector<uint8_t> images = Pattern(5000, 9);
    // A refused row's lengths are placeholders, because the loop moves on before comparing them.
    // In accepted rows a length of 0 means that the package has no usable line for that image.
    const struct {
        const char* header;
        bool accepted;
        uint32_t firmwareLength, fpgaLength, sensorLength;
    } cases[] = {
        {"MODEL:X", false, 0, 0, 0},                                     // one counted line
        {"MODEL:X\n", false, 0, 0, 0},                                   // still one line
        {"MODEL:X\nSENSOR:0:16", true, 0, 0, 16},                        // one image line makes two
        {"MODEL:X\nFIRMWARE:1.2.3:0:4096", true, 4096, 0, 0},            // three-part version
        {"MODEL:X\nFIRMWARE: 1.2.3:0:4096", false, 0, 0, 0},             // colon and space: an empty token
        {"MODEL:X\nFIRMWARE:1.2:0:4096", false, 0, 0, 0},                // two-part firmware version
        {"MODEL:X\nFIRMWARE:1.2.3.4:0:5001", false, 0, 0, 0},            // image past the body
        {"MODEL:X\nSENSOR:0x10:16", false, 0, 0, 0},                     // numbers are decimal
        {"MODEL:X\nSENSOR:16:", false, 0, 0, 0},                         // empty number
        {"model\tX\nfpga 2.1 100 16\nhardware:1.0:2.5", true, 0, 16, 0}, // keys in any case, any separator
        {"MODEL:X\nSENSOR:0:16\nFIRMWARE:bad:0:16\nFPGA:1.0:0:16", true, 0, 0, 16}, // stops at the bad line
        {"NOTES:anything at all\nMODEL:X\nIIC:1\nFPGA:1.0:0:8", true, 0, 8, 0},     // other keys ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // Each header gets a package with a correct digest and sufficient size, so a refusal can
        // only come from the header rules.
        const std::vector<uint8_t> file = MakePackage(c.header, images);
        FwPackage p;
        ASSERT_EQ(ParseFwPackage(file.data(), file.size(), p), c.accepted ? ZECAM_S_OK : ZECAM_E_INVALIDARG);
        if (!c.accepted) continue;
        EXPECT_EQ(p.firmware.length, c.firmwareLength);
        EXPECT_EQ(p.fpga.length, c.fpgaLength);
        EXPECT_EQ(p.sensor.length, c.sensorLength);
    }
}

TEST(FwPackage, ParsedRecord) {
    const std::vector<uint8_t> images = Pattern(6000, 4);
    // The two MODEL lines add up to one list instead of the second replacing the first. The sensor
    // range 5000 + 1000 ends exactly at the 6000th image byte, the furthest an image may reach.
    const std::vector<uint8_t> file = MakePackage(
        "MPFSPI:1\nSPI:0\nGIGE:1\nIIC:2\nHARDWARE:1.2:3.4\nMODEL:A:B\nMODEL:*\nFIRMWARE:1.2.3.4:100:4097\n"
        "FPGA:7.8:10:20\nSENSOR:5000:1000\n",
        images);
    FwPackage p;
    ASSERT_EQ(ParseFwPackage(file.data(), file.size(), p), ZECAM_S_OK);
    EXPECT_TRUE(p.mpfspi);
    EXPECT_FALSE(p.spi);
    EXPECT_TRUE(p.gige);
    EXPECT_FALSE(p.iic); // only "1" sets a flag
    EXPECT_EQ(p.hardwareMin[0], 1u);
    EXPECT_EQ(p.hardwareMin[1], 2u);
    EXPECT_EQ(p.hardwareMax[0], 3u);
    EXPECT_EQ(p.hardwareMax[1], 4u);
    EXPECT_EQ(p.models, (std::vector<std::string>{"A", "B", "*"}));
    EXPECT_EQ(p.firmware.version[3], 4u);
    EXPECT_EQ(p.fpga.version[0], 7u);
    EXPECT_EQ(p.fpga.version[1], 8u);
    // Compares with the plain images passed to MakePackage, so it proves both that offsets count
    // from the image base and that the body has been unscrambled. The range is 100 to 100 + 4097 =
    // 4197.
    EXPECT_EQ(std::vector<uint8_t>(p.image(p.firmware), p.image(p.firmware) + 4097),
              std::vector<uint8_t>(images.begin() + 100, images.begin() + 4197));
    EXPECT_EQ(std::vector<uint8_t>(p.image(p.sensor), p.image(p.sensor) + 1000),
              std::vector<uint8_t>(images.begin() + 5000, images.end()));
}

} // namespace
} // namespace zecam::test
