// A network camera's writes and reads by id and by name: IP configuration validation, the MAC and IP
// manager commands, long writes in pieces, the local answers from the description, the stream stop and
// the named camera and adapter values.
#include "netfixture.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <cstring>
#include <set>
#include <vector>

namespace zecam {
namespace {

using test::LoopbackPlatform;
using test::PassUntil;

// Checks how a network camera's settings are encoded, sent and read back, from the payload builder
// GCmdIp up to the calls that select a camera by id. The tests that need traffic share Harness,
// which runs a manager against a simulated camera; they call the function under test and then
// inspect the packets the camera recorded. The tests of the stream stop and of the named values
// use a bare GCam with hand-set fields instead. Size limits are tested in pairs, one byte too few
// and just enough, with filler bytes that reveal a write past the end.
constexpr HRESULT kMoreData = HRESULT(0x800700EA);
// Read expects exactly this MAC in the payload, so a command handed to it must have been built
// with kCamMac.
const uint8_t kCamMac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};

// A manager with one discovered camera. When discovery fails, gcam stays null and the loop is not
// started, so a test must assert found before it uses gcam.
struct Harness {
    Harness() : cam(std::make_unique<sim::SimNetCamera>()), shm(test::TestShmName("camid")) {
        mngr = std::make_unique<GMngr>(std::make_unique<LoopbackPlatform>(cam->discoveryPort()), nullptr,
                                       shm.c_str());
        mngr->scan();
        // Discovery is awaited through PassUntil before startLoop is called; the retry counts are
        // also set before the loop runs.
        found = PassUntil(*mngr, [&] { return !mngr->cameras().empty(); });
        if (found) {
            gcam = mngr->cameras().begin()->second;
            // Many tries of 40 ms each: on a loaded machine the threads can stand still longer than
            // the default four; an answered command goes on at once.
            mngr->setRetries(100);
            gcam->setRetries(100);
            EXPECT_TRUE(mngr->startLoop());
        }
    }
    ~Harness() {
        // The manager goes first, because it uses the shared memory whose name is removed next and
        // the simulated camera, which is destroyed later as a member.
        mngr.reset();
        boost::interprocess::shared_memory_object::remove(shm.c_str());
    }
    // The commands sent, one per sequence number: a command not answered within its time-out (a
    // loaded machine) goes again under the same number, and that resend is not a second command.
    std::vector<sim::SimNetPacket> sent(uint32_t para, bool discoveryPort) const {
        // insert reports true only for a sequence number not seen before, so packets numbered 7,
        // 7, 8 give two entries, the first 7 and the 8. The discoveryPort flag separates commands
        // sent to the discovery port from those sent to the camera's other port.
        std::vector<sim::SimNetPacket> out;
        std::set<uint32_t> seqs;
        for (const auto& p : cam->packets())
            if (p.type == 'P' && p.para == para && p.toDiscoveryPort == discoveryPort &&
                seqs.insert(p.seq).second)
                out.push_back(p);
        return out;
    }

