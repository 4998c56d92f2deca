// Every device export against a recording device object: the export reaches exactly one slot, with its
// arguments in the slot's order and width, and returns the slot's status (or its own where the export
// reports success itself). Checks that fail make no call and leave the caller's outputs as they were;
// frame information is copied only on success; a missing secondary interface answers 0x80004001.
#include "logcapture.h"

#include "api/exportsupport.h"
#include "device/interfaces.h"
#include "pipeline/frontbuffer.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using namespace zecam;

namespace {

// One slot call as the device object saw it: its slot number and each argument as a 64-bit word
// (integers sign- or zero-extended from the slot's own width, pointers as addresses, doubles as bits).
struct Call {
    // Compared with the slot column of the tables, which the slot lists and the hand-written
    // overrides below fill from the same numbering.
    int slot;
    // In the slot's own parameter order, which can differ from the export's. Empty for a slot
    // without parameters.
    std::vector<int64_t> args;
};

// Turns one argument into the word the tables compare. The static type decides the extension: an
// unsigned 0x80000001 becomes 2147483649, while the same bits in an int become -2147483647. A slot
// that receives a value through the wrong signedness or a narrower type therefore yields a
// different word from the one its row expects.
template <typename T>
int64_t Word(T v) {
    // The branch is chosen at compile time, which it has to be: reinterpret_cast from a double, or
    // static_cast from a pointer to an integer, would not compile in an instantiation for the
    // other kind of type.
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        // Zeroed first because a float fills just four of the eight bytes; the rest must have a
        // fixed value for two words to compare equal.
        int64_t bits = 0;
        // Copies the bits instead of converting the number, so 0.5 does not become 0. The size is
        // capped at the eight bytes of the word, which also covers wider floating types.
        std::memcpy(&bits, &v, sizeof v < sizeof bits ? sizeof v : sizeof bits);
        return bits;
    } else {
        return static_cast<int64_t>(v);
    }
}

// It is positive, so it counts as a success status, and it differs from ZECAM_S_OK. An export that
// drops the slot's status and returns plain success is told apart from one that passes it on.
constexpr HRESULT kAnswer = 0x1234; // what every recorded slot returns unless a test says otherwise

// A device object that records every call. It gives the secondary interfaces the exports use, unless
// a test takes them away.
class RecordingDevice : public ICam, public IStillImage, public ISerialNumber, public IVersion, public IST4 {
public:
    // In call order. The device is shared by the tests, so a test clears this list right before
    // the calls it wants to count.
    std::vector<Call> calls;
    // Status for slots that return HRESULT. Its sign also decides whether the pull and trigger
    // slots fill the frame record. A test that changes it has to put kAnswer back for the tests
    // that follow.
    HRESULT answer = kAnswer;
    // When false, QueryInterface refuses the four secondary interfaces but still answers for ICam
    // and IUnknown.
    bool interfaces = true;

    // The cast to ICam* comes first because the class has several bases, each at its own address.
    // The handle has to carry the address of the ICam part, since the slot calls made through it
    // use that part's function table.
    HZecam handle() { return reinterpret_cast<HZecam>(static_cast<ICam*>(this)); }

    // At most one of the tests below matches, so *out ends either as the matching base or as null,
    // and the status follows from that. These queries are not recorded, so an export that looks up
    // a secondary interface first still counts as one slot call.
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        // Comes before the line that clears *out, which would write through the null pointer.
        if (!out) return ZECAM_E_POINTER;
        *out = nullptr;
        // The explicit cast picks one base address before the type is lost in the void pointer. A
        // plain this would hand out the address of the whole object, which is wrong for bases that
        // lie further in. IUnknown is answered with the ICam part, so the object has one identity.
        if (iid == kIidICam || iid == kIidIUnknown) *out = static_cast<ICam*>(this);
        if (interfaces && iid == kIidIStillImage) *out = static_cast<IStillImage*>(this);
        if (interfaces && iid == kIidISerialNumber) *out = static_cast<ISerialNumber*>(this);
        if (interfaces && iid == kIidIVersion) *out = static_cast<IVersion*>(this);
        if (interfaces && iid == kIidIST4) *out = static_cast<IST4*>(this);
        return *out ? ZECAM_S_OK : ZECAM_E_NOINTERFACE;
    }
    // Fixed, nonzero counts. The one device lives in a static variable, so no reference count
    // decides its lifetime and a release cannot destroy it. That is why it can still be used after
    // Zecam_Close has been called on its handle.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 2; }

    // Exists so that a parenthesised argument list taken from a slot list can be written straight
    // after an object and become a call. With the arguments (a, b) the macro below produces
    // Recorder{this, slot} (a, b), and with an empty list Recorder{this, slot} ().
    struct Recorder {
        RecordingDevice* device;
        int slot;
        template <typename... Args>
        void operator()(const Args&... args) {
            // The braces expand the pack from left to right, so the words keep the parameter
            // order. With no arguments the inner braces are empty and the vector is too.
            device->calls.push_back(Call{slot, {Word(args)...}});
        }
    };
    // Lets one macro body serve slots of different result types. HRESULT slots return the answer
    // the test has set, void slots return nothing, and other types return their zero value.
    template <typename R>
    R Answer() {
        // The comparison is by type, not by name, so a slot declared with the type that HRESULT
        // stands for gets the answer as well.
        if constexpr (std::is_same_v<R, HRESULT>)
            return answer;
        else if constexpr (!std::is_void_v<R>)
            return R{};
    }

// One override per entry of a slot list. Parameters and arguments arrive with their own
// parentheses, because a comma outside parentheses would split them into further macro arguments.
// The override keyword makes the compiler reject an entry whose signature matches no virtual
// function of the bases.
#define RECORD_SLOT(slot, result, name, parameters, arguments)                                               \
    result name parameters override {                                                                        \
        Recorder{this, slot} arguments;                                                                      \
        return Answer<result>();                                                                             \
    }
    // The ranges leave out 191 to 193, 200 and 201, which are written by hand below. Defining one
    // of those here as well would declare the same member twice.
    ZECAM_ICAM_SLOTS_3_TO_190(RECORD_SLOT)
    ZECAM_ICAM_SLOTS_194_TO_199(RECORD_SLOT)
    ZECAM_ICAM_SLOTS_202_TO_205(RECORD_SLOT)
    ZECAM_ISTILLIMAGE_SLOTS(RECORD_SLOT)
    ZECAM_ISERIALNUMBER_SLOTS(RECORD_SLOT)
    ZECAM_IVERSION_SLOTS(RECORD_SLOT)
    ZECAM_IST4_SLOTS(RECORD_SLOT)
#undef RECORD_SLOT

    // The pull and trigger slots fill the frame record they are given (width 640, height 480, the rest
    // 0x5A) when they answer success.
    HRESULT pull_image(uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) override {
        // Slots 191, 192 and 193 take the same five parameters and differ here by number alone, so
        // the shared helper does the work and the number shows which of them the export chose.
        return Pulled(191, waitMs, buffer, bits, rowPitch, info);
    }
    HRESULT pull_stillimage(uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) override {
        return Pulled(192, waitMs, buffer, bits, rowPitch, info);
    }
    HRESULT trigger_sync(uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) override {
        return Pulled(193, waitMs, buffer, bits, rowPitch, info);
    }
    HRESULT pull_ImagePtr(uint32_t waitMs, OrbcamImagePtr* image, int still) override {
        // Here the still flag comes last, while Zecam_WaitImagePtr takes it before the image
        // pointer. Its row in the table, wait 0x80000001, still 0 and image P(2), is expected as
        // 0x80000001, A(2), 0.
        Recorder{this, 200}(waitMs, image, still);
        return answer;
    }
    HRESULT push_ImagePtr(uint32_t id) override {
        Recorder{this, 201}(id);
        return answer;
    }

private:
    // Records the call first, so a failing answer is counted too. The record is written only if
    // there is one and the answer is zero or positive, so under a failing answer it stays as the
    // caller passed it.
    HRESULT Pulled(int slot, uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) {
        Recorder{this, slot}(waitMs, buffer, bits, rowPitch, info);
        if (info && answer >= 0) {
            // The fill has to come before width and height, or it would wipe them. Its 0x5A
            // differs from the 0xA5 of the Outputs block, which lets a test tell a copied byte
            // from one that was left alone.
            std::memset(info, 0x5A, sizeof *info);
            info->width = 640;
            info->height = 480;
        }
        return answer;
    }
};

// One object for all the tests, made on first use and kept until the process ends. Recorded calls,
// answer and interfaces carry over from test to test, so each change to the last two is undone by
// the test that made it.
RecordingDevice& Device() {
    static RecordingDevice device;
    return device;
}

