/*
 * Stands in for the camera library and the video writer by filling a table of function pointers
 * and pointing g_lib at it while a FakeSdk lives. A generic recorder serves the table's entries
 * first, and hand-written functions then replace those that must fill outputs, run hooks or keep
 * state. These free functions carry no object, so they reach the fake's fields through g_fake.
 * Pulled frames move from a queue to the lent map and leave it when their id is pushed back. Calls
 * may arrive from a pool thread, so the list of recorded lines is guarded by a lock.
 */
#include "fakesdk.h"

#include "shell/core/buildconst.h"

#include <QThreadPool>

#include <cstring>
#include <sstream>
#include <type_traits>

// Set by the constructor and cleared by the destructor. The exports use it without a null check,
// so they may be called only while a fake exists.
FakeSdk* g_fake = nullptr;

namespace {

// A made-up address that is passed around but not dereferenced here. It only has to differ from
// the null that a failed open returns.
HZecam const kHandle = reinterpret_cast<HZecam>(static_cast<uintptr_t>(0x1000));

// The order of the tests matters: the handle and the strings are pointers too, so they must be
// matched before the general pointer case or they would be recorded as "p".
template <typename T>
std::string argText(T v) {
    if constexpr (std::is_same_v<T, HZecam>) {
        return "h";
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        return v ? "\"" + std::string(v) + "\"" : "null";
    } else if constexpr (std::is_pointer_v<T>) {
        return v ? "p" : "null";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::to_string(static_cast<int>(v));
    } else {
        return std::to_string(v);
    }
}

// Writes the arguments left to right, with a comma before each but the first, so name
// "_get_Option" with a handle and 5 gives "_get_Option(h,5)". The text is built before the lock is
// taken, which is then held just for the append.
template <typename... A>
void record(const char* name, A... a) {
    std::ostringstream s;
    s << name << "(";
    bool first = true;
    ((s << (first ? "" : ",") << argText(a), first = false), ...);
    s << ")";
    std::lock_guard<std::mutex> g(g_fake->lock);
    g_fake->calls.push_back(s.str());
}

// The key is the name exactly as recorded, leading underscore included. Using find keeps a lookup
// from adding entries to the test's map.
HRESULT answer(const char* name) {
    const auto it = g_fake->status.find(name);
    return it == g_fake->status.end() ? 0 : it->second;
}

// The generic export: records its arguments and answers the status of its name.
template <const char* Name, typename F>
struct Rec;
// Takes the return and argument types apart from the table field's pointer type, so call has
// exactly the signature that field needs. An export that returns a pointer yields null and ignores
// the status map.
template <const char* Name, typename R, typename... A>
struct Rec<Name, R (*)(A...)> {
    static R call(A... a) {
        record(Name, a...);
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (std::is_pointer_v<R>) {
            return nullptr;
        } else {
            return static_cast<R>(answer(Name));
        }
    }
};

// The names are arrays at namespace scope because a template argument cannot be a string literal.
// Entries with a suffix are recorded under the suffix, plain ones under the field name itself.
#define FAKE_NAME(field, suffix, type) constexpr char kName_##field[] = #suffix;
#define FAKE_PLAIN_NAME(field, type) constexpr char kName_##field[] = #field;
OBLIB_CAM_ENTRIES(FAKE_NAME, FAKE_PLAIN_NAME)
OBLIB_NAM_ENTRIES(FAKE_NAME, FAKE_PLAIN_NAME)
#undef FAKE_NAME
#undef FAKE_PLAIN_NAME

// ---- exports with behaviour ----

HZecam fOpen(const char* id) {
    record("_Open", id);
    if (g_fake->duringOpen) g_fake->duringOpen();
    // Read after the hook, so duringOpen can still decide whether this open fails.
    return g_fake->openFails ? nullptr : kHandle;
}

HRESULT fStart(HZecam h, OrbcamEventCallback cb, void* ctx) {
    record("_StartPullModeWithCallback", h);
    // The hook runs before the callback is stored, so during it the fake still holds the previous
    // callback, or null on a first start. The new one is kept even when the answer is a failure.
    if (g_fake->duringStart) g_fake->duringStart();
    g_fake->callback = cb;
    g_fake->callbackCtx = ctx;
    return answer("_StartPullModeWithCallback");
}

// The size is written even when the status set for this name is a failure; a null output is
// skipped.
HRESULT fSize(HZecam h, int* w, int* hh) {
    record("_get_Size", h);
    if (w) *w = g_fake->width;
    if (hh) *hh = g_fake->height;
    return answer("_get_Size");
}

HRESULT fFinalSize(HZecam h, int* w, int* hh) {
    record("_get_FinalSize", h);
    if (w) *w = g_fake->width;
    if (hh) *hh = g_fake->height;
    return answer("_get_FinalSize");
}

// An option with no value set still answers success but leaves the output as the caller had it. A
// failing status also leaves it untouched, even when a value exists.
HRESULT fGetOption(HZecam h, unsigned id, int* v) {
    record("_get_Option", h, id);
    const auto st = g_fake->optionStatus.find(id);
    const HRESULT hr = st == g_fake->optionStatus.end() ? 0 : st->second;
    const auto it = g_fake->options.find(id);
    if (v && hr >= 0 && it != g_fake->options.end()) *v = it->second;
    return hr;
}

// Hands out pointers into the copy kept in lent, not into the queue, so the pixels and info stay
// valid after the pop and until fPush erases that id. Ids lent at the same time must differ, since
// a second frame with the same id overwrites the first.
HRESULT fPullFill(HZecam h, int still, OrbcamImagePtr* out) {
    auto& q = still ? g_fake->stills : g_fake->frames;
    // Nothing is consumed on this path, but the attempt is still recorded.
    if (q.empty() || !out) {
        record("_PullImagePtr", h, still);
        return static_cast<HRESULT>(0x8000000A);
    }
    const unsigned id = q.front().id;
    record("_PullImagePtr", h, still);
    FakeFrame& f = g_fake->lent[id] = q.front();
    q.pop_front();
    *out = OrbcamImagePtr{};
    out->id = f.id;
    out->pixelformat = f.format;
    f.info.width = static_cast<unsigned>(f.width);
    f.info.height = static_cast<unsigned>(f.height);
    out->info = &f.info;
    out->tag = f.tag;
    // An empty vector's data() need not be null, so the null is given explicitly. A frame with
    // just one of the two buffers filled thus shows which one it has.
    out->image8 = f.rgb8.empty() ? nullptr : f.rgb8.data();
    out->image16 = f.rgb16.empty() ? nullptr : f.rgb16.data();
    return 0;
}

// Erasing frees the frame's buffers, so pointers from the pull end here. An id that is not lent is
// still noted in pushed, which lets a test see a double return.
HRESULT fPush(HZecam h, unsigned id) {
    record("_PushImagePtr", h, id);
    g_fake->pushed.push_back(id);
    g_fake->lent.erase(id);
    return answer("_PushImagePtr");
}

HRESULT fTempTint(HZecam h, int* t, int* tint) {
    record("_get_TempTint", h);
    if (t) *t = g_fake->temp;
    if (tint) *tint = g_fake->tint;
    return answer("_get_TempTint");
}

// All three outputs are written unconditionally, so none may be null; the gain range below works
// the same way.
HRESULT fExpRange(HZecam h, unsigned* mn, unsigned* mx, unsigned* def) {
    record("_get_ExpTimeRange", h);
    *mn = g_fake->expMin;
    *mx = g_fake->expMax;
    *def = g_fake->expDef;
    return answer("_get_ExpTimeRange");
}

HRESULT fGainRange(HZecam h, unsigned short* mn, unsigned short* mx, unsigned short* def) {
    record("_get_ExpoAGainRange", h);
    *mn = g_fake->gainMin;
    *mx = g_fake->gainMax;
    *def = g_fake->gainDef;
    return answer("_get_ExpoAGainRange");
}

// Fills the output only on success, unlike the size reads. The parameter is really a pointer, so
// the byte count comes from the field's array of three.
HRESULT fGetBB(HZecam h, unsigned short v[3]) {
    record("_get_BlackBalance", h);
    const HRESULT hr = answer("_get_BlackBalance");
    if (hr >= 0) std::memcpy(v, g_fake->blackBalance, sizeof g_fake->blackBalance);
    return hr;
}

// A negative index asks for the number of formats, others for one code. With two formats, -1 gives
// 2, 1 gives the second code and 2 is an invalid argument. The status map is not consulted.
HRESULT fPixelFormats(HZecam h, char index, int* code) {
    record("_get_PixelFormatSupport", h, index);
    if (g_fake->pixelFormats.empty()) return static_cast<HRESULT>(0x80004001);
    if (index < 0)
        *code = static_cast<int>(g_fake->pixelFormats.size());
    else if (static_cast<size_t>(index) < g_fake->pixelFormats.size())
        *code = g_fake->pixelFormats[static_cast<size_t>(index)];
    else
        return ZECAM_E_INVALIDARG;
    return 0;
}

// The count itself is the return value, so a status set for this name has no effect.
HRESULT fBinNumber(HZecam h) {
    record("_get_BinningNumber", h);
    return static_cast<HRESULT>(g_fake->binValues.size());
}

// Hands out the test's own pointer, so the string must outlive its use by the camera code.
HRESULT fBinValue(HZecam h, unsigned i, const char** name) {
    record("_get_BinningValue", h, i);
    if (i >= g_fake->binValues.size()) return ZECAM_E_INVALIDARG;
    *name = g_fake->binValues[i];
    return 0;
}

HRESULT fBinMethod(HZecam h, unsigned i, const char** name) {
    record("_get_BinningMethod", h, i);
    if (i >= g_fake->binMethods.size()) return ZECAM_E_INVALIDARG;
    *name = g_fake->binMethods[i];
    return 0;
}

HRESULT fRatio(HZecam h, unsigned i, int* a, int* b) {
    record("_get_ResolutionRatio", h, i);
    *a = g_fake->ratioA;
    *b = g_fake->ratioB;
    return answer("_get_ResolutionRatio");
}

HRESULT fTemperature(HZecam h, short* t) {
    record("_get_Temperature", h);
    *t = g_fake->temperature;
    return answer("_get_Temperature");
}

// One body serves three reads, and all of them record "_get_AuxRect", so the log does not tell
// which rectangle was read.
template <RECT FakeSdk::*Field>
HRESULT fGetRect(HZecam h, RECT* r) {
    record("_get_AuxRect", h);
    *r = g_fake->*Field;
    return 0;
}

// The camera keeps what it is given and gives it back on the matching read.
template <const char* Name, RECT FakeSdk::*Field>
HRESULT fPutRect(HZecam, const RECT* r) {
    // The handle is left out of this line: it reads like "_put_AEAuxRect(0,0,10,10)".
    record(Name, r->left, r->top, r->right, r->bottom);
    g_fake->*Field = *r;
    return 0;
}
constexpr char kPutAWB[] = "_put_AWBAuxRect";
constexpr char kPutABB[] = "_put_ABBAuxRect";
constexpr char kPutAE[] = "_put_AEAuxRect";

// A failed open returns before the size and rate are stored, so those fields still describe the
// last open that succeeded.
ZenamVideoHandle fOpenVideo(int w, int h, int fps, int flags, int quality, const char* path,
                            const char* codec) {
    record("_OpenVideo", w, h, fps, flags, quality, path, codec);
    if (g_fake->duringOpenVideo) g_fake->duringOpenVideo();
    if (g_fake->openVideoFails) return nullptr;
    g_fake->videoOpenWidth = w;
    g_fake->videoOpenHeight = h;
    g_fake->videoOpenFps = fps;
    return reinterpret_cast<ZenamVideoHandle>(static_cast<uintptr_t>(0x2000));
}

// Adds no line to calls, just the time. A frame is counted even when the answer is a failure.
int32_t fWriteVideo(ZenamVideoHandle, const void*, int ms) {
    g_fake->videoFrames.push_back(ms);
    return g_fake->writeVideoStatus;
}

void fCloseVideo(ZenamVideoHandle) {
    record("_CloseVideo");
    ++g_fake->videoCloses;
}

// Records the same line and raises the same counter as the plain close, so tests need not know
// which one was used. The counter is outside the lock: read it once the recording's end has been
// signalled.
int32_t fCloseVideoEx(ZenamVideoHandle) {
    record("_CloseVideo");
    ++g_fake->videoCloses;
    return g_fake->closeVideoStatus;
}

int32_t fRecord(ZenamHandle h, const char* path) {
    record("_Record", h, path);
    if (path && g_fake->duringRecord) g_fake->duringRecord();
    return answer("_Record");
}

HRESULT fSnapV2(HZecam h, unsigned resolution, unsigned number, int rgb, void* p) {
    record("_SnapV2", h, resolution, number, rgb, p);
    // The recorded line shows just "p" or "null", so the value is kept here for a test to put in a
    // queued still's tag.
    g_fake->snapTags.push_back(reinterpret_cast<uintptr_t>(p));
    return answer("_SnapV2");
}

} // namespace