    std::unique_ptr<sim::SimNetCamera> cam;
    std::string shm;
    std::unique_ptr<GMngr> mngr;
    std::shared_ptr<GCam> gcam;
    bool found = false;
};

// The 15-byte payload of id 1: address and mask in network order, the MAC, the mode.
struct IpPayload {
    std::string address, mask;
    uint8_t mode;
};

std::string Dotted(const uint8_t* p) {
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
           std::to_string(p[3]);
}

// Splits the payload at fixed offsets: address at 0, MAC at 4, mask at 10 and mode at 14, which
// makes 4 + 6 + 4 + 1 = 15 bytes. A payload of another size yields an empty result, so the
// caller's comparisons fail without a read past its end.
IpPayload Read(const GCmd& cmd) {
    EXPECT_EQ(cmd.para, kGParaIpConfig);
    EXPECT_EQ(cmd.payload.size(), 15u);
    if (cmd.payload.size() != 15) return {};
    EXPECT_EQ(std::memcmp(cmd.payload.data() + 4, kCamMac, 6), 0);
    return {Dotted(cmd.payload.data()), Dotted(cmd.payload.data() + 10), cmd.payload[14]};
}

TEST(GCmdIp, TextIsValidatedAndGivesAddressMaskAndMode) {
    struct Case {
        const char* text;
        bool ok;
        const char* address = nullptr;
        const char* mask = nullptr;
        uint8_t mode = 0;
    };
    // Empty text is valid and gives mode 0 with zero address and mask; an address gives mode 2.
    // Without a mask, or with a third part after it, the mask becomes 255.255.255.0. Refused are a
    // last octet of 0 or 255 and the first octets 0, 127, 224, 239 and 255 tried here.
    const Case cases[] = {
        {"", true, "0.0.0.0", "0.0.0.0", 0},
        {"192.168.1.20", true, "192.168.1.20", "255.255.255.0", 2},
        {"192.168.1.20,255.255.0.0", true, "192.168.1.20", "255.255.0.0", 2},
        {"192.168.1.20;255.255.0.0", true, "192.168.1.20", "255.255.0.0", 2},
        {"192.168.1.20;255.255.0.0;x", true, "192.168.1.20", "255.255.255.0", 2},
        {"10.0.0.255", false},
        {"10.0.0.0", false},
        {"127.0.0.5", false},
        {"224.1.1.1", false},
        {"239.1.1.1", false},
        {"255.1.1.1", false},
        {"0.1.1.1", false},
        {"192.168.1", false},
        {"192.168.1.300", false},
        {"camera", false},
        {"192.168.1.20,255.255.x.0", false}, // a mask that does not parse is not sent as 0.0.0.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GCmd cmd;
        const HRESULT hr = GCmdIp(cmd, c.text, kCamMac);
        ASSERT_EQ(hr, c.ok ? ZECAM_S_OK : ZECAM_E_INVALIDARG);
        if (!c.ok) continue;
        const IpPayload p = Read(cmd);
        EXPECT_EQ(p.address, c.address);
        EXPECT_EQ(p.mask, c.mask);
        EXPECT_EQ(p.mode, c.mode);
    }
}

TEST(GCmdIp, RecordIsValidatedAndGivesItsMaskAndMode) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint32_t address; // first octet most significant
        bool ok;
        const char* sentAddress = nullptr;
    };
    const Case cases[] = {
        {"mode 0, no address", 0, 0, true, "0.0.0.0"},
        {"mode 2, no address", 2, 0, false, nullptr},
        {"mode 2, loopback", 2, 0x7F000005, false, nullptr},
        {"mode 2, broadcast last octet", 2, 0xC0A801FF, false, nullptr},
        {"mode 2, good", 2, 0xC0A80114, true, "192.168.1.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t record[kGIpConfigSize] = {};
        record[0] = c.mode;
        GPut32(record + kGIpConfigAddress, c.address);
        GPut32(record + kGIpConfigMask, 0xFFFF0000);
        GCmd cmd;
        ASSERT_EQ(GCmdIp(cmd, record, kCamMac), c.ok ? ZECAM_S_OK : ZECAM_E_INVALIDARG);
        if (!c.ok) continue;
        const IpPayload p = Read(cmd);
        EXPECT_EQ(p.address, c.sentAddress);
        EXPECT_EQ(p.mask, "255.255.0.0");
        EXPECT_EQ(p.mode, c.mode);
    }
}

