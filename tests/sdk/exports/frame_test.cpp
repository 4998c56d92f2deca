// The export frame at the boundary: a null handle is refused with 0x80070057 before anything else
// happens, the argument checks that come before the device call refuse what they must, the name
// "version" is answered by the library itself, and the entry log lines carry the right tags.
#include "logcapture.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

// The callbacks do nothing; they give the rows a non-null function to pass, so that a refusal can
// be put down to the handle or to the one argument under test.
void DataCallbackV4(const void*, const OrbcamFrameInfoV4*, int, void*) {}
void EventCallback(unsigned, void*) {}
void EventCallbackExt(unsigned, const void*, unsigned, void*) {}
void TempTintCallback(int, int, void*) {}

// Every output of a call points into this block; a refused call must leave it as it was.
struct Outputs {
    // A non-zero fill also exposes a call that merely clears its outputs. A call that happened to
    // write 0xA5 would go unnoticed.
    static constexpr unsigned char kFill = 0xA5;
    // The alignment lets the start of the block stand in for integers, pointers and records alike.
    // Rows that need a picture buffer as well place it at offset 256, away from the record at the
    // start.
    alignas(16) unsigned char bytes[512];
    Outputs() { std::memset(bytes, kFill, sizeof bytes); }
    template <typename T>
    T* as() {
        // This is a typed view of the start of the block; no object is constructed and the bytes
        // stay 0xA5. Rows with two outputs of one type step on from it, as in as<int>() for the
        // width and as<int>() + 1 for the height.
        return reinterpret_cast<T*>(bytes);
    }
    // The whole block is scanned, not just the spots a row hands out, so a stray write between two
    // outputs or past the end of one is caught too, as long as it lands within the 512 bytes.
    bool untouched() const {
        for (unsigned char b : bytes)
            if (b != kFill) return false;
        return true;
    }
};

// The name is printed when a check fails, since the lambda cannot identify itself. The call takes
// the block as a parameter, so the test decides its lifetime and can give every row a fresh one.
struct Case {
    const char* name;
    std::function<HRESULT(Outputs&)> call;
};

// A handle that is never dereferenced: every case using it is refused by a check before the call.
HZecam FakeHandle() {
    // Being static, the object keeps a valid, non-null address for the whole run. It is a plain
    // int and no device, so a row may use this handle just where the refusal comes before the
    // handle is followed.
    static int object;
    return reinterpret_cast<HZecam>(&object);
}