// Argument memory: every pointer argument points into this block, at A(n) = 16 * n bytes. It holds
// non-empty NUL-terminated text, so the exports that refuse empty names let the call through.
unsigned char* Block() {
    // The table rows reach up to P(8), byte 128. Pull exports copy frame information there when
    // the device answers success, 104 bytes for a V4 record, so the block needs a good margin
    // behind that point.
    static unsigned char block[1024] = {};
    // The first byte doubles as the mark that the text is in place: it is 0 before the fill and
    // 'a' after it. Rows write from P(1) onwards, so byte 0 keeps its value.
    if (block[0] == 0) {
        // Fills 1023 bytes and leaves the last one for the terminator. A pointer into the block is
        // then a string that runs on to a zero byte, and is not empty.
        std::memset(block, 'a', sizeof block - 1);
        block[sizeof block - 1] = 0;
    }
    return block;
}
// Makes the typed pointer that a row passes in. P(2) is byte 32 of the block whatever the type,
// since the step is 16 bytes and not 16 elements.
template <typename T>
T P(int n) {
    return reinterpret_cast<T>(Block() + 16 * n);
}
// The word expected for a pointer made by P with the same number. Distinct numbers give distinct
// words, so two swapped pointers show up as a mismatch.
int64_t A(int n) {
    return Word(Block() + 16 * n);
}
// Marks a position whose address the test cannot know, because the export makes the record itself.
// It is a marker and not an expected word: the table test checks such an argument for being
// non-null instead of comparing it.
constexpr int64_t kOwnRecord = INT64_MIN; // the export's own frame record: any non-null address

// This and the callbacks after it are empty because the recording device stores their addresses
// and does not call them. There is one for each signature the exports take, so that the rows
// compile without casts.
void EventCb(unsigned, void*) {}
void EventCbExt(unsigned, const void*, unsigned, void*) {}
void DataCb(const void*, const BitmapInfoHeader*, int, void*) {}
void DataCbV2(const void*, const OrbcamFrameInfoV2*, int, void*) {}
void DataCbV4(const void*, const OrbcamFrameInfoV4*, int, void*) {}
void ExpoCb(void*) {}
void ChromeCb(void*) {}
void TempTintCb(int, int, void*) {}
void WbCb(const int[3], void*) {}
void BbCb(const unsigned short[3], void*) {}
void HistCb(const float*, const float*, const float*, const float*, void*) {}
void HistCbV2(const unsigned*, unsigned, void*) {}
void DemosaicCb(unsigned, int, int, const void*, void*, unsigned char, void*) {}
void ProcessCb(char, int, unsigned, int, int, void*, unsigned char, void*) {}
// The expected word for a callback. F is deduced from the function's type, so one template serves
// the different signatures, and the result equals what Word makes of the same function pointer.
template <typename F>
int64_t W(F* function) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(function));
}

// One expected call. The tables leave out the last member where the slot's status comes straight
// back, and its default then applies.
struct Row {
    const char* name;
    // Takes the handle as a parameter instead of capturing it, so that the tables can be built
    // without a device.
    std::function<HRESULT(HZecam)> call;
    int slot;
    std::vector<int64_t> args;
    // Set to ZECAM_S_OK in the rows of Zecam_Stop, Zecam_put_Demosaic and Zecam_put_Process, where
    // the export answers success itself in place of the slot's 0x1234.
    HRESULT result = kAnswer;
};

