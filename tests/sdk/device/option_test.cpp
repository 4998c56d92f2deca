// Options by id on a simulated RVA01 through the public interface (umockdev-wrapper): every option id
// set, read back and refused as the camera's features say, with a refused setting changing nothing; the
// options that restart the stream deliver only frames of the new form after the restart; a restarting
// option set from the SDK's own thread is refused.
#include "device/baseimpl.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/simopen.h"

#include "../support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace zecam {
namespace {

using namespace std::chrono_literals;

constexpr HRESULT kOk = ZECAM_S_OK;
constexpr HRESULT kSame = ZECAM_S_FALSE;
constexpr HRESULT kNotImpl = ZECAM_E_NOTIMPL;
constexpr HRESULT kBad = ZECAM_E_INVALIDARG;
constexpr HRESULT kState = ZECAM_E_UNEXPECTED;
constexpr HRESULT kWrongThread = static_cast<HRESULT>(0x8001010E);
// A setting whose result is the transport's own (the simulated camera's answer); only "not refused by
// the dispatch" is checked.
constexpr HRESULT kTransport = 0x7FFFFFFF;

constexpr unsigned kWidth = 1920, kHeight = 1080;

class SimCamera : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, "RVA01", h)); }
    void TearDown() override {
        if (h) Zecam_Close(h);
        bus.reset();
    }
    std::unique_ptr<sim::SimBus> bus;
    HZecam h = nullptr;
};

// A reading without a support check: the transport answers only after the null check.
constexpr HRESULT kNoValue = ZECAM_E_POINTER;

// One setting on the streaming camera: the status of put_Option(id, value), the status of the reading
// afterwards and, when given, the value it reads. A refused setting leaves the reading as it was. A
// reading with a null location answers its support check's refusal, else 0x80004003, unless nullGet
// says otherwise.
struct OptionCase {
    unsigned id;
    int value;
    HRESULT put;
    HRESULT get;
    std::optional<int> read = {};
    std::optional<HRESULT> nullGet = {};
};

