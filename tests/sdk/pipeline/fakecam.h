// A transport without hardware for the controller tests: every camera call it sees is written to a log
// ("bSetExpoTime(1000)"), failures can be scripted per operation, and GrabRaw is played from a script.
#pragma once

#include "models/table/model.h"
#include "pipeline/frontbuffer.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include "../support/barecam.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zecam::test {

// Stands in for the camera behind a controller. The setters record their arguments through log()
// and return its result, so a test can check what was sent, in which order, and how the controller
// reacts to a refusal. Tests compare the texts exactly, so changing the format of log() breaks
// them.
class FakeCam : public BareCam {
public:
    FakeCam(uint8_t* res, const Model* m, Implcfg* c) : BareCam(res, m, c) {}

    std::vector<std::string> calls;
    // The key is the bare name without a parenthesis, such as "bSetExpoTime". An entry applies to
    // every call of that operation until the test removes it; clear() leaves it in place.
    std::map<std::string, HRESULT> fail; // operation name -> result
    // With no bits set the camera reports no optional features, so a test switches on the ones it
    // needs.
    uint64_t features = 0;
    uint32_t maxPrecise = 0, minPrecise = 1;

    template <typename... A>
    HRESULT log(const char* name, A... a) {
        // Builds the text, records it, and then looks up the scripted result. A call that is made
        // to fail is therefore in the log as well.
        std::ostringstream s;
        s << name << '(';
        // The separator is empty before the first argument and a comma afterwards, so a call
        // without arguments gives "name()". The unary plus widens 8-bit values to int; without it
        // a uint8_t of 10 would be written as a line feed and not as "10".
        const char* sep = "";
        ((s << sep << +a, sep = ","), ...);
        s << ')';
        calls.push_back(s.str());
        auto it = fail.find(name);
        return it == fail.end() ? ZECAM_S_OK : it->second;
    }
    void clear() { calls.clear(); }
    // True if a logged call starts with prefix. "bSetTEC" also matches "bSetTECTarget(...)", so
    // add the parenthesis, "bSetTEC(", to mean one operation.
    bool called(const std::string& prefix) const {
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }

    uint64_t GetFeatureFlags() override { return features; }
    // There is no device to open, so code that first asks for an open camera goes on to its calls.
    bool IsOpen() override { return true; }
    HRESULT bIspSetWB(const int32_t g[3]) override { return log("bIspSetWB", g[0], g[1], g[2]); }
    HRESULT bIspSetBB(const uint16_t l[3]) override { return log("bIspSetBB", l[0], l[1], l[2]); }
    // The log holds just the diagonal, elements 0, 4 and 8. A wrong element off the diagonal does
    // not show in it.
    HRESULT bIspSetMatrix(const double m[9]) override { return log("bIspSetMatrix", m[0], m[4], m[8]); }
    // The table as a camera reads it: 2^depth 16-bit entries.
    HRESULT bIspSetGamma(const void* table, int depth) override {
        // The caller must supply the full table, for depth 12 that is 4096 entries or 8192 bytes.
        // The copy lets a test look at the entries after the caller has released its own, and it
        // is taken even when the call is scripted to fail.
        const auto* entries = static_cast<const uint16_t*>(table);
        gamma.assign(entries, entries + (size_t(1) << depth));
        return log("bIspSetGamma", depth);
    }
    std::vector<uint16_t> gamma;
    HRESULT bIspSetAERect(uint16_t x, uint16_t y, uint16_t w, uint16_t h) override {
        return log("bIspSetAERect", x, y, w, h);
    }
    HRESULT bIspSetAWBRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h) override {
        return log("bIspSetAWBRect", x, y, w, h);
    }
    HRESULT bIspSetABBRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h) override {
        return log("bIspSetABBRect", x, y, w, h);
    }
    HRESULT bSetTestPattern(uint32_t p) override { return log("bSetTestPattern", p); }

    HRESULT bSetExpoTime(uint32_t us) override { return log("bSetExpoTime", us); }
    HRESULT bSetExpoGain(uint16_t g) override { return log("bSetExpoGain", g); }
    HRESULT bSetExpoBoth(uint32_t us, uint16_t g) override { return log("bSetExpoBoth", us, g); }
    HRESULT bSetSpeed(uint16_t s) override { return log("bSetSpeed", s); }
    // precise is logged as 0 or 1, for example "bSetBandwidth(50,1)".
    HRESULT bSetBandwidth(uint8_t p, bool precise) override { return log("bSetBandwidth", p, precise); }
    uint32_t GetMaxPreciseFrameRate() override { return maxPrecise; }
    uint32_t GetMinPreciseFrameRate() override { return minPrecise; }
    HRESULT bSetPreciseFrameRate(uint32_t r) override { return log("bSetPreciseFrameRate", r); }
    HRESULT bSetSequencerExpoTime(unsigned i, uint32_t us) override {
        return log("bSetSequencerExpoTime", i, us);
    }
    HRESULT bSetSequencerExpoGain(unsigned i, uint16_t g) override {
        return log("bSetSequencerExpoGain", i, g);
    }
    HRESULT bSetReadoutMode(uint8_t m) override { return log("bSetReadoutMode", m); }
    HRESULT bSetDenoise(uint8_t d) override { return log("bSetDenoise", d); }
    HRESULT bSetAePercent(uint8_t p) override { return log("bSetAePercent", p); }
    HRESULT bSetHdrKB(uint16_t k, uint16_t b) override { return log("bSetHdrKB", k, b); }
    HRESULT bSetHdrThreshold(uint16_t t) override { return log("bSetHdrThreshold", t); }
    HRESULT bSetGlobalReset(uint8_t on) override { return log("bSetGlobalReset", on); }
    HRESULT bSetBlackLevel(uint16_t v) override { return log("bSetBlackLevel", v); }
    HRESULT bSetTECTarget(int32_t t) override { return log("bSetTECTarget", t); }
    HRESULT bSetTEC(int on) override { return log("bSetTEC", on); }
    HRESULT bSetFan(uint16_t f) override { return log("bSetFan", f); }
    HRESULT bSetHeat(uint16_t h) override { return log("bSetHeat", h); }
    HRESULT bSetLightSource(uint16_t l) override { return log("bSetLightSource", l); }
    HRESULT bSetCG(uint8_t cg) override { return log("bSetCG", cg); }
    HRESULT bSetTaillight(uint8_t on) override { return log("bSetTaillight", on); }
    HRESULT bWriteLevelRange(uint16_t mode, const CamRect*, const uint16_t low[4],
                             const uint16_t high[4]) override {
        // Each array is represented by its first element and a null array by -1, so a call that
        // sends no upper limits might read "bWriteLevelRange(1,16,-1)". The rectangle is not
        // logged.
        return log("bWriteLevelRange", mode, low ? int(low[0]) : -1, high ? int(high[0]) : -1);
    }
    HRESULT bSetAntiShutter(uint8_t m) override { return log("bSetAntiShutter", m); }
    HRESULT bSetDefectHW(uint8_t on) override { return log("bSetDefectHW", on); }
    HRESULT bSetDynamicDefect(uint8_t a, uint8_t b) override { return log("bSetDynamicDefect", a, b); }
    HRESULT bSetMechanicalShutter(uint8_t m) override { return log("bSetMechanicalShutter", m); }
    // This and the next operation return nothing, so an entry in fail has no effect on them.
    void bSetBitDepth(int s) override { log("bSetBitDepth", s); }
    void bSetPixelFormat(uint8_t f) override { log("bSetPixelFormat", f); }
    HRESULT bSetAEMode(uint8_t v) override { return log("bSetAEMode", v); }
    HRESULT bSetAETarget(uint16_t v) override { return log("bSetAETarget", v); }
    HRESULT bSetAEPolicy(uint8_t v) override { return log("bSetAEPolicy", v); }
    HRESULT bSetAETimeRange(uint32_t a, uint32_t b) override { return log("bSetAETimeRange", a, b); }
    HRESULT bSetAEGainRange(uint16_t a, uint16_t b) override { return log("bSetAEGainRange", a, b); }
    HRESULT bSetAEThreshold(uint8_t v) override { return log("bSetAEThreshold", v); }
    HRESULT bSetAEPeak(uint8_t v) override { return log("bSetAEPeak", v); }
    HRESULT bSetAEDamp(uint16_t a, uint16_t b) override { return log("bSetAEDamp", a, b); }
    HRESULT bSetAEOverThreshold(uint16_t v) override { return log("bSetAEOverThreshold", v); }
    HRESULT bSetAEOverPolicy(uint16_t v) override { return log("bSetAEOverPolicy", v); }
    HRESULT bSetHz(uint8_t v) override { return log("bSetHz", v); }
    HRESULT bSetUsm(uint16_t s, uint8_t r, uint8_t t) override { return log("bSetUsm", s, r, t); }
    HRESULT bSetLane(uint8_t l) override { return log("bSetLane", l); }
    HRESULT bSetOverclock(uint8_t v) override { return log("bSetOverclock", v); }
    HRESULT bSetBitRange(uint8_t v) override { return log("bSetBitRange", v); }
    HRESULT bSetCDS(uint8_t v) override { return log("bSetCDS", v); }
    HRESULT bSetBlacklevelAuto(uint8_t v) override { return log("bSetBlacklevelAuto", v); }
    HRESULT bSetLowNoise(uint8_t v) override { return log("bSetLowNoise", v); }
    HRESULT bSetLowPower(uint8_t v) override { return log("bSetLowPower", v); }
    HRESULT bSetAntiBlooming(uint8_t v) override { return log("bSetAntiBlooming", v); }
    HRESULT bSetVoltageBias(uint16_t v) override { return log("bSetVoltageBias", v); }
    HRESULT bSetTriggerCancelMode(uint8_t v) override { return log("bSetTriggerCancelMode", v); }
    HRESULT bSetBinSkip(uint32_t v) override { return log("bSetBinSkip", v); }
    HRESULT bSetMotorNumber(uint32_t n) override { return log("bSetMotorNumber", n); }
    HRESULT bSetGainMode(uint8_t m) override { return log("bSetGainMode", m); }
    // The last timed-trigger record sent.
    DateTimeNs timedTrigger{};
    HRESULT bSetTimedTrigger(unsigned i, const DateTimeNs* when) override {
        // The pointer is read unconditionally, so the caller must pass a record.
        timedTrigger = *when;
        return log("bSetTimedTrigger", i);
    }
    // The EEPROM image that bRdEEPROM reads (bytes past its end are not there: a short read).
    std::vector<uint8_t> eeprom;
    // Returns the number of bytes copied and leaves the rest of the buffer as it was. With a
    // 100-byte image, a read of 32 at address 90 gives 10. An empty image gives 0 for any address.
    // These reads are not logged.
    int bRdEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override {
        if (address >= eeprom.size()) return 0;
        // The check above guarantees address < size, so the subtraction cannot wrap.
        const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(eeprom.size() - address));
        std::memcpy(buffer, eeprom.data() + address, n);
        return static_cast<int>(n);
    }
    // Lists the tests fill: lane values, hardware bin texts and methods, excluded formats per resolution.
    std::vector<uint8_t> lanes;
    // Just the pointers are stored, so the texts must live as long as they are in use; string
    // literals do.
    std::vector<const char*> binValues, binMethods;
    std::map<uint8_t, std::vector<uint8_t>> excluded;
    uint8_t maxOverclock = 0;
    void GetLaneList(LaneList& out) override {
        // The reset also sets the count that the loop uses as its write position, so values from
        // an earlier call do not remain in front of the new ones.
        out = LaneList{};
        for (uint8_t v : lanes) out.lane[out.count++] = v;
    }
    void GetBinValues(NameList& out) override {
        out = NameList{};
        for (const char* v : binValues) out.name[out.count++] = v;
    }
    void GetBinMethods(NameList& out) override {
        out = NameList{};
        for (const char* v : binMethods) out.name[out.count++] = v;
    }
    void GetEpf(uint8_t resolution, PixelFormatList& out) override {
        out = PixelFormatList{};
        // Indexing the map adds an empty entry for a resolution the test did not set, so such a
        // resolution excludes no format.
        for (uint8_t f : excluded[resolution]) out.code[out.count++] = f;
    }
    uint8_t GetMaxOverclock() override { return maxOverclock; }
};