// Each row passes a null handle and otherwise plausible arguments, with its outputs, and some
// inputs and callback contexts, pointing into the block. A function returning something other than
// HRESULT does not fit the table and is checked separately in the test.
const Case kNullHandle[] = {
    {"StartPullModeWithCallback",
     [](Outputs& o) { return Zecam_StartPullModeWithCallback(nullptr, nullptr, o.bytes); }},
    {"StartPushModeV4",
     [](Outputs& o) {
         // Both callbacks are given, so the missing handle is what remains to refuse; the matching
         // row in the second table turns this round, with a handle and no data callback.
         return Zecam_StartPushModeV4(nullptr, DataCallbackV4, o.bytes, EventCallback, nullptr);
     }},
    {"Stop", [](Outputs&) { return Zecam_Stop(nullptr); }},
    {"Pause", [](Outputs&) { return Zecam_Pause(nullptr, 1); }},
    {"Snap", [](Outputs&) { return Zecam_Snap(nullptr, 0); }},
    {"SnapV2", [](Outputs& o) { return Zecam_SnapV2(nullptr, 0, 1, 5, o.bytes); }},
    {"Trigger", [](Outputs&) { return Zecam_Trigger(nullptr, 1); }},
    {"TriggerSyncV4",
     [](Outputs& o) {
         // The picture goes to the second half of the block and the frame record to its start, so
         // a write to either one would be seen.
         return Zecam_TriggerSyncV4(nullptr, 100, o.bytes + 256, 24, 0, o.as<OrbcamFrameInfoV4>());
     }},
    {"PullImage",
     [](Outputs& o) { return Zecam_PullImage(nullptr, o.bytes + 256, 24, o.as<int>(), o.as<int>() + 1); }},
    {"PullImageV4",
     [](Outputs& o) {
         return Zecam_PullImageV4(nullptr, o.bytes + 256, 0, 24, 0, o.as<OrbcamFrameInfoV4>());
     }},
    {"WaitImageV3",
     [](Outputs& o) {
         return Zecam_WaitImageV3(nullptr, 10, o.bytes + 256, 1, 24, -1, o.as<OrbcamFrameInfoV3>());
     }},
    {"PullImagePtr", [](Outputs& o) { return Zecam_PullImagePtr(nullptr, 0, o.as<OrbcamImagePtr>()); }},
    {"PushImagePtr", [](Outputs&) { return Zecam_PushImagePtr(nullptr, 1); }},
    {"get_Size", [](Outputs& o) { return Zecam_get_Size(nullptr, o.as<int>(), o.as<int>() + 1); }},
    {"get_ResolutionNumber", [](Outputs&) { return Zecam_get_ResolutionNumber(nullptr); }},
    {"get_StillResolution",
     [](Outputs& o) { return Zecam_get_StillResolution(nullptr, 0, o.as<int>(), o.as<int>() + 1); }},
    {"get_RawFormat", [](Outputs& o) { return Zecam_get_RawFormat(nullptr, o.as<unsigned>(), nullptr); }},
    {"put_Roi", [](Outputs&) { return Zecam_put_Roi(nullptr, 0, 0, 16, 16); }},
    {"get_Binning",
     [](Outputs& o) { return Zecam_get_Binning(nullptr, o.as<const char*>(), o.as<const char*>() + 1); }},
    {"put_AutoExpoEnable", [](Outputs&) { return Zecam_put_AutoExpoEnable(nullptr, 1); }},
    {"get_ExpoTime", [](Outputs& o) { return Zecam_get_ExpoTime(nullptr, o.as<unsigned>()); }},
    {"put_ExpoAGain", [](Outputs&) { return Zecam_put_ExpoAGain(nullptr, 100); }},
    {"AwbOnePush", [](Outputs& o) { return Zecam_AwbOnePush(nullptr, TempTintCallback, o.bytes); }},
    {"get_WhiteBalanceGain", [](Outputs& o) { return Zecam_get_WhiteBalanceGain(nullptr, o.as<int>()); }},
    {"put_AWBAuxRect", [](Outputs& o) { return Zecam_put_AWBAuxRect(nullptr, o.as<RECT>()); }},
    {"get_LevelRangeV2",
     [](Outputs& o) {
         // The four outputs are kept apart: the first at byte 0, the rectangle one RECT further
         // on, and the last two at bytes 32 and 40, since an unsigned short takes two bytes. That
         // leaves eight bytes, or four values, between the last two.
         return Zecam_get_LevelRangeV2(nullptr, o.as<unsigned short>(), o.as<RECT>() + 1,
                                       o.as<unsigned short>() + 16, o.as<unsigned short>() + 20);
     }},
    {"get_Temperature", [](Outputs& o) { return Zecam_get_Temperature(nullptr, o.as<short>()); }},
    {"put_Temperature", [](Outputs&) { return Zecam_put_Temperature(nullptr, -50); }},
    {"put_SelfTrigger", [](Outputs& o) { return Zecam_put_SelfTrigger(nullptr, o.as<OrbcamSelfTrigger>()); }},
    {"FfcOnePush", [](Outputs&) { return Zecam_FfcOnePush(nullptr); }},
    {"DfcImport", [](Outputs&) { return Zecam_DfcImport(nullptr, "dark.dfc"); }},
    {"Load", [](Outputs&) { return Zecam_Load(nullptr, "camera.json"); }},
    {"export_Cfg", [](Outputs&) { return Zecam_export_Cfg(nullptr, "camera.json"); }},
    {"read_EEPROM", [](Outputs& o) { return Zecam_read_EEPROM(nullptr, 0, o.bytes, 16); }},
    {"rwc_Flash", [](Outputs& o) { return Zecam_rwc_Flash(nullptr, 0x02000004, 0, 16, o.bytes); }},
    {"IoControl", [](Outputs& o) { return Zecam_IoControl(nullptr, 0, 1, 0, o.as<int>()); }},
    {"put_LEDState", [](Outputs&) { return Zecam_put_LEDState(nullptr, 0, 2, 100); }},
    {"get_FocusMotor", [](Outputs& o) { return Zecam_get_FocusMotor(nullptr, o.as<OrbcamFocusMotor>()); }},
    {"get_SerialNumber", [](Outputs& o) { return Zecam_get_SerialNumber(nullptr, o.as<char>()); }},
    {"get_Revision", [](Outputs& o) { return Zecam_get_Revision(nullptr, o.as<unsigned short>()); }},
    {"ST4PlusGuideState", [](Outputs&) { return Zecam_ST4PlusGuideState(nullptr); }},
    {"QWF", [](Outputs& o) { return Zecam_QWF(nullptr, 3, 0, o.bytes); }},
    {"get_LensInfo", [](Outputs& o) { return Zecam_get_LensInfo(nullptr, o.as<LensInfo>()); }},
    {"get_AFState", [](Outputs& o) { return Zecam_get_AFState(nullptr, o.as<AFState>()); }},
    {"get_StrPtr", [](Outputs& o) { return Zecam_get_StrPtr(nullptr, "Gain", o.as<const char*>()); }},
    {"set_Name", [](Outputs&) { return Zecam_set_Name(nullptr, "bench"); }},
    {"query_Name", [](Outputs& o) { return Zecam_query_Name(nullptr, o.as<char>()); }},
    {"DllVenReq",
     [](Outputs& o) { return DllVenReq(nullptr, 1, 0x0A, 1, 0, 0, o.bytes + 8, 4, o.as<unsigned>()); }},
    {"DllStartPullModeWithCallbackExt",
     [](Outputs& o) { return DllStartPullModeWithCallbackExt(nullptr, EventCallbackExt, o.bytes); }},
    {"DllPullImageV4",
     [](Outputs& o) { return DllPullImageV4(nullptr, o.bytes + 256, 0, 24, 0, o.as<OrbcamFrameInfoV4>()); }},
    {"DllPullImageExt",
     [](Outputs& o) { return DllPullImageExt(nullptr, o.bytes + 256, 0, 24, 0, o.bytes); }},
    {"DllRwcFlash", [](Outputs& o) { return DllRwcFlash(nullptr, 0x01000004, 0, 16, o.bytes); }},
    {"DllRdEEPROM", [](Outputs& o) { return DllRdEEPROM(nullptr, 0, o.bytes, 16); }},
    {"DllSetHwEvent", [](Outputs&) { return DllSetHwEvent(nullptr, 0x4000, 1); }},
    {"DllResetDefect", [](Outputs&) { return DllResetDefect(nullptr); }},
    {"DllIspEnable", [](Outputs&) { return DllIspEnable(nullptr, 1); }},
    {"ExtReadDefect", [](Outputs& o) { return ExtReadDefect(nullptr, o.as<DefectList*>()); }},
    {"ExtWriteDefect", [](Outputs& o) { return ExtWriteDefect(nullptr, o.as<DefectList>(), 16); }},
    {"DllWriteFlashBlock", [](Outputs& o) { return DllWriteFlashBlock(nullptr, 0, 1, o.bytes, 16, 0, 256); }},
};