const OptionCase kCases[] = {
    {1, 500, kOk, kOk, 500},
    {1, 500, kSame, kOk, 500},
    {1, 300, kBad, kOk, 500},
    {1, 1, kOk, kOk, 1},
    {1, -1, kBad, kOk, 1},
    {2, 2, kOk, kOk, 2},
    {2, 4, kBad, kOk, 2},
    {3, 0, kBad, kBad, {}},
    {4, 1, kState, kOk, 0}, // raw on and off only while stopped
    {5, 7, kOk, kOk, 1},
    {7, 1, kNotImpl, kNotImpl, {}},
    {8, 1, kNotImpl, kNotImpl, {}},
    {9, 1, kOk, kOk, 1},
    {10, 1, kOk, kOk, 1},
    {10, 3, kBad, kOk, 1},
    {10, 0, kOk, kOk, 0},
    {11, 0, kSame, kOk, 0},
    {11, 2, kNotImpl, kOk, 0}, // the model has no external trigger
    {11, 1, kOk, kOk, 1},      // its software trigger is made in the SDK
    {11, 0, kOk, kOk, 0},
    {11, 4, kBad, kOk, 0},
    {12, 2, kState, kOk, 0},
    {12, 3, kNotImpl, kOk, 0}, // grey output needs a monochrome sensor
    {12, 6, kBad, kOk, 0},
    {13, 0, kOk, kOk, 0},
    {14, 0, kOk, kOk, 0},
    {15, 100, kNotImpl, kNotImpl, {}},
    {16, 0, 4, kOk, 0}, // the change code: from a non-zero policy to 0
    {16, 2, 6, kOk, 2}, // the change code: to policy 2, and from 0 to a non-zero policy
    {16, 3, 2, kOk, 3}, // from policy 2
    {16, 4, kBad, kOk, 3},
    {17, 0, kOk, kOk, 0},
    {17, 63, kOk, kOk, 63},
    {17, 64, kBad, kOk, 63},
    {17, 0, kOk, kOk, 0},
    {18, 2, kOk, kOk, 2},
    {18, 5, kBad, kOk, 2},
    {19, 3, kOk, kOk, 3},
    {20, 1, kOk, kOk, 1},
    {21, 10, kNotImpl, kNotImpl, {}},
    {22, 0, kState, kOk, 1},
    {23, 0x19, kBad, kOk, 1},
    {23, 0x42, kNotImpl, kOk, 1}, // the raw-only method without raw output
    {23, 1, kSame, kOk, 1},
    {24, 180, kOk, kOk, 180},
    {24, 45, kBad, kOk, 180},
    {24, 0, kOk, kOk, 0},
    {25, 1, kNotImpl, kNotImpl, {}},
    {26, 0, kSame, kOk, 0},
    {26, 3, kNotImpl, kOk, 0}, // RAW14 is not a format of this model
    {26, 21, kBad, kOk, 0},
    {27, 1, kState, kOk, 0}, // no flat-field table yet
    {27, static_cast<int>(0xFF000008u), kOk, kOk, 0},
    {27, 2, kBad, kOk, 0},
    {29, 0, kOk, kOk, 0},
    {29, 0x100, kBad, kOk, 0},
    {30, 300 | (3 << 16) | (7 << 24), kOk, kOk, 300 | (3 << 16) | (7 << 24)},
    {30, 501, kBad, kOk, 300 | (3 << 16) | (7 << 24)},
    {31, 0, kState, kBad, {}},
    {32, 0, kNotImpl, kNotImpl, {}},
    {33, 1, kNotImpl, kNotImpl, {}},
    {35, 0, kSame, kOk, 0},
    {35, 1, kState, kOk, 0},
    {36, 10, kNotImpl, kNotImpl, {}},
    {37, 1, kNotImpl, kNotImpl, {}},
    {38, 0, kBad, kBad, {}},
    {39, 0, kNotImpl, kNotImpl, {}},
    {41, 5, kOk, kOk, 5},
    {41, 16, kBad, kOk, 5},
    {42, 1, kOk, kOk, 1},
    {42, 0, kOk, kOk, 0},
    {43, 600, kOk, kOk, 600},
    {43, 499, kBad, kOk, 600},
    {44, 0, kNotImpl, kNotImpl, {}},
    {45, 100, kNotImpl, kNotImpl, {}},
    {46, 50, kNotImpl, kNotImpl, {}},
    {47, 1, kNotImpl, kNotImpl, {}},
    {48, 1, kSame, kOk, 1},
    {48, 0, kState, kOk, 1},
    {49, 8, kOk, kOk, 8}, // the transport holds the frames: resized while streaming
    {49, 1, kBad, kOk, 8},
    {50, 0, kNotImpl, kNotImpl, {}},
    {51, 1, kNotImpl, kNotImpl, {}},
    {52, 2, kNotImpl, kNotImpl, {}},
    {53, 10, kNotImpl, kNotImpl, {}},
    {54, 0, kBad, kNotImpl, {}},
    {55, 1, kNotImpl, kNotImpl, {}},
    {56, 1, kNotImpl, kNotImpl, {}},
    {57, 0, kNotImpl, kNotImpl, {}, kNoValue},
    {59, 0, kBad, kOk, 0},
    {60, 0, kBad, kBad, {}},
    {61, 4, kBad, kBad, {}},
    {62, 0, kBad, kOk, {}},
    {63, 1, kNotImpl, kNotImpl, {}}, // no settings source
    {64, 0, kOk, kOk, 0},
    {65, 5, kOk, kOk, 5},
    {65, 1025, kBad, kOk, 5},
    {66, 0, kNotImpl, kNotImpl, {}},
    {67, 1, kNotImpl, kNotImpl, {}},
    {68, 100, kNotImpl, kNotImpl, {}},
    {69, 0, kNotImpl, kOk, {}},
    {70, 0, kNotImpl, kOk, 0},
    {71, 0, kNotImpl, kOk, {}},
    {72, 1, kNotImpl, kNotImpl, {}},
    {73, 1, kNotImpl, kNotImpl, {}},
    {74, 50, kOk, kOk, 50},
    {74, 101, kBad, kOk, 50},
    {75, 1, kNotImpl, kNotImpl, {}},
    {76, 0, kNotImpl, kNotImpl, {}, kNoValue},
    {77, 0, kNotImpl, kNotImpl, {}, kNoValue},
    {78, 10, kNotImpl, kNotImpl, {}},
    {79, 10, kNotImpl, kNotImpl, {}},
    {80, 0, kNotImpl, kOk, {}},
    {81, 1, kOk, kOk, 1},
    {81, 1, kSame, kOk, 1},
    {82, 10, kNotImpl, kNotImpl, {}},
    {83, 10, kNotImpl, kNotImpl, {}},
    {84, 0, kBad, kNotImpl, {}},
    {85, 1, kNotImpl, kNotImpl, {}},
    {86, (10 << 16) | 20, kOk, kOk, (10 << 16) | 20},
    {86, 101 << 16, kBad, kOk, (10 << 16) | 20},
    {87, 1 << 16, kNotImpl, kNotImpl, {}},
    {88, 10, kNotImpl, kNotImpl, {}},
    {89, 0, kBad, kBad, {}},
    {90, 1, kNotImpl, kNotImpl, {}},
    {92, 0, kNotImpl, kNotImpl, {}},
    {93, 1, kNotImpl, kNotImpl, {}},
    {95, 1, kState, kOk, 0}, // the camera-side processor is switched while stopped
    {96, 100, kOk, kOk, 100},
    {96, 1001, kBad, kOk, 100},
    {97, 200, kOk, kOk, 200},
    {98, 21, kBad, kOk, 0},
    {99, 0x123456, kOk, kOk, 0x123456},
    {100, 0x654321, kOk, kOk, 0x654321},
    {101, 3, kOk, kOk, 3},
    {101, 28, kBad, kOk, 3},
    {101, 0, kOk, kOk, 0},
    {102, 1, kNotImpl, kNotImpl, {}},
    {103, 0, kOk, kOk, 0},
    {104, 500, kOk, kOk, 500},
    {104, 1001, kBad, kOk, 500},
    {105, 1, kNotImpl, kNotImpl, {}},
    {106, 1, kNotImpl, kNotImpl, {}},
    {107, 1, kNotImpl, kBad, {}},
    {108, 1, kOk, kOk, 1},
    {109, 0, kBad, kNotImpl, {}},
    {110, 1, kNotImpl, kNotImpl, {}},
    {111, 100, kNotImpl, kNotImpl, {}},
    {112, 1, kNotImpl, kNotImpl, {}},
    {113, 50, kNotImpl, kNotImpl, {}},
    {114, 5, kNotImpl, kNotImpl, {}},
    {115, 50, kNotImpl, kNotImpl, {}},
    {116, 0, kNotImpl, kNotImpl, {}},
    {117, 1, kNotImpl, kNotImpl, {}},
    {118, 1, kNotImpl, kNotImpl, {}},
    {119, 0, kNotImpl, kNotImpl, {}},
    {120, 1, kOk, kOk, 1},
    {121, 0, kBad, kNotImpl, {}},
    {122, 4, kNotImpl, kNotImpl, {}},
    {123, 1, kNotImpl, kNotImpl, {}},
    {124, 2, kNotImpl, kNotImpl, {}},
    {125, 10, kOk, kOk, 10},
    {125, 65, kBad, kOk, 10},
    {126, 1, kTransport, kNotImpl, {}}, // no lane list
    {127, 1, kNotImpl, kNotImpl, {}},
    {128, 0, kNotImpl, kNotImpl, {}},
    {129, 0, kNotImpl, kNotImpl, {}, kNoValue},
    {130, 0, kNotImpl, kNotImpl, {}, kNoValue},
    {131, 0, kNotImpl, kNotImpl, {}, kNoValue},
    {132, 0, kBad, kOk, {}},
    {133, 0, kBad, kOk, {}},
    {134, 0, kBad, kNotImpl, {}},
    {135, 1000, kTransport, kOk, {}},
    {137, 1, kNotImpl, kNotImpl, {}},
    {138, 1, kNotImpl, kNotImpl, {}},
    {139, 1, kNotImpl, kNotImpl, {}},
    {140, 0, kBad, kNotImpl, {}},
    {141, 0, kBad, kNotImpl, {}},
    {142, 1, kNotImpl, kOk, 0}, // not a line-scan camera
    {143, 1, kNotImpl, kNotImpl, {}},
    {144, 1, kNotImpl, kNotImpl, {}},
    {145, 1, kNotImpl, kNotImpl, {}},
    {146, 1, kNotImpl, kNotImpl, {}},
    {147, 0, kBad, kNotImpl, {}},
    {148, 0, kBad, kNotImpl, {}},
    {149, 1, kState, kOk, 0},
    {150, 1, kState, kOk, 0},
    {151, 0, kBad, kBad, {}},
    {0x1000, 0, kBad, kBad, {}},
    {0x1002, 0, kBad, kNotImpl, {}},
    {0x1003, 1, kNotImpl, kNotImpl, {}},
    {0x1005, 1, kNotImpl, kNotImpl, {}},
    {0x1006, 0, kOk, kBad, {}},
    {0x1007, 0, kBad, kBad, {}},
    {0x1008, 0, kBad, kBad, {}},
    {0x1009, 0, kBad, kBad, {}},
    {0x100A, 0, kBad, kBad, {}},
    {0x100B, 0, kBad, kBad, {}},
    {0x100C, 0, kBad, kBad, {}},
    {0x100D, 1, kNotImpl, kBad, {}},
    {0x100E, 1, kNotImpl, kBad, {}},
    {0x100F, 0, kBad, kBad, {}},
    {0x1010, 0, kBad, kBad, {}},
    {0x1011, 1, kNotImpl, kNotImpl, {}},
    {0x1012, 0, kBad, kBad, {}},
    {0x01000005, 1000, kNotImpl, kNotImpl, {}},
    {0x02000001, 100, kNotImpl, kNotImpl, {}},
    {0x04000000, 1, kNotImpl, kNotImpl, {}},
    {0x10000000, 100, kBad, kBad, {}}, // no motors
    {0x20000000, 1, kNotImpl, kNotImpl, {}},
    {0x40000000, 1, kNotImpl, kNotImpl, {}},
    {0x08000001, 0, kBad, kBad, {}},
    {0x80000015, 10, kNotImpl, kNotImpl, {}},
};

