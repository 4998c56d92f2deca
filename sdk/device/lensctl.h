// LensCtl: the lens controller of a camera with an electronic lens mount, created at the first successful
// open and freed by close. Its thread, LensThread, runs the lens state machine over the device object's
// IAF register channel: it initialises the lens and calibrates the focus range at its end stops, drives
// the focus motor and the aperture by hand (manual mode) and runs a contrast autofocus, single or
// continuous, on the focus samples that the device core's event thread hands in.
//
// Threads: the device operations write the request fields (atomics) and the event thread hands in
// samples and motion replies (takeSample, takeReply, under a small lock); everything else belongs to the
// lens thread. The lens record is published to the other threads as a snapshot (record()).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zecam {

class IAF;
struct LensPolynomial;
struct LensTableRow;

// The lens record as get_LensInfo copies it (48 bytes, little-endian). Bytes 28 to 47 are ours: the
// number of aperture stops and the stop codes, widest first (at most 19 shown).
struct LensRecord {
    uint16_t id = 0;
    uint8_t reserved2 = 0;
    uint8_t busy = 0;       // bit 7 of register 0x310E
    uint16_t longest = 0;   // register 0x310A (mm)
    uint16_t focal = 0;     // register 0x3110 (mm)
    uint16_t shortest = 0;  // register 0x3109 (mm)
    uint16_t rangeMax = 0;  // upper focus bound (motor steps)
    uint16_t position = 0;  // register 0x3116
    uint16_t rangeMin = 0;  // lower focus bound, 0 after init
    uint16_t value3118 = 0; // registers 0x3118 and 0x3119, as the lens reports them
    uint16_t value3119 = 0;
    uint8_t code = 0;      // current aperture code (1/8 stops)
    uint8_t widest = 0;    // register 0x3113
    uint8_t narrowest = 0; // register 0x3114
    uint8_t stopIndex = 0; // requested aperture stop
    uint32_t target = 0;   // focus target (absolute)
    uint8_t stopCount = 0;
    uint8_t stops[19] = {};
};
static_assert(sizeof(LensRecord) == 48, "the lens record is 48 bytes");

// The aperture codes a stop list is taken from, with their f-number texts (f = 2^((code - 8) / 16)).
constexpr int kApertureCodes = 30;
extern const uint8_t kApertureCode[kApertureCodes];
extern const char* const kApertureText[kApertureCodes];

// The aperture stop list of a lens: its widest code, every table code between, its narrowest code.
struct ApertureStops {
    uint8_t count = 0;
    uint8_t code[kApertureCodes + 2] = {};
    const char* text[kApertureCodes + 2] = {};
};
// Builds the list for the lens's widest and narrowest codes. A code the table does not hold is kept and
// shown with the text of the nearest table code.
ApertureStops BuildApertureStops(uint8_t widest, uint8_t narrowest);

// The lens register channel (the register requests of the lens firmware, 16-bit each).
namespace lensreg {
constexpr uint16_t kInit1 = 0x3001, kInit2 = 0x3002, kInitDone = 0x3003, kInit4 = 0x3004, kInit5 = 0x3005,
                   kInit6 = 0x3006, kIdentify = 0x3007;
constexpr uint16_t kStatus = 0x300A, kFocal = 0x300B, kAperture = 0x300C, kPosition = 0x300D, kExtra = 0x300E,
                   kCalibration = 0x300F;
constexpr uint16_t kOpen = 0x3010, kClose = 0x3011, kApertureStep = 0x3012, kLowerEnd = 0x3013,
                   kUpperEnd = 0x3014, kMove = 0x3015, kFinish = 0x3016;
constexpr uint16_t kRoiEnable = 0x3030, kRoiX = 0x3031, kRoiBottom = 0x3032, kRoiWidth = 0x3033,
                   kRoiHeight = 0x3034;
constexpr uint16_t kDone = 0x3100, kId = 0x3108, kShortest = 0x3109, kLongest = 0x310A, kBusy = 0x310E,
                   kFocalValue = 0x3110, kWidest = 0x3113, kNarrowest = 0x3114, kPositionValue = 0x3116,
                   kExtra1 = 0x3118, kExtra2 = 0x3119, kCompletion = 0x311A;
// The written values of the requests that take a fixed one.
constexpr uint16_t kInit1Value = 0x0900, kInit2Value = 0x0B00, kInit4Value = 0x0D00, kInit5Value = 0x0E00,
                   kInit6Value = 0x0F00, kIdentifyValue = 0x800A, kInitDoneValue = 0x0C00;
constexpr uint16_t kStatusValue = 0x9000, kFocalReq = 0xA000, kApertureReq = 0xB000, kPositionReq = 0xC000,
                   kExtraReq = 0xC200, kCalibrationValue = 0x500F, kOpenValue = 0x1380, kCloseValue = 0x137F,
                   kLowerEndValue = 0x0600, kUpperEndValue = 0x0500, kFinishValue = 0xF000;
constexpr uint16_t kDoneValue = 0x91, kCompletionValue = 0x6666;
} // namespace lensreg