// A controller whose GrabRaw plays a script of frames.
class ScriptedPlBase : public PlBase {
public:
    using PlBase::PlBase;
    // The scripts in these tests return 1 for a frame, 0 for none and a negative value for an
    // error.
    std::function<int(FrontBuffer*, int, int)> grab;
    // Without a script the grab fails with -1. The run flag is not handed on, so a script that
    // wants to stop the stream has to capture the flag itself.
    int GrabRaw(FrontBuffer* fb, int w, int h, const RunFlag*) override { return grab ? grab(fb, w, h) : -1; }
};

// A model row for the tests: colour 12-bit sensor with RAW8 and RAW12 at 1920 x 1080 and 1280 x 960.
inline Model MakeModel(uint64_t flag = 0x80000000ull | 0x2000ull | 0x1ull) {
    Model m("Test-Cam", flag);
    m.maxspeed = 3;
    // Matches the two entries of res filled in below. A test that adds a resolution has to raise
    // it.
    m.preview = 2;
    m.res[0] = {1920, 1080};
    m.res[1] = {1280, 960};
    m.maxbitdepth = 12;
    m.mingain = 100;
    m.maxgain = 1600;
    m.defgain = 100;
    m.minexpo = 100;
    m.maxexpo = 2000000;
    m.defexpo = 10000;
    m.bayer = 1;
    m.defusm = 0;
    // Indexes 0, 4 and 8 are the diagonal of the 3 x 3 matrix, so this is the identity and leaves
    // colours unchanged.
    for (int i = 0; i < 9; ++i) m.colormatrix[i] = (i % 4) == 0 ? 1.0 : 0.0;
    return m;
}

// Controller, configuration and fake transport of one camera.
struct Rig {
    // Takes a copy of the model, and the objects built here point to that copy. A test that
    // changes the model afterwards has to change r.model, not the one it passed in. The order of
    // construction matters: the controller needs the configuration, and the camera needs the
    // address of the controller's resolutionIndex.
    explicit Rig(const Model& m, const char* config = "fake") : model(m) {
        cfg = std::make_unique<Implcfg>(&model, config);
        pl = std::make_unique<ScriptedPlBase>(&model, cfg.get());
        cam = std::make_unique<FakeCam>(&pl->resolutionIndex, &model, cfg.get());
        // A plain pointer: the Rig owns the camera, and a test may swap in another one for a
        // while.
        pl->cam = cam.get();
    }
    // By default the members would go in reverse order, the camera before the controller that
    // points to it. Resetting the controller first means it is destroyed while the camera, the
    // configuration and the model still exist.
    ~Rig() { pl.reset(); }
    // Declared first so that it is destroyed last, since the other members hold its address.
    Model model;
    std::unique_ptr<Implcfg> cfg;
    std::unique_ptr<ScriptedPlBase> pl;
    std::unique_ptr<FakeCam> cam;
};

} // namespace zecam::test