// The calibration switches of the device object are the options 27, 29 and 103: each answers as the
// option does and leaves the same state.
TEST_F(SimCamera, CalibrationSwitchesAreTheirOptions) {
    auto* device = static_cast<BaseImpl*>(reinterpret_cast<ICam*>(h));
    struct Shortcut {
        HRESULT (BaseImpl::*put)(int);
        unsigned id;
    } const shortcuts[] = {{&BaseImpl::put_Ffc, 27}, {&BaseImpl::put_Dfc, 29}, {&BaseImpl::put_Fpnc, 103}};
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), kOk);
    for (const Shortcut& s : shortcuts) {
        for (int value : {1, 0, -1, 7}) {
            SCOPED_TRACE(::testing::Message() << "id " << s.id << ", value " << value);
            const HRESULT viaOption = Zecam_put_Option(h, s.id, value);
            int optionState = 0, shortcutState = 0;
            ASSERT_EQ(Zecam_get_Option(h, s.id, &optionState), kOk);
            EXPECT_EQ((device->*s.put)(value), viaOption);
            ASSERT_EQ(Zecam_get_Option(h, s.id, &shortcutState), kOk);
            EXPECT_EQ(shortcutState, optionState);
        }
    }
    EXPECT_EQ(Zecam_Stop(h), kOk);
}