FakeSdk::FakeSdk() {
    g_fake = this;
// Gives each listed entry a recorder first; the assignments after the lists must follow, or the
// recorders would overwrite them.
#define FAKE_BIND(field, suffix, type) table.field = &Rec<kName_##field, type>::call;
#define FAKE_BIND_PLAIN(field, type) table.field = &Rec<kName_##field, type>::call;
    OBLIB_CAM_ENTRIES(FAKE_BIND, FAKE_BIND_PLAIN)
    OBLIB_NAM_ENTRIES(FAKE_BIND, FAKE_BIND_PLAIN)
#undef FAKE_BIND
#undef FAKE_BIND_PLAIN
    table.zecam_Open = &fOpen;
    table.zecam_StartPullModeWithCallback = &fStart;
    table.zecam_get_Size = &fSize;
    table.zecam_get_FinalSize = &fFinalSize;
    table.zecam_get_Option = &fGetOption;
    table.zecam_PullImagePtr = &fPullFill;
    table.zecam_PushImagePtr = &fPush;
    table.zecam_SnapV2 = &fSnapV2;
    table.zecam_get_TempTint = &fTempTint;
    table.zecam_get_ExpTimeRange = &fExpRange;
    table.zecam_get_ExpoAGainRange = &fGainRange;
    table.zecam_get_BlackBalance = &fGetBB;
    table.zecam_get_PixelFormatSupport = &fPixelFormats;
    table.zecam_get_BinningNumber = &fBinNumber;
    table.zecam_get_BinningValue = &fBinValue;
    table.zecam_get_BinningMethod = &fBinMethod;
    table.zecam_get_ResolutionRatio = &fRatio;
    table.zecam_get_Temperature = &fTemperature;
    table.zecam_get_AEAuxRect = &fGetRect<&FakeSdk::rectAE>;
    table.zecam_get_AWBAuxRect = &fGetRect<&FakeSdk::rectWB>;
    table.zecam_get_ABBAuxRect = &fGetRect<&FakeSdk::rectBB>;
    table.zecam_put_AWBAuxRect = &fPutRect<kPutAWB, &FakeSdk::rectWB>;
    table.zecam_put_ABBAuxRect = &fPutRect<kPutABB, &FakeSdk::rectBB>;
    table.zecam_put_AEAuxRect = &fPutRect<kPutAE, &FakeSdk::rectAE>;
    table.zenam_OpenVideo = &fOpenVideo;
    table.zenam_Record = &fRecord;
    table.zenam_WriteVideo = &fWriteVideo;
    table.zenam_CloseVideo = &fCloseVideo;
    table.zenam_CloseVideoEx = &fCloseVideoEx;
    // Installed last, once the table is complete. It points at the member, so a test that later
    // changes an entry of table affects the next call.
    g_lib = &table;
}