// The rows run in one loop with EXPECT checks, so one failing export does not hide the rest; the
// name streamed into each check tells which row it was.
TEST(ExportFrame, NullHandleIsRefusedAndTouchesNothing) {
    for (const Case& c : kNullHandle) {
        // A new block per row keeps one call's stray write from being blamed on the next.
        Outputs o;
        // Starting from success means that a call that throws, and so assigns nothing, fails the
        // status check as well.
        HRESULT hr = ZECAM_S_OK;
        EXPECT_NO_THROW(hr = c.call(o)) << c.name;
        EXPECT_EQ(hr, ZECAM_E_INVALIDARG) << c.name;
        EXPECT_TRUE(o.untouched()) << c.name;
    }
    // Close returns nothing to compare, so the check is simply that the call comes back.
    Zecam_Close(nullptr); // no status, nothing happens
    // This export returns a pointer, so its refusal is a null result and not a status.
    EXPECT_EQ(Zecam_query_Model(nullptr), nullptr);
}

// Unlike the first table, each row names its own status, because the refusals differ. Update shows
// both: a null id gives ZECAM_E_POINTER, an empty one ZECAM_E_INVALIDARG.
struct Refusal {
    const char* name;
    // The status can also show which check ran first. With a null handle and a null name, readPtr
    // answers ZECAM_E_POINTER and not the ZECAM_E_INVALIDARG of the null-handle table, so the name
    // is looked at before the handle matters.
    HRESULT expected;
    std::function<HRESULT(Outputs&)> call;
};