// The settings that reset the camera itself (34 device reset, 94 sensor reset) are left out: only their
// readings, which have no value, are checked.
TEST_F(SimCamera, EveryOptionIdSetReadBackAndRefused) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), kOk);
    for (const OptionCase& c : kCases) {
        SCOPED_TRACE(::testing::Message()
                     << "id 0x" << std::hex << c.id << std::dec << ", value " << c.value);
        int before = 0x5A5A5A5A;
        const HRESULT beforeStatus = Zecam_get_Option(h, c.id, &before);
        const HRESULT put = Zecam_put_Option(h, c.id, c.value);
        if (c.put == kTransport) {
            EXPECT_TRUE(put != kBad && put != kState) << std::hex << put;
        } else {
            EXPECT_EQ(put, c.put) << std::hex << put;
        }
        int after = 0x5A5A5A5A;
        EXPECT_EQ(Zecam_get_Option(h, c.id, &after), c.get);
        if (c.read) {
            EXPECT_EQ(after, *c.read);
        }
        if (put < 0) {
            // Nothing changed.
            EXPECT_EQ(beforeStatus, Zecam_get_Option(h, c.id, &after));
            EXPECT_EQ(after, before);
        }
        // A reading that the camera lacks, or that has no value, answers so before the null check.
        const HRESULT nullRead = Zecam_get_Option(h, c.id, nullptr);
        if (c.nullGet) {
            EXPECT_EQ(nullRead, *c.nullGet);
        } else if (c.get == kNotImpl || c.get == kBad) {
            EXPECT_EQ(nullRead, c.get);
        } else if (c.get == kOk) {
            EXPECT_EQ(nullRead, ZECAM_E_POINTER);
        }
    }
    int size = 0;
    EXPECT_GT(Zecam_get_Option(h, 91, &size), 0) << "the EEPROM size is the status";
    EXPECT_EQ(size, 0) << "and nothing is written";
    EXPECT_EQ(Zecam_put_Option(h, 91, 0), kBad);
    EXPECT_EQ(Zecam_get_Option(h, 34, &size), kBad);
    EXPECT_EQ(Zecam_get_Option(h, 94, &size), kBad);
    EXPECT_GE(Zecam_put_Option(h, 61, 3), 0) << "flush";
    Zecam_Stop(h);
}

