// The transport root: default answers of every operation a transport does not override.
#include "models/table/model.h"
#include "usb/cam.h"
#include "usb/cusb.h"

#include "../support/barecam.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zecam {
namespace {

using test::BareCam;

// One row of the table below: an operation and the text that names it in a failure. std::function
// gives lambdas with and without captures one type, so they fit in one vector. The call takes a
// Cam&, so each row goes through the root's interface and not through the class of the object
// under test.
struct Op {
    // Typed by hand beside the call and used only in the failure message; nothing checks that it
    // matches the operation called, so change both together.
    const char* name;
    std::function<HRESULT(Cam&)> call;
};

// Walks a table of calls and expects the same answer from each. A root operation that gains
// another default has to leave this table, and its new answer belongs with the differing defaults
// in ListedDefaults.
TEST(Cam, OptionalOperationsAnswerNotImplemented) {
    // Targets for the operations that return something through a pointer. The lambdas capture them
    // by reference, so they are declared before ops and outlive it. Several rows share one
    // variable (i serves bGetPower and bGetFanSpeed, among others), which does no harm because
    // only the returned code is checked, not what was written.
    int i = 0;
    int16_t s = 0;
    uint8_t b = 0;
    uint16_t w = 0, ht[2] = {};
    int64_t l = 0;
    unsigned n = 0;
    // Serves both as a single window and, by its address with a count of 1, as a list of one
    // window for bWriteRoiN and bCheckRoiN.
    CamRect r;
    // Left uninitialised, as nothing here reads it. Captured by reference it is still an array, so
    // sizeof text inside the lambdas is 8 and not the size of a pointer.
    char text[8];
    // A row needs [&] only when it uses one of the variables above; the others capture nothing.
    // Many rows pass nullptr with a length of 0, so a default that touched its arguments before
    // answering would crash the test instead of failing one row.
    const std::vector<Op> ops = {
        {"bOpen", [](Cam& c) { return c.bOpen({}, {}, {}, {}); }},
        {"bRecycleFrames", [](Cam& c) { return c.bRecycleFrames(nullptr, 0); }},
        {"bSetExpoTime", [](Cam& c) { return c.bSetExpoTime(1000); }},
        {"bSetExpoGain", [](Cam& c) { return c.bSetExpoGain(100); }},
        {"bSetExpoBoth", [](Cam& c) { return c.bSetExpoBoth(1000, 100); }},
        {"bSetSpeed", [](Cam& c) { return c.bSetSpeed(1); }},
        {"bTrigger", [](Cam& c) { return c.bTrigger(1); }},
        {"bWriteRoi", [&](Cam& c) { return c.bWriteRoi(r); }},
        {"bWriteRoiN", [&](Cam& c) { return c.bWriteRoiN(&r, 1, r); }},
        {"bCheckRoiN", [&](Cam& c) { return c.bCheckRoiN(r, &r, 1); }},
        {"bRwcFlash", [](Cam& c) { return c.bRwcFlash(0, 0, 0, nullptr); }},
        {"bSetBinSkip", [](Cam& c) { return c.bSetBinSkip(1); }},
        {"bSetHeat", [](Cam& c) { return c.bSetHeat(1); }},
        {"bSetTEC", [](Cam& c) { return c.bSetTEC(1); }},
        {"bSetTECTarget", [](Cam& c) { return c.bSetTECTarget(-100); }},
        {"bSetFan", [](Cam& c) { return c.bSetFan(1); }},
        {"bSetCG", [](Cam& c) { return c.bSetCG(1); }},
        {"bSetBlackLevel", [](Cam& c) { return c.bSetBlackLevel(1); }},
        {"bGetTemperature", [&](Cam& c) { return c.bGetTemperature(&s); }},
        {"bSetLowNoise", [](Cam& c) { return c.bSetLowNoise(1); }},
        {"bSetHighFullwell", [](Cam& c) { return c.bSetHighFullwell(1); }},
        {"bSetPreciseFrameRate", [](Cam& c) { return c.bSetPreciseFrameRate(100); }},
        {"bSetBandwidth", [](Cam& c) { return c.bSetBandwidth(50, false); }},
        {"bSetUsm", [](Cam& c) { return c.bSetUsm(1, 1, 1); }},
        {"bSetDenoise", [](Cam& c) { return c.bSetDenoise(1); }},
        {"bReload", [](Cam& c) { return c.bReload(1); }},
        {"bSetAePercent", [](Cam& c) { return c.bSetAePercent(1); }},
        {"bSetAntiShutter", [](Cam& c) { return c.bSetAntiShutter(1); }},
        {"bSetExposurePostDelay", [](Cam& c) { return c.bSetExposurePostDelay(1); }},
        {"bSetExposurePreDelay", [](Cam& c) { return c.bSetExposurePreDelay(1); }},
        {"bSetLinePostDelay", [](Cam& c) { return c.bSetLinePostDelay(1); }},
        {"bSetLinePreDelay", [](Cam& c) { return c.bSetLinePreDelay(1); }},
        {"bGetPower", [&](Cam& c) { return c.bGetPower(&i); }},
        {"bSetGlobalReset", [](Cam& c) { return c.bSetGlobalReset(1); }},
        {"bGetSequencerMode", [&](Cam& c) { return c.bGetSequencerMode(&b); }},
        {"bSetSequencerMode", [](Cam& c) { return c.bSetSequencerMode(true); }},
        {"bSetSequencerExpoTime", [](Cam& c) { return c.bSetSequencerExpoTime(0, 1); }},
        {"bSetSequencerExpoGain", [](Cam& c) { return c.bSetSequencerExpoGain(0, 1); }},
        {"bGetHeartbeat", [&](Cam& c) { return c.bGetHeartbeat(&i); }},
        {"bSetHeartbeat", [](Cam& c) { return c.bSetHeartbeat(1); }},
        {"bEnableLevelRange", [](Cam& c) { return c.bEnableLevelRange(true); }},
        {"bWriteLevelRange", [](Cam& c) { return c.bWriteLevelRange(0, nullptr, nullptr, nullptr); }},
        {"bGetChamberHT", [&](Cam& c) { return c.bGetChamberHT(ht); }},
        {"bGetEnvironmentHT", [&](Cam& c) { return c.bGetEnvironmentHT(ht); }},
        {"bGetTecVoltage", [&](Cam& c) { return c.bGetTecVoltage(&i); }},
        {"bSetTecVoltageMax", [](Cam& c) { return c.bSetTecVoltageMax(1); }},
        {"bSetLightSource", [](Cam& c) { return c.bSetLightSource(1); }},
        {"bFeedPipe", [](Cam& c) { return c.bFeedPipe(1); }},
        {"bReadPipe", [](Cam& c) { return c.bReadPipe(1, nullptr, 0, nullptr); }},
        {"bWritePipe", [](Cam& c) { return c.bWritePipe(1, nullptr, 0); }},
        {"bWriteUart", [](Cam& c) { return c.bWriteUart(nullptr, 0); }},
        {"bReadUart", [](Cam& c) { return c.bReadUart(nullptr, 0); }},
        {"bST4PlusGuide", [](Cam& c) { return c.bST4PlusGuide(0, 10); }},
        {"bSetFocusPos", [](Cam& c) { return c.bSetFocusPos(1); }},
        {"bGetTecVoltageMax", [&](Cam& c) { return c.bGetTecVoltageMax(&i); }},
        {"bGetDigitalGain", [&](Cam& c) { return c.bGetDigitalGain(&w); }},
        {"bSetDigitalGain", [](Cam& c) { return c.bSetDigitalGain(1); }},
        {"bSetHdrKB", [](Cam& c) { return c.bSetHdrKB(1, 0); }},
        {"bSetHdrThreshold", [](Cam& c) { return c.bSetHdrThreshold(1); }},
        {"bSetHdrGain", [](Cam& c) { return c.bSetHdrGain(1, 1); }},
        {"bSetAdOffset", [](Cam& c) { return c.bSetAdOffset(-1); }},
        {"bWriteDefect", [](Cam& c) { return c.bWriteDefect(0, nullptr); }},
        {"bReadDefectBlock", [](Cam& c) { return c.bReadDefectBlock(0, nullptr); }},
        {"bSetOverclock", [](Cam& c) { return c.bSetOverclock(1); }},
        {"bSetBitRange", [](Cam& c) { return c.bSetBitRange(1); }},
        {"bSetModeSeqTimestamp", [](Cam& c) { return c.bSetModeSeqTimestamp(1); }},
        {"bResetSensor", [](Cam& c) { return c.bResetSensor(); }},
        {"bResetSeqTimestamp", [](Cam& c) { return c.bResetSeqTimestamp(2); }},
        {"bSetMotorNumber", [](Cam& c) { return c.bSetMotorNumber(1); }},
        {"bSetMotorPos", [](Cam& c) { return c.bSetMotorPos(0, 1); }},
        {"bSetSelfTrigger", [](Cam& c) { return c.bSetSelfTrigger(nullptr); }},
        {"bSetXY", [](Cam& c) { return c.bSetXY(1, 1); }},
        {"bResetDefect", [](Cam& c) { return c.bResetDefect(); }},
        {"bSetLowPower", [](Cam& c) { return c.bSetLowPower(1); }},
        {"bWriteReg", [](Cam& c) { return c.bWriteReg(1, 1); }},
        {"bReadReg", [&](Cam& c) { return c.bReadReg(1, &w); }},
        {"bSetDefectHW", [](Cam& c) { return c.bSetDefectHW(1); }},
        {"bSetReadoutMode", [](Cam& c) { return c.bSetReadoutMode(1); }},
        {"bSetTaillight", [](Cam& c) { return c.bSetTaillight(1); }},
        {"bSetRoiMode", [](Cam& c) { return c.bSetRoiMode(1); }},
        {"bGetRoiMode", [&](Cam& c) { return c.bGetRoiMode(&b); }},
        {"bSetFpncHw", [](Cam& c) { return c.bSetFpncHw(1); }},
        {"ReadInfoField", [&](Cam& c) { return c.ReadInfoField("sn", text, sizeof text); }},
        {"bWritePtr", [](Cam& c) { return c.bWritePtr("vendor", nullptr, 0); }},
        {"bSetCDS", [](Cam& c) { return c.bSetCDS(1); }},
        {"bSetZeroOffset", [](Cam& c) { return c.bSetZeroOffset(1); }},
        {"bSetTriggerCancelMode", [](Cam& c) { return c.bSetTriggerCancelMode(1); }},
        {"bSetMechanicalShutter", [](Cam& c) { return c.bSetMechanicalShutter(1); }},
        {"bSetLineLength", [](Cam& c) { return c.bSetLineLength(1); }},
        {"bGetOpenErrorCode", [&](Cam& c) { return c.bGetOpenErrorCode(&i); }},
        {"bApplyHwBin", [](Cam& c) { return c.bApplyHwBin(true, false); }},
        {"bSetTimedTriggerNum", [](Cam& c) { return c.bSetTimedTriggerNum(1); }},
        {"bSetTimedTrigger", [](Cam& c) { return c.bSetTimedTrigger(0, nullptr); }},
        {"bSetLane", [](Cam& c) { return c.bSetLane(1); }},
        {"bSetVoltageBias", [](Cam& c) { return c.bSetVoltageBias(1); }},
        {"bSetScanDirection", [](Cam& c) { return c.bSetScanDirection(1); }},
        {"bGetScanDirection", [&](Cam& c) { return c.bGetScanDirection(&b); }},
        {"bSetBlacklevelAuto", [](Cam& c) { return c.bSetBlacklevelAuto(1); }},
        {"bGetUserSet", [&](Cam& c) { return c.bGetUserSet(&i); }},
        {"bSetUserSet", [](Cam& c) { return c.bSetUserSet(1); }},
        {"bSetAntiBlooming", [](Cam& c) { return c.bSetAntiBlooming(1); }},
        {"bSetDynamicDefect", [](Cam& c) { return c.bSetDynamicDefect(1, 1); }},
        {"bSetAEMode", [](Cam& c) { return c.bSetAEMode(1); }},
        {"bSetAETarget", [](Cam& c) { return c.bSetAETarget(1); }},
        {"bSetAEPolicy", [](Cam& c) { return c.bSetAEPolicy(1); }},
        {"bSetAETimeRange", [](Cam& c) { return c.bSetAETimeRange(1, 2); }},
        {"bSetAEGainRange", [](Cam& c) { return c.bSetAEGainRange(1, 2); }},
        {"bSetAEThreshold", [](Cam& c) { return c.bSetAEThreshold(1); }},
        {"bSetAEPeak", [](Cam& c) { return c.bSetAEPeak(1); }},
        {"bSetAEDamp", [](Cam& c) { return c.bSetAEDamp(1, 1); }},
        {"bSetAEOverThreshold", [](Cam& c) { return c.bSetAEOverThreshold(1); }},
        {"bSetAEOverPolicy", [](Cam& c) { return c.bSetAEOverPolicy(1); }},
        {"bSetHz", [](Cam& c) { return c.bSetHz(1); }},
        {"bSetScanType", [](Cam& c) { return c.bSetScanType(1); }},
        {"bSetOperationMode", [](Cam& c) { return c.bSetOperationMode(1); }},
        {"bSetTDITriggerMode", [](Cam& c) { return c.bSetTDITriggerMode(1); }},
        {"bSetTDIStage", [](Cam& c) { return c.bSetTDIStage(1); }},
        {"bSetFrameInterval", [](Cam& c) { return c.bSetFrameInterval(1); }},
        {"bGetFanSpeed", [&](Cam& c) { return c.bGetFanSpeed(&i); }},
        {"bSpare3", [](Cam& c) { return c.bSpare3(); }},
        {"bGetEnumValues", [&](Cam& c) { return c.bGetEnumValues("x", &n, nullptr, nullptr); }},
        {"bPutFrameGrabberInt", [](Cam& c) { return c.bPutFrameGrabberInt("FrameGrabber:x", 1); }},
        {"bGetFrameGrabberInt", [&](Cam& c) { return c.bGetFrameGrabberInt("FrameGrabber:x", &l); }},
        {"bPutFrameGrabberStr", [](Cam& c) { return c.bPutFrameGrabberStr("FrameGrabber:x", "y"); }},
        {"bGetFrameGrabberStr",
         [&](Cam& c) { return c.bGetFrameGrabberStr("FrameGrabber:x", text, sizeof text); }},
        {"bSetGainMode", [](Cam& c) { return c.bSetGainMode(1); }},
    };
    // The second argument is the model, so this camera has none, and the defaults must answer
    // without reading one. The same object takes all the calls in the table's order.
    BareCam cam(nullptr, nullptr, nullptr);
    // EXPECT and not ASSERT: one wrong answer does not hide the rows after it, and the streamed
    // name tells which row failed.
    for (const Op& op : ops) EXPECT_EQ(op.call(cam), ZECAM_E_NOTIMPL) << op.name;
}

// The defaults that differ from "not implemented": plain values first, then the functions that
// fill a list given by the caller, and last the open result.
TEST(Cam, ListedDefaults) {
    BareCam cam(nullptr, nullptr, nullptr);
    // CUsb answers the opposite, see DefaultsWithoutDevice.
    EXPECT_FALSE(cam.bHoldsFrames());
    EXPECT_EQ(cam.PostFirstOpen(), 0);
    EXPECT_EQ(cam.bInterruptGrab(true), 0);
    EXPECT_EQ(cam.bStartStream(nullptr, 0), 1);
    EXPECT_EQ(cam.bFirstPush(), 1);
    // The default maximum (0) lies below the default minimum (1), so no rate fits between the two.
    EXPECT_EQ(cam.GetMaxPreciseFrameRate(), 0u);
    EXPECT_EQ(cam.GetMinPreciseFrameRate(), 1u);
    EXPECT_EQ(cam.GetLevelRangeAlign(), 4);
    // With no override the requested time comes back unchanged: 12345 in, 12345 out.
    EXPECT_EQ(cam.GetRealExpoTime(12345), 12345u);
    // These three answer with all bits set, while the getters in the next loop answer 0. The
    // braced list compiles only while its getters share one return type; one of another width
    // needs its own line.
    for (uint32_t v : {cam.GetReadTime(), cam.GetAllExpoTime(), cam.GetCameraPeriod()})
        EXPECT_EQ(v, 0xFFFFFFFFu);
    for (uint32_t v :
         {cam.GetLineTime(), cam.GetLineLength(), cam.GetGps(), cam.GetFrameBufferNum(), cam.GetUserSetNum()})
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(cam.GetMaxOverclock(), 0);
    EXPECT_EQ(cam.bST4PlusGuideState(), 0);
    EXPECT_EQ(cam.bGetFocusPos(), 0);
    IspOffsets isp;
    // Set to a value other than 0 before the call, so that a default which leaves the structure
    // untouched fails: 7 has to become 0. The lists below are prepared in the same way.
    isp.count = 7;
    cam.GetIspOffset(isp);
    EXPECT_EQ(isp.count, 0);
    PixelFormatList formats;
    formats.count = 3;
    cam.GetPixelFormats(formats);
    EXPECT_EQ(formats.count, 0);
    // GetPixelFormats has just set the count to 0. Without this new value GetEpf would pass even
    // if it did nothing.
    formats.count = 3;
    cam.GetEpf(0, formats);
    EXPECT_EQ(formats.count, 0);
    NameList names;
    names.count = 2;
    cam.GetBinValues(names);
    EXPECT_EQ(names.count, 0);
    // Set again for the same reason: names is reused and its count is 0 after GetBinValues.
    names.count = 2;
    cam.GetBinMethods(names);
    EXPECT_EQ(names.count, 0);
    LaneList lanes;
    lanes.count = 1;
    cam.GetLaneList(lanes);
    EXPECT_EQ(lanes.count, 0);
    // No open was tried on this object, and the stored result is already a failure, so an unopened
    // camera does not read as opened well.
    EXPECT_EQ(cam.m_openResult, ZECAM_E_UNEXPECTED);
}

// One bit of the 64-bit model flag, bit 56, turns into bit 16 (0x10000) of the feature flags. The
// three cameras cover no model, that bit alone, and all the bits except it.
TEST(Cam, FeatureFlagsFollowModelBit56) {
    Model m;
    // A null model must be tolerated and gives no features.
    BareCam none(nullptr, nullptr, nullptr);
    EXPECT_EQ(none.GetFeatureFlags(), 0u);
    // The ull suffix is needed: shifting a 32-bit int by 56 is undefined. The flag is set before
    // the camera is built, so the test holds whether the flag is read in the constructor or at the
    // call.
    m.flag = 1ull << 56;
    BareCam with(nullptr, &m, nullptr);
    EXPECT_EQ(with.GetFeatureFlags(), 0x10000u);
    // The other 63 bits are set and bit 56 is clear. A test of the wrong bit, or of the flag as a
    // whole being nonzero, would show here as a result other than 0.
    m.flag = ~(1ull << 56);
    BareCam without(nullptr, &m, nullptr);
    EXPECT_EQ(without.GetFeatureFlags(), 0u);
}

// Compares the root's answer and CUsb's for the same ids. CUsb must accept what the root accepts
// and, in addition, 33 to 40.
TEST(Cam, GlobalIoControlIds) {
    BareCam cam(nullptr, nullptr, nullptr);
    CUsb usb;
    // The ids the root counts as global, 20 in all. A new global id has to be added here, or the
    // loop reports it as unexpected.
    const unsigned global[] = {9, 10, 13, 14, 17, 18, 19, 20, 21, 22, 29, 30, 47, 48, 51, 52, 53, 54, 55, 56};
    // Runs past the largest listed id (56) up to 79, so gaps and ids beyond the list are checked
    // to be refused as well.
    for (unsigned id = 0; id < 80; ++id) {
        bool expected = false;
        // Becomes true once an entry matches and stays so: 13 is found, 11 is not.
        for (unsigned g : global) expected |= g == id;
        EXPECT_EQ(cam.IsGlobalIoControl(id), expected) << id;
        // For id 33 the root answers false and CUsb true; for 41 both answer false.
        EXPECT_EQ(usb.IsGlobalIoControl(id), expected || (id >= 33 && id <= 40)) << id;
    }
}

// One object goes through three stages, and their order matters: as constructed, then given an id
// by CUsbInit but still without a handle, then with its ISP version set directly.
TEST(CUsb, DefaultsWithoutDevice) {
    CUsb usb;
    EXPECT_TRUE(usb.bHoldsFrames());
    EXPECT_FALSE(usb.IsOpen());
    EXPECT_FALSE(usb.IsSecondPid());
    EXPECT_EQ(usb.GetEEPROMWriteRequest(), 0xEE);
    EXPECT_EQ(usb.GetEEPROMReadRequest(), 0xEF);
    // Without a device the flash has size 0, yet its address is 0xFFFFFFFF and not 0, so the two
    // "nothing there" values must not be mixed up.
    EXPECT_EQ(usb.GetFlashSize(0), 0u);
    EXPECT_EQ(usb.GetFlashAddr(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(usb.bFlashRead(0, nullptr, 0), ZECAM_E_NOTIMPL);
    EXPECT_EQ(usb.bSetLowNoise(1), ZECAM_E_NOTIMPL); // forwards to bSetLowNoiseHw
    uint16_t v = 0;
    EXPECT_EQ(usb.GetFpgaVersion(&v), ZECAM_E_NOTIMPL);
    // No handle: vendor requests are unexpected, closing does nothing.
    usb.CUsbInit("usb-0547-11c0-1-1");
    // The root answers ZECAM_E_NOTIMPL to bWriteReg; the different code here shows that CUsb's own
    // version ran and stopped for want of a handle.
    EXPECT_EQ(usb.bWriteReg(1, 2), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(usb.bDeviceReset(), ZECAM_E_UNEXPECTED);
    // These two calls have no expectation: they pass by returning. The object is used again
    // afterwards, so they must also leave it usable.
    usb.CloseUSB();
    usb.DelHandle();
    // The two versions lie on either side of the step: 0x38 (56) gives bit 17, 0x37 (55) gives
    // nothing. The second check uses the same object, so the flags must follow the field at each
    // call and not be kept from an earlier one.
    usb.m_ispVersion = 0x38;
    EXPECT_EQ(usb.GetFeatureFlags(), 0x20000u);
    usb.m_ispVersion = 0x37;
    EXPECT_EQ(usb.GetFeatureFlags(), 0u);
}

// Two ways to become a HID device are tried: through the model given to the constructor, and
// through the id given to CUsbInit.
TEST(CUsb, HidFlagFromModelOrId) {
    Model hid;
    hid.hid = 1;
    // res and hid are declared before a, so they are destroyed after it and the pointers passed to
    // its constructor stay valid for its whole life.
    uint8_t res = 0;
    // The id starts with "usb-", so the flag expected below cannot come from a "hid-" prefix.
    CUsb a(&res, 1, &hid, nullptr, "usb-0547-16c4-1-1", 4, 0);
    EXPECT_TRUE(a.m_isHid);
    CUsb b;
    b.CUsbInit("usb-0547-11c0-1-1");
    EXPECT_FALSE(b.m_isHid);
    // The same object is initialised a second time: the id is judged anew, and the flag goes from
    // false to true.
    b.CUsbInit("hid-0547-16c4-1-2:1.0");
    EXPECT_TRUE(b.m_isHid);
    // A HID device has no vendor requests: 0x8000FFFF unopened.
    EXPECT_EQ(b.bWriteReg(1, 1), ZECAM_E_UNEXPECTED);
}

} // namespace
} // namespace zecam
