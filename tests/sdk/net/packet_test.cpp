// The control-channel packets byte for byte: builders, payload limits, receive filters and the fixed
// layouts of get answers.
#include "net/gdiscovery.h"
#include "net/gpacket.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zecam {
namespace {

// Copies just the p.length bytes in use, so one comparison of vectors checks a packet's length and
// its content together.
std::vector<uint8_t> Bytes(const GPacket& p) {
    return std::vector<uint8_t>(p.data, p.data + p.length);
}

// Byte 2, zero here, is where the heartbeat and the commands below carry a value of their own.
TEST(GPacket, DiscoveryRequestIsMagicBAndZeros) {
    GPacket p;
    GBuildDiscovery(p);
    std::vector<uint8_t> expected(30, 0);
    expected[0] = 0x58;
    expected[1] = 0x57;
    expected[3] = 0x42;
    EXPECT_EQ(Bytes(p), expected);
}

TEST(GPacket, HeartbeatAndAck) {
    GPacket hb;
    // The first argument lands in byte 2, and 0x3E is the low byte of the word at offset 8. The
    // comparison covers the first 12 bytes; the rest of the 30 are not checked here.
    GBuildHeartbeat(0x5C, hb);
    ASSERT_EQ(hb.length, 30u);
    EXPECT_EQ(std::vector<uint8_t>(hb.data, hb.data + 12),
              (std::vector<uint8_t>{0x58, 0x57, 0x5C, 'P', 0, 0, 0, 0, 0x3E, 0, 0, 0}));

    // The ack must echo byte 2 and bytes 4 to 11 of the event, with 'A' in place of 'E'. The four
    // bytes from 0xAA on are there to show that nothing after offset 12 is copied: the ack must
    // hold zeros there.
    const uint8_t event[16] = {0x58, 0x57, 0x07, 'E', 1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xBB, 0xCC, 0xDD};
    GPacket ack;
    GBuildAck(event, ack);
    std::vector<uint8_t> expected(30, 0);
    const uint8_t head[12] = {0x58, 0x57, 0x07, 'A', 1, 2, 3, 4, 5, 6, 7, 8};
    std::copy(head, head + 12, expected.begin());
    EXPECT_EQ(Bytes(ack), expected);
}

TEST(GPacket, CommandForms) {
    const std::vector<uint8_t> payload100(100, 0x11);
    const std::vector<uint8_t> text = {'a', 'b', 'c'};
    struct Case {
        const char* what;
        GCmdBody cmd;
        const std::vector<uint8_t>* payload;
        size_t length;
        // (offset, byte) pairs that must hold
        std::vector<std::pair<size_t, uint8_t>> bytes;
    };
    // The sequence number has four different bytes, so its byte order shows on the wire: 0x04 at
    // offset 4 and 0x01 at offset 7. The flag 0x33 is expected at offset 2.
    auto body = [](uint32_t para, uint8_t type, uint32_t v1, uint32_t v2) {
        GCmdBody b;
        b.seq = 0x01020304;
        b.para = para;
        b.type = type;
        b.flag = 0x33;
        b.value1 = v1;
        b.value2 = v2;
        return b;
    };
    // A payload turns a command into a put even where the body says kGGet. Some forms have a fixed
    // size with zeros after the payload: id 5 takes 16 + 1024 = 1040 bytes, so 100 payload bytes
    // fill 16 to 115 and 116 is zero. The 0x4005 family, matched here with 0x0013 in the upper
    // half, puts value2 at 16 and starts its payload at 20. Id 2 stores the text length at 20,
    // before the text; 0x4008 has no such byte. Id 0x30 grows with its payload: 12 + 3 = 15, or 17
    // when value2 is set and the low bytes of both values come first.
    const Case cases[] = {
        {"open", body(kGParaOpen, kGPut, 0, 0), nullptr, 4, {{2, 0x33}, {3, 'O'}}},
        {"close", body(kGParaClose, kGPut, 0, 0), nullptr, 4, {{2, 0x33}, {3, 'C'}}},
        {"get without payload",
         body(0x10, kGGet, 0x0A0B0C0D, 7),
         nullptr,
         28,
         {{3, 'G'}, {4, 0x04}, {7, 0x01}, {8, 0x10}, {12, 0x0D}, {15, 0x0A}, {16, 7}}},
        {"put of id 5",
         body(5, kGGet, 9, 0),
         &payload100,
         1040,
         {{3, 'P'}, {12, 9}, {16, 0x11}, {115, 0x11}, {116, 0}}},
        {"put of the 0x4005 family",
         body(0x00134005, kGGet, 9, 8),
         &payload100,
         1044,
         {{3, 'P'}, {16, 8}, {20, 0x11}, {119, 0x11}, {120, 0}}},
        {"text put",
         body(2, kGPut, 1, 2),
         &text,
         1300,
         {{12, 1}, {16, 2}, {20, 3}, {21, 'a'}, {23, 'c'}, {24, 0}}},
        {"put of 0x4008", body(0x4008, kGPut, 1, 2), &text, 1300, {{20, 'a'}, {22, 'c'}, {23, 0}}},
        {"payload, value2 zero", body(0x30, kGPut, 1, 0), &text, 15, {{12, 'a'}, {14, 'c'}}},
        {"payload, value2 set",
         body(0x30, kGPut, 0x101, 0x202),
         &text,
         17,
         {{12, 1}, {13, 2}, {14, 'a'}, {16, 'c'}}},
        {"pseudo-parameter", body(0x20000001, kGPut, 0, 0), nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GCmdBody b = c.cmd;
        // Without a payload the body keeps its own defaults. The pointer refers to a vector
        // declared at the top of the test, which outlives the call.
        if (c.payload) {
            b.payload = c.payload->data();
            b.payloadLength = c.payload->size();
        }
        GPacket p;
        ASSERT_EQ(GBuildCommand(b, p), ZECAM_S_OK);
        ASSERT_EQ(p.length, c.length);
        // The pseudo-parameter succeeds with an empty packet, so it has no leading bytes to check.
        if (c.length) {
            EXPECT_EQ(p.data[0], 0x58);
            EXPECT_EQ(p.data[1], 0x57);
        }
        for (const auto& [at, value] : c.bytes) EXPECT_EQ(p.data[at], value) << "offset " << at;
    }
}

TEST(GPacket, PayloadLargerThanItsFormIsRefused) {
    struct Case {
        uint32_t para;
        uint32_t value2;
        size_t fits; // the largest payload the form holds
    };
    // The limit for id 2 is what its one length byte can count, 255, although the form has more
    // room. For 0x30 the two limits give the same datagram size: 12 + 1488 and 14 + 1486 are both
    // 1500.
    const Case cases[] = {{2, 0, 255},       {0x4008, 0, 1280}, {0x4011, 0, 1280}, {5, 0, 1024},
                          {0x4005, 1, 1024}, {0x30, 0, 1488},   {0x30, 1, 1486}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.para);
        // One byte more than fits, so that the refused length still describes memory that exists.
        const std::vector<uint8_t> payload(c.fits + 1, 0x5A);
        GCmdBody b;
        b.para = c.para;
        b.value2 = c.value2;
        b.payload = payload.data();
        GPacket p;
        b.payloadLength = c.fits;
        EXPECT_EQ(GBuildCommand(b, p), ZECAM_S_OK);
        EXPECT_LE(p.length, kGMaxDatagram);
        // The packet still holds the successful build from above, so the zero length expected
        // below shows that a refusal resets it.
        b.payloadLength = c.fits + 1;
        EXPECT_EQ(GBuildCommand(b, p), ZECAM_E_INVALIDARG);
        EXPECT_EQ(p.length, 0u);
    }
    const std::vector<uint8_t> big(1489, 1);
    GPacket p;
    EXPECT_EQ(GBuildManagerCommand(1, 0x30, big.data(), 1488, p), ZECAM_S_OK);
    EXPECT_EQ(GBuildManagerCommand(1, 0x30, big.data(), 1489, p), ZECAM_E_INVALIDARG);
}

TEST(GPacket, ManagerCommandAndIpConfig) {
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    uint8_t ip[15];
    // The 15 bytes are the address, the six MAC bytes, the third argument and one final byte. Both
    // words go out low byte first: 0x0100007F becomes 127, 0, 0, 1. With the 12 bytes in front,
    // the packet is 27 long.
    GBuildIpConfig(0x0100007F, mac, 0x00FFFFFF, 2, ip);
    GPacket p;
    ASSERT_EQ(GBuildManagerCommand(0x10, kGParaIpConfig, ip, sizeof ip, p), ZECAM_S_OK);
    const std::vector<uint8_t> expected = {0x58, 0x57, 0, 'P', 0x10, 0, 0, 0, 1,    0,    0,    0, 127, 0,
                                           0,    1,    1, 2,   3,    4, 5, 6, 0xFF, 0xFF, 0xFF, 0, 2};
    EXPECT_EQ(Bytes(p), expected);
}

TEST(GPacket, ReceiveFilters) {
    struct Case {
        const char* bytes; // first four bytes
        size_t length;
        bool onCamera, onAdapter;
    };
    // Types N, r and W are tried one byte below their minimum length and exactly at it: 28, 16 and
    // 12. W and R pass both filters, B passes on the adapter alone, and N, r, E and O on the
    // camera alone. The last rows cover a wrong second byte, an unknown type and a datagram too
    // short to hold a type.
    const Case cases[] = {
        {"XW\0N", 27, false, false}, {"XW\0N", 28, true, false},  {"XW\0r", 15, false, false},
        {"XW\0r", 16, true, false},  {"XW\0W", 11, false, false}, {"XW\0W", 12, true, true},
        {"XW\0R", 12, true, true},   {"XW\0E", 12, true, false},  {"XW\0O", 4, true, false},
        {"XW\0B", 4, false, true},   {"X?\0R", 30, false, false}, {"XW\0Z", 30, false, false},
        {"XW\0R", 3, false, false},
    };
    for (const Case& c : cases) {
        // The explicit length 4 is needed because the third byte is zero, where a plain C string
        // would end.
        SCOPED_TRACE(std::string(c.bytes, 4) + " " + std::to_string(c.length));
        // At least four bytes are allocated so that the copy below fits in the three-byte case
        // too; the filters are still told the real length.
        std::vector<uint8_t> d(std::max<size_t>(c.length, 4), 0);
        std::copy(c.bytes, c.bytes + 4, d.begin());
        EXPECT_EQ(GAcceptOnCamera(d.data(), c.length), c.onCamera);
        EXPECT_EQ(GAcceptOnAdapter(d.data(), c.length), c.onAdapter);
    }
}

TEST(GPacket, GetAnswerLayouts) {
    auto data = [](size_t n, uint8_t fill = 0x44) { return std::vector<uint8_t>(n, fill); };
    // In a text answer byte 8 is the length and the text starts at byte 9, so the 3 set here must
    // give three bytes of output.
    std::vector<uint8_t> text = data(1288);
    text[8] = 3;
    text[9] = 'x';
    std::vector<uint8_t> badText = data(1288);
    badText[8] = 0x80; // -128
    // The first four bytes form the length L, low byte first, here 10. It is accepted with value1
    // = 10 and refused with value1 = 9.
    std::vector<uint8_t> l = data(1288);
    l[0] = 10;
    l[1] = l[2] = l[3] = 0;
    struct Case {
        const char* what;
        uint32_t para, value1;
        std::vector<uint8_t> data;
        HRESULT hr;
        size_t outLength;
    };
    // Fixed layouts lose their leading bytes: 1028 - 4 = 1024 for id 4, 1288 - 8 = 1280 for 0x4009
    // and 1032 - 8 = 1024 for the 0x4004 family. One byte less is refused for id 4 and 0x4004.
    // Other ids pass their data through whole.
    const Case cases[] = {
        {"text", 2, 0, text, ZECAM_S_OK, 3},
        {"text length out of range", 58, 0, badText, ZECAM_E_GEN_FAILURE, 0},
        {"id 4", 4, 0, data(1028), ZECAM_S_OK, 1024},
        {"id 4, 1027 bytes", 4, 0, data(1027), ZECAM_E_GEN_FAILURE, 0},
        {"0x4009", 0x4009, 0, data(1288), ZECAM_S_OK, 1280},
        {"0x4010", 0x4010, 10, l, ZECAM_S_OK, 10},
        {"0x4010, L over value1", 0x4010, 9, l, ZECAM_E_GEN_FAILURE, 0},
        {"0x4004 family", 0x00FF4004, 0, data(1032), ZECAM_S_OK, 1024},
        {"0x4004 family short", 0x4004, 0, data(1031), ZECAM_E_GEN_FAILURE, 0},
        {"any other id", 0x30, 0, data(7), ZECAM_S_OK, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts non-empty so that appending would show: the text case would then give five bytes
        // instead of three.
        std::vector<uint8_t> out = {9, 9};
        EXPECT_EQ(GGetAnswer(c.para, c.value1, c.data, out), c.hr);
        if (c.hr == ZECAM_S_OK)
            EXPECT_EQ(out.size(), c.outLength);
        else
            EXPECT_EQ(out, (std::vector<uint8_t>{9, 9})) << "out left as it was";
    }
}

// A discovery reply body: version, the four string fields (each room, length, room bytes), the fixed
// block with the MAC first and the control port at +158.
std::vector<uint8_t> Reply(const std::vector<std::vector<uint8_t>>& strings, uint8_t version = 1,
                           uint8_t macLast = 1) { // macLast 0: an all-zero MAC
    std::vector<uint8_t> b = {version};
    for (const auto& field : strings) b.insert(b.end(), field.begin(), field.end());
    std::vector<uint8_t> fixed(162, 0);
    fixed[0] = macLast ? 2 : 0;
    fixed[5] = macLast;
    fixed[158] = 0x88;
    fixed[159] = 0x13; // 5000
    b.insert(b.end(), fixed.begin(), fixed.end());
    return b;
}

std::vector<uint8_t> Field(const std::string& text, int room = -1) {
    const size_t r = room < 0 ? text.size() : size_t(room);
    // Sized for the larger of room and text so that the copy cannot overrun. The final resize cuts
    // back to the room, while the length byte keeps the full text size: "abcd" with room 3 gives
    // 3, 4, 'a', 'b', 'c'.
    std::vector<uint8_t> f(2 + std::max(r, text.size()), 0);
    f[0] = uint8_t(r);
    f[1] = uint8_t(text.size());
    std::copy(text.begin(), text.end(), f.begin() + 2);
    f.resize(2 + r);
    return f;
}

TEST(GDiscoveryReply, WireTextsAreBoundedAndTerminated) {
    // Room 0 with length 0xFF marks an unset string and is accepted, although 0xFF exceeds the
    // room. The same marker with room 2 is refused below.
    const std::vector<uint8_t> unset = {0, 0xFF};
    const std::string longSn(200, 'S');
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool accepted;
        const char* sn;
        const char* name;
    };
    std::vector<uint8_t> cut = Reply({unset, Field("SN1"), Field("cam"), Field("")});
    // The fixed block is 162 bytes, so taking off 157 leaves five of the six MAC bytes.
    cut.resize(cut.size() - 157); // the MAC one byte short
    // The length 5 keeps the zero byte inside the string. The field carries all five bytes, but
    // the name read from it must end at "AB".
    const std::vector<uint8_t> nul = Field(std::string("AB\0CD", 5));
    const Case cases[] = {
        {"plain", Reply({unset, Field("SN1"), Field("cam"), Field("")}), true, "SN1", "cam"},
        {"length over room", Reply({unset, {3, 4, 'a', 'b', 'c'}, Field("cam"), Field("")}), false, "", ""},
        {"room past the end", {1, 0, 0xFF, 200, 3, 'a'}, false, "", ""},
        {"unset marker without 0xFF", Reply({{2, 0xFF, 0, 0}, Field("SN1"), Field(""), Field("")}), false, "",
         ""},
        {"zero MAC", Reply({unset, Field("SN1"), Field(""), Field("")}, 1, 0), false, "", ""},
        {"version 0", Reply({unset, Field("SN1"), Field(""), Field("")}, 0), false, "", ""},
        {"MAC short", cut, false, "", ""},
        {"text with a zero byte", Reply({unset, Field("SN1"), nul, Field("")}), true, "SN1", "AB"},
        {"long serial", Reply({unset, Field(longSn), Field(""), Field("")}), true, longSn.c_str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the body's bytes, so that a read past it is a read past the allocation.
        std::vector<uint8_t> body(c.body);
        GCamDesc info;
        // fix_sn runs only when GReadIdentity succeeds, and a case counts as accepted only when
        // both do. A refused case therefore does not show which of the two turned it down.
        ASSERT_EQ(GReadIdentity(body.data(), body.size(), info) && fix_sn(info, 1), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(info.sn, c.sn);
        EXPECT_EQ(info.name, c.name);
    }
}

} // namespace
} // namespace zecam