// Exports whose call differs from the plain forwarding of their arguments.
const std::vector<Row>& SpecialRows() {
    // The start rows share slot 165 and differ in which of its seven words they fill: three data
    // callbacks (plain, V2, V4), the data context, two event callbacks (plain, Ext) and the event
    // context. Zecam_StartPushModeV3 thus gives 0, W(DataCbV2), 0, A(1), W(EventCb), 0, A(2). A
    // null event callback is replaced by EmptyEventCallback in pull mode, but stays 0 in
    // Zecam_StartPushModeV4.
    static const std::vector<Row> rows = {
        {"Zecam_StartPullModeWithCallback",
         [](HZecam h) { return Zecam_StartPullModeWithCallback(h, EventCb, P<void*>(1)); },
         165,
         {0, 0, 0, 0, W(EventCb), 0, A(1)}},
        {"Zecam_StartPullModeWithCallback null",
         [](HZecam h) { return Zecam_StartPullModeWithCallback(h, nullptr, P<void*>(1)); },
         165,
         {0, 0, 0, 0, W(EmptyEventCallback), 0, A(1)}},
        {"Zecam_StartPushMode",
         [](HZecam h) { return Zecam_StartPushMode(h, DataCb, P<void*>(1)); },
         165,
         {W(DataCb), 0, 0, A(1), 0, 0, 0}},
        {"Zecam_StartPushModeV2",
         [](HZecam h) { return Zecam_StartPushModeV2(h, DataCbV2, P<void*>(1)); },
         165,
         {0, W(DataCbV2), 0, A(1), 0, 0, 0}},
        {"Zecam_StartPushModeV3",
         [](HZecam h) { return Zecam_StartPushModeV3(h, DataCbV2, P<void*>(1), EventCb, P<void*>(2)); },
         165,
         {0, W(DataCbV2), 0, A(1), W(EventCb), 0, A(2)}},
        {"Zecam_StartPushModeV4",
         [](HZecam h) { return Zecam_StartPushModeV4(h, DataCbV4, P<void*>(1), nullptr, P<void*>(2)); },
         165,
         {0, 0, W(DataCbV4), A(1), 0, 0, A(2)}},
        {"DllStartPullModeWithCallback",
         [](HZecam h) { return DllStartPullModeWithCallback(h, nullptr, P<void*>(1)); },
         165,
         {0, 0, 0, 0, W(EmptyEventCallback), 0, A(1)}},
        {"DllStartPullModeWithCallbackExt",
         [](HZecam h) { return DllStartPullModeWithCallbackExt(h, EventCbExt, P<void*>(1)); },
         165,
         {0, 0, 0, 0, 0, W(EventCbExt), A(1)}},
        {"Zecam_Stop", [](HZecam h) { return Zecam_Stop(h); }, 166, {0}, ZECAM_S_OK},
        {"Zecam_Pause", [](HZecam h) { return Zecam_Pause(h, 7); }, 169, {1}},
        {"Zecam_Pause 0", [](HZecam h) { return Zecam_Pause(h, 0); }, 169, {0}},
        {"Zecam_Snap", [](HZecam h) { return Zecam_Snap(h, 0xFFFFFFFFu); }, 168, {0xFFFFFFFF, 1, 0, 0xFF, 0}},
        {"Zecam_SnapN", [](HZecam h) { return Zecam_SnapN(h, 2, 3); }, 168, {2, 3, 0, 0xFF, 0}},
        {"Zecam_SnapR", [](HZecam h) { return Zecam_SnapR(h, 2, 3); }, 168, {2, 3, 1, 0xFF, 0}},
        {"Zecam_SnapV2",
         [](HZecam h) { return Zecam_SnapV2(h, 2, 3, 5, P<void*>(1)); },
         168,
         {2, 3, 0, 5, A(1)}},
        {"Zecam_Trigger", [](HZecam h) { return Zecam_Trigger(h, 0xFFFF); }, 138, {0xFFFF}},
        {"Zecam_TriggerSync",
         [](HZecam h) {
             // The caller's V3 record is not what the slot receives. The export passes a FrameInfo
             // of its own and copies from it later, hence kOwnRecord in the last place. The wait
             // time has its top bit set to show that it stays unsigned, while the row pitch of -1
             // has to stay signed.
             return Zecam_TriggerSync(h, 0x80000001u, P<void*>(2), 24, -1, P<OrbcamFrameInfoV3*>(8));
         },
         193,
         {0x80000001, A(2), 24, -1, kOwnRecord}},
        {"Zecam_TriggerSyncV4 no info",
         [](HZecam h) { return Zecam_TriggerSyncV4(h, 5, P<void*>(2), 8, 0, nullptr); },
         193,
         {5, A(2), 8, 0, 0}},
        {"Zecam_PullImage",
         [](HZecam h) { return Zecam_PullImage(h, P<void*>(2), 24, nullptr, nullptr); },
         191,
         {0, A(2), 24, 0, kOwnRecord}},
        {"Zecam_PullStillImage",
         [](HZecam h) { return Zecam_PullStillImage(h, P<void*>(2), 32, nullptr, nullptr); },
         192,
         {0, A(2), 32, 0, kOwnRecord}},
        {"Zecam_PullImageWithRowPitch",
         [](HZecam h) { return Zecam_PullImageWithRowPitch(h, P<void*>(2), 24, -1, nullptr, nullptr); },
         191,
         {0, A(2), 24, -1, kOwnRecord}},
        {"Zecam_PullStillImageWithRowPitch",
         [](HZecam h) {
             // The exports that return width and height through two pointers pass a record of
             // their own even when both pointers are null, as here. The V2 to V4 forms pass 0 when
             // the caller gives no record.
             return Zecam_PullStillImageWithRowPitch(h, P<void*>(2), 24, 4000, nullptr, nullptr);
         },
         192,
         {0, A(2), 24, 4000, kOwnRecord}},
        {"Zecam_PullImageV2 no info",
         [](HZecam h) { return Zecam_PullImageV2(h, P<void*>(2), 8, nullptr); },
         191,
         {0, A(2), 8, 0, 0}},
        {"Zecam_PullStillImageV2",
         [](HZecam h) { return Zecam_PullStillImageV2(h, P<void*>(2), 8, P<OrbcamFrameInfoV2*>(8)); },
         192,
         {0, A(2), 8, 0, kOwnRecord}},
        {"Zecam_PullImageWithRowPitchV2",
         [](HZecam h) {
             // The V2 form without a wait argument expects 0 as the slot's wait time. The same
             // holds for the other PullImage rows; the WaitImage and TriggerSync rows are the ones
             // that carry the caller's value.
             return Zecam_PullImageWithRowPitchV2(h, P<void*>(2), 16, 7, P<OrbcamFrameInfoV2*>(8));
         },
         191,
         {0, A(2), 16, 7, kOwnRecord}},
        {"Zecam_PullStillImageWithRowPitchV2",
         [](HZecam h) { return Zecam_PullStillImageWithRowPitchV2(h, P<void*>(2), 16, 7, nullptr); },
         192,
         {0, A(2), 16, 7, 0}},
        {"Zecam_PullImageV3 video",
         [](HZecam h) { return Zecam_PullImageV3(h, P<void*>(2), 0, 24, 9, P<OrbcamFrameInfoV3*>(8)); },
         191,
         {0, A(2), 24, 9, kOwnRecord}},
        {"Zecam_PullImageV3 still",
         [](HZecam h) { return Zecam_PullImageV3(h, P<void*>(2), -1, 24, 9, nullptr); },
         192,
         {0, A(2), 24, 9, 0}},
        {"Zecam_WaitImageV3",
         [](HZecam h) {
             // The still flag is not forwarded but selects the slot: 1 leads to 192 and 0 to 191.
             // The V3 still row passes -1 and expects 192 too, so a nonzero value counts as still,
             // not just 1.
             return Zecam_WaitImageV3(h, 0x80000001u, P<void*>(2), 1, 48, 0, P<OrbcamFrameInfoV3*>(8));
         },
         192,
         {0x80000001, A(2), 48, 0, kOwnRecord}},
        {"Zecam_PullImageV4",
         [](HZecam h) { return Zecam_PullImageV4(h, P<void*>(2), 0, 64, -1, P<OrbcamFrameInfoV4*>(8)); },
         191,
         {0, A(2), 64, -1, kOwnRecord}},
        {"Zecam_WaitImageV4",
         [](HZecam h) { return Zecam_WaitImageV4(h, 100, P<void*>(2), 0, 64, -1, nullptr); },
         191,
         {100, A(2), 64, -1, 0}},
        {"DllPullImageWithRowPitchV2",
         [](HZecam h) { return DllPullImageWithRowPitchV2(h, P<void*>(2), 24, 3, P<OrbcamFrameInfoV2*>(8)); },
         191,
         {0, A(2), 24, 3, kOwnRecord}},
        {"DllPullImageV3",
         [](HZecam h) { return DllPullImageV3(h, P<void*>(2), 1, 24, 3, nullptr); },
         192,
         {0, A(2), 24, 3, 0}},
        {"DllPullImageV4",
         [](HZecam h) { return DllPullImageV4(h, P<void*>(2), 0, 24, 3, P<OrbcamFrameInfoV4*>(8)); },
         191,
         {0, A(2), 24, 3, kOwnRecord}},
        {"DllPullImageExt without a record",
         [](HZecam h) { return DllPullImageExt(h, P<void*>(2), 0, 24, 3, nullptr); },
         191,
         {0, A(2), 24, 3, 0}},
        {"DllPullImageExt caller's record",
         [](HZecam h) { return DllPullImageExt(h, nullptr, 1, 24, 3, P<void*>(8)); },
         192,
         {0, 0, 24, 3, A(8)}},
        {"Zecam_PullImagePtr",
         [](HZecam h) { return Zecam_PullImagePtr(h, 1, P<OrbcamImagePtr*>(2)); },
         200,
         {0, A(2), 1}},
        {"Zecam_WaitImagePtr",
         [](HZecam h) { return Zecam_WaitImagePtr(h, 0x80000001u, 0, P<OrbcamImagePtr*>(2)); },
         200,
         {0x80000001, A(2), 0}},
        {"DllPullImagePtr",
         [](HZecam h) { return DllPullImagePtr(h, 1, P<OrbcamImagePtr*>(2)); },
         200,
         {0, A(2), 1}},
        {"Zecam_PushImagePtr",
         [](HZecam h) { return Zecam_PushImagePtr(h, 0x80000001u); },
         201,
         {0x80000001}},
        {"Zecam_put_Demosaic",
         [](HZecam h) { return Zecam_put_Demosaic(h, DemosaicCb, P<void*>(1)); },
         174,
         {W(DemosaicCb), A(1)},
         ZECAM_S_OK},
        {"Zecam_put_Process",
         [](HZecam h) { return Zecam_put_Process(h, ProcessCb, P<void*>(1)); },
         199,
         {W(ProcessCb), A(1)},
         ZECAM_S_OK},
        {"Zecam_get_PixelFormatSupport count",
         [](HZecam h) { return Zecam_get_PixelFormatSupport(h, static_cast<char>(-1), P<int*>(1)); },
         146,
         {-1, A(1)}},
        {"Zecam_get_PixelFormatSupport",
         [](HZecam h) { return Zecam_get_PixelFormatSupport(h, 3, P<int*>(1)); },
         146,
         {3, A(1)}},
        {"Zecam_put_AutoExpoEnable", [](HZecam h) { return Zecam_put_AutoExpoEnable(h, 2); }, 11, {2}},
        {"Zecam_put_Temperature", [](HZecam h) { return Zecam_put_Temperature(h, -5); }, 79, {-5}},
        {"Zecam_readPtr",
         [](HZecam h) { return Zecam_readPtr(h, P<const char*>(1), 0x80000002u, P<void*>(3)); },
         197,
         {A(1), A(3), static_cast<int32_t>(0x80000002u)}},
        {"DllReadPtr",
         [](HZecam h) { return DllReadPtr(h, P<const char*>(1), 7, P<int*>(3)); },
         197,
         {A(1), A(3), 7}},
        {"Zecam_writePtr",
         [](HZecam h) { return Zecam_writePtr(h, P<const char*>(1), -2, P<void*>(3)); },
         198,
         {A(1), A(3), -2}},
        {"DllWritePtr",
         [](HZecam h) { return DllWritePtr(h, P<const char*>(1), -2, nullptr); },
         198,
         {A(1), 0, -2}},
        {"Zecam_rwc_Flash",
         [](HZecam h) { return Zecam_rwc_Flash(h, 0x02000004u, 0x80000002u, 0x80000003u, P<void*>(4)); },
         179,
         {0x02000004, 0x80000002, 0x80000003, A(4)}},
        {"DllRwcFlash",
         [](HZecam h) { return DllRwcFlash(h, 0xFF000006u, 2, 3, P<void*>(4)); },
         179,
         {0xFF000006, 2, 3, A(4)}},
        {"Zecam_put_AFAperture", [](HZecam h) { return Zecam_put_AFAperture(h, 0x12C); }, 189, {0x2C}},
        {"Zecam_put_LEDState flashing",
         [](HZecam h) { return Zecam_put_LEDState(h, 1, 2, 100); },
         118,
         {1, 2, 500}},
        {"Zecam_put_LEDState on",
         [](HZecam h) { return Zecam_put_LEDState(h, 1, 1, 100); },
         118,
         {1, 1, 100}},
        {"Zecam_put_LEDState slow",
         [](HZecam h) { return Zecam_put_LEDState(h, 0xF001, 2, 0xF003); },
         118,
         {0xF001, 2, 0xF003}},
        {"DllVenReq",
         [](HZecam h) {
             // The values have the top bit of their width set: 0xF1 for a byte, 0xF004 for 16
             // bits, 0x80000007 for 32 bits. If one passed through a signed type on the way to the
             // slot, it would arrive negative and miss its expected word.
             return DllVenReq(h, 0xF1, 0xF2, 0xF3, 0xF004, 0xF005, P<void*>(6), 0x80000007u, P<unsigned*>(8));
         },
         175,
         {0xF1, 0xF2, 0xF3, 0xF004, 0xF005, A(6), 0x80000007, A(8)}},
        {"DllSetHwEvent",
         [](HZecam h) { return DllSetHwEvent(h, 0x14001u, 0x80000002u); },
         194,
         {0x4001, 0x80000002}},
        {"DllIspEnable", [](HZecam h) { return DllIspEnable(h, 0xFFFFFFFFu); }, 93, {95, -1}},
    };
    // Some rows expect changed values. Zecam_Pause turns 7 into 1; Zecam_put_AFAperture keeps the
    // low byte of 0x12C, 0x2C; DllSetHwEvent keeps the low 16 bits of 0x14001, 0x4001.
    // Zecam_put_LEDState raises 100 to 500 when the second argument is 2 and leaves it at 100 when
    // that is 1. The readPtr and writePtr rows swap buffer and length. DllIspEnable goes through
    // the option slot 93, with 95 as the option.
    return rows;
}