TEST(GCamPutIp, MacAndIpGoAsManagerCommandsNamingTheCamera) {
    Harness h;
    ASSERT_TRUE(h.found);
    const uint8_t newMac[6] = {0x02, 1, 2, 3, 4, 5};
    EXPECT_EQ(GCam::putIp(*h.mngr, *h.gcam, kGParaMac, newMac, 6), ZECAM_S_OK);
    EXPECT_EQ(GCam::putIp(*h.mngr, *h.gcam, kGParaMac, newMac, 5), ZECAM_E_INVALIDARG)
        << "a short MAC is never read past its end";
    const auto macs = h.sent(kGParaMac, true);
    ASSERT_EQ(macs.size(), 1u);
    // The payload starts at byte 12: six bytes of new MAC, then six bytes of the camera's present
    // MAC, 12 + 6 + 6 = 24. The present MAC tells which camera is meant.
    ASSERT_GE(macs[0].bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(macs[0].bytes.data() + 12, newMac, 6), 0);
    EXPECT_EQ(std::memcmp(macs[0].bytes.data() + 18, h.gcam->mac, 6), 0);

    // A configuration given as text is passed with length -1, one given as a record with its byte
    // size.
    EXPECT_EQ(GCam::putIp(*h.mngr, *h.gcam, kGParaIpConfig, "192.168.1.20,255.255.0.0", -1), ZECAM_S_OK);
    EXPECT_EQ(GCam::putIp(*h.mngr, *h.gcam, kGParaIpConfig, "127.0.0.5", -1), ZECAM_E_INVALIDARG);
    uint8_t record[kGIpConfigSize] = {};
    // Mode 2 with the address left at zero, which is refused as in the record table above.
    record[0] = 2;
    EXPECT_EQ(GCam::putIp(*h.mngr, *h.gcam, kGParaIpConfig, record, int(sizeof record)), ZECAM_E_INVALIDARG);
    const auto ips = h.sent(kGParaIpConfig, true);
    ASSERT_EQ(ips.size(), 1u) << "refused configurations are not sent";
    // The 12 bytes before the payload and its 15 bytes make 27. The offsets seen in Read shift by
    // 12: address at 12, MAC at 16 and mode at 26.
    ASSERT_GE(ips[0].bytes.size(), 27u);
    const uint8_t expected[4] = {192, 168, 1, 20};
    EXPECT_EQ(std::memcmp(ips[0].bytes.data() + 12, expected, 4), 0);
    EXPECT_EQ(std::memcmp(ips[0].bytes.data() + 16, h.gcam->mac, 6), 0);
    EXPECT_EQ(ips[0].bytes[26], 2);
}

TEST(GCamPutIp, LongPayloadGoesInNumberedPieces) {
    Harness h;
    ASSERT_TRUE(h.found);
    // One byte more than two full pieces: 2049 = 2 * 1024 + 1, so the third piece carries a single
    // byte.
    std::vector<uint8_t> data(2049);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    EXPECT_EQ(GCam::putIp(*h.mngr, *h.gcam, 0x4A, data.data(), int(data.size())), ZECAM_S_OK);
    const auto pieces = h.sent(0x4A, false);
    ASSERT_EQ(pieces.size(), 3u);
    const size_t sizes[] = {1024, 1024, 1};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& b = pieces[i].bytes;
        // Data begins at 14, behind the 12 leading bytes and the two one-byte values for piece
        // number and piece count.
        ASSERT_GE(b.size(), 14 + sizes[i]);
        EXPECT_EQ(b[12], i) << "value1: the piece";
        EXPECT_EQ(b[13], 3) << "value2: the number of pieces";
        EXPECT_EQ(std::memcmp(b.data() + 14, data.data() + 1024 * i, sizes[i]), 0);
    }
    // id 0x4008 is one put of any length: one larger than its packet form is refused, never cut.
    std::vector<uint8_t> big(3000, 1);
    EXPECT_EQ(GCam::putIp(*h.mngr, *h.gcam, 0x4008, big.data(), int(big.size())), ZECAM_E_INVALIDARG);
    EXPECT_TRUE(h.sent(0x4008, false).empty());
    // Piece number and count travel as one byte each: more than 255 pieces would wrap.
    std::vector<uint8_t> huge(255 * 1024 + 1, 2);
    EXPECT_EQ(GCam::putIp(*h.mngr, *h.gcam, 0x4A, huge.data(), int(huge.size())), ZECAM_E_INVALIDARG);
    // The three packets are those of the first write, so the refusal came before any piece was
    // sent.
    EXPECT_EQ(h.sent(0x4A, false).size(), 3u);
}

TEST(GCamPutIp, FailedPieceEndsTheWriteWithItsStatus) {
    Harness h;
    ASSERT_TRUE(h.found);
    const int32_t refused = int32_t(0x80070005);
    h.cam->setStatusAnswer(0x4A, refused, {});
    // 3000 bytes would take three pieces (1024, 1024 and 952), so a single recorded command shows
    // that the write stopped at the first refusal.
    std::vector<uint8_t> data(3000, 9);
    EXPECT_EQ(GCam::putIp(*h.mngr, *h.gcam, 0x4A, data.data(), int(data.size())), refused);
    EXPECT_EQ(h.sent(0x4A, false).size(), 1u) << "no piece follows a failed one";
}