// A switch the camera lacks is refused alike by its setting and its reading, stopped or streaming, and
// nothing is saved for it: RVA01 has no global-reset shutter.
TEST_F(SimCamera, GlobalResetIsRefusedAsItsReadingWhereTheCameraLacksIt) {
    char dir[] = "/tmp/zecam-globalreset-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/cam.ini";
    OrbcamDeviceV2 list[8] = {};
    ASSERT_EQ(Zecam_EnumV2(list), 1u);
    Zecam_Close(h);
    h = Zecam_Open((std::string(list[0].id) + ";ini=" + file).c_str());
    ASSERT_NE(h, nullptr);
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "stopped");
        if (streaming) {
            ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), kOk);
        }
        int v = 0x5A5A;
        EXPECT_EQ(Zecam_get_Option(h, ZECAM_OPTION_GlobalReset, &v), kNotImpl);
        EXPECT_EQ(Zecam_put_Option(h, ZECAM_OPTION_GlobalReset, 1), kNotImpl);
        EXPECT_EQ(Zecam_put_Int(h, "GlobalReset", 1), kNotImpl);
        EXPECT_EQ(Zecam_get_Option(h, ZECAM_OPTION_GlobalReset, &v), kNotImpl);
        EXPECT_EQ(Zecam_get_Int(h, "GlobalReset", &v), kNotImpl);
    }
    Zecam_Close(h);
    h = nullptr;
    std::ifstream saved(file);
    ASSERT_TRUE(saved.good()) << "nothing saved at close";
    for (std::string line; std::getline(saved, line);)
        EXPECT_NE(line.rfind("GlobalResetMode=", 0), 0u) << "saved for a switch the camera lacks: " << line;
    std::remove(file.c_str());
    rmdir(dir);
}