// Checks made before the device is called (some even before the handle is looked at).
const Refusal kRefusals[] = {
    {"SnapV2 rgb 6", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_SnapV2(FakeHandle(), 0, 1, 6, nullptr); }},
    {"SnapV2 rgb -1", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_SnapV2(FakeHandle(), 0, 1, -1, nullptr); }},
    {"put_AutoExpoEnable 3", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_put_AutoExpoEnable(FakeHandle(), 3); }},
    {"put_AutoExpoEnable -1", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_put_AutoExpoEnable(FakeHandle(), -1); }},
    {"get_RawFormat both null", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_get_RawFormat(FakeHandle(), nullptr, nullptr); }},
    {"rwc_Flash 0x01000000", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return Zecam_rwc_Flash(FakeHandle(), 0x01000000, 0, 16, o.bytes); }},
    {"rwc_Flash 0x80000000", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return Zecam_rwc_Flash(FakeHandle(), 0x80000000, 0, 16, o.bytes); }},
    {"put_AWBAuxRect null", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_put_AWBAuxRect(FakeHandle(), nullptr); }},
    {"put_AEAuxRect null", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_put_AEAuxRect(FakeHandle(), nullptr); }},
    {"put_ABBAuxRect null", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_put_ABBAuxRect(FakeHandle(), nullptr); }},
    {"put_SelfTrigger null", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_put_SelfTrigger(FakeHandle(), nullptr); }},
    {"get_SelfTrigger null", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_get_SelfTrigger(FakeHandle(), nullptr); }},
    {"StartPushMode null", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return Zecam_StartPushMode(FakeHandle(), nullptr, o.bytes); }},
    {"StartPushModeV2 null", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return Zecam_StartPushModeV2(FakeHandle(), nullptr, o.bytes); }},
    {"StartPushModeV3 null", ZECAM_E_INVALIDARG,
     [](Outputs& o) {
         // The event callback is valid and the data callback is null, so the refusal rests on the
         // data callback alone.
         return Zecam_StartPushModeV3(FakeHandle(), nullptr, o.bytes, EventCallback, nullptr);
     }},
    {"StartPushModeV4 null", ZECAM_E_INVALIDARG,
     [](Outputs& o) {
         return Zecam_StartPushModeV4(FakeHandle(), nullptr, o.bytes, EventCallback, nullptr);
     }},
    {"DllStartPullModeWithCallbackExt null", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return DllStartPullModeWithCallbackExt(FakeHandle(), nullptr, o.bytes); }},
    {"PullImagePtr null", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_PullImagePtr(FakeHandle(), 0, nullptr); }},
    {"WaitImagePtr null", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_WaitImagePtr(FakeHandle(), 10, 1, nullptr); }},
    {"DllPullImagePtr null", ZECAM_E_INVALIDARG,
     [](Outputs&) { return DllPullImagePtr(FakeHandle(), 0, nullptr); }},
    {"DllPullImageExt no buffer, no record", ZECAM_E_INVALIDARG,
     [](Outputs&) { return DllPullImageExt(FakeHandle(), nullptr, 0, 24, 0, nullptr); }},
    {"ExtReadDefect null", ZECAM_E_INVALIDARG, [](Outputs&) { return ExtReadDefect(FakeHandle(), nullptr); }},
    {"put_Int null name", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_put_Int(FakeHandle(), nullptr, 1); }},
    {"put_Int empty name", ZECAM_E_INVALIDARG, [](Outputs&) { return Zecam_put_Int(nullptr, "", 1); }},
    {"get_Int null name", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return Zecam_get_Int(nullptr, nullptr, o.as<int>()); }},
    {"put_Str null value", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_put_Str(FakeHandle(), "CameraIP;ip:127.0.0.1", nullptr); }},
    {"get_Str null value", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_get_Str(nullptr, "version", nullptr); }},
    {"get_StrPtr empty name", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return Zecam_get_StrPtr(FakeHandle(), "", o.as<const char*>()); }},
    {"readPtr null name", ZECAM_E_POINTER,
     [](Outputs& o) { return Zecam_readPtr(nullptr, nullptr, 0, o.bytes); }},
    {"readPtr null value", ZECAM_E_POINTER,
     [](Outputs&) { return Zecam_readPtr(FakeHandle(), "maxgamma", 0, nullptr); }},
    {"DllReadPtr null value", ZECAM_E_POINTER,
     [](Outputs&) { return DllReadPtr(nullptr, "maxdefectpixel", 0, nullptr); }},
    {"writePtr null name", ZECAM_E_POINTER,
     [](Outputs&) { return Zecam_writePtr(nullptr, nullptr, 1, nullptr); }},
    {"DllWritePtr null name", ZECAM_E_POINTER,
     [](Outputs&) { return DllWritePtr(nullptr, nullptr, 1, nullptr); }},
    {"put_Option no such global option", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_put_Option(nullptr, 0x1011, 1); }},
    {"get_Option no such global option", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return Zecam_get_Option(nullptr, 0x1011, o.as<int>()); }},
    {"Update null id", ZECAM_E_POINTER,
     [](Outputs&) { return Zecam_Update(nullptr, "fw.pkg", nullptr, nullptr); }},
    {"Update null path", ZECAM_E_POINTER,
     [](Outputs&) { return Zecam_Update("usb-0547-1234-1-1", nullptr, nullptr, nullptr); }},
    {"Update empty id", ZECAM_E_INVALIDARG,
     [](Outputs&) { return Zecam_Update("", "fw.pkg", nullptr, nullptr); }},
    {"DllGigeReadId null key before null id", ZECAM_E_POINTER,
     [](Outputs&) { return DllGigeReadId(nullptr, nullptr, 0, nullptr); }},
    {"DllGigeWriteId null id", ZECAM_E_INVALIDARG,
     [](Outputs&) { return DllGigeWriteId(nullptr, "ip", 0, nullptr); }},
    {"Replug null id", ZECAM_E_INVALIDARG, [](Outputs&) { return Zecam_Replug(nullptr); }},
    {"DllReplug empty id", ZECAM_E_INVALIDARG, [](Outputs&) { return DllReplug(""); }},
    {"Reset empty id", ZECAM_E_INVALIDARG, [](Outputs&) { return Zecam_Reset(""); }},
    {"DllIsBusy null id", ZECAM_E_INVALIDARG, [](Outputs&) { return DllIsBusy(nullptr); }},
    {"put_Name empty id", ZECAM_E_INVALIDARG, [](Outputs&) { return Zecam_put_Name("", "bench"); }},
    {"DllGetEnum null option", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return DllGetEnum(nullptr, 0, o.as<int>(), o.as<const char*>() + 1); }},
    {"DllGetEnum null value name", ZECAM_E_INVALIDARG,
     [](Outputs& o) { return DllGetEnum("TriggerMode", 0, o.as<int>(), nullptr); }},
};