TEST(GCamGetBytes, LocalAnswersComeFromTheDescriptionAndOthersFromTheCamera) {
    Harness h;
    ASSERT_TRUE(h.found);
    GCam& c = *h.gcam;
    // The description is overwritten with values of the test's own, so that finding them in the
    // output proves the answer was built from these fields.
    c.addressMode = 2;
    c.ipText = "192.168.1.20";
    c.ip2Text = "";
    c.maskText = "255.255.0.0";
    std::memcpy(c.mac, kCamMac, 6);
    std::vector<uint8_t> out(64, 0xEE);
    // A local answer is not cut to fit: the record needs 49 bytes, and 48 gives an error. Success
    // returns the byte count, not ZECAM_S_OK.
    EXPECT_EQ(GCam::getBytes(&c, 1, out.data(), 48), kMoreData);
    EXPECT_EQ(GCam::getBytes(&c, 1, out.data(), 49), 49);
    EXPECT_EQ(out[0], 2);
    // The number is stored lowest byte first, so the 0xC0 of 0xC0A80114 comes last, at byte 4.
    EXPECT_EQ(GGet32(out.data() + kGIpConfigAddress), 0xC0A80114u);
    EXPECT_EQ(out[4], 192) << "byte 4 holds the first octet";
    EXPECT_EQ(GGet32(out.data() + kGIpConfigAddress2), 0u);
    EXPECT_EQ(GGet32(out.data() + kGIpConfigMask), 0xFFFF0000u);
    EXPECT_EQ(out[49], 0xEE) << "nothing past the record";
    // Byte 5 directly follows the address; 21 and 37 lie 16 and 32 bytes further on. The buffer
    // was filled with 0xEE, so a zero here was written by the call.
    for (size_t i : {5u, 21u, 37u}) EXPECT_EQ(out[i], 0);

    EXPECT_EQ(GCam::getBytes(&c, 0, out.data(), 5), kMoreData);
    EXPECT_EQ(GCam::getBytes(&c, 0, out.data(), 6), 6);
    EXPECT_EQ(std::memcmp(out.data(), kCamMac, 6), 0);
    EXPECT_EQ(GCam::getBytes(&c, 0, nullptr, 6), ZECAM_E_INVALIDARG);
    // A size of 0 counts as a bad argument, unlike a size that is merely too small.
    EXPECT_EQ(GCam::getBytes(&c, 0, out.data(), 0), ZECAM_E_INVALIDARG);
    EXPECT_EQ(GCam::getBytes(nullptr, 0, out.data(), 6), ZECAM_E_UNEXPECTED);

    // This id has no local answer, so the camera is asked. Here a short buffer is no error: with
    // room for 3 of 5 bytes, three are copied and 5 is returned, so a caller must compare the
    // result with its size.
    h.cam->setAnswer(0x77, {1, 2, 3, 4, 5});
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(GCam::getBytes(&c, 0x77, out.data(), 3), 5) << "the answer length, the copy cut to size";
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0xEE);
}

// Stands in for a running stream. The 0x5A pattern and the result 42 are recognisable values that
// show whether an answer came from this engine.
class StatEngine : public GEngLink {
public:
    uint32_t ackcount() const override { return 0; }
    void logstat() override {}
    HRESULT put(uint32_t, uint32_t) override { return ZECAM_S_OK; }
    void getstat(GStat& stat) override { std::memset(stat.bytes, 0x5A, sizeof stat.bytes); }
    HRESULT query(const char*, uint32_t, void*) override { return 42; }
};

TEST(GCamStop, KeepsTheStatisticsOfTheLastStream) {
    GCam cam(nullptr, 0);
    uint8_t stat[64];
    EXPECT_EQ(GCam::stop(&cam), ZECAM_S_FALSE);
    EXPECT_EQ(GCam::queryByName(&cam, "gigepdrv", 4, stat), ZECAM_E_UNEXPECTED) << "no stream";
    cam.setEngine(std::make_shared<StatEngine>());
    // With an engine set, its own result is passed through unchanged.
    EXPECT_EQ(GCam::queryByName(&cam, "gigepapi", 4, stat), 42);
    EXPECT_EQ(GCam::stop(&cam), ZECAM_S_OK);
    EXPECT_EQ(cam.eng(), nullptr);
    EXPECT_EQ(GCam::stop(&cam), ZECAM_S_FALSE);
    // The engine is already gone here, so these 64 bytes come from the copy that stop took before
    // letting go of it. The second stop, which found no stream, did not disturb that copy.
    EXPECT_EQ(GCam::queryByName(&cam, "stat", 63, stat), kMoreData);
    EXPECT_EQ(GCam::queryByName(&cam, "stat", 64, stat), 64);
    EXPECT_EQ(stat[0], 0x5A);
    EXPECT_EQ(stat[63], 0x5A);
    EXPECT_EQ(GCam::stop(nullptr), ZECAM_E_UNEXPECTED);
}