// Exports that forward their arguments unchanged, in order.
const std::vector<Row>& PlainRows() {
    // The values encode type and position. Unsigned arguments are 0x80000000 plus the position,
    // 16-bit ones 0xF000 plus the position, signed ones -7 times the position, pointers P of the
    // position. In Zecam_put_AFMode the second argument is therefore -14 and the third 0x80000003.
    // Swapped arguments, a lost sign and a cut-off top half all change a word. A new row should
    // follow the same scheme.
    static const std::vector<Row> rows = {
    {"DllRdEEPROM", [](HZecam h) { return DllRdEEPROM(h, 0x80000001u, P<void*>(2), 0x80000003u); }, 183, {0x80000001, A(2), 0x80000003}},
    {"DllWrEEPROM", [](HZecam h) { return DllWrEEPROM(h, 0x80000001u, P<const void*>(2), 0x80000003u); }, 184, {0x80000001, A(2), 0x80000003}},
    {"DllResetDefect", [](HZecam h) { return DllResetDefect(h); }, 180, {}},
    {"ExtReadDefect", [](HZecam h) { return ExtReadDefect(h, P<DefectList**>(1)); }, 204, {A(1)}},
    {"ExtWriteDefect", [](HZecam h) { return ExtWriteDefect(h, P<DefectList*>(1), 0x80000002u); }, 205, {A(1), 0x80000002}},
    {"Zecam_Flush", [](HZecam h) { return Zecam_Flush(h); }, 115, {}},
    {"Zecam_put_RealTime", [](HZecam h) { return Zecam_put_RealTime(h, -7); }, 113, {-7}},
    {"Zecam_get_RealTime", [](HZecam h) { return Zecam_get_RealTime(h, P<int*>(1)); }, 114, {A(1)}},
    {"Zecam_put_Size", [](HZecam h) { return Zecam_put_Size(h, -7, -14); }, 3, {-7, -14}},
    {"Zecam_get_Size", [](HZecam h) { return Zecam_get_Size(h, P<int*>(1), P<int*>(2)); }, 4, {A(1), A(2)}},
    {"Zecam_get_FinalSize", [](HZecam h) { return Zecam_get_FinalSize(h, P<int*>(1), P<int*>(2)); }, 134, {A(1), A(2)}},
    {"Zecam_put_eSize", [](HZecam h) { return Zecam_put_eSize(h, 0x80000001u); }, 5, {0x80000001}},
    {"Zecam_get_eSize", [](HZecam h) { return Zecam_get_eSize(h, P<unsigned*>(1)); }, 6, {A(1)}},
    {"Zecam_get_ResolutionNumber", [](HZecam h) { return Zecam_get_ResolutionNumber(h); }, 59, {}},
    {"Zecam_get_Resolution", [](HZecam h) { return Zecam_get_Resolution(h, 0x80000001u, P<int*>(2), P<int*>(3)); }, 60, {0x80000001, A(2), A(3)}},
    {"Zecam_get_ResolutionRatio", [](HZecam h) { return Zecam_get_ResolutionRatio(h, 0x80000001u, P<int*>(2), P<int*>(3)); }, 86, {0x80000001, A(2), A(3)}},
    {"Zecam_get_StillResolutionNumber", [](HZecam h) { return Zecam_get_StillResolutionNumber(h); }, 219, {}},
    {"Zecam_get_StillResolution", [](HZecam h) { return Zecam_get_StillResolution(h, 0x80000001u, P<int*>(2), P<int*>(3)); }, 220, {0x80000001, A(2), A(3)}},
    {"Zecam_get_Field", [](HZecam h) { return Zecam_get_Field(h); }, 89, {}},
    {"Zecam_get_RawFormat", [](HZecam h) { return Zecam_get_RawFormat(h, P<unsigned*>(1), P<unsigned*>(2)); }, 137, {A(1), A(2)}},
    {"Zecam_get_PixelSize", [](HZecam h) { return Zecam_get_PixelSize(h, 0x80000001u, P<float*>(2), P<float*>(3)); }, 90, {0x80000001, A(2), A(3)}},
    {"Zecam_get_MonoMode", [](HZecam h) { return Zecam_get_MonoMode(h); }, 72, {}},
    {"Zecam_get_MaxBitDepth", [](HZecam h) { return Zecam_get_MaxBitDepth(h); }, 75, {}},
    {"Zecam_put_Roi", [](HZecam h) { return Zecam_put_Roi(h, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u); }, 80, {0x80000001, 0x80000002, 0x80000003, 0x80000004}},
    {"Zecam_get_Roi", [](HZecam h) { return Zecam_get_Roi(h, P<unsigned*>(1), P<unsigned*>(2), P<unsigned*>(3), P<unsigned*>(4)); }, 81, {A(1), A(2), A(3), A(4)}},
    {"Zecam_put_RoiMode", [](HZecam h) { return Zecam_put_RoiMode(h, -7, 0x80000002u, 0x80000003u); }, 170, {-7, 0x80000002, 0x80000003}},
    {"Zecam_get_RoiMode", [](HZecam h) { return Zecam_get_RoiMode(h, P<int*>(1), P<unsigned*>(2), P<unsigned*>(3)); }, 171, {A(1), A(2), A(3)}},
    {"Zecam_put_RoiN", [](HZecam h) { return Zecam_put_RoiN(h, P<unsigned*>(1), P<unsigned*>(2), P<unsigned*>(3), P<unsigned*>(4), 0x80000005u); }, 140, {A(1), A(2), A(3), A(4), 0x80000005}},
    {"Zecam_put_Binning", [](HZecam h) { return Zecam_put_Binning(h, P<const char*>(1), P<const char*>(2)); }, 157, {A(1), A(2)}},
    {"Zecam_get_Binning", [](HZecam h) { return Zecam_get_Binning(h, P<const char**>(1), P<const char**>(2)); }, 156, {A(1), A(2)}},
    {"Zecam_get_BinningNumber", [](HZecam h) { return Zecam_get_BinningNumber(h); }, 153, {}},
    {"Zecam_get_BinningValue", [](HZecam h) { return Zecam_get_BinningValue(h, 0x80000001u, P<const char**>(2)); }, 154, {0x80000001, A(2)}},
    {"Zecam_get_BinningMethod", [](HZecam h) { return Zecam_get_BinningMethod(h, 0x80000001u, P<const char**>(2)); }, 155, {0x80000001, A(2)}},
    {"Zecam_get_AutoExpoEnable", [](HZecam h) { return Zecam_get_AutoExpoEnable(h, P<int*>(1)); }, 10, {A(1)}},
    {"Zecam_get_AutoExpoTarget", [](HZecam h) { return Zecam_get_AutoExpoTarget(h, P<unsigned short*>(1)); }, 12, {A(1)}},
    {"Zecam_put_AutoExpoTarget", [](HZecam h) { return Zecam_put_AutoExpoTarget(h, 0xF001); }, 13, {0xF001}},
    {"Zecam_put_AutoExpoRange", [](HZecam h) { return Zecam_put_AutoExpoRange(h, 0x80000001u, 0x80000002u, 0xF003, 0xF004); }, 141, {0x80000001, 0x80000002, 0xF003, 0xF004}},
    {"Zecam_get_AutoExpoRange", [](HZecam h) { return Zecam_get_AutoExpoRange(h, P<unsigned*>(1), P<unsigned*>(2), P<unsigned short*>(3), P<unsigned short*>(4)); }, 142, {A(1), A(2), A(3), A(4)}},
    {"Zecam_put_MaxAutoExpoTimeAGain", [](HZecam h) { return Zecam_put_MaxAutoExpoTimeAGain(h, 0x80000001u, 0xF002); }, 73, {0x80000001, 0xF002}},
    {"Zecam_get_MaxAutoExpoTimeAGain", [](HZecam h) { return Zecam_get_MaxAutoExpoTimeAGain(h, P<unsigned*>(1), P<unsigned short*>(2)); }, 130, {A(1), A(2)}},
    {"Zecam_put_MinAutoExpoTimeAGain", [](HZecam h) { return Zecam_put_MinAutoExpoTimeAGain(h, 0x80000001u, 0xF002); }, 131, {0x80000001, 0xF002}},
    {"Zecam_get_MinAutoExpoTimeAGain", [](HZecam h) { return Zecam_get_MinAutoExpoTimeAGain(h, P<unsigned*>(1), P<unsigned short*>(2)); }, 132, {A(1), A(2)}},
    {"Zecam_get_ExpoTime", [](HZecam h) { return Zecam_get_ExpoTime(h, P<unsigned*>(1)); }, 33, {A(1)}},
    {"Zecam_put_ExpoTime", [](HZecam h) { return Zecam_put_ExpoTime(h, 0x80000001u); }, 34, {0x80000001}},
    {"Zecam_get_RealExpoTime", [](HZecam h) { return Zecam_get_RealExpoTime(h, P<unsigned*>(1)); }, 74, {A(1)}},
    {"Zecam_get_ExpTimeRange", [](HZecam h) { return Zecam_get_ExpTimeRange(h, P<unsigned*>(1), P<unsigned*>(2), P<unsigned*>(3)); }, 57, {A(1), A(2), A(3)}},
    {"Zecam_get_ExpoAGain", [](HZecam h) { return Zecam_get_ExpoAGain(h, P<unsigned short*>(1)); }, 35, {A(1)}},
    {"Zecam_put_ExpoAGain", [](HZecam h) { return Zecam_put_ExpoAGain(h, 0xF001); }, 36, {0xF001}},
    {"Zecam_get_ExpoAGainRange", [](HZecam h) { return Zecam_get_ExpoAGainRange(h, P<unsigned short*>(1), P<unsigned short*>(2), P<unsigned short*>(3)); }, 58, {A(1), A(2), A(3)}},
    {"Zecam_put_ExpoCallback", [](HZecam h) { return Zecam_put_ExpoCallback(h, ExpoCb, P<void*>(2)); }, 9, {W(ExpoCb), A(2)}},
    {"Zecam_AwbOnce", [](HZecam h) { return Zecam_AwbOnce(h, TempTintCb, P<void*>(2)); }, 67, {W(TempTintCb), A(2)}},
    {"Zecam_AwbOnePush", [](HZecam h) { return Zecam_AwbOnePush(h, TempTintCb, P<void*>(2)); }, 67, {W(TempTintCb), A(2)}},
    {"Zecam_AwbInit", [](HZecam h) { return Zecam_AwbInit(h, WbCb, P<void*>(2)); }, 14, {W(WbCb), A(2)}},
    {"Zecam_put_TempTint", [](HZecam h) { return Zecam_put_TempTint(h, -7, -14); }, 61, {-7, -14}},
    {"Zecam_get_TempTint", [](HZecam h) { return Zecam_get_TempTint(h, P<int*>(1), P<int*>(2)); }, 62, {A(1), A(2)}},
    {"Zecam_put_WhiteBalanceGain", [](HZecam h) { return Zecam_put_WhiteBalanceGain(h, P<int*>(1)); }, 25, {A(1)}},
    {"Zecam_get_WhiteBalanceGain", [](HZecam h) { return Zecam_get_WhiteBalanceGain(h, P<int*>(1)); }, 26, {A(1)}},
    {"Zecam_AbbOnce", [](HZecam h) { return Zecam_AbbOnce(h, BbCb, P<void*>(2)); }, 101, {W(BbCb), A(2)}},
    {"Zecam_AbbOnePush", [](HZecam h) { return Zecam_AbbOnePush(h, BbCb, P<void*>(2)); }, 101, {W(BbCb), A(2)}},
    {"Zecam_put_BlackBalance", [](HZecam h) { return Zecam_put_BlackBalance(h, P<unsigned short*>(1)); }, 99, {A(1)}},
    {"Zecam_get_BlackBalance", [](HZecam h) { return Zecam_get_BlackBalance(h, P<unsigned short*>(1)); }, 100, {A(1)}},
    {"Zecam_put_InitWBGain", [](HZecam h) { return Zecam_put_InitWBGain(h, P<unsigned short*>(1)); }, 98, {A(1)}},
    {"Zecam_put_Hue", [](HZecam h) { return Zecam_put_Hue(h, -7); }, 27, {-7}},
    {"Zecam_get_Hue", [](HZecam h) { return Zecam_get_Hue(h, P<int*>(1)); }, 28, {A(1)}},
    {"Zecam_put_Saturation", [](HZecam h) { return Zecam_put_Saturation(h, -7); }, 29, {-7}},
    {"Zecam_get_Saturation", [](HZecam h) { return Zecam_get_Saturation(h, P<int*>(1)); }, 30, {A(1)}},
    {"Zecam_put_Brightness", [](HZecam h) { return Zecam_put_Brightness(h, -7); }, 31, {-7}},
    {"Zecam_get_Brightness", [](HZecam h) { return Zecam_get_Brightness(h, P<int*>(1)); }, 32, {A(1)}},
    {"Zecam_get_Contrast", [](HZecam h) { return Zecam_get_Contrast(h, P<int*>(1)); }, 39, {A(1)}},
    {"Zecam_put_Contrast", [](HZecam h) { return Zecam_put_Contrast(h, -7); }, 40, {-7}},
    {"Zecam_get_Gamma", [](HZecam h) { return Zecam_get_Gamma(h, P<int*>(1)); }, 41, {A(1)}},
    {"Zecam_put_Gamma", [](HZecam h) { return Zecam_put_Gamma(h, -7); }, 42, {-7}},
    {"Zecam_get_Chrome", [](HZecam h) { return Zecam_get_Chrome(h, P<int*>(1)); }, 43, {A(1)}},
    {"Zecam_put_Chrome", [](HZecam h) { return Zecam_put_Chrome(h, -7); }, 44, {-7}},
    {"Zecam_put_ChromeCallback", [](HZecam h) { return Zecam_put_ChromeCallback(h, ChromeCb, P<void*>(2)); }, 56, {W(ChromeCb), A(2)}},
    {"Zecam_get_VFlip", [](HZecam h) { return Zecam_get_VFlip(h, P<int*>(1)); }, 45, {A(1)}},
    {"Zecam_put_VFlip", [](HZecam h) { return Zecam_put_VFlip(h, -7); }, 46, {-7}},
    {"Zecam_get_HFlip", [](HZecam h) { return Zecam_get_HFlip(h, P<int*>(1)); }, 47, {A(1)}},
    {"Zecam_put_HFlip", [](HZecam h) { return Zecam_put_HFlip(h, -7); }, 48, {-7}},
    {"Zecam_get_Negative", [](HZecam h) { return Zecam_get_Negative(h, P<int*>(1)); }, 117, {A(1)}},
    {"Zecam_put_Negative", [](HZecam h) { return Zecam_put_Negative(h, -7); }, 116, {-7}},
    {"Zecam_put_AWBAuxRect", [](HZecam h) { return Zecam_put_AWBAuxRect(h, P<const RECT*>(1)); }, 68, {A(1)}},
    {"Zecam_get_AWBAuxRect", [](HZecam h) { return Zecam_get_AWBAuxRect(h, P<RECT*>(1)); }, 69, {A(1)}},
    {"Zecam_put_AEAuxRect", [](HZecam h) { return Zecam_put_AEAuxRect(h, P<const RECT*>(1)); }, 70, {A(1)}},
    {"Zecam_get_AEAuxRect", [](HZecam h) { return Zecam_get_AEAuxRect(h, P<RECT*>(1)); }, 71, {A(1)}},
    {"Zecam_put_ABBAuxRect", [](HZecam h) { return Zecam_put_ABBAuxRect(h, P<const RECT*>(1)); }, 102, {A(1)}},
    {"Zecam_get_ABBAuxRect", [](HZecam h) { return Zecam_get_ABBAuxRect(h, P<RECT*>(1)); }, 103, {A(1)}},
    {"Zecam_put_LevelRange", [](HZecam h) { return Zecam_put_LevelRange(h, P<unsigned short*>(1), P<unsigned short*>(2)); }, 37, {A(1), A(2)}},
    {"Zecam_get_LevelRange", [](HZecam h) { return Zecam_get_LevelRange(h, P<unsigned short*>(1), P<unsigned short*>(2)); }, 38, {A(1), A(2)}},
    {"Zecam_put_LevelRangeV2", [](HZecam h) { return Zecam_put_LevelRangeV2(h, 0xF001, P<const RECT*>(2), P<unsigned short*>(3), P<unsigned short*>(4)); }, 135, {0xF001, A(2), A(3), A(4)}},
    {"Zecam_get_LevelRangeV2", [](HZecam h) { return Zecam_get_LevelRangeV2(h, P<unsigned short*>(1), P<RECT*>(2), P<unsigned short*>(3), P<unsigned short*>(4)); }, 136, {A(1), A(2), A(3), A(4)}},
    {"Zecam_LevelRangeAuto", [](HZecam h) { return Zecam_LevelRangeAuto(h); }, 7, {}},
    {"Zecam_GetHistogram", [](HZecam h) { return Zecam_GetHistogram(h, HistCb, P<void*>(2)); }, 8, {W(HistCb), A(2)}},
    {"Zecam_GetHistogramV2", [](HZecam h) { return Zecam_GetHistogramV2(h, HistCbV2, P<void*>(2)); }, 173, {W(HistCbV2), A(2)}},
    {"Zecam_put_Linear", [](HZecam h) { return Zecam_put_Linear(h, P<const unsigned char*>(1), P<const unsigned short*>(2)); }, 95, {A(1), A(2)}},
    {"Zecam_put_Curve", [](HZecam h) { return Zecam_put_Curve(h, P<const unsigned char*>(1), P<const unsigned short*>(2)); }, 96, {A(1), A(2)}},
    {"Zecam_put_ColorMatrix", [](HZecam h) { return Zecam_put_ColorMatrix(h, P<const double*>(1)); }, 97, {A(1)}},
    {"Zecam_put_VignetEnable", [](HZecam h) { return Zecam_put_VignetEnable(h, -7); }, 19, {-7}},
    {"Zecam_get_VignetEnable", [](HZecam h) { return Zecam_get_VignetEnable(h, P<int*>(1)); }, 20, {A(1)}},
    {"Zecam_put_VignetAmountInt", [](HZecam h) { return Zecam_put_VignetAmountInt(h, -7); }, 63, {-7}},
    {"Zecam_get_VignetAmountInt", [](HZecam h) { return Zecam_get_VignetAmountInt(h, P<int*>(1)); }, 64, {A(1)}},
    {"Zecam_put_VignetMidPointInt", [](HZecam h) { return Zecam_put_VignetMidPointInt(h, -7); }, 65, {-7}},
    {"Zecam_get_VignetMidPointInt", [](HZecam h) { return Zecam_get_VignetMidPointInt(h, P<int*>(1)); }, 66, {A(1)}},
    {"Zecam_put_Speed", [](HZecam h) { return Zecam_put_Speed(h, 0xF001); }, 49, {0xF001}},
    {"Zecam_get_Speed", [](HZecam h) { return Zecam_get_Speed(h, P<unsigned short*>(1)); }, 50, {A(1)}},
    {"Zecam_get_MaxSpeed", [](HZecam h) { return Zecam_get_MaxSpeed(h); }, 51, {}},
    {"Zecam_get_FanMaxSpeed", [](HZecam h) { return Zecam_get_FanMaxSpeed(h); }, 91, {}},
    {"Zecam_put_HZ", [](HZecam h) { return Zecam_put_HZ(h, -7); }, 52, {-7}},
    {"Zecam_get_HZ", [](HZecam h) { return Zecam_get_HZ(h, P<int*>(1)); }, 53, {A(1)}},
    {"Zecam_put_Mode", [](HZecam h) { return Zecam_put_Mode(h, -7); }, 54, {-7}},
    {"Zecam_get_Mode", [](HZecam h) { return Zecam_get_Mode(h, P<int*>(1)); }, 55, {A(1)}},
    {"Zecam_get_Temperature", [](HZecam h) { return Zecam_get_Temperature(h, P<short*>(1)); }, 78, {A(1)}},
    {"Zecam_get_FrameRate", [](HZecam h) { return Zecam_get_FrameRate(h, P<unsigned*>(1), P<unsigned*>(2), P<unsigned*>(3)); }, 92, {A(1), A(2), A(3)}},
    {"Zecam_put_SelfTrigger", [](HZecam h) { return Zecam_put_SelfTrigger(h, P<const OrbcamSelfTrigger*>(1)); }, 144, {A(1)}},
    {"Zecam_get_SelfTrigger", [](HZecam h) { return Zecam_get_SelfTrigger(h, P<OrbcamSelfTrigger*>(1)); }, 145, {A(1)}},
    {"Zecam_FfcOnce", [](HZecam h) { return Zecam_FfcOnce(h); }, 106, {}},
    {"Zecam_FfcOnePush", [](HZecam h) { return Zecam_FfcOnePush(h); }, 106, {}},
    {"Zecam_DfcOnce", [](HZecam h) { return Zecam_DfcOnce(h); }, 110, {}},
    {"Zecam_DfcOnePush", [](HZecam h) { return Zecam_DfcOnePush(h); }, 110, {}},
    {"Zecam_FpncOnce", [](HZecam h) { return Zecam_FpncOnce(h); }, 148, {}},
    {"Zecam_FfcExport", [](HZecam h) { return Zecam_FfcExport(h, P<const char*>(1)); }, 125, {A(1)}},
    {"Zecam_FfcImport", [](HZecam h) { return Zecam_FfcImport(h, P<const char*>(1)); }, 126, {A(1)}},
    {"Zecam_DfcExport", [](HZecam h) { return Zecam_DfcExport(h, P<const char*>(1)); }, 123, {A(1)}},
    {"Zecam_DfcImport", [](HZecam h) { return Zecam_DfcImport(h, P<const char*>(1)); }, 124, {A(1)}},
    {"Zecam_FpncExport", [](HZecam h) { return Zecam_FpncExport(h, P<const char*>(1)); }, 151, {A(1)}},
    {"Zecam_FpncImport", [](HZecam h) { return Zecam_FpncImport(h, P<const char*>(1)); }, 152, {A(1)}},
    {"Zecam_put_Option", [](HZecam h) { return Zecam_put_Option(h, 0x80000001u, -14); }, 93, {0x80000001, -14}},
    {"Zecam_get_Option", [](HZecam h) { return Zecam_get_Option(h, 0x80000001u, P<int*>(2)); }, 94, {0x80000001, A(2)}},
    {"Zecam_put_Int", [](HZecam h) { return Zecam_put_Int(h, P<const char*>(1), -14); }, 158, {A(1), -14}},
    {"Zecam_get_Int", [](HZecam h) { return Zecam_get_Int(h, P<const char*>(1), P<int*>(2)); }, 159, {A(1), A(2)}},
    {"Zecam_put_Str", [](HZecam h) { return Zecam_put_Str(h, P<const char*>(1), P<const char*>(2)); }, 160, {A(1), A(2)}},
    {"Zecam_get_Str", [](HZecam h) { return Zecam_get_Str(h, P<const char*>(1), P<char*>(2)); }, 161, {A(1), A(2)}},
    {"Zecam_get_StrPtr", [](HZecam h) { return Zecam_get_StrPtr(h, P<const char*>(1), P<const char**>(2)); }, 162, {A(1), A(2)}},
    {"Zecam_Load", [](HZecam h) { return Zecam_Load(h, P<const char*>(1)); }, 163, {A(1)}},
    {"Zecam_export_Cfg", [](HZecam h) { return Zecam_export_Cfg(h, P<const char*>(1)); }, 177, {A(1)}},
    {"Zecam_read_EEPROM", [](HZecam h) { return Zecam_read_EEPROM(h, 0x80000001u, P<unsigned char*>(2), 0x80000003u); }, 119, {0x80000001, A(2), 0x80000003}},
    {"Zecam_write_EEPROM", [](HZecam h) { return Zecam_write_EEPROM(h, 0x80000001u, P<const unsigned char*>(2), 0x80000003u); }, 120, {0x80000001, A(2), 0x80000003}},
    {"Zecam_read_Pipe", [](HZecam h) { return Zecam_read_Pipe(h, 0x80000001u, P<unsigned char*>(2), 0x80000003u); }, 127, {0x80000001, A(2), 0x80000003}},
    {"Zecam_write_Pipe", [](HZecam h) { return Zecam_write_Pipe(h, 0x80000001u, P<const unsigned char*>(2), 0x80000003u); }, 128, {0x80000001, A(2), 0x80000003}},
    {"Zecam_feed_Pipe", [](HZecam h) { return Zecam_feed_Pipe(h, 0x80000001u); }, 129, {0x80000001}},
    {"Zecam_read_UART", [](HZecam h) { return Zecam_read_UART(h, P<unsigned char*>(1), 0x80000002u); }, 121, {A(1), 0x80000002}},
    {"Zecam_write_UART", [](HZecam h) { return Zecam_write_UART(h, P<const unsigned char*>(1), 0x80000002u); }, 122, {A(1), 0x80000002}},
    {"Zecam_IoControl", [](HZecam h) { return Zecam_IoControl(h, 0x80000001u, 0x80000002u, -21, P<int*>(4)); }, 109, {0x80000001, 0x80000002, -21, A(4)}},
    {"Zecam_put_XY", [](HZecam h) { return Zecam_put_XY(h, -7, -14); }, 147, {-7, -14}},
    {"Zecam_get_FocusMotor", [](HZecam h) { return Zecam_get_FocusMotor(h, P<OrbcamFocusMotor*>(1)); }, 133, {A(1)}},
    {"Zecam_get_SerialNumber", [](HZecam h) { return Zecam_get_SerialNumber(h, P<char*>(1)); }, 226, {A(1)}},
    {"Zecam_get_FwVersion", [](HZecam h) { return Zecam_get_FwVersion(h, P<char*>(1)); }, 232, {A(1)}},
    {"Zecam_get_HwVersion", [](HZecam h) { return Zecam_get_HwVersion(h, P<char*>(1)); }, 233, {A(1)}},
    {"Zecam_get_ProductionDate", [](HZecam h) { return Zecam_get_ProductionDate(h, P<char*>(1)); }, 231, {A(1)}},
    {"Zecam_get_FpgaVersion", [](HZecam h) { return Zecam_get_FpgaVersion(h, P<char*>(1)); }, 216, {A(1)}},
    {"Zecam_get_Revision", [](HZecam h) { return Zecam_get_Revision(h, P<unsigned short*>(1)); }, 230, {A(1)}},
    {"Zecam_ST4PlusGuide", [](HZecam h) { return Zecam_ST4PlusGuide(h, 0x80000001u, 0x80000002u); }, 234, {0x80000001, 0x80000002}},
    {"Zecam_ST4PlusGuideState", [](HZecam h) { return Zecam_ST4PlusGuideState(h); }, 235, {}},
    {"Zecam_QWF", [](HZecam h) { return Zecam_QWF(h, -7, -14, P<void*>(3)); }, 181, {-7, -14, A(3)}},
    {"Zecam_get_LensInfo", [](HZecam h) { return Zecam_get_LensInfo(h, P<LensInfo*>(1)); }, 185, {A(1)}},
    {"Zecam_get_AFState", [](HZecam h) { return Zecam_get_AFState(h, P<AFState*>(1)); }, 186, {A(1)}},
    {"Zecam_put_AFMode", [](HZecam h) { return Zecam_put_AFMode(h, 0x80000001u, -14, 0x80000003u, 0x80000004u); }, 187, {0x80000001, -14, 0x80000003, 0x80000004}},
    {"Zecam_put_AFRoi", [](HZecam h) { return Zecam_put_AFRoi(h, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u); }, 188, {0x80000001, 0x80000002, 0x80000003, 0x80000004}},
    {"Zecam_get_AFRoi", [](HZecam h) { return Zecam_get_AFRoi(h, P<unsigned*>(1), P<unsigned*>(2), P<unsigned*>(3), P<unsigned*>(4)); }, 195, {A(1), A(2), A(3), A(4)}},
    {"Zecam_put_AFFMPos", [](HZecam h) { return Zecam_put_AFFMPos(h, -7); }, 190, {-7}},
    };
    // Some exports share a slot, such as Zecam_FfcOnce and Zecam_FfcOnePush with 106, so a slot
    // number may occur more than once in the table.
    return rows;
}

