// BaseImpl: the device object behind every SDK handle, one per open device. The handle is its ICam
// interface. The concrete classes derive from BaseImpl first and from their transport (and pipeline
// controller) second: a model unit's ImplUsb for USB cameras and accessories, ImplG for network cameras.
// The factory builds the object, stores the transport, USB-transport and controller pointers here and
// calls FirstOpen; close() stops everything and deletes the object.
//
// Owned parts, each with its own interface and private state: the back queue (BackQueue, pull mode's
// pool of finished frames), the caller's callbacks and contexts (CallerCallbacks), the event routing
// with its queue and callback thread (EventDispatcher), the worker threads with their gates and run flags
// (WorkerThreads) and the front queue (FrontImpl, the pool of raw frames).
//
// Threads per started camera: grab (USB only), pipeline (when a data or event callback was given),
// callback (event callback given and the callback-thread option on), event (USB, model flags bit 42 and
// hardware events enabled). start() starts them in that order, stopStep() joins them in the order grab,
// pipeline, event, callback. A lens model also runs its lens thread from first open to close.
//
// Locks: the open lock (CheckOpen), the event-queue mutex (the dispatcher's), the front-list mutex, the
// back mutex (the back queue's), the rundown mutex, the gate mutexes and each WakeSignal's mutex. The back
// mutex is taken before the front-list mutex. No SDK mutex is held while a caller's callback runs.
#pragma once

#include "api/core/cframerate.h"
#include "api/core/streamstall.h"
#include "api/core/wakesignal.h"
#include "device/backbuffer.h"
#include "device/backqueue.h"
#include "device/callercallbacks.h"
#include "device/eventdispatcher.h"
#include "device/frontimpl.h"
#include "device/interfaces.h"
#include "device/lensctl.h"
#include "device/pausegate.h"
#include "device/stillrequest.h"
#include "device/workerthreads.h"
#include "models/table/modelflags.h"
#include "pipeline/frontbuffer.h"
#include "settings/settingsdevice.h"

#include <zecam.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zecam {

class Cam;
class CIo;
class CUsb;
class IFILTERWHEEL;
class PlBase;
struct SettingsLock;
struct PipeLineBase;
class Implcfg;
struct StillFrame;
struct Model;
class BaseImpl;

// Test hook: called by a pipeline thread after it looked at the snap queue and before it takes a frame,
// so that a test can queue a snap and a frame at that point of the loop. Null (the default) calls nothing.
extern std::atomic<void (*)(BaseImpl*)> g_pipelineStepHook;