// A setting the camera does not take (its register writes stall) fails with the transport's status and
// leaves the reading as it was: the SDK's copy is what the camera has. Taken once the camera answers.
TEST_F(SimCamera, ASettingTheCameraDoesNotTakeLeavesTheReadingAsItWas) {
    constexpr uint8_t kRegisterWrite = 0x0B; // the vendor request of register writes
    sim::CameraFirmware* camera = bus->camera(0);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), kOk);
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), kOk); // else AE moves time and gain itself
    struct Case {
        const char* what;
        int value;
        HRESULT (*put)(HZecam, int);
        int (*get)(HZecam);
    } const cases[] = {
        {"exposure time", 40000, [](HZecam c, int v) { return Zecam_put_ExpoTime(c, unsigned(v)); },
         [](HZecam c) {
             unsigned v = 0;
             EXPECT_EQ(Zecam_get_ExpoTime(c, &v), kOk);
             return int(v);
         }},
        {"gain", 300, [](HZecam c, int v) { return Zecam_put_ExpoAGain(c, static_cast<unsigned short>(v)); },
         [](HZecam c) {
             unsigned short v = 0;
             EXPECT_EQ(Zecam_get_ExpoAGain(c, &v), kOk);
             return int(v);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = c.get(h);
        ASSERT_NE(before, c.value);
        camera->setControlFault(kRegisterWrite, {sim::FaultKind::Stall, 0, -1, 0});
        EXPECT_LT(c.put(h, c.value), 0) << "the camera did not take it";
        camera->clearFaults();
        EXPECT_EQ(c.get(h), before) << "the reading changed though the camera did not take it";
        EXPECT_EQ(c.put(h, c.value), kOk);
        EXPECT_EQ(c.get(h), c.value);
    }
}

// The settings refused while streaming are taken while stopped.
TEST_F(SimCamera, SettingsRefusedWhileStreamingAreTakenWhenStopped) {
    const struct {
        unsigned id;
        int value;
        int read;
    } cases[] = {{4, 1, 1},  {4, -5, -1}, {4, 0, 0},    {12, 2, 2},  {22, 0, 0},
                 {35, 1, 1}, {48, 0, 0},  {95, -1, -1}, {149, 1, 1}, {150, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << ", value " << c.value);
        EXPECT_EQ(Zecam_put_Option(h, c.id, c.value), kOk);
        int v = 0x5A5A;
        EXPECT_EQ(Zecam_get_Option(h, c.id, &v), kOk);
        EXPECT_EQ(v, c.read);
    }
}

// Frames of a push-mode caller: width, height and bits of each, and the status of a setting made from
// inside the callback.
struct FrameLog {
    struct Form {
        int width, height, bits;
        bool operator==(const Form& o) const {
            return width == o.width && height == o.height && bits == o.bits;
        }
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Form> frames;
    HZecam h = nullptr;
    unsigned optionFromCallback = 0;
    int valueFromCallback = 0;
    std::optional<HRESULT> statusFromCallback;

    static void OnFrame(const void* data, const BitmapInfoHeader* header, int, void* ctx) {
        auto* self = static_cast<FrameLog*>(ctx);
        if (!data || !header) return;
        std::unique_lock<std::mutex> g(self->lock);
        self->frames.push_back({header->biWidth, header->biHeight, header->biBitCount});
        if (self->optionFromCallback && !self->statusFromCallback) {
            const unsigned id = self->optionFromCallback;
            g.unlock();
            const HRESULT hr = Zecam_put_Option(self->h, id, self->valueFromCallback);
            g.lock();
            self->statusFromCallback = hr;
        }
        self->changed.notify_all();
    }
    size_t count() {
        std::lock_guard<std::mutex> g(lock);
        return frames.size();
    }
    bool waitFrames(size_t n) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, 10s * testsupport::WaitScale(), [&] { return frames.size() >= n; });
    }
    bool waitStatus() {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, 10s * testsupport::WaitScale(),
                                [&] { return statusFromCallback.has_value(); });
    }
    std::vector<Form> since(size_t first) {
        std::lock_guard<std::mutex> g(lock);
        return {frames.begin() + static_cast<std::ptrdiff_t>(first), frames.end()};
    }
};