// Runs both tables through the shared device and compares status, number of calls, slot number and
// words. Each check names its row, since the loop gives the lines no other way to tell which
// export failed.
TEST(DeviceExports, EachExportCallsItsSlotWithItsArguments) {
    RecordingDevice& device = Device();
    // Pointers to the two tables, because a braced list of the vectors themselves would copy them.
    // Both point to function statics and stay valid for the whole loop.
    for (const std::vector<Row>* table : {&SpecialRows(), &PlainRows()}) {
        for (const Row& row : *table) {
            // Without this the calls of earlier rows would stay in the list, and the count of one
            // below would fail from the second row on.
            device.calls.clear();
            EXPECT_EQ(row.call(device.handle()), row.result) << row.name;
            // Has to stop the test instead of merely noting the failure: the next line takes the
            // first element, which does not exist when the export reached no slot.
            ASSERT_EQ(device.calls.size(), 1u) << row.name;
            const Call& call = device.calls.front();
            EXPECT_EQ(call.slot, row.slot) << row.name;
            // The loop below runs over the expected words and indexes the recorded ones with the
            // same number, so the lengths must agree before it starts.
            ASSERT_EQ(call.args.size(), row.args.size()) << row.name;
            for (size_t i = 0; i < row.args.size(); ++i) {
                // Looks at the expected side, so the looser check applies just where a row asks
                // for it.
                if (row.args[i] == kOwnRecord)
                    EXPECT_NE(call.args[i], 0) << row.name << ", argument " << i;
                else
                    EXPECT_EQ(call.args[i], row.args[i]) << row.name << ", argument " << i;
            }
        }
    }
}