TEST(GCamQueryByName, CameraAndAdapterValues) {
    // Declared before the camera, which keeps a pointer to it, so it is destroyed after the
    // camera.
    GAdapter adapter;
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    std::memcpy(adapter.mac, mac, 6);
    adapter.addressText = "127.0.0.1";
    adapter.ifname = "lo";
    adapter.pci = "loopback";
    GCam cam(nullptr, 0);
    cam.adapter = &adapter;
    cam.packetSize = 8000;
    struct Case {
        const char* name;
        uint32_t size;
        HRESULT result;
        const char* text; // expected output text, or null
    };
    const Case cases[] = {
        {"~hostmac", 13, 13, "001A2B3C4D5E"},
        {"~hostmac", 12, kMoreData, nullptr},
        {"hostip", 10, 10, "127.0.0.1"},
        {"hostip", 9, kMoreData, nullptr},
        {"nic", 3, ZECAM_S_OK, "lo"},
        {"nic", 2, kMoreData, nullptr},
        {"pci", 9, ZECAM_S_OK, "loopback"},
        {"pci", 8, kMoreData, nullptr},
        {"hostmac", 5, kMoreData, nullptr},
        {"hostmac", 6, 6, nullptr},
        {"packetsize", 3, kMoreData, nullptr},
        {"packetsize", 4, ZECAM_S_OK, nullptr},
        {"mbps", 4, ZECAM_E_NOTIMPL, nullptr},
        {"busy", 0, ZECAM_S_OK, nullptr},
        {"other", 64, ZECAM_E_INVALIDARG, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        // The largest size in the table is 64, so one byte more leaves room to check the filler
        // behind it.
        char out[65];
        std::memset(out, 0x7E, sizeof out);
        EXPECT_EQ(GCam::queryByName(&cam, c.name, c.size, out), c.result);
        if (c.text) {
            EXPECT_STREQ(out, c.text);
        }
        EXPECT_EQ(out[c.size], 0x7E) << "nothing past the given size";
    }
    uint32_t value = 0;
    EXPECT_EQ(GCam::queryByName(&cam, "packetsize", 4, &value), ZECAM_S_OK);
    EXPECT_EQ(value, 8000u);
    adapter.speed = 1000;
    EXPECT_EQ(GCam::queryByName(&cam, "mbps", 4, &value), ZECAM_S_OK);
    EXPECT_EQ(value, 1000u);
    // A nonzero session makes the camera busy; with the untouched session in the table, the same
    // query gave ZECAM_S_OK.
    cam.session = 3;
    EXPECT_EQ(GCam::queryByName(&cam, "busy", 0, nullptr), ZECAM_E_BUSY);
    EXPECT_EQ(GCam::queryByName(nullptr, "busy", 0, nullptr), ZECAM_E_UNEXPECTED);
}

} // namespace
} // namespace zecam

