// The camera contract, settings: sizes, properties, the camera's own properties, regions of interest and
// white balance by gains.
#include "tests/sdk/contract/contract_fixture.h"

namespace zecam {
namespace contract {
namespace {

using namespace std::chrono_literals;

// The sizes a caller reads while streaming are the camera's: the resolution, its index, the size of the
// delivered frames and a frame rate that counts the frames arriving.
TEST_P(Contract, SizesAndFrameRateWhileStreaming) {
    ASSERT_GE(Zecam_get_ResolutionNumber(h), 1);
    int rw = 0, rh = 0;
    ASSERT_EQ(Zecam_get_Resolution(h, 0, &rw, &rh), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_Resolution(h, static_cast<unsigned>(Zecam_get_ResolutionNumber(h)), &rw, &rh),
              ZECAM_E_INVALIDARG);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    for (int i = 0; i < 5; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    }
    int w = 0, hgt = 0, fw = 0, fh = 0;
    unsigned index = 99;
    EXPECT_EQ(Zecam_get_Size(h, &w, &hgt), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_eSize(h, &index), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_FinalSize(h, &fw, &fh), ZECAM_S_OK);
    EXPECT_EQ(unsigned(w), GetParam().width);
    EXPECT_EQ(unsigned(hgt), GetParam().height);
    EXPECT_EQ(index, GetParam().size);
    EXPECT_EQ(unsigned(fw), GetParam().width);
    EXPECT_EQ(unsigned(fh), GetParam().height);
    // The rate counts the frames of its current window, which may just have begun (a loaded machine
    // spaces the frames): frames are pulled until the window holds one.
    unsigned frames = 0, ms = 0, total = 0;
    const auto rateDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs());
    for (;;) {
        ASSERT_EQ(Zecam_get_FrameRate(h, &frames, &ms, &total), ZECAM_S_OK);
        if (frames > 0 || std::chrono::steady_clock::now() > rateDeadline) break;
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    }
    EXPECT_GE(total, 5u);
    EXPECT_GT(frames, 0u);
    EXPECT_GT(ms, 0u);
    EXPECT_EQ(Zecam_get_FrameRate(h, nullptr, nullptr, nullptr), ZECAM_E_POINTER);
    // The resolution changes only while stopped.
    EXPECT_EQ(Zecam_put_eSize(h, 0), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_Size(h, 0, 0), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Size(h, int(GetParam().width), 0), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_eSize(h, static_cast<unsigned>(Zecam_get_ResolutionNumber(h))), ZECAM_E_INVALIDARG);
}

// Every property: a value in range is read back as put; one out of range is refused with the documented
// status and leaves the stored value as it was.
TEST_P(Contract, PropertyRoundTrips) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    // A manual exposure holds only while automatic exposure, which sets time and gain itself, is off.
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
    unsigned emin = 0, emax = 0, edef = 0;
    ASSERT_EQ(Zecam_get_ExpTimeRange(h, &emin, &emax, &edef), ZECAM_S_OK);
    ASSERT_LT(emin, emax);
    unsigned short gmin = 0, gmax = 0, gdef = 0;
    ASSERT_EQ(Zecam_get_ExpoAGainRange(h, &gmin, &gmax, &gdef), ZECAM_S_OK);
    struct Prop {
        const char* name;
        std::function<HRESULT(int)> put;
        std::function<HRESULT(int*)> get;
        int good;
        int bad;
        HRESULT refused;
    };
    const std::vector<Prop> props = {
        {"ExpoTime", [&](int v) { return Zecam_put_ExpoTime(h, unsigned(v)); },
         [&](int* v) {
             unsigned u = 0;
             HRESULT r = Zecam_get_ExpoTime(h, &u);
             *v = int(u);
             return r;
         },
         int(emin + (emax - emin) / 3), int(emax + 1), ZECAM_E_INVALIDARG},
        {"ExpoAGain", [&](int v) { return Zecam_put_ExpoAGain(h, static_cast<unsigned short>(v)); },
         [&](int* v) {
             unsigned short u = 0;
             HRESULT r = Zecam_get_ExpoAGain(h, &u);
             *v = u;
             return r;
         },
         (gmin + gmax) / 2, gmax + 1, ZECAM_E_INVALIDARG},
        {"AutoExpoTarget", [&](int v) { return Zecam_put_AutoExpoTarget(h, static_cast<unsigned short>(v)); },
         [&](int* v) {
             unsigned short u = 0;
             HRESULT r = Zecam_get_AutoExpoTarget(h, &u);
             *v = u;
             return r;
         },
         150, 221, ZECAM_E_INVALIDARG},
        {"Hue", [&](int v) { return Zecam_put_Hue(h, v); }, [&](int* v) { return Zecam_get_Hue(h, v); }, -90,
         181, ZECAM_E_INVALIDARG},
        {"Saturation", [&](int v) { return Zecam_put_Saturation(h, v); },
         [&](int* v) { return Zecam_get_Saturation(h, v); }, 200, 256, ZECAM_E_INVALIDARG},
        {"Brightness", [&](int v) { return Zecam_put_Brightness(h, v); },
         [&](int* v) { return Zecam_get_Brightness(h, v); }, -40, -256, ZECAM_E_INVALIDARG},
        {"Contrast", [&](int v) { return Zecam_put_Contrast(h, v); },
         [&](int* v) { return Zecam_get_Contrast(h, v); }, 30, 256, ZECAM_E_INVALIDARG},
        {"Gamma", [&](int v) { return Zecam_put_Gamma(h, v); }, [&](int* v) { return Zecam_get_Gamma(h, v); },
         120, 19, ZECAM_E_INVALIDARG},
        {"HZ", [&](int v) { return Zecam_put_HZ(h, v); }, [&](int* v) { return Zecam_get_HZ(h, v); }, 1, 3,
         ZECAM_E_INVALIDARG},
        {"VignetMidPointInt", [&](int v) { return Zecam_put_VignetMidPointInt(h, v); },
         [&](int* v) { return Zecam_get_VignetMidPointInt(h, v); }, 60, -1, ZECAM_S_OK /* clamped to 0 */},
        {"RealTime", [&](int v) { return Zecam_put_RealTime(h, v); },
         [&](int* v) { return Zecam_get_RealTime(h, v); }, 2, 3, ZECAM_E_INVALIDARG},
        {"Negative", [&](int v) { return Zecam_put_Negative(h, v); },
         [&](int* v) { return Zecam_get_Negative(h, v); }, 1, 0, ZECAM_S_OK},
        {"BlackBalanceRed",
         [&](int v) {
             unsigned short b[3] = {static_cast<unsigned short>(v), 0, 0};
             return Zecam_put_BlackBalance(h, b);
         },
         [&](int* v) {
             unsigned short b[3] = {};
             HRESULT r = Zecam_get_BlackBalance(h, b);
             *v = b[0];
             return r;
         },
         255, 256, ZECAM_E_INVALIDARG},
        {"AutoExpoMaxTime", [&](int v) { return Zecam_put_AutoExpoRange(h, unsigned(v), 0, 0, 0); },
         [&](int* v) {
             unsigned t = 0;
             HRESULT r = Zecam_get_AutoExpoRange(h, &t, nullptr, nullptr, nullptr);
             *v = int(t);
             return r;
         },
         200000, 5000001, ZECAM_E_INVALIDARG},
        {"AutoExpoMaxGain",
         [&](int v) { return Zecam_put_AutoExpoRange(h, 200000, 0, static_cast<unsigned short>(v), 0); },
         [&](int* v) {
             unsigned short g = 0;
             HRESULT r = Zecam_get_AutoExpoRange(h, nullptr, nullptr, &g, nullptr);
             *v = g;
             return r;
         },
         800, 99, ZECAM_E_INVALIDARG},
        {"LevelRangeV2Low",
         [&](int v) {
             unsigned short lo[4] = {static_cast<unsigned short>(v), 0, 0, 0}, hi[4] = {255, 255, 255, 255};
             const RECT r{static_cast<int>(v), 0, static_cast<int>(v) + 64, 64};
             return Zecam_put_LevelRangeV2(h, 0, &r, lo, hi);
         },
         [&](int* v) {
             unsigned short lo[4] = {}, hi[4] = {};
             HRESULT r = Zecam_get_LevelRangeV2(h, nullptr, nullptr, lo, hi);
             *v = lo[0];
             return r;
         },
         16, 17 /* its rectangle's left edge is not aligned */, ZECAM_E_INVALIDARG},
    };
    for (const Prop& p : props) {
        SCOPED_TRACE(p.name);
        EXPECT_GE(p.put(p.good), 0);
        int got = -12345;
        EXPECT_EQ(p.get(&got), ZECAM_S_OK);
        EXPECT_EQ(got, p.good);
        if (p.refused < 0) {
            EXPECT_EQ(p.put(p.bad), p.refused);
            EXPECT_EQ(p.get(&got), ZECAM_S_OK);
            EXPECT_EQ(got, p.good) << "a refused value changed the property";
        }
    }
    // Clamped or folded values. White balance takes the device's one form (temperature and tint, or gains);
    // the other form is not implemented.
    int gains[3] = {200, -200, 0}, back[3] = {9, 9, 9};
    if (Zecam_put_TempTint(h, 5000, 900) == ZECAM_E_NOTIMPL) {
        EXPECT_EQ(Zecam_put_WhiteBalanceGain(h, gains), ZECAM_S_OK);
        EXPECT_EQ(Zecam_get_WhiteBalanceGain(h, back), ZECAM_S_OK);
        EXPECT_EQ(back[0], 127);
        EXPECT_EQ(back[1], -127);
        EXPECT_EQ(back[2], 0);
    } else {
        EXPECT_EQ(Zecam_put_WhiteBalanceGain(h, gains), ZECAM_E_NOTIMPL);
        int t = 0, tint = 0;
        EXPECT_EQ(Zecam_get_TempTint(h, &t, &tint), ZECAM_S_OK);
        EXPECT_EQ(t, 5000);
        EXPECT_EQ(tint, 900);
        EXPECT_EQ(Zecam_put_TempTint(h, 5000, 900), ZECAM_S_FALSE);
        EXPECT_EQ(Zecam_put_TempTint(h, 1999, 1000), ZECAM_E_INVALIDARG);
        EXPECT_EQ(Zecam_get_TempTint(h, &t, &tint), ZECAM_S_OK);
        EXPECT_EQ(t, 5000);
    }
    // The target and the levels are kept in bytes: a wider value is refused, not cut to its low byte.
    unsigned short before = 0, target = 0;
    EXPECT_EQ(Zecam_get_AutoExpoTarget(h, &before), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_AutoExpoTarget(h, 300), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_get_AutoExpoTarget(h, &target), ZECAM_S_OK);
    EXPECT_EQ(target, before);
    unsigned short low[4] = {300, 10, 200, 0}, high[4] = {200, 250, 100, 255}, lo[4], hi[4];
    EXPECT_EQ(Zecam_put_LevelRange(h, low, high), ZECAM_E_INVALIDARG);
    low[0] = 44;
    EXPECT_EQ(Zecam_put_LevelRange(h, low, high), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_LevelRange(h, lo, hi), ZECAM_S_OK);
    EXPECT_EQ(lo[0], 44);
    EXPECT_EQ(hi[0], 200);
    EXPECT_EQ(lo[1], 10);
    EXPECT_EQ(hi[1], 250);
    EXPECT_EQ(lo[2], 0); // low not below high: the full range
    EXPECT_EQ(hi[2], 255);
    EXPECT_EQ(Zecam_put_VFlip(h, 1), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_VFlip(h, 1), ZECAM_S_FALSE);
    const unsigned short maxSpeed = static_cast<unsigned short>(Zecam_get_MaxSpeed(h));
    if (maxSpeed > 0) {
        EXPECT_EQ(Zecam_put_Speed(h, static_cast<unsigned short>(maxSpeed + 5)), ZECAM_S_OK);
        unsigned short speed = 0;
        EXPECT_EQ(Zecam_get_Speed(h, &speed), ZECAM_S_OK);
        EXPECT_EQ(speed, maxSpeed);
    }
}

// The camera properties that talk to the camera: the temperature it reports, its EEPROM behind the SDK's
// reserved bytes, its UART and LED, and what the model has and lacks.
TEST_P(Contract, CameraPropertiesReachTheCamera) {
    auto* sony = dynamic_cast<sim::SonyFirmware*>(camera);
    auto* cmos = dynamic_cast<sim::CCmosFirmware*>(camera);
    if (sony) sony->setTemperatureWord(0x1F80); // 31.5 degrees
    // The CCmos sensor's temperature register (read with request 0x0C): (370 - 331.92) x 8.156 = 31.0.
    if (cmos) cmos->setFpgaReg(0x30B2, 370);
    short t = 0;
    if (model->flag & kModelTemperature) {
        ASSERT_TRUE(sony || cmos);
        EXPECT_EQ(Zecam_get_Temperature(h, &t), ZECAM_S_OK);
        EXPECT_EQ(t, sony ? 315 : 310);
        EXPECT_EQ(Zecam_get_Temperature(h, nullptr), ZECAM_E_POINTER);
    } else {
        EXPECT_EQ(Zecam_get_Temperature(h, &t), ZECAM_E_NOTIMPL);
    }

    unsigned char back[4] = {};
    const unsigned char bytes[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    if (network()) {
        // A network camera's EEPROM is the caller's from address 0, moved in blocks of 1024 bytes and
        // never past its end.
        std::vector<uint8_t> block(1500), got(1500);
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
        ASSERT_EQ(Zecam_write_EEPROM(h, 0x300, block.data(), 1500), 1500);
        EXPECT_EQ(net->eeprom(0x300, 1500), block);
        net->writeEeprom(0x10, {1, 2, 3, 4});
        ASSERT_EQ(Zecam_read_EEPROM(h, 0x10, back, 4), 4);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
        ASSERT_EQ(Zecam_read_EEPROM(h, 0x300, got.data(), 1500), 1500);
        EXPECT_EQ(got, block);
        const size_t size = net->config().description.eepromSize;
        EXPECT_EQ(Zecam_read_EEPROM(h, unsigned(size - 2), got.data(), 4), 2) << "cut at the end";
        EXPECT_EQ(Zecam_read_EEPROM(h, unsigned(size), back, 4), ZECAM_E_INVALIDARG);
        EXPECT_EQ(Zecam_write_EEPROM(h, unsigned(size - 2), bytes, 4), ZECAM_E_INVALIDARG);
        EXPECT_EQ(net->eeprom(unsigned(size - 2), 2), (std::vector<uint8_t>{0xFF, 0xFF}))
            << "written in part";
    } else {
        // The first 192 bytes belong to the SDK: address 0x10 is 0xD0 of the camera, 0x10 with the top
        // bit is 0x10 itself.
        ASSERT_EQ(Zecam_write_EEPROM(h, 0x10, bytes, 4), 4);
        EXPECT_EQ(camera->eeprom(0xD0, 4), std::vector<uint8_t>(bytes, bytes + 4));
        camera->writeEeprom(0x10, {1, 2, 3, 4});
        ASSERT_EQ(Zecam_read_EEPROM(h, 0x80000010u, back, 4), 4);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
        ASSERT_EQ(Zecam_read_EEPROM(h, 0x10, back, 4), 4);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(bytes, bytes + 4));
    }
    EXPECT_EQ(Zecam_read_EEPROM(h, 0x10, nullptr, 4), ZECAM_E_POINTER);
    EXPECT_EQ(Zecam_read_EEPROM(h, 0x10, back, 0), ZECAM_E_INVALIDARG);

    const unsigned char out[3] = {'a', 'b', 'c'};
    if (network()) { // the put's status; its packet is padded to the shortest command
        EXPECT_EQ(Zecam_write_UART(h, out, 3), ZECAM_S_OK);
        const std::vector<uint8_t> sent = net->uartWritten();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 3),
                  (std::vector<uint8_t>{'a', 'b', 'c'}));
    } else {
        EXPECT_EQ(Zecam_write_UART(h, out, 3), 3);
        EXPECT_EQ(camera->uartWritten(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    }
    if (network())
        net->queueUart({'x', 'y'});
    else
        camera->queueUart({'x', 'y'});
    unsigned char in[8] = {};
    EXPECT_EQ(Zecam_read_UART(h, in, sizeof in), 2);
    EXPECT_EQ(in[0], 'x');
    EXPECT_EQ(Zecam_write_UART(h, out, 0), ZECAM_E_INVALIDARG);

    EXPECT_EQ(Zecam_put_LEDState(h, 1, 2, 500), ZECAM_S_OK);
    if (network()) { // a put of 0x1B: index, state, and the period in the extra word
        const std::vector<sim::SimNetPacket> sent = net->packets();
        const auto led = std::find_if(sent.rbegin(), sent.rend(), [](const sim::SimNetPacket& p) {
            return p.type == 'P' && p.para == 0x1B;
        });
        ASSERT_NE(led, sent.rend());
        ASSERT_GE(led->bytes.size(), 28u);
        uint32_t words[3];
        std::memcpy(words, led->bytes.data() + 12, sizeof words);
        EXPECT_EQ(words[0], 1u);
        EXPECT_EQ(words[1], 2u);
        EXPECT_EQ(words[2], 500u);
    } else {
        EXPECT_EQ(camera->led(1).state, 2);
        EXPECT_EQ(camera->led(1).period, 500);
    }

    int count = 0, format = -1;
    ASSERT_EQ(Zecam_get_PixelFormatSupport(h, -1, &count), ZECAM_S_OK);
    ASSERT_GE(count, 1);
    EXPECT_EQ(Zecam_get_PixelFormatSupport(h, char(count), &format), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_get_PixelFormatSupport(h, 0, &format), ZECAM_S_OK);
    EXPECT_EQ(format, 0); // RAW8
    unsigned fourCC = 0, bits = 0;
    EXPECT_EQ(Zecam_get_RawFormat(h, &fourCC, &bits), ZECAM_S_OK);
    const std::string code(reinterpret_cast<const char*>(&fourCC), 4);
    EXPECT_TRUE(code == "GBRG" || code == "RGGB" || code == "BGGR" || code == "GRBG") << code;
    EXPECT_EQ(bits, 8u);

    // What this model lacks answers so, and changes nothing.
    EXPECT_EQ(Zecam_get_FanMaxSpeed(h), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_get_BinningNumber(h), 0);
    EXPECT_EQ(Zecam_put_Binning(h, "2x2", ""), ZECAM_E_NOTIMPL);
    OrbcamSelfTrigger self{};
    EXPECT_EQ(Zecam_put_SelfTrigger(h, &self), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_IoControl(h, 0, 16, 10, nullptr), ZECAM_E_NOTIMPL);

    // The software trigger needs a started camera in trigger mode.
    EXPECT_EQ(Zecam_Trigger(h, 1), ZECAM_E_UNEXPECTED);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    EXPECT_EQ(Zecam_Trigger(h, 1), ZECAM_E_UNEXPECTED); // video mode
    // The camera's processor measures white balance in the pipeline's window (the centre fifth, to the
    // nearest pixel) from the start on: width and height in registers 0x3400 and 0x3800.
    ::RECT awb{};
    ASSERT_EQ(Zecam_get_AWBAuxRect(h, &awb), ZECAM_S_OK);
    EXPECT_NEAR(awb.right - awb.left, GetParam().width / 5.0, 1);
    if (model->flag & kModelIsp) {
        EXPECT_EQ(camera->reg(0x3400), unsigned(awb.right - awb.left));
        EXPECT_EQ(camera->reg(0x3800), unsigned(awb.bottom - awb.top));
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// A region of interest is read back as set, frames come at its size, and the full frame returns.
TEST_P(Contract, RegionOfInterest) {
    const unsigned W = GetParam().width, H = GetParam().height;
    EXPECT_EQ(Zecam_put_Roi(h, 1, 0, 640, 480), ZECAM_E_INVALIDARG); // odd
    EXPECT_EQ(Zecam_put_Roi(h, 0, 0, 640, 0), ZECAM_E_INVALIDARG);   // one side zero
    EXPECT_EQ(Zecam_put_Roi(h, W - 64, 0, 128, 64), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Roi(h, 0xFFFFFF00u, 0, 256, 64), ZECAM_E_INVALIDARG); // x + width wraps to 0
    EXPECT_EQ(Zecam_put_Roi(h, 0, 0, W, H), ZECAM_S_FALSE);                   // already the full frame
    ASSERT_EQ(Zecam_put_Roi(h, 64, 32, 640, 480), ZECAM_S_OK);
    const unsigned* want = GetParam().roi;
    unsigned x = 0, y = 0, w = 0, hgt = 0;
    EXPECT_EQ(Zecam_get_Roi(h, &x, &y, &w, &hgt), ZECAM_S_OK);
    EXPECT_EQ(x, want[0]);
    EXPECT_EQ(y, want[1]);
    EXPECT_EQ(w, want[2]);
    EXPECT_EQ(hgt, want[3]);
    int fw = 0, fh = 0;
    EXPECT_EQ(Zecam_get_FinalSize(h, &fw, &fh), ZECAM_S_OK);
    EXPECT_EQ(unsigned(fw), want[2]);
    EXPECT_EQ(unsigned(fh), want[3]);

    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.width, want[2]);
    EXPECT_EQ(info.height, want[3]);
    // Back to the full frame while streaming: the device restarts itself.
    ASSERT_EQ(Zecam_put_Roi(h, 0, 0, 0, 0), ZECAM_S_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.width, W);
    EXPECT_EQ(info.height, H);
    EXPECT_EQ(Zecam_get_Roi(h, &x, &y, &w, &hgt), ZECAM_S_OK);
    EXPECT_EQ(w, W);
    EXPECT_EQ(hgt, H);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// A region is the camera's answer to that region alone, whatever region came before it: a region beside
// the last one, a larger one, the full frame and the first region again, each set while streaming, read
// back and delivered as the same region set from the full frame before the start. Each region read back
// holds the one asked for (a camera without regions keeps the full frame, which holds them all).
TEST_P(Contract, EachRegionIsTheSameWhateverCameBefore) {
    const unsigned W = GetParam().width, H = GetParam().height;
    auto down16 = [](unsigned v) { return v & ~15u; };
    struct Region {
        const char* what;
        unsigned x, y, w, h;
    } const regions[] = {
        {"top left", 0, 0, down16(W / 3), down16(H / 3)},
        {"beside it", down16(W / 4), down16(H / 4), down16(W / 3), down16(H / 3)},
        {"larger", 16, 16, W - 32, H - 32},
        {"full frame", 0, 0, 0, 0},
        {"top left again", 0, 0, down16(W / 3), down16(H / 3)},
    };
    struct Answer {
        unsigned x = 0, y = 0, w = 0, h = 0;
    };
    auto readBack = [&] {
        Answer a;
        EXPECT_EQ(Zecam_get_Roi(h, &a.x, &a.y, &a.w, &a.h), ZECAM_S_OK);
        return a;
    };
    std::vector<Answer> alone;
    for (const Region& r : regions) {
        ASSERT_GE(Zecam_put_Roi(h, r.x, r.y, r.w, r.h), 0) << r.what;
        alone.push_back(readBack());
        ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0) << r.what;
    }

    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    for (size_t i = 0; i < std::size(regions); ++i) {
        const Region& r = regions[i];
        SCOPED_TRACE(std::string(r.what) + " after " + (i ? regions[i - 1].what : "the full frame"));
        ASSERT_GE(Zecam_put_Roi(h, r.x, r.y, r.w, r.h), 0);
        const Answer a = readBack(), want = alone[i];
        EXPECT_EQ((std::vector<unsigned>{a.x, a.y, a.w, a.h}),
                  (std::vector<unsigned>{want.x, want.y, want.w, want.h}));
        const unsigned rw = r.w ? r.w : W, rh = r.h ? r.h : H;
        EXPECT_TRUE(a.x <= r.x && a.y <= r.y && a.x + a.w >= r.x + rw && a.y + a.h >= r.y + rh)
            << "read back " << a.x << ", " << a.y << ", " << a.w << " x " << a.h;
        int fw = 0, fh = 0;
        EXPECT_EQ(Zecam_get_FinalSize(h, &fw, &fh), ZECAM_S_OK);
        EXPECT_EQ(unsigned(fw), want.w);
        EXPECT_EQ(unsigned(fh), want.h);
        for (int k = 0; k < 2; ++k) {
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
            EXPECT_EQ(info.width, want.w) << "frame " << k;
            EXPECT_EQ(info.height, want.h) << "frame " << k;
        }
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// A camera that takes one region: put_RoiN with one region is put_Roi, with none the full frame, with more
// not implemented. The frame statistics skip null outputs, and a raw vendor request reaches the camera.
TEST_P(Contract, MultipleRegionsOnASingleRegionCamera) {
    unsigned x[2] = {64, 800}, y[2] = {32, 32}, w[2] = {640, 640}, hh[2] = {480, 480};
    EXPECT_EQ(Zecam_put_RoiN(h, nullptr, y, w, hh, 1), ZECAM_E_POINTER);
    EXPECT_EQ(Zecam_put_RoiN(h, x, y, w, hh, 2), ZECAM_E_NOTIMPL);
    ASSERT_EQ(Zecam_put_RoiN(h, x, y, w, hh, 1), ZECAM_S_OK);
    unsigned rx = 0, ry = 0, rw = 0, rh = 0;
    EXPECT_EQ(Zecam_get_Roi(h, &rx, &ry, &rw, &rh), ZECAM_S_OK);
    EXPECT_EQ(rx, GetParam().roi[0]);
    EXPECT_EQ(rw, GetParam().roi[2]);
    EXPECT_EQ(rh, GetParam().roi[3]);
    EXPECT_EQ(Zecam_put_RoiN(h, x, y, w, hh, 1), ZECAM_S_FALSE);
    EXPECT_EQ(Zecam_put_RoiN(h, nullptr, nullptr, nullptr, nullptr, 0), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_Roi(h, &rx, &ry, &rw, &rh), ZECAM_S_OK);
    EXPECT_EQ(rw, GetParam().width);

    auto* device = static_cast<BaseImpl*>(reinterpret_cast<ICam*>(h));
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    uint32_t total = 0, time = 0;
    EXPECT_EQ(device->get_FrameStatistics(nullptr, &time, &total, nullptr, nullptr), ZECAM_S_OK);
    EXPECT_GE(total, 3u);
    EXPECT_GT(time, 0u);
    if (!network()) { // a USB vendor request
        uint8_t answer[2] = {0, 0};
        uint32_t got = 0;
        EXPECT_GE(device->VendorRequest(0, 0x28 /* sensor temperature */, 1, 0, 0, answer, 2, &got), 0);
        EXPECT_EQ(got, 2u);
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// Opened with the '@' marker the device balances white by RGB gains: gains are clamped to +-127 and read
// back, and the temperature/tint form is not implemented.
TEST_P(Contract, WhiteBalanceGainsInRgbMode) {
    ASSERT_TRUE(FinishesWithin(60s, [h = h] { Zecam_Close(h); }));
    h = Zecam_Open(("@" + id).c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    int gains[3] = {200, -200, 0}, back[3] = {9, 9, 9};
    EXPECT_EQ(Zecam_put_WhiteBalanceGain(h, gains), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_WhiteBalanceGain(h, back), ZECAM_S_OK);
    EXPECT_EQ(back[0], 127);
    EXPECT_EQ(back[1], -127);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(Zecam_put_TempTint(h, 6503, 1000), ZECAM_E_NOTIMPL);
    int t = 0, tint = 0;
    EXPECT_EQ(Zecam_get_TempTint(h, &t, &tint), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

} // namespace
} // namespace contract
} // namespace zecam