// Covers a slot on ICam itself, one behind a secondary interface, and the exports that do not hand
// the status on.
TEST(DeviceExports, FailingStatusIsPassedThrough) {
    RecordingDevice& device = Device();
    // A negative status, unlike the positive kAnswer of the tables, so an export that treats
    // failures differently from successes takes its other path here.
    device.answer = ZECAM_E_UNEXPECTED;
    EXPECT_EQ(Zecam_put_ExpoTime(device.handle(), 1000), ZECAM_E_UNEXPECTED);
    // This slot is reached through ISerialNumber, so the status has to come back from the slot
    // call and not from the interface lookup, which succeeds.
    EXPECT_EQ(Zecam_get_SerialNumber(device.handle(), P<char*>(1)), ZECAM_E_UNEXPECTED);
    // Stop and the two hook setters report success whatever the device says.
    EXPECT_EQ(Zecam_Stop(device.handle()), ZECAM_S_OK);
    // Puts the shared device back to its usual answer before closing, as later tests rely on it.
    device.answer = kAnswer;
    device.calls.clear();
    // Close is checked by its recorded call alone: exactly one, to slot 167. The device outlives
    // it, so the handle stays usable for the tests that follow.
    Zecam_Close(device.handle());
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].slot, 167);
}

// Every output of a refused call points into this block; it must stay as it was.
struct Outputs {
    // Differs from the 0x5A the device fills records with, and from the bytes of 640 (80 02 00 00)
    // and 480 (E0 01 00 00), so a copied record cannot pass for untouched memory.
    static constexpr unsigned char kFill = 0xA5;
    // Aligned because the bytes are handed out as ints and as frame records. The size leaves
    // untouched bytes behind the longest copy of 112, where an overrun would show.
    alignas(16) unsigned char bytes[256];
    Outputs() { std::memset(bytes, kFill, sizeof bytes); }
    // The offset counts bytes, not elements of T. as<int>(4) is therefore the int right after
    // as<int>(), which is how width and height get neighbouring places.
    template <typename T>
    T* as(size_t offset = 0) {
        return reinterpret_cast<T*>(bytes + offset);
    }
    // Returns the index of the first byte that no longer holds the fill value, or the block's
    // size, 256, when nothing has changed. The size is thus the answer for an untouched block, and
    // a larger result means that more of the front was left alone.
    size_t firstChanged() const {
        for (size_t i = 0; i < sizeof bytes; ++i)
            if (bytes[i] != kFill) return i;
        return sizeof bytes;
    }
};

