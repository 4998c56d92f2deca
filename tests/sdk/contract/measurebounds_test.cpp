// The one-shot measurements an application asks for (white one-push, black balance, flat-, dark-field and
// fixed-pattern captures) over windows and frames that hold no usable signal, through the public
// interface on every simulated model, at 8 bits and at the model's deepest: each is either refused,
// answered with its failure and the state in force kept (the picture as before), or applied with the
// picture still right. Never applied so that the picture is ruined without a word.
#include "tests/sdk/contract/contract_fixture.h"
#include "tests/sdk/support/scenecolour.h"
#include "tests/sdk/support/wholescene.h"

#include <cstdio>

// Its own namespace: the contract's files compile in one batch in a batched build.
namespace zecam {
namespace measurebounds {
namespace {

using contract::kCmosModels;
using contract::kModels;
using Colour = testsupport::SceneColour;

constexpr unsigned kRed = 0, kLightGrey = 3, kGrey = 4;
// The scene as drawn at 10 ms and unity gain: the picture every case is judged on.
constexpr unsigned kReferenceUs = 10000;

enum class Op { White, Black, Ffc, Dfc, Fpnc };
const char* const kOpName[] = {"white", "black", "ffc", "dfc", "fpnc"};

enum class Window {
    Clipped,           // every sample of the window (or frame) clipped
    MostlyClipped,     // the window 95 % over a clipped patch; of a frame, all but the dark band
    OneChannelClipped, // the red patch with its red clipped, green and blue well inside
    Lit,               // a grey patch, or the whole scene, at the reference exposure
    NearBlack,         // the scene a few counts above black
    Tiny,              // 4 x 4 samples
};
const char* const kWindowName[] = {"clipped", "95% clipped", "one channel clipped",
                                   "lit",     "few counts",  "4x4"};

enum class Expect { Refused, Applied, Either };

// One row of an operation's table: the window (over patch, for the balances) at an exposure.
struct Row {
    Window window;
    unsigned patch;
    unsigned us;
    Expect expect;
};

// The balances measure a window over one patch; the captures take the whole frame. Each operation's
// rows end with those that apply (a refusal is judged against the state they leave in force).
const Row kWhiteRows[] = {
    {Window::Clipped, kLightGrey, 40000, Expect::Refused},
    {Window::MostlyClipped, kLightGrey, 40000, Expect::Refused},
    {Window::OneChannelClipped, kRed, 15000, Expect::Refused},
    {Window::NearBlack, kGrey, 300, Expect::Refused},
    {Window::Tiny, kGrey, kReferenceUs, Expect::Either},
};
const Row kBlackRows[] = {
    {Window::Clipped, kLightGrey, 40000, Expect::Refused},
    {Window::MostlyClipped, kLightGrey, 40000, Expect::Refused},
    {Window::OneChannelClipped, kRed, 15000, Expect::Refused},
    {Window::Lit, kGrey, kReferenceUs, Expect::Refused},
    {Window::Tiny, kLightGrey, kReferenceUs, Expect::Refused},
    {Window::NearBlack, kGrey, 300, Expect::Applied},
};
// A flat field of the lit scene is in force first; each bad capture must keep it.
const Row kFfcRows[] = {
    {Window::Lit, 0, 5000, Expect::Applied},
    {Window::Clipped, 0, 1000000, Expect::Refused},
    {Window::MostlyClipped, 0, 100000, Expect::Refused},
    {Window::NearBlack, 0, 300, Expect::Refused},
};
// A dark field (and a fixed pattern) of the scene a few counts above black is in force first.
const Row kDfcRows[] = {
    {Window::NearBlack, 0, 300, Expect::Applied},
    {Window::Clipped, 0, 1000000, Expect::Refused},
    {Window::MostlyClipped, 0, 100000, Expect::Refused},
    {Window::Lit, 0, kReferenceUs, Expect::Refused},
};
const Row kFpncRows[] = {
    {Window::NearBlack, 0, 300, Expect::Applied},
    {Window::Clipped, 0, 1000000, Expect::Refused},
    {Window::MostlyClipped, 0, 100000, Expect::Refused},
};

struct Case {
    const char* model;
    Op op;
};

std::vector<Case> Cases() {
    std::vector<Case> out;
    std::vector<const char*> models;
    for (const contract::ModelCase& m : kModels) models.push_back(m.code);
    for (const contract::ModelCase& m : kCmosModels) models.push_back(m.code);
    for (const char* m : models)
        for (Op op : {Op::White, Op::Black, Op::Ffc, Op::Dfc, Op::Fpnc}) out.push_back({m, op});
    return out;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.model) + "_" + kOpName[int(info.param.op)];
}

// How an operation was answered: its result (the balance's callback, or the capture's plain event), or
// its failure (the operation's event carrying an HRESULT).
struct Answers {
    std::mutex lock;
    unsigned results = 0, failures = 0;
    HRESULT failure = ZECAM_S_OK;
    unsigned event = 0; // the operation's event
    void reset(unsigned ev) {
        std::lock_guard<std::mutex> g(lock);
        results = failures = 0;
        failure = ZECAM_S_OK;
        event = ev;
    }
    void result() {
        std::lock_guard<std::mutex> g(lock);
        ++results;
    }
    void onEvent(unsigned code, const void* data, unsigned length) {
        std::lock_guard<std::mutex> g(lock);
        if (code != event) return;
        if (length == sizeof(HRESULT) && data) {
            std::memcpy(&failure, data, sizeof failure);
            ++failures;
        } else if (code == EvtFfc || code == EvtDfc || code == EvtFpnc) {
            ++results; // a capture's frame taken (one frame per capture here: its table made)
        }
    }
    bool answered() {
        std::lock_guard<std::mutex> g(lock);
        return results + failures > 0;
    }
};

// The picture: the six patches' colours.
using Picture = std::array<Colour, sim::kScenePatches>;

std::string Text(const Colour& c) {
    char b[40];
    std::snprintf(b, sizeof b, "%.0f/%.0f/%.0f", c[0], c[1], c[2]);
    return b;
}

bool Near(const Colour& a, const Colour& b, double tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

// Grey: red, green and blue within 4 % of the largest (and not black).
bool IsGrey(const Colour& c) {
    const double hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
    return hi > 8 && (hi - lo) <= 0.04 * hi;
}

class MeasureBounds : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
        m_camera = m_bus.addCamera(GetParam().model);
        ASSERT_NE(m_camera, nullptr);
        m_camera->setStillScene(true);
        // The scene's brightness follows the exposure the library programs.
        m_camera->setExposureResponse(true);
        OrbcamDeviceV2 list[8] = {};
        ASSERT_EQ(Zecam_EnumV2(list), 1);
        m_h = Zecam_Open((std::string(list[0].id) + ";wb=temptint").c_str());
        ASSERT_NE(m_h, nullptr) << "the simulated camera did not open";
        ASSERT_GE(Zecam_put_AutoExpoEnable(m_h, 0), 0);
        unsigned lo = 0, hi = 0, def = 0;
        ASSERT_EQ(Zecam_get_ExpTimeRange(m_h, &lo, &hi, &def), ZECAM_S_OK);
        m_minUs = lo;
        m_maxUs = hi;
        m_deepest = Zecam_get_MaxBitDepth(m_h);
        ASSERT_GE(m_deepest, 8);
    }
    void TearDown() override {
        if (!m_h) return;
        Zecam_Stop(m_h);
        Zecam_Close(m_h);
    }