// A setting that changes the frame form restarts the stream: after the setting returns every frame has
// the new form.
TEST_F(SimCamera, RestartingOptionsDeliverOnlyTheNewForm) {
    struct RestartCase {
        bool raw;
        unsigned id;
        int value;
        FrameLog::Form before, after;
    };
    const RestartCase cases[] = {
        {false, 24, 90, {kWidth, kHeight, 24}, {kHeight, kWidth, 24}},           // quarter turn
        {false, 24, 180, {kWidth, kHeight, 24}, {kWidth, kHeight, 24}},          // no size change
        {false, 23, 2, {kWidth, kHeight, 24}, {kWidth / 2, kHeight / 2, 24}},    // digital binning
        {false, 23, 0x83, {kWidth, kHeight, 24}, {kWidth / 3, kHeight / 3, 24}}, // the other method
        {true, 6, 1, {kWidth, kHeight, 8}, {kWidth, kHeight, 10}},               // bit depth
        {true, 26, 1, {kWidth, kHeight, 8}, {kWidth, kHeight, 10}},              // pixel format RAW10
        {false, 42, 1, {kWidth, kHeight, 24}, {kWidth, kHeight, 24}},            // byte order
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << ", value " << c.value);
        TearDown();
        SetUp();
        ASSERT_EQ(Zecam_put_Option(h, 4, c.raw ? 1 : 0), c.raw ? kOk : kSame);
        FrameLog log;
        log.h = h;
        ASSERT_EQ(Zecam_StartPushMode(h, FrameLog::OnFrame, &log), kOk);
        ASSERT_TRUE(log.waitFrames(2));
        for (const auto& f : log.since(0))
            EXPECT_TRUE(f == c.before) << f.width << "x" << f.height << "x" << f.bits;
        EXPECT_EQ(Zecam_put_Option(h, c.id, c.value), kOk);
        int v = 0;
        EXPECT_EQ(Zecam_get_Option(h, c.id, &v), kOk);
        EXPECT_EQ(v, c.value);
        const size_t first = log.count();
        ASSERT_TRUE(log.waitFrames(first + 3));
        for (const auto& f : log.since(first))
            EXPECT_TRUE(f == c.after) << f.width << "x" << f.height << "x" << f.bits;
        Zecam_Stop(h);
    }
}

// A restarting setting made on the SDK's own thread (inside the data callback) is refused and changes
// nothing; the same setting from the caller's thread is taken.
TEST_F(SimCamera, RestartFromTheCallbackThreadIsRefused) {
    FrameLog log;
    log.h = h;
    log.optionFromCallback = 24;
    log.valueFromCallback = 90;
    ASSERT_EQ(Zecam_StartPushMode(h, FrameLog::OnFrame, &log), kOk);
    ASSERT_TRUE(log.waitStatus());
    EXPECT_EQ(*log.statusFromCallback, kWrongThread);
    int v = -1;
    EXPECT_EQ(Zecam_get_Option(h, 24, &v), kOk);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Zecam_put_Option(h, 24, 90), kOk);
    Zecam_Stop(h);
}

} // namespace
} // namespace zecam