class BaseImpl : public ICam,
                 public IStillImage,
                 public ISerialNumber,
                 public IInternal,
                 public IPreset,
                 public ImplCallback,
                 public IVersion,
                 public IST4,
                 public IUpdate,
                 public IAF,
                 public ISettingsDevice {
public:
    BaseImpl(const Model* model, Implcfg* configuration);
    ~BaseImpl() override;
    BaseImpl(const BaseImpl&) = delete;
    BaseImpl& operator=(const BaseImpl&) = delete;

    // The handle of this object and back.
    HZecam handle() { return reinterpret_cast<HZecam>(static_cast<ICam*>(this)); }
    static BaseImpl* FromHandle(HZecam h) { return static_cast<BaseImpl*>(reinterpret_cast<ICam*>(h)); }

    // IUnknown (every interface shares these).
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 2; }

    // ---- Slots: ICam 3-205 from the slot tables of device/interfaces.h. Bodies: the operations of the
    // device core where they live (start, stop, close, pause, flush, the pull and trigger slots), the
    // small ones in baseimpl.cpp, the rest in baseimplslots.cpp. ----
    ZECAM_ICAM_SLOTS_3_TO_190(ZECAM_OVERRIDE_SLOT)
    HRESULT pull_image(uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) override;
    HRESULT pull_stillimage(uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) override;
    HRESULT trigger_sync(uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) override;
    ZECAM_ICAM_SLOTS_194_TO_199(ZECAM_OVERRIDE_SLOT)
    HRESULT pull_ImagePtr(uint32_t waitMs, OrbcamImagePtr* image, int still) override;
    HRESULT push_ImagePtr(uint32_t id) override;
    ZECAM_ICAM_SLOTS_202_TO_205(ZECAM_OVERRIDE_SLOT)
    // The secondary interfaces' operations (the object's slots 216-258).
    ZECAM_ISTILLIMAGE_SLOTS(ZECAM_OVERRIDE_SLOT)
    ZECAM_ISERIALNUMBER_SLOTS(ZECAM_OVERRIDE_SLOT)
    ZECAM_IINTERNAL_SLOTS(ZECAM_OVERRIDE_SLOT)
    ZECAM_IPRESET_SLOTS(ZECAM_OVERRIDE_SLOT)
    ZECAM_IVERSION_SLOTS(ZECAM_OVERRIDE_SLOT)
    ZECAM_IST4_SLOTS(ZECAM_OVERRIDE_SLOT)
    ZECAM_IUPDATE_SLOTS(ZECAM_OVERRIDE_SLOT)
    ZECAM_IAF_SLOTS(ZECAM_OVERRIDE_SLOT)
    // ---- End of the slots. ----

    // fw_Program with the image's length known: the firmware updater's FPGA programming.
    HRESULT fwProgramImage(int action, const void* image, size_t size, OrbcamProgressCallback progress,
                           void* ctx);

    // The concrete class starts and stops its sensor; the still grab belongs to it too.
    virtual HRESULT startSensor() = 0;
    virtual void stopSensor() = 0;
    // Switches the sensor to still resolution resolution (enter) or back (the still grab).
    virtual HRESULT StillGrabMode(uint32_t resolution, bool enter) {
        (void)resolution;
        (void)enter;
        return ZECAM_S_OK;
    }
    // One still frame into request (FetchFrame's result: 1 a frame, 0 stopped, kFetchStalled no frame
    // within the stall margin, < 0 failure); -1 here.
    virtual int GrabStill(StillFrame& request, const RunFlag* runFlag, uint32_t resolution) {
        (void)request;
        (void)runFlag;
        (void)resolution;
        return -1;
    }

    // ImplCallback.
    void OnExpoChanged() override;
    void OnTempTint(int temperature, int tint) override;
    void OnWbGain(const int gains[3]) override;
    void OnChromeChanged() override;
    void OnBlackBalance(const unsigned short levels[3]) override;
    void OnFfcDone() override;
    void OnDfcDone() override;
    void OnFpncDone() override;

    // ISettingsDevice (read_EEPROM, write_EEPROM, get_EEPROMSize and get_EnumValue are slots above).
    bool isStarted() override { return m_started.load() != 0; }
    size_t presetCount() override;
    int GetPresetItem(int index, PresetItem* item) override;
    int ApplyPreset(const PresetItem& item) override;
    bool presetFitsStream(const PresetItem& item) const;
    void LoadRoiCfg() override;
    // The saved settings: FlushCfg writes the camera's state into the settings tree; postCfg applies
    // the tree (after the first open and after Load), each value within what the model allows.
    // Settings are written back (FlushCfg, the save at stop and close, saving now, export) only once
    // cfgApplied: the first open reached the camera and applied the stored settings to it. After a
    // failed open the object holds defaults, and a save would write them over the user's settings.
    void FlushCfg();
    void FlushCfgInto(Implcfg& c); // the same into another record (an export without a settings source)
    void postCfg();
    bool cfgApplied() const { return m_cfgApplied.load(); }
    // The answer of a save asked for while cfgApplied is false (logged under tag): the open's failure.
    HRESULT cfgNotApplied(const char* tag);
    // Saves the ROI of the current resolution and bin (all zero: none).
    // While started, refuses a call made on one of the device's own threads (grab, pipeline, event,
    // callback): logs "wrong thread" under its own tag and answers 0x8001010e.
    HRESULT CheckWrongThread(const char* tag);
    // Drops the calibration tables (their frame size no longer holds).
    void DiscardCalibration();

    // Open sequence.
    HRESULT CheckOpen();
    void FirstOpen();
    // The frame callbacks of a transport that opens itself (network and other non-USB transports).
    int FrontBudgetProc();
    FrontBuffer* cycFront(FrontBuffer* buffer);
    void FrameReadyProc(FrontBuffer* buffer, bool complete);
    // Frames read from the camera that have not reached the caller: queued for the pipeline thread, or
    // with it (it may wait for the caller to take frames, or run the caller's frame callback).
    bool framesHeld();

    // Start and stop helpers.
    HRESULT startStep(bool startCamera);
    // The parts of startStep: counters, queues and signals made ready; the camera side (sensor, ROI,
    // first push, stream start request); the worker threads; the precise frame rate at start.
    HRESULT resetForStart();
    HRESULT startCameraSide();
    HRESULT startThreads();
    void applyStartPrecise();
    void stopStep();
    void stopThread();
    HRESULT SetDdrRealtime();
    HRESULT interruptGrab(bool enter);
    void interruptPipeline(bool enter);
    // The number of frames discarded, or 0x800700AA while a pause or another flush runs.
    HRESULT flush(int mode);

    // The per-frame step (pipeline thread): turns the prepared frame's samples (in place) into output in
    // the caller's format. output is the back buffer's or push output block (null in raw mode), aux the
    // 16-bit companion block (or null), roi null when the frame has no ROI.
    void DoPipeLine(uint8_t* data, FrameInfo* info, uint8_t pixelFormat, uint8_t* output, uint16_t* aux,
                    const ::RECT* roi, uint8_t bin, bool still);

    // Still images (baseimplstill.cpp). newStillbuffer makes a still buffer with its own raw frame for
    // the largest still (back mutex held; null when out of memory); takeStillBuffer takes a free one or
    // makes one. endStillGrab returns the camera from still mode to the stream at oldRes.
    BackBuffer* newStillbuffer();
    BackBuffer* takeStillBuffer();
    void endStillGrab(uint8_t oldRes, bool ddrflush);
    // The camera-side ISP state of the stream, and of a still of the given kind.
    bool streamIspState() const;
    bool stillIspState(bool raw) const;
    // The requests that wait, front first (snap's queue).
    std::vector<StillRequest> pendingStills();

    // Back queue (pull mode) and delivery. The back queue is an owned part; these are the device's steps
    // around it. finiQueues is stop's end of both queues: the ready frames go back, then the front pool
    // and every back buffer but the lent ones are freed.
    BackQueue& backQueue() { return *m_back; }
    // The front queue (the pool of raw frames) and its sizing for this device.
    FrontImpl& frontQueue() { return *m_front; }
    uint32_t TargetFront() const;
    uint32_t SizeFront() const;
    // Allocates the front pool at start for the current geometry (logged).
    HRESULT initFront();
    // The frame statistics and the frame-rate limit.
    CFrameRate& frameRate() { return m_frameRate; }
    // The caller's functions and contexts, and the event routing to them.
    CallerCallbacks& callbacks() { return m_callbacks; }
    EventDispatcher& events() { return m_events; }
    const EventDispatcher& events() const { return m_events; }
    WorkerThreads& workers() { return m_workers; }
    const WorkerThreads& workers() const { return m_workers; }
    BackBuffer* deqBack(bool keepAll) {
        return m_back->take(keepAll ? BackQueue::TakeFor::KeepAll : BackQueue::TakeFor::Live);
    }
    BackBuffer* deqBack(BackQueue::TakeFor mode, bool* full) { return m_back->take(mode, full); }
    size_t SizeBack() const;
    size_t SizeBackAux() const;
    uint32_t BackTarget() const;
    HRESULT initBack() { return m_back->init(); }
    void resizeBack() { m_back->resize(); }
    void freeStaged() { m_back->freeStaged(); }
    void finiQueues();
    uint32_t DrainFront();
    // direct: a waiting puller's buffer claimed for this frame (see DirectPull), built into when the
    // frame's layout is the caller's, else declined; ended either way.
    bool DoCallback(FrontBuffer* front, BackBuffer* back, uint8_t* output, bool still, uint64_t tag,
                    DirectPull* direct = nullptr);
    void BuildFrameHeader(FrontBuffer* front, BitmapInfoHeader* header, uint32_t roi[4]);
    // A delivered video frame in pull mode: EvtImage, once per frame, unless the pipeline is held or the
    // frame answers a waiting trigger_sync.
    void announceVideo();
    // Pull operations without waiting; reportPending logs an empty queue as a failure.
    HRESULT PullImageOnce(void* buffer, int bits, int rowPitch, FrameInfo* info, bool reportPending);
    // A waiting video pull's buffer lent to the next frame (see DirectPull): whether it may be, and the
    // lending itself (1 a frame came into it, 0 the wait ended otherwise, -1 nothing lent, -2 declined).
    bool mayLendToFrame(int bits, int rowPitch);
    int lendToFrame(uint64_t seen, std::chrono::steady_clock::time_point until, void* buffer, int rowPitch,
                    FrameInfo* info);
    HRESULT PullStillImageOnce(void* buffer, int bits, int rowPitch, FrameInfo* info, bool reportPending);
    HRESULT PullImagePtrOnce(OrbcamImagePtr* image, int still, bool reportPending);
    HRESULT pullbuffer(bool still, BackBuffer** taken, void* buffer, int bits, int rowPitch, FrameInfo* info);
    HRESULT CheckBits(uint8_t mode, uint8_t pixelFormat, int* bits);
    bool EnterRundown(const char* tag);
    void ReleaseRundown();
    // trigger_sync's own wait (ms) from the exposure time and the model's wait factor and base.
    static uint32_t TriggerSyncWait(uint64_t exposureUs, uint16_t factor, uint16_t base);

    // The single event sink; callable from any thread.
    void EvtCallback(uint32_t event, uint32_t length, const void* data);

    // Options the option dispatch sets (callback thread, hardware events, save at stop).
    void setUseCallbackThread(bool on) { m_events.setUseThread(on); }
    void setHardwareEvents(bool on) { m_hwEventsEnabled = on; }
    void setSaveAtStop(bool on) { m_saveAtStop = on; }
    void setNetworkTimeoutOption(uint32_t value) { m_gigeTimeout = value; }
    // Gives the running grab thread the thread-priority level (the pipeline thread takes it at start).
    void ApplyThreadPriority(int level);
    // The USB transport saw a device I/O failure since the last start.
    bool transportFailed() const;
    // Whether format may stream at resolution: the gain-mode class and the model's excluded formats.
    bool checkPixelFormat(uint8_t format, uint8_t resolution);

    // Fields the concrete class and the factory set.
    const Model* m_model;
    Implcfg* m_cfg; // owned
    Cam* m_cam = nullptr;
    PlBase* m_pl = nullptr;
    CUsb* m_usb = nullptr;
    CIo* m_io = nullptr;                   // the network transport's I/O interface
    IFILTERWHEEL* m_filterWheel = nullptr; // a filter wheel's interface (set by its factory)
    std::unique_ptr<LensCtl> m_lens;

    // State.
    std::atomic<uint8_t> m_started{0};
    std::atomic<uint8_t> m_paused{0};
    std::atomic<int32_t> m_triggerCount{0};
    std::atomic<uint8_t> m_hwEventsEnabled{0};
    std::atomic<uint8_t> m_saveAtStop{1};
    std::atomic<bool> m_cfgApplied{false};   // see cfgApplied()
    std::atomic<uint8_t> m_frameRateFlag{0}; // set by writePtr "framerate" only
    uint32_t m_gigeTimeout = 0;
    std::atomic<int32_t> m_status{1};
    uint8_t m_stillIndex = 0;
    // The stream's resolution as the caller set it. The pipeline's index (m_pl->resolutionIndex) also
    // names the resolution the sensor runs at, which a still grab changes on the pipeline thread for the
    // grab's length; the caller's reads and the still logic take this copy, kept by keepStreamResolution()
    // wherever the index is set outside a still grab (and at every start).
    std::atomic<uint8_t> m_streamResolution{0};
    uint8_t m_defaultPixelFormat = 0;
    std::atomic<int32_t> m_rundown{0};
    std::atomic<uint8_t> m_closing{0};
    RunFlag m_pipeRun{1}; // cleared by close: a pipe read in progress gives up
    std::mutex m_rundownMutex;
    std::condition_variable m_rundownCond;
    std::unique_ptr<WakeSignal> m_triggerSignal;
    // The last good temperature reading (0.1 degree C) and the steady-clock time (ms) it was taken.
    int16_t m_lastTemperature = 1001;
    uint64_t m_lastTemperatureTime = 0;
    std::atomic<int32_t> m_busy{0}; // pause and flush exclude each other
    // The configured depths of the front and back queues (FrontDequeLength, BackDequeLength), 2..1024.
    std::atomic<uint32_t> m_frontEnd;
    std::atomic<uint32_t> m_backEnd;

    // Statistics counters, reset at start.
    struct Counters {
        uint32_t frontOverflow, backOverflow, pipeline, callback, pulledImages, pulledStills;
        uint32_t grabOk, grabRetry, grabError, seqGap, lastSeq;
    };
    Counters m_counters{};

    // The trigger-sync wait of trigger_sync and trigger: -1 wakes the waiter.
    std::mutex m_triggerSyncMutex;
    std::condition_variable m_triggerSyncCond;
    int32_t m_triggerSyncState = 0;

    // Options ImagePtrRaw (the raw frame travels with pulled frames) and ImagePtrBoth (16-bit companion).
    std::atomic<uint8_t> m_imagePtrRaw{0};
    std::atomic<uint8_t> m_imagePtrBoth{0};
    AlignedBuffer m_pushOutput;  // push mode's output block, from first use to stop
    AlignedBuffer m_gmcyScratch; // colour-mosaic conversion, from start to stop

    // Grab thread: last-frame and last-attempt times (ms, 0 = none; cleared by pause and still capture),
    // the no-frame time-out setting (0 off, 1 from the exposure time, else ms; option NoFrameTimeout;
    // off until set) and the grab thread's kernel thread id for re-applying its priority (0: not running).
    std::atomic<uint32_t> m_lastFrameTime{0};
    std::atomic<uint32_t> m_lastAttemptTime{0};
    std::atomic<uint32_t> m_noFrameTimeout{0};
    std::atomic<int> m_grabTid{0};
    // The grab thread's watch of the stream (marked by grabOk): a stream that delivers no frame, however
    // many it reads and discards, is told with EvtNoFrameTimeout once per stall, the setting aside. The
    // told mark is shared with the still grab (which tells a still given up for want of frames) and
    // cleared by a delivered frame, a pause or a wait for triggers.
    StreamStall m_stall;
    std::atomic<bool> m_stallTold{false};
    // Set by the pipeline thread from before it takes a frame off the front queue until it is done with
    // it, so that framesHeld never misses a frame between the queue and the pipeline.
    std::atomic<bool> m_pipelineHolds{false};
    // Per-frame step: frames processed and the processing time accumulated for the verbose log (us).
    uint32_t m_processCount = 0;
    uint32_t m_processUs = 0;

    // Snap requests and their pending mark (set while requests wait).
    std::mutex m_snapMutex;
    std::deque<StillRequest> m_snapQueue;
    uint8_t m_snapPending = 0;

    uint16_t m_lastFocusPos = 0;
    // The histogram kind of the histogram requests (0 one histogram; set by the option dispatch).
    uint8_t m_histogramKind = 0;
    // Option state kept by the device: the pixel format remembered for the gain mode, the TEC voltage
    // maximum, the last plausible TEC voltage reading (-1 none) and its steady-clock time in ms.
    uint8_t m_gainModePixelFormat = 0;
    uint32_t m_tecVoltageMax = 0;
    int32_t m_lastTecVoltage = -1;
    uint32_t m_lastTecVoltageTime = 0;
    // The selectors of the features by name: the default index of the indexed names and the I/O-line
    // names when they carry no digits.
    int32_t m_selectedLine = 0;
    int32_t m_selectedSequencer = 0;
    int32_t m_selectedHwEvent = 0;
    int32_t m_selectedTimedTrigger = 0;

    // Holds the pipeline controller's settings lock (none when there is no controller): taken by every
    // operation that reads or writes the pipeline's settings block or rebuilds its tables.
    std::unique_lock<SettingsLock> lockSettings() const;
    // Only the frame step's part of it: the frame step and what reads the settings within it, so that
    // the grab thread's exposure step goes on meanwhile.
    std::unique_lock<std::recursive_mutex> lockFrameSettings() const;