// Rows that pass FakeHandle depend on the order inside the export: if an argument check moved
// behind the device call, the call would treat a plain int as a device. A new row with that handle
// therefore needs a refusal made by the export itself.
TEST(ExportFrame, ArgumentChecksBeforeTheCall) {
    for (const Refusal& r : kRefusals) {
        Outputs o;
        HRESULT hr = ZECAM_S_OK;
        EXPECT_NO_THROW(hr = r.call(o)) << r.name;
        EXPECT_EQ(hr, r.expected) << r.name;
        // The refused call must also leave its outputs alone; rows that hand out nothing from the
        // block pass this check trivially.
        EXPECT_TRUE(o.untouched()) << r.name;
    }
}

// The lookup returns a record pointer, so a refusal is null. The enumeration tests hold the
// opposite case, where 0x0547 with product 0x11C0 gives the model of a listed camera.
TEST(ExportFrame, ModelLookupRefusesIdsOutsideTheVendorRule) {
    // The vendor is the one the simulated cameras use, so here the product id of 0 is what rules
    // the pair out.
    EXPECT_EQ(Zecam_get_Model(0x0547, 0), nullptr);
    EXPECT_EQ(Zecam_get_Model(0, 0x1234), nullptr);
    EXPECT_EQ(Zecam_get_Model(0x1234, 0x1234), nullptr);
    EXPECT_EQ(Zecam_get_Model(0x04B4, 0x1234), nullptr);
}