    // Starts at bits (8 or the deepest), at the smallest resolution that shows the whole scene.
    void start(int bits) {
        Zecam_Stop(m_h);
        if (m_deepest > 8) {
            ASSERT_GE(Zecam_put_Option(m_h, ZECAM_OPTION_Bitdepth, bits > 8 ? 1 : 0), 0);
        }
        ASSERT_NO_FATAL_FAILURE(testsupport::StartAtWholeScene(
            m_h, *m_camera,
            [](unsigned code, const void* data, unsigned length, void* ctx) {
                static_cast<Answers*>(ctx)->onEvent(code, data, length);
            },
            &m_answers));
        int w = 0, hgt = 0;
        ASSERT_EQ(Zecam_get_Size(m_h, &w, &hgt), ZECAM_S_OK);
        m_width = unsigned(w);
        m_height = unsigned(hgt);
        m_rgb.assign(size_t(m_width) * m_height * 3 + 4 * m_height, 0);
        m_bits = bits;
    }

    std::chrono::milliseconds waitLimit() const { return std::chrono::milliseconds(contract::WaitMs()); }

    bool frame() {
        OrbcamFrameInfoV4 info{};
        return Zecam_WaitImageV4(m_h, unsigned(waitLimit().count()), m_rgb.data(), 0, 24, 0, &info) ==
                   ZECAM_S_OK &&
               info.width == m_width && info.height == m_height;
    }