namespace zecam {
namespace {

TEST(GigeIdCommands, ReadByIdChecksTheCallersLength) {
    Harness h;
    ASSERT_TRUE(h.found);
    const char* id = "~SIMNET0001";
    struct Case {
        const char* name;
        unsigned length;
        HRESULT result;
        const char* text; // the text written, or null
    };
    // By id, a buffer that is too short gives ZECAM_E_INVALIDARG, where the direct calls on GCam
    // give kMoreData. "~mac" fits in 12 bytes, its digits without a terminating zero, whereas
    // "~ip" needs 10 for nine characters.
    const Case cases[] = {
        {"ip", 48, ZECAM_E_INVALIDARG, nullptr},
        {"ip", 49, 49, nullptr},
        {"mac", 5, ZECAM_E_INVALIDARG, nullptr},
        {"mac", 6, 6, nullptr},
        {"~mac", 11, ZECAM_E_INVALIDARG, nullptr}, // never written past the caller's buffer
        {"~mac", 12, ZECAM_S_OK, "025A45000001"},
        {"~ip", 9, ZECAM_E_INVALIDARG, nullptr},
        {"~ip", 10, ZECAM_S_OK, "127.0.0.1"},
        {"hostip", 10, 10, "127.0.0.1"}, // the caller's length reaches the named value
        {"busy", 0, ZECAM_S_OK, nullptr},
        {"other", 64, ZECAM_E_INVALIDARG, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.length));
        char out[65];
        std::memset(out, 0x7E, sizeof out);
        EXPECT_EQ(gige_read_id(h.mngr.get(), id, c.name, c.length, out), c.result);
        if (c.text) {
            // Compared by the expected length, because the 12 bytes of "~mac" need not end in a
            // zero.
            EXPECT_EQ(std::string(out, std::strlen(c.text)), c.text);
        }
        EXPECT_EQ(out[c.length], 0x7E) << "nothing past the given length";
    }
    char out[64];
    EXPECT_EQ(gige_read_id(h.mngr.get(), "~NOSUCH", "ip", 64, out), ZECAM_E_INVALIDARG);
    EXPECT_EQ(gige_read_id(nullptr, id, "ip", 64, out), ZECAM_E_INVALIDARG);
    EXPECT_EQ(gige_read_id(h.mngr.get(), id, "ip", 64, nullptr), ZECAM_E_POINTER);
}

TEST(GigeIdCommands, WriteByIdReachesKnownCamerasAndUnknownOnesByMac) {
    Harness h;
    ASSERT_TRUE(h.found);
    const char* id = "~SIMNET0001";
    const char* ip = "192.168.1.20";
    const uint8_t mac[6] = {0x02, 1, 2, 3, 4, 5};
    struct Case {
        const char* id;
        const char* name;
        unsigned length;
        const void* value;
        HRESULT result;
    };
    // A known camera is named by "~" and its id. The form "sn:" with twelve hexadecimal digits
    // also reaches a camera that was not discovered, and its address text is validated just the
    // same. Of the twelve rows three succeed: two configurations and one MAC.
    const Case cases[] = {
        {id, "ip", 0, ip, ZECAM_S_OK},
        {id, "mac", 6, mac, ZECAM_S_OK},
        {id, "mac", 5, mac, ZECAM_E_INVALIDARG},
        {id, "reset", 0, ip, ZECAM_E_INVALIDARG},
        {id, "replug", 0, ip, ZECAM_E_INVALIDARG},
        {id, "other", 0, ip, ZECAM_E_INVALIDARG},
        {id, "ip", 0, nullptr, ZECAM_E_POINTER},
        {"~NOSUCH", "ip", 0, ip, ZECAM_E_INVALIDARG},
        {"sn:0011223344A", "ip", 0, ip, ZECAM_E_INVALIDARG}, // 11 digits: bad mac
        {"sn:0011223344AG", "ip", 0, ip, ZECAM_E_INVALIDARG},
        {"sn:0011223344AA", "ip", 0, "127.0.0.5", ZECAM_E_INVALIDARG},
        {"sn:0011223344AA", "ip", 0, ip, ZECAM_S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.name);
        EXPECT_EQ(gige_write_id(h.mngr.get(), c.id, c.name, c.length, c.value), c.result);
    }
    EXPECT_EQ(gige_write_id(nullptr, "sn:0011223344AA", "ip", 0, ip), ZECAM_E_NOTIMPL) << "no manager";
    // The unknown camera's configuration is broadcast with its MAC; the known camera's with its own.
    const uint8_t unknownMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0xAA};
    // Looks for the MAC at byte 16, which is 12 leading bytes plus the 4 of the address; shorter
    // packets are skipped so that the comparison stays inside the data.
    auto namesMac = [&](const uint8_t* m) {
        for (const auto& p : h.sent(kGParaIpConfig, true))
            if (p.bytes.size() >= 27 && std::memcmp(p.bytes.data() + 16, m, 6) == 0) return true;
        return false;
    };
    // The return of the write is not taken as proof that the broadcast has arrived, so its packet
    // is awaited with a deadline before the totals are counted.
    EXPECT_TRUE(h.cam->waitFor([&] { return namesMac(unknownMac); }, 30000 * testsupport::WaitScale()));
    EXPECT_TRUE(namesMac(h.gcam->mac));
    EXPECT_EQ(h.sent(kGParaIpConfig, true).size(), 2u) << "refused configurations are not sent";
    EXPECT_EQ(h.sent(kGParaMac, true).size(), 1u);
}

} // namespace
} // namespace zecam