// Motion reply (the five bytes after the message type 3): reply type, position (big-endian), flags,
// one spare byte. Flag bit 2 marks the final reply of a move (an intermediate one has it clear); bit 4
// says that the motor stopped at an end stop.
constexpr uint8_t kMotionFinal = 0x04;
constexpr uint8_t kMotionEndStop = 0x10;

// AF results (the autofocus state code).
enum AfResult : uint32_t {
    kAfNone = 0,
    kAfInFocus = 1,
    kAfNoContrast = 2,
    kAfAtLower = 3,
    kAfAtUpper = 4,
    kAfRoiChanged = 5,
    kAfInterrupted = 7,
    kAfSearching = 8,
};

class LensCtl {
public:
    static constexpr uint32_t kIdle = 5;
    // How long a move may go without its motion reply before the position is read instead, and how long
    // the register wait polls a lens that reports completion: a lens that never answers must not hold
    // the thread (and so stop and close) for ever.
    static constexpr uint32_t kMotionReplyTimeoutMs = 10000;
    static constexpr uint32_t kCompletionTimeoutMs = 2000;
    static constexpr size_t kRingSize = 500;

    // sleep: the thread's sleep (ms); tests pass their own clock. Null: the real one.
    using SleepFn = std::function<void(uint32_t ms)>;
    LensCtl(IAF* channel, bool network, SleepFn sleep = nullptr);
    ~LensCtl();
    LensCtl(const LensCtl&) = delete;
    LensCtl& operator=(const LensCtl&) = delete;

    void startThread();
    // Clears the run flag and joins the thread.
    void stopThread();

    // ---- Request fields: written by the device operations, polled by the thread ----
    std::atomic<uint32_t> mode{kIdle};     // requested mode: 0 init, 1 manual, 2 single AF, 3 continuous AF
    std::atomic<uint32_t> state{kIdle};    // state the thread executes next
    std::atomic<uint32_t> reported{kIdle}; // what the thread is doing
    std::atomic<uint32_t> afResult{kAfNone};
    std::atomic<uint8_t> fixedWindow{0};
    std::atomic<uint32_t> nearDistance{0};
    std::atomic<uint32_t> farDistance{0};
    std::atomic<uint64_t> rectangle{0}; // width, height, x, bottom distance (16 bits each from the low end)
    std::atomic<uint32_t> wholeFrame{1};
    std::atomic<uint32_t> roiState{2}; // 2 in use by a search, 0 a new rectangle, 1 whole frame
    std::atomic<uint8_t> stopIndex{0};
    std::atomic<int32_t> target{0};
    std::atomic<uint8_t> pendingCommand{0};
    std::atomic<uint32_t> pendingWord{0};
    std::atomic<uint8_t> run{1};

    // The requests of put_AFMode and stop.
    void setMode(uint32_t m, bool fixed, uint32_t nearD, uint32_t farD);
    void requestIdle();

    // ---- Event-thread entries ----
    // A focus sample: the window's 64-bit sum over its pixel count (the window statistic), and the
    // camera's sequence number. A divisor of 0 is dropped.
    void takeSample(uint64_t sum, uint32_t divisor, uint32_t sequence);
    void takeReply(const uint8_t reply[5]);

    // What the event thread handed in last (the sample's value, window statistic and sequence number,
    // how many samples and replies came).
    struct Intake {
        double value = 0, statistic = 0;
        uint32_t sequence = 0, samples = 0, replies = 0;
        uint8_t reply[5] = {};
    };
    Intake intake() const;

    // ---- Snapshots for the other threads ----
    LensRecord record() const;
    bool busy() const { return record().busy & 0x80; }
    ApertureStops stops() const;
    const char* lensName() const;

    // ---- The state machine, one piece at a time (the thread's body; tests call them directly) ----
    void threadLoop();
    void runState(); // one round of the thread loop
    void LensInit();
    void manualStep(); // one round of the manual loop
    void afSearch();
    // Watches the focus in continuous mode; true when a new search is due, false when the mode left 3.
    bool continuousWatch();