    // The frames the camera begins from now on, past those it began before and the queued ones.
    void settle() {
        const uint32_t started = m_camera->framesStarted();
        for (int n = 0; n < 100 && m_camera->framesStarted() < started + 6; ++n) ASSERT_TRUE(frame());
        OrbcamFrameInfoV4 info{};
        while (Zecam_PullImageV4(m_h, m_rgb.data(), 0, 24, 0, &info) == ZECAM_S_OK) {
        }
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(frame());
    }

    void exposure(unsigned us) {
        ASSERT_EQ(Zecam_put_ExpoTime(m_h, std::clamp(us, m_minUs, m_maxUs)), ZECAM_S_OK);
        ASSERT_NO_FATAL_FAILURE(settle());
    }

    // The patches at the reference exposure.
    void picture(Picture& p) {
        ASSERT_NO_FATAL_FAILURE(exposure(kReferenceUs));
        for (unsigned k = 0; k < sim::kScenePatches; ++k)
            p[k] = testsupport::PatchColour(m_rgb, m_width, m_height, k);
    }

    // The window of a row, in frame pixels.
    ::RECT windowOf(const Row& row) const {
        uint32_t x = 0, y = 0;
        sim::ScenePatchCentre(row.patch, m_width, m_height, x, y);
        const int cx = int(x), cy = int(y);
        if (row.window == Window::Tiny) return ::RECT{cx - 2, cy - 2, cx + 2, cy + 2};
        if (row.window == Window::MostlyClipped) {
            // The patch spans the middle half of its cell, a third of the frame across: its right edge
            // is a twelfth of the width right of its centre. Of a 64-wide window, 61 columns inside.
            const int edge = cx + int(m_width / 12);
            return ::RECT{edge - 61, cy - 16, edge + 3, cy + 16};
        }
        return ::RECT{cx - 16, cy - 16, cx + 16, cy + 16};
    }

    // Waits, pulling frames, until the operation is answered.
    void awaitAnswer() {
        for (int n = 0; n < 40 && !m_answers.answered(); ++n) ASSERT_TRUE(frame());
        ASSERT_TRUE(testsupport::WaitFor([&] { return m_answers.answered(); }, waitLimit()))
            << "the operation was answered neither with a result nor with a failure";
    }

    // The state an operation sets, as the interface reads it.
    std::string state(Op op) {
        char b[64] = "";
        if (op == Op::White) {
            int t = 0, ti = 0;
            EXPECT_EQ(Zecam_get_TempTint(m_h, &t, &ti), ZECAM_S_OK);
            std::snprintf(b, sizeof b, "%d/%d", t, ti);
        } else if (op == Op::Black) {
            unsigned short l[3] = {};
            EXPECT_EQ(Zecam_get_BlackBalance(m_h, l), ZECAM_S_OK);
            std::snprintf(b, sizeof b, "%u,%u,%u", l[0], l[1], l[2]);
        } else {
            const unsigned option = op == Op::Ffc   ? ZECAM_OPTION_FFC
                                    : op == Op::Dfc ? ZECAM_OPTION_DFC
                                                    : ZECAM_OPTION_FPNC;
            int v = 0;
            EXPECT_EQ(Zecam_get_Option(m_h, option, &v), ZECAM_S_OK);
            std::snprintf(b, sizeof b, "table %s", (v & 0xFF) ? "on" : "off");
        }
        return b;
    }