// The name is matched without regard to case, as "VERSION" and "Version" both answer, and the
// result is the same for a null handle and for one with no device behind it.
TEST(ExportFrame, VersionNameIsAnsweredWithOrWithoutHandle) {
    for (HZecam h : {static_cast<HZecam>(nullptr), FakeHandle()}) {
        char text[64];
        // The filler holds no zero byte, so the terminator that the string comparison relies on
        // has to come from the call.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(Zecam_get_Str(h, "VERSION", text), ZECAM_S_OK);
        EXPECT_STREQ(text, "60.32499.20260902");
        // The text has 17 characters: 2, 5 and 8 digits and two dots. With the terminator it fills
        // indexes 0 to 17, so index 18 is the first byte that must still hold the filler.
        EXPECT_EQ(text[18], 'x'); // 18 bytes written, terminator included
        const char* pointer = nullptr;
        EXPECT_EQ(Zecam_get_StrPtr(h, "Version", &pointer), ZECAM_S_OK);
        // Addresses are compared, not text: the caller gets the library's own string, the one
        // Zecam_Version() returns, and not a copy.
        EXPECT_EQ(pointer, Zecam_Version());
    }
}

// Entry lines: "Api_" tags, the tags of the exports that log under another name, lines written only for
// some arguments, and a null string logged as "(null)".
TEST(ExportFrame, EntryLogLines) {
    // The capture has to exist before the first call, because the entry lines are written while
    // the calls run.
    LogCapture capture;

    // The statuses are ignored here. The handle is null in all calls that take one, which shows
    // that an entry line is written even when the call is then refused.
    Zecam_put_ExpoTime(nullptr, 1000);
    Zecam_get_ExpoTime(nullptr, nullptr);
    // These two calls differ in the second argument, which decides whether a line is written: 2
    // leaves none, 3 is logged. The third arguments, 7 and 8, keep the two apart in the text.
    Zecam_QWF(nullptr, 2, 7, nullptr);
    Zecam_QWF(nullptr, 3, 8, nullptr);
    Zecam_SnapV2(nullptr, 0, 1, 6, nullptr);
    Zecam_AwbOnePush(nullptr, nullptr, nullptr);
    Zecam_FfcOnePush(nullptr);
    DllStartPullModeWithCallbackExt(nullptr, nullptr, nullptr);
    // Three different addresses make the order visible: they go in as 0x10, 0x20, 0x30 and are
    // logged as 0x20, 0x30, 0x10, with the first argument last.
    DllInitCti(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20), reinterpret_cast<void*>(0x30));
    Zecam_put_Int(nullptr, nullptr, 1);

    // The text is taken once, after the last call, so the checks for a missing line cover the
    // whole run. The lines that are found also prove that the capture worked, without which a
    // missing line would mean nothing.
    const std::string log = capture.text();
    EXPECT_NE(log.find("Api_put_ExpoTime: "), std::string::npos);
    EXPECT_EQ(log.find("Api_get_ExpoTime"), std::string::npos);
    EXPECT_EQ(log.find("Api_QWF: (nil), 2, 7"), std::string::npos);
    EXPECT_NE(log.find("Api_QWF: (nil), 3, 8"), std::string::npos);
    // The refused rgb value gets a line of its own in place of the usual one that starts with the
    // handle, so the range check comes ahead of the ordinary entry line.
    EXPECT_NE(log.find("Api_SnapV2: invalidarg, rgb = 6"), std::string::npos);
    EXPECT_EQ(log.find("Api_SnapV2: (nil)"), std::string::npos);
    EXPECT_NE(log.find("Api_AwbOnce: "), std::string::npos);
    // The export's own name must not appear as a tag, which shows that the line is written once
    // under the other name and not under both.
    EXPECT_EQ(log.find("Api_AwbOnePush"), std::string::npos);
    EXPECT_NE(log.find("Api_FfcOnce: "), std::string::npos);
    EXPECT_NE(log.find("DllStartPullModeWithCallbackExt: "), std::string::npos);
    EXPECT_NE(log.find("Api_CtiEnable: 0x20, 0x30, 0x10"), std::string::npos);
    // A null name must not reach the text formatting as a string pointer; the line shows "(null)"
    // in its place, while the null handle prints as "(nil)".
    EXPECT_NE(log.find("Api_put_Int: (nil), (null), 1"), std::string::npos);
}

} // namespace