    // Lens-thread state, readable by tests that drive the pieces themselves.
    const LensRecord& lens() const { return m_lens; }
    int32_t lowerBound() const { return m_lower; }
    int32_t upperBound() const { return m_upper; }
    int32_t softLow() const { return m_softLow; }
    int32_t softHigh() const { return m_softHigh; }
    int32_t minimumMove() const { return m_minMove; }
    bool completion() const { return m_completion; }
    const LensPolynomial* polynomial() const { return m_poly; }
    uint16_t polynomialKey() const { return m_polyKey; }
    const LensTableRow* tableRow() const { return m_row; }
    const std::map<int32_t, double>& samples() const { return m_samples; }

private:
    // Register channel.
    void write(uint16_t reg, uint16_t value);
    bool read(uint16_t reg, uint16_t& value);
    void waitDone();
    void sleepMs(uint32_t ms);
    // Requests that read values back: each writes its request, waits and reads.
    void readPosition();
    void readStatus();
    void readFocal();
    void readAperture();
    // Motion: the end stops and relative moves, each waiting for the motion reply.
    // Drives to an end stop; with handleEnd an end-stop reply updates the bound on that side.
    void driveEnd(bool upper, bool handleEnd = true);
    void moveBy(int32_t steps);
    void moveTo(int32_t position);
    // Waits for the reply to a move started after the reply counter read before; false when none came
    // (the position is then read). endStop tells whether the reply said an end stop was hit.
    bool waitMotion(uint32_t before, bool& endStop);
    void endStopHit();
    void buildStops();
    void openFully();
    void closeFully();
    double fnumberFactor() const;
    void publish();
    // Waits for a focus sample newer than the last one taken; false when none came or the search must end.
    bool nextSample(double& value, double& statistic, uint32_t timeoutMs = 1000);
    bool searchGoesOn();
    uint32_t resultByPosition() const;
    void settleReference();
    // The search's pieces. sampleHere takes a sample at the current position into the search's samples;
    // afStartPosition moves to where the search starts and gives the coarse scan's direction (1 up),
    // true for a fixed window. A scan that ends the search (afResult set) returns false; coarseScan
    // returns true once it has passed a peak or reached its limit, fineScan true when it reached the end
    // of the travel without a peak (bestPos: the best sample's position).
    bool sampleHere(double& value, double& statistic);
    bool afStartPosition(int& dir);
    bool coarseScan(int dir, int32_t h, double& v, double& st);
    bool fineScan(int dir, int32_t h, bool fixed, double& v, double& st, int32_t& bestPos);
    int32_t nextFineStep(int32_t h) const;
    void afEndOfTravel(int32_t bestPos);

    std::mutex m_modeLock; // a mode request against the thread's fall-back to manual
    IAF* m_channel;
    bool m_network;
    SleepFn m_sleep;
    std::thread m_thread;
    uint64_t m_clockMs = 0; // the thread's time: the sum of its sleeps

    bool m_completion;
    uint16_t m_calibration = 0x500F;

    mutable std::mutex m_eventLock; // the event thread's fields below
    double m_sampleValue = 0, m_sampleStat = 0;
    uint32_t m_sampleSeq = 0, m_sampleCount = 0;
    uint8_t m_reply[5] = {};
    uint32_t m_replyCount = 0;

    // Lens thread only.
    double m_value = 0, m_stat = 0; // consumed sample
    uint32_t m_takenCount = 0;
    uint8_t m_replyFinal = 1, m_replyEnd = 0;
    LensRecord m_lens;
    int32_t m_lower = 0, m_upper = 0, m_softLow = 0, m_softHigh = 0;
    int32_t m_minMove = 1;
    int32_t m_fineMin = 20, m_fineMax = 60, m_coarseMin = 150, m_coarseMax = 1500, m_firstStep = 20;
    ApertureStops m_stops;
    uint8_t m_stopsWidest = 0;
    const LensTableRow* m_row = nullptr;
    const LensPolynomial* m_poly = nullptr;
    uint16_t m_polyKey = 0;
    uint16_t m_polyFocal = 0; // the focal length the polynomial was chosen at
    std::map<int32_t, double> m_samples;
    std::vector<double> m_ring;
    double m_refValue = 0, m_refStat = 0;
    uint32_t m_phase = 0;

    mutable std::mutex m_publishLock;
    LensRecord m_published;
    ApertureStops m_publishedStops;
};

// The lens thread's body: runs while the controller's run flag is set.
void LensThread(LensCtl* lens);

} // namespace zecam