// A call that the export has to settle by itself, with the status it should give. The outputs come
// in as a parameter so that the test can supply a fresh block for each entry.
struct Refusal {
    const char* name;
    HRESULT expected;
    std::function<HRESULT(HZecam, Outputs&)> call;
};

// Several entries sit next to accepted values in the row tables: Zecam_SnapV2 takes 5 but not 6,
// Zecam_put_AutoExpoEnable takes 2 but neither 3 nor -1, Zecam_rwc_Flash takes 0x02000004 but not
// 0x01000000. A null pointer gives ZECAM_E_INVALIDARG in most entries but ZECAM_E_POINTER for
// readPtr and writePtr. The last entry is a success: the export answers VERSION without asking the
// device.
const Refusal kRefusals[] = {
    {"SnapV2 rgb 6", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs& o) { return Zecam_SnapV2(h, 0, 1, 6, o.bytes); }},
    {"put_AutoExpoEnable 3", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs&) { return Zecam_put_AutoExpoEnable(h, 3); }},
    {"put_AutoExpoEnable -1", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs&) { return Zecam_put_AutoExpoEnable(h, -1); }},
    {"get_RawFormat both null", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs&) { return Zecam_get_RawFormat(h, nullptr, nullptr); }},
    {"rwc_Flash 0x01000000", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs& o) { return Zecam_rwc_Flash(h, 0x01000000, 0, 16, o.bytes); }},
    {"rwc_Flash 0x80000004", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs& o) { return Zecam_rwc_Flash(h, 0x80000004, 0, 16, o.bytes); }},
    {"StartPushMode null", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs& o) { return Zecam_StartPushMode(h, nullptr, o.bytes); }},
    {"StartPushModeV3 null", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs& o) { return Zecam_StartPushModeV3(h, nullptr, o.bytes, EventCb, o.bytes); }},
    {"DllStartPullModeWithCallbackExt null", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs& o) { return DllStartPullModeWithCallbackExt(h, nullptr, o.bytes); }},
    {"WaitImagePtr null", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs&) { return Zecam_WaitImagePtr(h, 10, 1, nullptr); }},
    {"DllPullImageExt nothing to fill", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs&) { return DllPullImageExt(h, nullptr, 0, 24, 0, nullptr); }},
    {"put_AEAuxRect null", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs&) { return Zecam_put_AEAuxRect(h, nullptr); }},
    {"get_SelfTrigger null", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs&) { return Zecam_get_SelfTrigger(h, nullptr); }},
    {"ExtReadDefect null", ZECAM_E_INVALIDARG, [](HZecam h, Outputs&) { return ExtReadDefect(h, nullptr); }},
    {"get_Int empty name", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs& o) { return Zecam_get_Int(h, "", o.as<int>()); }},
    {"get_Str null value", ZECAM_E_INVALIDARG,
     [](HZecam h, Outputs&) { return Zecam_get_Str(h, "Gain", nullptr); }},
    {"readPtr null value", ZECAM_E_POINTER,
     [](HZecam h, Outputs&) { return Zecam_readPtr(h, "name", 64, nullptr); }},
    {"writePtr null name", ZECAM_E_POINTER,
     [](HZecam h, Outputs& o) { return Zecam_writePtr(h, nullptr, 1, o.bytes); }},
    {"get_Str version", ZECAM_S_OK,
     [](HZecam h, Outputs& o) { return Zecam_get_Str(h, "VERSION", o.as<char>(128)); }},
};

// For each entry checks the status, that no slot was called, and that the caller's memory was left
// alone.
TEST(DeviceExports, RefusedCallsReachNoSlot) {
    RecordingDevice& device = Device();
    for (const Refusal& r : kRefusals) {
        device.calls.clear();
        // A new block for each entry, so that one call's writes are not blamed on the next.
        Outputs o;
        EXPECT_EQ(r.call(device.handle(), o), r.expected) << r.name;
        EXPECT_TRUE(device.calls.empty()) << r.name;
        // An untouched block gives 256 and passes. The version entry writes from byte 128 on, so
        // it gives 128 or more, while a write into the front half fails for either kind of entry.
        EXPECT_GE(o.firstChanged(), 128u) << r.name; // only the version text may land past 128
    }
}

// Calls the exports that depend on a secondary interface while the device denies having them.
TEST(DeviceExports, MissingInterfaceAnswersNotImplemented) {
    RecordingDevice& device = Device();
    // The device now answers these lookups with ZECAM_E_NOINTERFACE. The exports are expected to
    // report ZECAM_E_NOTIMPL instead, so the lookup's own status must not leak through.
    device.interfaces = false;
    Outputs o;
    // The lambdas that need output memory hold a reference to o, so o has to be declared before
    // them and outlive the loop. One shared block is enough here because none of the calls may
    // write to it.
    const std::function<HRESULT(HZecam)> calls[] = {
        [](HZecam h) { return Zecam_get_StillResolutionNumber(h); },
        [&](HZecam h) { return Zecam_get_StillResolution(h, 0, o.as<int>(), o.as<int>(4)); },
        [&](HZecam h) { return Zecam_get_SerialNumber(h, o.as<char>()); },
        [&](HZecam h) { return Zecam_get_FwVersion(h, o.as<char>()); },
        [&](HZecam h) { return Zecam_get_HwVersion(h, o.as<char>()); },
        [&](HZecam h) { return Zecam_get_ProductionDate(h, o.as<char>()); },
        [&](HZecam h) { return Zecam_get_FpgaVersion(h, o.as<char>()); },
        [&](HZecam h) { return Zecam_get_Revision(h, o.as<unsigned short>()); },
        [](HZecam h) { return Zecam_ST4PlusGuide(h, 0, 100); },
        [](HZecam h) { return Zecam_ST4PlusGuideState(h); },
    };
    device.calls.clear();
    for (const auto& call : calls) EXPECT_EQ(call(device.handle()), ZECAM_E_NOTIMPL);
    // Checked once after the loop, so it covers the ten calls together: none of them fell back to
    // another slot.
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(o.firstChanged(), sizeof o.bytes);
    // Later tests use the same device, so the interfaces are given back.
    device.interfaces = true;
}