    // Runs the operation once over row's window; true when it applied.
    bool run(Op op, const Row& row) {
        const unsigned event = op == Op::White   ? EvtTempTint
                               : op == Op::Black ? EvtBlack
                               : op == Op::Ffc   ? EvtFfc
                               : op == Op::Dfc   ? EvtDfc
                                                 : EvtFpnc;
        m_answers.reset(event);
        HRESULT hr = ZECAM_S_OK;
        if (op == Op::White) {
            const ::RECT w = windowOf(row);
            EXPECT_EQ(Zecam_put_AWBAuxRect(m_h, &w), ZECAM_S_OK);
            settle();
            hr = Zecam_AwbOnePush(
                m_h, [](int, int, void* ctx) { static_cast<Answers*>(ctx)->result(); }, &m_answers);
        } else if (op == Op::Black) {
            const ::RECT w = windowOf(row);
            EXPECT_EQ(Zecam_put_ABBAuxRect(m_h, &w), ZECAM_S_OK);
            settle();
            hr = Zecam_AbbOnePush(
                m_h, [](const unsigned short*, void* ctx) { static_cast<Answers*>(ctx)->result(); },
                &m_answers);
        } else {
            const unsigned option = op == Op::Ffc   ? ZECAM_OPTION_FFC
                                    : op == Op::Dfc ? ZECAM_OPTION_DFC
                                                    : ZECAM_OPTION_FPNC;
            EXPECT_EQ(Zecam_put_Option(m_h, option, int(0xFF000001u)), ZECAM_S_OK);
            hr = op == Op::Ffc   ? Zecam_FfcOnce(m_h)
                 : op == Op::Dfc ? Zecam_DfcOnce(m_h)
                                 : Zecam_FpncOnce(m_h);
        }
        EXPECT_EQ(hr, ZECAM_S_OK) << "the operation was not accepted";
        awaitAnswer();
        std::lock_guard<std::mutex> g(m_answers.lock);
        if (m_answers.failures) {
            EXPECT_TRUE(ZECAM_FAILED(m_answers.failure));
        }
        return m_answers.failures == 0;
    }

    void print(Op op, const Row& row, bool applied, const std::string& before, const std::string& after,
               const std::string& picture) const {
        std::printf("[ bounds ] %-8s %2d bit  %-5s %-20s %-8s %s -> %s  %s\n", GetParam().model, m_bits,
                    kOpName[int(op)], kWindowName[int(row.window)], applied ? "applied" : "refused",
                    before.c_str(), after.c_str(), picture.c_str());
    }