protected:
    // The grab thread's body, its raw-sample check (INI key AssertRaw) and its no-frame time-out in ms.
    void threadGrab();
    void AssertRaw(const FrontBuffer& fb, uint32_t width, uint32_t height);
    uint32_t NoFrameTimeoutMs() const;
    // The grab thread's stall check after a grab that delivered no frame, at now (ms).
    void checkStall(uint32_t start, uint32_t now, bool triggerMode);
    uint64_t flags() const;
    bool isAccessory() const { return (flags() & kModelAccessories) != 0; }
    bool isNonUsb() const { return (flags() & kModelNonUsbTransport) != 0; }
    bool isNetwork() const { return (flags() & kModelNetwork) != 0; }
    bool isPullMode() const;
    bool isNewerDevice() const;

private:
    void makeQueues();
    void setCallback();
    void capabilityReport();
    void plbFirstOpen1();
    void lensData(uint32_t type, uint32_t length, const uint8_t* data);
    bool realTimeFlag() const;
    void threadPipeline();
    // The pipeline thread's still steps. serveStill takes the next request when no stream still is
    // active: it starts a stream still, or runs a still grab and answers true. requeueStreamStill puts
    // an active stream still back at the front of the queue with what remains; countStreamStill counts
    // one delivered stream still; snapQueued answers whether a request waits.
    bool serveStill();
    bool snapQueued();
    // Whether fb becomes a still of the active stream still: a frame the camera began after the snap
    // (flagged, and stamped with the exposure of the snap when it carries none); an older one is live.
    bool streamStillFrame(FrontBuffer& fb);
    // A request of the caller waits for frames: a still (queued or under way) or a one-shot (black or
    // white balance, a calibration capture, a once-only automatic exposure); *inStep: one that the
    // per-frame step measures. Pipeline thread.
    bool requestWaiting();
    bool oneShotWaiting(bool* inStep = nullptr);
    // Wakes a pipeline thread that waits for room in a full back queue: a request was queued.
    void requestQueued() { m_back->notifyAll(); }
    // A frame for which the full back queue has no room while a request waits: a snap not yet served
    // takes it back to the used list; a one-shot measures it; then it is dropped and counted.
    void serveWithoutRoom(FrontBuffer* fb);
    // The push output block, allocated or grown for the current output (null when out of memory).
    uint8_t* pushOutputBlock();
    void requeueStreamStill();
    void countStreamStill();
    void stillGrab(const StillRequest& request, bool ddrflush);
    void deliverGrabbedStill(BackBuffer* b, const StillRequest& request, BitmapInfoHeader& header,
                             bool first);
    bool deliverRawStreamStill(FrontBuffer* fb);
    void deliverPushedStill(BackBuffer* b);
    uint8_t previewResolution() const;
    void keepStreamResolution();
    bool inTriggerMode() const;
    bool rawOutput() const;
    uint8_t outputMode() const;
    void backImageSize(uint32_t& w, uint32_t& h) const;
    void pushImageSize(uint32_t& w, uint32_t& h) const;
    void callFrameHook(FrontBuffer* fb);
    void unpackFrame(FrontBuffer* fb, uint32_t w, uint32_t h);
    void prepareFrame(FrontBuffer* fb, uint32_t& w, uint32_t& h, uint32_t roi[4], bool& cropped);
    bool turnsQuarter() const;
    bool pullRunning() const;
    HRESULT pullOnce(bool still, void* buffer, int bits, int rowPitch, FrameInfo* info, bool reportPending);
    void threadEvent();
    // Image properties: the model is monochrome; the current pipeline object (null when none); the
    // gain cannot be set; one bit of the flip byte (1 horizontal, 2 vertical).
    bool monoModel() const;
    PipeLineBase* pipeline() const;
    bool gainFixed() const;
    HRESULT putMirrorBit(uint8_t bit, int on);
    HRESULT getMirrorBit(uint8_t bit, int* on);
    // The measuring windows (0 automatic exposure, 1 white balance, 2 black balance).
    HRESULT CheckRect(const ::RECT& rect, const char* tag) const;
    HRESULT putWindow(int window, const ::RECT* rect, const char* tag);
    // Camera properties: the frame size W x H the property checks use; the I/O write checks; whether
    // the camera is live without a stream start.
    void propertyFrameSize(unsigned& width, unsigned& height) const;
    HRESULT ioWriteCheck(unsigned line, unsigned type, const char* name, int out);
    bool liveFromOpen() const;
    HRESULT getWindow(int window, ::RECT* rect);

    std::mutex m_openMutex;

    // The pipeline thread's stream still: active while frames of the stream become stills; the active
    // request's remaining count, tag, resolution, raw flag and output mode. Pipeline thread only.
    struct StreamStill {
        bool active = false;
        StillRequest request;
    };
    StreamStill m_streamStill;

    // What the back and front queues ask of this device.
    class BackHost;
    class FrontHost;
    std::unique_ptr<BackHost> m_backHost;
    std::unique_ptr<BackQueue> m_back;
    std::unique_ptr<FrontHost> m_frontHost;
    std::unique_ptr<FrontImpl> m_front;
    CFrameRate m_frameRate;
    CallerCallbacks m_callbacks;
    EventDispatcher m_events{m_callbacks, static_cast<void*>(this)};
    WorkerThreads m_workers;
};

class BaseImpl::BackHost final : public BackQueue::Host {
public:
    explicit BackHost(BaseImpl& device) : d(device) {}
    bool backPullMode() const override;
    uint32_t backTarget() const override;
    void backSizes(size_t& size, size_t& aux) const override;
    bool backRunning() const override;
    void backOverflow() override;
    bool backRequestWaiting() const override;
    void backReturnRaw(FrontBuffer* raw, bool frontLocked) override;

private:
    BaseImpl& d;
};

class BaseImpl::FrontHost final : public FrontImpl::Host {
public:
    explicit FrontHost(BaseImpl& device) : d(device) {}
    uint32_t frontTarget() override;
    uint32_t frontSize() override;
    bool frontTrims() const override;
    void frontRecycle(FrontBuffer** list, uint32_t count) override;
    bool frontLent(const FrontBuffer* buffer) const override;
    void frontArrived() override;

private:
    BaseImpl& d;
};

} // namespace zecam