// The frame information prefix reaches the caller only on success, and only its own length.
struct InfoCase {
    const char* name;
    // The number of bytes from the start of the block that the export may write: 24 for a V2
    // record, 40 for V3, 104 for V4, and 4 or 8 where it returns plain width and height.
    size_t copied;
    std::function<HRESULT(HZecam, Outputs&)> call;
};

// The image buffer is null throughout, which shows that frame information can be asked for without
// pixels. DllPullImageExt differs from the others: the device fills the caller's record directly,
// as its row in SpecialRows shows, so its 112 is the length of a whole FrameInfo and not of a
// copied prefix.
const InfoCase kInfoCases[] = {
    {"PullImageV2", 24,
     [](HZecam h, Outputs& o) { return Zecam_PullImageV2(h, nullptr, 24, o.as<OrbcamFrameInfoV2>()); }},
    {"PullStillImageWithRowPitchV2", 24,
     [](HZecam h, Outputs& o) {
         return Zecam_PullStillImageWithRowPitchV2(h, nullptr, 24, -1, o.as<OrbcamFrameInfoV2>());
     }},
    {"DllPullImageWithRowPitchV2", 24,
     [](HZecam h, Outputs& o) {
         return DllPullImageWithRowPitchV2(h, nullptr, 24, 0, o.as<OrbcamFrameInfoV2>());
     }},
    {"PullImageV3", 40,
     [](HZecam h, Outputs& o) { return Zecam_PullImageV3(h, nullptr, 1, 24, 0, o.as<OrbcamFrameInfoV3>()); }},
    {"WaitImageV3", 40,
     [](HZecam h, Outputs& o) {
         return Zecam_WaitImageV3(h, 5, nullptr, 0, 24, 0, o.as<OrbcamFrameInfoV3>());
     }},
    {"TriggerSync", 40,
     [](HZecam h, Outputs& o) { return Zecam_TriggerSync(h, 5, nullptr, 24, 0, o.as<OrbcamFrameInfoV3>()); }},
    {"DllPullImageV3", 40,
     [](HZecam h, Outputs& o) { return DllPullImageV3(h, nullptr, 0, 24, 0, o.as<OrbcamFrameInfoV3>()); }},
    {"PullImageV4", 104,
     [](HZecam h, Outputs& o) { return Zecam_PullImageV4(h, nullptr, 0, 24, 0, o.as<OrbcamFrameInfoV4>()); }},
    {"WaitImageV4", 104,
     [](HZecam h, Outputs& o) {
         return Zecam_WaitImageV4(h, 5, nullptr, 1, 24, 0, o.as<OrbcamFrameInfoV4>());
     }},
    {"TriggerSyncV4", 104,
     [](HZecam h, Outputs& o) {
         return Zecam_TriggerSyncV4(h, 5, nullptr, 24, 0, o.as<OrbcamFrameInfoV4>());
     }},
    {"DllPullImageV4", 104,
     [](HZecam h, Outputs& o) { return DllPullImageV4(h, nullptr, 0, 24, 0, o.as<OrbcamFrameInfoV4>()); }},
    {"DllPullImageExt", 112,
     [](HZecam h, Outputs& o) { return DllPullImageExt(h, nullptr, 0, 24, 0, o.bytes); }},
    {"PullImage width and height", 8,
     [](HZecam h, Outputs& o) { return Zecam_PullImage(h, nullptr, 24, o.as<int>(), o.as<int>(4)); }},
    {"PullStillImageWithRowPitch width only", 4,
     [](HZecam h, Outputs& o) {
         // With a null height the export has to skip that output and still deliver the width, so
         // four bytes change and byte 4 onwards keeps the fill.
         return Zecam_PullStillImageWithRowPitch(h, nullptr, 24, 0, o.as<int>(), nullptr);
     }},
};

// Runs each entry twice, once with a success and once with a failure, on separate blocks. The
// first run checks the copied length from both sides, the second that nothing is written.
TEST(DeviceExports, FrameInformationCopiedOnSuccessOnly) {
    RecordingDevice& device = Device();
    for (const InfoCase& c : kInfoCases) {
        Outputs o;
        // A success other than ZECAM_S_OK. An export that copies only when the status equals
        // ZECAM_S_OK would leave the block untouched and fail here.
        device.answer = ZECAM_S_FALSE; // success: copied, and the status passed through
        EXPECT_EQ(c.call(device.handle(), o), ZECAM_S_FALSE) << c.name;
        // The width lands at offset 0, and its first byte is not 0xA5, so a copy that starts
        // further in is caught.
        EXPECT_EQ(o.firstChanged(), 0u) << c.name;
        EXPECT_EQ(*o.as<uint32_t>(), 640u) << c.name;
        // The entry that asks for the width alone copies four bytes, and bytes 4 to 7 must then
        // keep the fill, which the last loop checks.
        if (c.copied >= 8) {
            EXPECT_EQ(*o.as<uint32_t>(4), 480u) << c.name;
        }
        // Bytes 0 to 7 hold width and height, so the 0x5A pattern starts at 8. For a V2 record
        // this covers bytes 8 to 23. For the entries with 8 or 4 copied bytes the loop does not
        // run.
        for (size_t i = 8; i < c.copied; ++i) ASSERT_EQ(o.bytes[i], 0x5A) << c.name << ", byte " << i;
        // The other side of the limit: one byte too many in the copy, such as byte 24 for a V2
        // record, shows up as something other than the fill.
        for (size_t i = c.copied; i < sizeof o.bytes; ++i)
            ASSERT_EQ(o.bytes[i], Outputs::kFill) << c.name << ", byte " << i;

        Outputs untouched;
        // A negative answer, so the device leaves the frame record unfilled. If the export copied
        // it all the same, the caller's block would receive whatever the export's own record held.
        device.answer = ZECAM_E_PENDING;
        EXPECT_EQ(c.call(device.handle(), untouched), ZECAM_E_PENDING) << c.name;
        EXPECT_EQ(untouched.firstChanged(), sizeof untouched.bytes) << c.name;
    }
    // Restores the shared device after the last entry; inside the loop the answer is set anew
    // before each call.
    device.answer = kAnswer;
}

// Entry lines with a handle: the arguments in the row's format, caller strings logged null-safely.
TEST(DeviceExports, EntryLogLinesWithAHandle) {
    RecordingDevice& device = Device();
    // Made before the calls because it notes the current end of the log and turns the debug level
    // on. Lines written earlier are not part of its text, and the level goes back to 0 when it
    // leaves scope.
    LogCapture capture;

    char handle[32];
    // Prints the handle with the platform's own %p, so that the expected lines match the log's
    // form of the address without assuming one. The cast is needed because %p takes a void
    // pointer. The 32 bytes leave room for a 64-bit address with its prefix.
    std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(device.handle()));
    // The indices checked at the end count from the first call below, so earlier calls have to go.
    device.calls.clear();
    Zecam_put_AutoExpoRange(device.handle(), 350000, 100, 500, 100);
    Zecam_FfcImport(device.handle(), nullptr);
    Zecam_Load(device.handle(), nullptr);
    // The null value is refused before a slot is reached, yet a line for the call is expected
    // below. The entry line is thus written before the arguments are checked.
    Zecam_put_Str(device.handle(), "Gain", nullptr);
    Zecam_write_EEPROM(device.handle(), 0x12, nullptr, 4);
    // This export is expected to write no entry line although it does reach its slot. It makes the
    // fifth recorded call, and the search for its name in the log has to find nothing.
    Zecam_get_Roi(device.handle(), nullptr, nullptr, nullptr, nullptr);

    const std::string log = capture.text();
    const std::string h = handle;
    // The text is compared exactly, down to the missing comma between the first two numbers. The
    // trailing newline in the pattern makes sure that nothing follows the last argument.
    EXPECT_NE(log.find("Api_put_AutoExpoRange: " + h + ", 350000 100, 500, 100\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Api_FfcImport: " + h + ", (null)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Api_Load: " + h + ", (null)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Api_put_Str: " + h + ", Gain, (null)\n"), std::string::npos) << log;
    // The address is padded to four hex digits, so 0x12 appears as 0x0012. The null buffer is
    // printed as a pointer, which glibc writes as (nil), whereas the null strings above appear as
    // (null).
    EXPECT_NE(log.find("Api_write_EEPROM: " + h + ", 0x0012, (nil), 4\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Api_get_Roi"), std::string::npos) << log;
    // The null path and source still reach their slots; the null value of put_Str does not.
    ASSERT_EQ(device.calls.size(), 5u);
    // Six calls were made and five recorded, with Zecam_put_Str missing. The order is therefore
    // AutoExpoRange at 0, FfcImport at 1, Load at 2, write_EEPROM at 3 and get_Roi at 4.
    EXPECT_EQ(device.calls[1].slot, 126);
    // With braces this is a vector holding one zero, the word for the null path. Parentheses would
    // make an empty vector.
    EXPECT_EQ(device.calls[1].args, std::vector<int64_t>{0});
    EXPECT_EQ(device.calls[2].slot, 163);
    EXPECT_EQ(device.calls[3].slot, 120);
}

} // namespace