    // The table of op at bits: each row refused with the state and the picture kept, or applied with the
    // picture still right.
    void table(Op op, int bits) {
        ASSERT_NO_FATAL_FAILURE(start(bits));
        SCOPED_TRACE(testing::Message() << GetParam().model << " at " << bits << " bits");
        const Row* rows = nullptr;
        size_t n = 0;
        switch (op) {
        case Op::White:
            rows = kWhiteRows, n = std::size(kWhiteRows);
            break;
        case Op::Black:
            rows = kBlackRows, n = std::size(kBlackRows);
            break;
        case Op::Ffc:
            rows = kFfcRows, n = std::size(kFfcRows);
            break;
        case Op::Dfc:
            rows = kDfcRows, n = std::size(kDfcRows);
            break;
        case Op::Fpnc:
            rows = kFpncRows, n = std::size(kFpncRows);
            break;
        }
        const unsigned option = op == Op::Ffc   ? ZECAM_OPTION_FFC
                                : op == Op::Dfc ? ZECAM_OPTION_DFC
                                                : ZECAM_OPTION_FPNC;
        // A white balance that tints grey: one the scene's grey would never set, so a wrong one shows.
        if (op == Op::White) {
            ASSERT_EQ(Zecam_put_TempTint(m_h, 4000, 1300), ZECAM_S_OK);
        }
        if (op == Op::Black) {
            unsigned short zero[3] = {0, 0, 0};
            ASSERT_EQ(Zecam_put_BlackBalance(m_h, zero), ZECAM_S_OK);
        }
        Picture clean;
        ASSERT_NO_FATAL_FAILURE(picture(clean));
        Picture kept = clean;
        for (size_t i = 0; i < n; ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE(kWindowName[int(row.window)]);
            const std::string before = state(op);
            ASSERT_NO_FATAL_FAILURE(exposure(row.us));
            unsigned used = row.us;
            if (row.window == Window::Lit && row.expect == Expect::Applied) {
                // Lit with nothing clipped: some models' pictures are brighter at the same exposure
                // (a higher sensor response, a processor's tone); shorter until the grey reads at most
                // about half of full scale.
                for (int step = 0; step < 5 && used / 2 >= m_minUs &&
                                   testsupport::PatchColour(m_rgb, m_width, m_height, kGrey)[1] > 130;
                     ++step) {
                    used /= 2;
                    ASSERT_NO_FATAL_FAILURE(exposure(used));
                }
            }
            const bool applied = run(op, row);
            if (applied && op != Op::White && op != Op::Black) {
                ASSERT_EQ(Zecam_put_Option(m_h, option, 1), ZECAM_S_OK) << "applied, but no table";
            }
            const std::string after = state(op);
            Picture now;
            ASSERT_NO_FATAL_FAILURE(picture(now));
            std::string shown = "grey " + Text(now[kGrey]) + " dark " + Text(now[5]);
            print(op, row, applied, before, after, shown);
            if (row.expect == Expect::Refused) {
                EXPECT_FALSE(applied) << "applied where the measurement holds no usable signal: " << before
                                      << " -> " << after << ", picture " << shown;
            } else if (row.expect == Expect::Applied) {
                EXPECT_TRUE(applied) << "refused a measurement that carries what it needs";
            }
            if (!applied) {
                EXPECT_EQ(after, before) << "a refusal changed the state in force";
                for (unsigned k = 0; k < sim::kScenePatches; ++k)
                    EXPECT_TRUE(Near(now[k], kept[k], 4))
                        << "patch " << k << " changed: " << Text(kept[k]) << " -> " << Text(now[k]);
                continue;
            }
            // Applied: the picture still right.
            switch (op) {
            case Op::White:
                EXPECT_TRUE(IsGrey(now[kGrey])) << "grey after the balance: " << Text(now[kGrey]);
                break;
            case Op::Black:
            case Op::Dfc:
            case Op::Fpnc:
                // A black level, dark field or pattern of a few counts moves the lit greys by a few (a
                // colour's weak channels, through the colour matrix, by more).
                for (unsigned k = kLightGrey; k < sim::kScenePatches; ++k)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_GE(now[k][c], 0.85 * clean[k][c] - 6)
                            << "patch " << k << " darkened: " << Text(clean[k]) << " -> " << Text(now[k]);
                break;
            case Op::Ffc:
                // A flat field of the scene itself evens it out at the exposure it was taken at: no
                // patch black, none saturated.
                ASSERT_NO_FATAL_FAILURE(exposure(used));
                for (unsigned k = 0; k < sim::kScenePatches; ++k) {
                    const Colour c = testsupport::PatchColour(m_rgb, m_width, m_height, k);
                    EXPECT_TRUE(std::max({c[0], c[1], c[2]}) < 250 && std::min({c[0], c[1], c[2]}) > 8)
                        << "patch " << k << " after the flat field: " << Text(c);
                }
                break;
            }
            kept = now;
        }
    }

    sim::SimBus m_bus;
    sim::CameraFirmware* m_camera = nullptr;
    HZecam m_h = nullptr;
    Answers m_answers;
    unsigned m_width = 0, m_height = 0, m_minUs = 0, m_maxUs = 0;
    int m_deepest = 8, m_bits = 8;
    std::vector<uint8_t> m_rgb;
};

TEST_P(MeasureBounds, RefusesWhatHoldsNoSignalAndKeepsThePicture) {
    ASSERT_NO_FATAL_FAILURE(table(GetParam().op, 8));
    if (m_deepest > 8) {
        ASSERT_NO_FATAL_FAILURE(table(GetParam().op, m_deepest));
    }
}

INSTANTIATE_TEST_SUITE_P(SimulatedModels, MeasureBounds, ::testing::ValuesIn(Cases()), CaseName);

} // namespace
} // namespace measurebounds
} // namespace zecam