FakeSdk::~FakeSdk() {
    // A recording's file closes on a pool thread, through this fake: it is done before the fake goes.
    QThreadPool::globalInstance()->waitForDone();
    // Each pointer is cleared only if it is still this fake's, so a fake created later stays
    // installed.
    if (g_lib == &table) g_lib = nullptr;
    if (g_fake == this) g_fake = nullptr;
}

// Matches by plain prefix, so "_Open" also returns the "_OpenVideo" lines; "_Open(" keeps them
// apart. The result is a copy, usable after the lock is released.
std::vector<std::string> FakeSdk::callsOf(const std::string& prefix) const {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

// Needs the whole line, arguments and closing bracket included.
bool FakeSdk::called(const std::string& line) const {
    std::lock_guard<std::mutex> g(lock);
    for (const std::string& c : calls)
        if (c == line) return true;
    return false;
}

void FakeSdk::queueFrame(const FakeFrame& f, bool still) {
    (still ? stills : frames).push_back(f);
}

OrbcamModelV2 fakeModel(uint64_t flags, unsigned preview, unsigned still, unsigned io) {
    OrbcamModelV2 m{};
    m.name = "RVT01";
    m.flag = flags;
    m.maxspeed = 3;
    m.preview = preview;
    m.still = still;
    m.ioctrol = io;
    // Widest first, and as many as the loop below copies; entries past the third stay zero.
    const OrbcamResolution res[] = {{640, 480}, {320, 240}, {160, 120}};
    for (unsigned i = 0; i < 3; ++i) m.res[i] = res[i];
    return m;
}

// The record starts zeroed and each copy stops one byte short, so a long name is cut but still
// terminated. The model is kept by pointer and must outlive the device.
OrbcamDeviceV2 fakeDevice(const OrbcamModelV2* model, const char* name, const char* id) {
    OrbcamDeviceV2 d{};
    std::strncpy(d.displayname, name, sizeof d.displayname - 1);
    std::strncpy(d.id, id, sizeof d.id - 1);
    d.model = model;
    return d;
}
