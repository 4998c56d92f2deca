/*
 * Drives a lens through a register channel on a worker thread: initialisation, manual focus and
 * aperture moves, and contrast autofocus. Other threads leave requests in mode, state, target and
 * stopIndex; runState picks them up, and a finished search or initialisation falls back to manual
 * unless a newer request has arrived. Focus values and motor replies enter through takeSample and
 * takeReply, whose counters tell the waiting worker that something new is there. Each move marks
 * the samples received so far as used, so a search measures only at the new position. Readers see
 * the lens through the copy that publish makes under its own lock.
 */
#include "device/lensctl.h"

#include "api/core/log.h"
#include "device/interfaces.h"
#include "device/lenstable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>

namespace zecam {

using namespace lensreg;

// Ascending and matched by index with kApertureText; BuildApertureStops relies on the order to
// append its stops sorted. Eight codes make one full stop: 24 is "2", 32 is "2.8", 40 is "4".
const uint8_t kApertureCode[kApertureCodes] = {13, 16, 19, 22, 24, 26, 29, 32, 35, 37, 40, 43, 45, 48, 51,
                                               53, 56, 59, 61, 64, 67, 69, 72, 75, 77, 79, 82, 85, 88, 91};
const char* const kApertureText[kApertureCodes] = {
    "1.2", "1.4", "1.6", "1.8", "2",  "2.2", "2.5", "2.8", "3.2", "3.5", "4",  "4.5", "5",  "5.6", "6.3",
    "7.1", "8",   "9",   "10",  "11", "13",  "14",  "16",  "18",  "20",  "22", "25",  "29", "32",  "36"};

namespace {

// The table position whose code lies nearest to code (the lower one on a tie).
int NearestCode(uint8_t code) {
    // A code outside the table gets the first or last position, and one between two entries the
    // closer: 80 gives the position of 79, so its text is "22".
    int best = 0;
    for (int i = 1; i < kApertureCodes; ++i)
        if (std::abs(kApertureCode[i] - code) < std::abs(kApertureCode[best] - code)) best = i;
    return best;
}

// Focus-value change from the reference that starts settling in the continuous watch, by reference level.
double FocusLimit(double reference) {
    // The levels are tested from the highest down, so the first match wins: a reference of 3500
    // gives a limit of 600, one of 500 gives 100.
    if (reference >= 5000) return 1000;
    if (reference >= 4000) return 800;
    if (reference >= 3000) return 600;
    if (reference >= 2000) return 400;
    if (reference >= 800) return 200;
    return 100;
}

} // namespace

// The lens's own two end codes frame the table codes strictly between them. With 24 and 80 the
// list runs 24, 26, 29 up to 79, then 80, the last two both labelled "22". It can reach
// kApertureCodes + 2 entries, which the arrays of ApertureStops must hold.
ApertureStops BuildApertureStops(uint8_t widest, uint8_t narrowest) {
    ApertureStops s;
    s.code[0] = widest;
    s.text[0] = kApertureText[NearestCode(widest)];
    s.count = 1;
    // An empty or reversed range leaves one stop, so count is at least 1 and count - 1 is a valid
    // index.
    if (narrowest <= widest) return s;
    for (int i = 0; i < kApertureCodes; ++i) {
        if (kApertureCode[i] > widest && kApertureCode[i] < narrowest) {
            s.code[s.count] = kApertureCode[i];
            s.text[s.count] = kApertureText[i];
            ++s.count;
        }
    }
    s.code[s.count] = narrowest;
    s.text[s.count] = kApertureText[NearestCode(narrowest)];
    ++s.count;
    return s;
}

// The channel is used without a null check and must stay valid while the worker runs. A network
// connection starts with the completion flag set, so LensInit does not probe for it.
LensCtl::LensCtl(IAF* channel, bool network, SleepFn sleep)
    : m_channel(channel), m_network(network), m_sleep(std::move(sleep)), m_completion(network) {}

// The worker uses this object's members, so it has to be joined before they are destroyed.
LensCtl::~LensCtl() {
    stopThread();
}

void LensCtl::startThread() {
    // Set before the thread exists, since threadLoop would otherwise find 0 and end at once.
    run = 1;
    m_thread = std::thread(LensThread, this);
}

void LensCtl::stopThread() {
    // The wait and search loops test run, so clearing it lets the worker leave a long wait early;
    // the join then returns once the current step has unwound.
    run = 0;
    if (m_thread.joinable()) m_thread.join();
}

// The window and distances are stored before mode and state, so a worker that sees the new state
// finds the matching window.
void LensCtl::setMode(uint32_t m, bool fixed, uint32_t nearD, uint32_t farD) {
    fixedWindow = fixed ? 1 : 0;
    nearDistance = nearD;
    farDistance = farD;
    pendingCommand = 0;
    // Keeps the pair in step with state 4 of runState, which also writes both. Without the lock
    // that step could overwrite a fresh mode 2 with 1 while state stays 2, and the search would
    // end as interrupted.
    std::lock_guard<std::mutex> guard(m_modeLock);
    mode = m;
    state = m;
}

void LensCtl::requestIdle() {
    fixedWindow = 0;
    nearDistance = 0;
    pendingCommand = 0;
    pendingWord = 0;
    std::lock_guard<std::mutex> guard(m_modeLock);
    mode = kIdle;
    state = kIdle;
}

void LensCtl::takeSample(uint64_t sum, uint32_t divisor, uint32_t sequence) {
    // A zero divisor drops the sample without counting it, so nextSample goes on waiting for a
    // usable one.
    if (!divisor) return;
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_sampleValue = static_cast<double>(sum) / divisor;
    // The divisor doubles as the window statistic that the searches compare for brightness
    // changes.
    m_sampleStat = divisor;
    m_sampleSeq = sequence;
    ++m_sampleCount;
}

void LensCtl::takeReply(const uint8_t reply[5]) {
    std::lock_guard<std::mutex> guard(m_eventLock);
    std::copy(reply, reply + 5, m_reply);
    // waitMotion recognises a new reply by this count, not by its bytes, so two identical replies
    // in a row are still told apart.
    ++m_replyCount;
}

// Copies everything under one lock, so value, statistic, sequence and counters belong together.
LensCtl::Intake LensCtl::intake() const {
    std::lock_guard<std::mutex> guard(m_eventLock);
    Intake in;
    in.value = m_sampleValue;
    in.statistic = m_sampleStat;
    in.sequence = m_sampleSeq;
    in.samples = m_sampleCount;
    in.replies = m_replyCount;
    std::copy(m_reply, m_reply + 5, in.reply);
    return in;
}

// Stop index and target come from the live requests, the rest from the last publish; a target just
// set therefore shows before the lens has moved.
LensRecord LensCtl::record() const {
    std::lock_guard<std::mutex> guard(m_publishLock);
    LensRecord r = m_published;
    r.stopIndex = stopIndex.load();
    r.target = static_cast<uint32_t>(target.load());
    return r;
}

ApertureStops LensCtl::stops() const {
    std::lock_guard<std::mutex> guard(m_publishLock);
    return m_publishedStops;
}

// Returns null when the published id has no row in the lens table.
const char* LensCtl::lensName() const {
    const LensTableRow* row = FindLens(record().id);
    return row ? row->name : nullptr;
}

// Copies the worker's own record and stops into the shared copies. The record is put together
// before the lock is taken, so readers wait only for the final copy.
void LensCtl::publish() {
    LensRecord r = m_lens;
    r.stopCount = m_stops.count;
    std::fill(std::begin(r.stops), std::end(r.stops), 0);
    for (size_t i = 0; i < m_stops.count && i < sizeof r.stops; ++i) r.stops[i] = m_stops.code[i];
    std::lock_guard<std::mutex> guard(m_publishLock);
    m_published = r;
    m_publishedStops = m_stops;
}

// ---- Register channel ----

void LensCtl::sleepMs(uint32_t ms) {
    if (m_sleep)
        m_sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Adds the requested time, not the measured one, so the clock also advances when a supplied
    // sleep function returns at once.
    m_clockMs += ms;
}

void LensCtl::write(uint16_t reg, uint16_t value) {
    m_channel->AF_Call120(reg, value);
}

// A failed read leaves value as it was; callers that pass a field of m_lens directly thus keep its
// last good reading.
bool LensCtl::read(uint16_t reg, uint16_t& value) {
    uint16_t v = 0;
    if (m_channel->AF_Call121(reg, &v) < 0) return false;
    value = v;
    return true;
}

// Polls the done register every 5 ms. Without the completion flag the lens gets five polls; with it the
// poll goes on until done, within a bound.
void LensCtl::waitDone() {
    // Without the flag a silent lens costs four sleeps, 20 ms in all. The caller is not told
    // whether done was seen, so each sequence carries on after a timeout.
    uint32_t waited = 0;
    for (int polls = 1; run.load(); ++polls) {
        uint16_t v = 0;
        if (read(kDone, v) && v == kDoneValue) return;
        if (!m_completion && polls >= 5) return;
        if (m_completion && waited >= kCompletionTimeoutMs) {
            ZLOG_E("%s: wait, timeout", "LensThread");
            return;
        }
        sleepMs(5);
        waited += 5;
    }
}

void LensCtl::readPosition() {
    write(kPosition, kPositionReq);
    waitDone();
    read(kPositionValue, m_lens.position);
    ZLOG_D("%s: %hu", "CL_Get_Focus_Motor_Cur", m_lens.position);
}

void LensCtl::readStatus() {
    write(kStatus, kStatusValue);
    waitDone();
    uint16_t v = 0;
    // Only bit 0x80 is kept, the bit that holds back aperture steps in manualStep.
    if (read(kBusy, v)) m_lens.busy = static_cast<uint8_t>(v & 0x80);
}

void LensCtl::readFocal() {
    write(kFocal, kFocalReq);
    waitDone();
    read(kFocalValue, m_lens.focal);
}

void LensCtl::readAperture() {
    write(kAperture, kApertureReq);
    waitDone();
    uint16_t v = 0;
    if (read(kWidest, v)) m_lens.widest = static_cast<uint8_t>(v);
    if (read(kNarrowest, v)) m_lens.narrowest = static_cast<uint8_t>(v);
}

// ---- Motion ----

bool LensCtl::waitMotion(uint32_t before, bool& endStop) {
    endStop = false;
    uint32_t elapsed = 0, quiet = 0;
    while (run.load()) {
        bool got = false;
        uint8_t reply[5];
        {
            std::lock_guard<std::mutex> guard(m_eventLock);
            if (m_replyCount != before) {
                before = m_replyCount;
                std::copy(m_reply, m_reply + 5, reply);
                got = true;
            }
        }
        if (got) {
            m_replyFinal = (reply[3] & kMotionFinal) ? 1 : 0;
            m_replyEnd = (reply[3] & kMotionEndStop) ? 1 : 0;
            // Over the network only a reply with the final bit ends the wait; otherwise the first
            // reply does.
            if (m_network && !m_replyFinal) {
                quiet = 0; // an intermediate reply: the motor still moves
            } else {
                // The position comes high byte first: 0x12 and 0x34 give 0x1234, or 4660.
                m_lens.position = static_cast<uint16_t>(reply[1] << 8 | reply[2]);
                endStop = m_replyEnd != 0;
                std::lock_guard<std::mutex> guard(m_eventLock);
                m_takenCount = m_sampleCount; // samples from before the end of the move are stale
                return true;
            }
        }
        // On the network 100 ms without a reply, counted afresh after each intermediate one, ends
        // the wait early; elapsed bounds the whole move.
        if (m_network && quiet >= 100) break;
        if (elapsed >= kMotionReplyTimeoutMs) {
            ZLOG_E("%s: motion reply, timeout", "LensThread");
            break;
        }
        sleepMs(1);
        ++elapsed;
        ++quiet;
    }
    readPosition();
    std::lock_guard<std::mutex> guard(m_eventLock);
    // Samples are also marked used after a timeout, since they may date from before or during the
    // move.
    m_takenCount = m_sampleCount;
    return false;
}

void LensCtl::endStopHit() {
    readPosition();
    const int32_t p = m_lens.position;
    // Replaces the requested target with the place reached, so that manualStep does not drive
    // against the stop again.
    target = p;
    // The half of the travel tells which end was hit. With a range of 0 to 9000, a stop at 8800
    // lies above 4500, so the upper limit becomes 8800 and the soft limit 8760, 40 steps inside.
    if (p > (static_cast<int32_t>(m_lens.rangeMin) + m_lens.rangeMax) / 2) {
        m_upper = p;
        m_softHigh = p - 40;
    } else {
        m_lower = p;
        m_softLow = p + 40;
    }
}

// With handleEnd false the limits and target stay untouched; LensInit needs this because it is
// still measuring the travel and sets them itself afterwards.
void LensCtl::driveEnd(bool upper, bool handleEnd) {
    uint32_t before;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        before = m_replyCount;
    }
    write(upper ? kUpperEnd : kLowerEnd, upper ? kUpperEndValue : kLowerEndValue);
    sleepMs(5);
    bool end = false;
    waitMotion(before, end);
    if (end && handleEnd) endStopHit();
}

void LensCtl::moveBy(int32_t steps) {
    // The register takes a signed 16-bit step count, sent as two's complement: -100 goes out as
    // 0xFF9C. A longer manual move is cut here and finished by later manualStep passes, which
    // compare target and position again.
    steps = std::max<int32_t>(-32768, std::min<int32_t>(32767, steps));
    uint32_t before;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        before = m_replyCount;
    }
    write(kMove, static_cast<uint16_t>(static_cast<int16_t>(steps)));
    sleepMs(5);
    bool end = false;
    waitMotion(before, end);
    if (end)
        endStopHit();
    else
        readPosition();
}

void LensCtl::moveTo(int32_t position) {
    const int32_t d = position - m_lens.position;
    // No command is sent for a zero distance, because the wait for a motion reply would then
    // depend on a move that changes nothing.
    if (d) moveBy(d);
}

// ---- Aperture ----

double LensCtl::fnumberFactor() const {
    // Turns the code into an f-number: code 40 gives the root of 2 to the 4th, which is 4; code 24
    // gives 2.
    return std::sqrt(std::pow(2.0, m_lens.code / 8.0 - 1.0));
}

void LensCtl::openFully() {
    write(kOpen, kOpenValue);
    waitDone();
    // The code is assumed from the command, not read back, even if waitDone gave up.
    m_lens.code = m_lens.widest;
    sleepMs(50);
}

void LensCtl::closeFully() {
    write(kClose, kCloseValue);
    waitDone();
    m_lens.code = m_lens.narrowest;
    sleepMs(50);
}

// Rebuilds the stop list and makes sure the current code is in it, since manualStep works by stop
// index. A code between stops is driven to the nearer end: with 24 to 80, code 50 is 26 from the
// open end and 30 from the closed one, so the lens opens and the index becomes 0.
void LensCtl::buildStops() {
    m_stops = BuildApertureStops(m_lens.widest, m_lens.narrowest);
    m_stopsWidest = m_lens.widest;
    bool listed = false;
    for (size_t i = 0; i < m_stops.count; ++i) listed = listed || m_stops.code[i] == m_lens.code;
    if (!listed) {
        const bool nearerOpen =
            std::abs(m_lens.code - m_lens.widest) <= std::abs(m_lens.code - m_lens.narrowest);
        if (nearerOpen) {
            openFully();
            stopIndex = 0;
        } else {
            closeFully();
            stopIndex = static_cast<uint8_t>(m_stops.count - 1);
        }
    }
}

// ---- The state machine ----

void LensThread(LensCtl* lens) {
    lens->threadLoop();
}

void LensCtl::threadLoop() {
    while (run.load()) {
        runState();
        sleepMs(20);
    }
}

// States are 0 initialise, 1 manual, 2 single search, 3 continuous focus and 4 return to manual.
// States 0, 2 and 3 are first exchanged for 4: the exchange fails if another request has just come
// in, and a request made during the work replaces the 4 and so is served next.
void LensCtl::runState() {
    uint32_t s = state.load();
    switch (s) {
    case 0:
        if (!state.compare_exchange_strong(s, 4)) return;
        reported = 0;
        LensInit();
        break;
    case 1:
        reported = 1;
        while (run.load() && mode.load() == 1) manualStep();
        break;
    case 2:
        if (!state.compare_exchange_strong(s, 4)) return;
        reported = 2;
        afSearch();
        // A changed window cuts the search short; it starts again after a pause of 100 ms,
        // provided roiState is 0, and goes on until a search ends for another reason.
        while (run.load() && afResult.load() == kAfRoiChanged && mode.load() != kIdle) {
            sleepMs(100);
            if (roiState.load() == 0) afSearch();
        }
        // Manual mode follows, and with the old target it would move the lens away from the focus
        // just found.
        target = m_lens.position;
        break;
    case 3:
        if (!state.compare_exchange_strong(s, 4)) return;
        reported = 3;
        afSearch();
        while (run.load() && mode.load() == 3)
            if (continuousWatch()) afSearch();
        break;
    case 4: {
        reported = 4;
        // Back to manual, unless a new mode was asked for meanwhile.
        std::lock_guard<std::mutex> guard(m_modeLock);
        if (state.compare_exchange_strong(s, 1)) mode = 1;
        break;
    }
    default:
        reported = kIdle;
        break;
    }
    publish();
}

// Brings the lens up in a fixed order, measures its travel and derives the limits and tables the
// other methods use. It also runs again from afStartPosition after a zoom, so it must leave all of
// these values consistent.
void LensCtl::LensInit() {
    if (!m_completion) {
        uint16_t v = 0;
        if (read(kCompletion, v) && v == kCompletionValue) m_completion = true;
    }
    write(kInit1, kInit1Value);
    waitDone();
    write(kInit2, kInit2Value);
    waitDone();
    write(kInit4, kInit4Value);
    waitDone();
    write(kInit5, kInit5Value);
    waitDone();
    write(kInit6, kInit6Value);
    waitDone();
    sleepMs(1);
    write(kIdentify, kIdentifyValue);
    waitDone();
    read(kId, m_lens.id);
    read(kShortest, m_lens.shortest);
    read(kLongest, m_lens.longest);
    ZLOG_D("%s: id = %hu, min = %hu, max = %hu", "CL_Get_ID_Focal_Length_Min_Max", m_lens.id, m_lens.shortest,
           m_lens.longest);
    sleepMs(1);
    write(kCalibration, m_calibration);
    waitDone();
    sleepMs(500);

    // End stops: the travel is the upper end's position less the lower end's.
    driveEnd(true, false);
    // Both positions are needed because neither end has to read zero: 9200 above and 200 below
    // give a travel of 9000. A negative difference becomes 0.
    int32_t travel = m_lens.position;
    driveEnd(false, false);
    travel -= m_lens.position;
    m_lens.rangeMax = static_cast<uint16_t>(std::max<int32_t>(0, travel));
    write(kInitDone, kInitDoneValue);
    waitDone();
    m_lens.rangeMin = 0;

    sleepMs(1);
    readAperture();
    write(kOpen, kOpenValue);
    waitDone();
    // Must come before buildStops: the code then equals the first stop, so no further aperture
    // move is made and index 0 is right.
    m_lens.code = m_lens.widest;
    sleepMs(50);
    sleepMs(1);

    readFocal();
    sleepMs(1);
    write(kExtra, kExtraReq);
    waitDone();
    read(kExtra1, m_lens.value3118);
    read(kExtra2, m_lens.value3119);
    sleepMs(1);
    readStatus();
    sleepMs(1);
    write(kFinish, kFinishValue);
    waitDone();
    sleepMs(1);

    stopIndex = 0;
    buildStops();
    target = m_lens.position;
    m_lower = m_lens.rangeMin;
    m_upper = m_lens.rangeMax;
    m_softLow = m_lower + 40;
    m_softHigh = m_upper - 40;
    const int32_t range = m_upper - m_lower;
    // Smallest difference that manualStep treats as a move; with a range of 9000, offsets of 1 or
    // 2 steps are ignored.
    m_minMove = range > 10000 ? 5 : range > 5000 ? 3 : 1;

    m_row = FindLens(m_lens.id);
    m_poly = m_row ? SelectPolynomial(*m_row, m_lens.focal) : nullptr;
    m_polyKey = m_poly ? m_poly->key : 0;
    // Remembers the focal length the polynomial was chosen for, so that afStartPosition can notice
    // a zoom.
    m_polyFocal = m_lens.focal;
    publish();
}

// One pass towards the requested stop and target, repeated by runState while mode is 1. Aperture
// and focus are handled independently in the same pass.
void LensCtl::manualStep() {
    // Aperture.
    const uint8_t index = stopIndex.load();
    if (index != 0 && index < m_stops.count && m_lens.code != m_stops.code[index] && !(m_lens.busy & 0x80)) {
        // The aperture step is relative. From code 40 to 56 it is 16, two full stops, or f/4 to
        // f/8; the result is clamped to the lens's own range.
        const int diff = m_stops.code[index] - m_lens.code;
        write(kApertureStep, static_cast<uint16_t>(static_cast<int16_t>(diff)));
        waitDone();
        const int code = std::max<int>(m_lens.widest, std::min<int>(m_lens.narrowest, m_lens.code + diff));
        m_lens.code = static_cast<uint8_t>(code);
        sleepMs(50);
    } else if (index == 0 && m_stops.count > 1 && m_lens.code > m_stops.code[1]) {
        openFully();
    }

    // Focus.
    const int32_t t = target.load();
    const int32_t c = m_lens.position;
    // Targets at either end use the end command instead of a counted move, so the lens reaches the
    // real stop even if the counted range is slightly off.
    if (t > c && t >= m_lens.rangeMax) {
        driveEnd(true);
    } else if (t < c && t <= m_lens.rangeMin + 1) {
        driveEnd(false);
    } else if (std::abs(t - c) >= m_minMove) {
        moveBy(t - c);
    } else {
        // Only when focus has nothing to do are the registers refreshed; here a zoom or a new
        // widest aperture is noticed and the busy bit updated.
        readStatus();
        readFocal();
        readAperture();
        readPosition();
    }
    // The widest aperture can change with the reading above; the list must then follow before the
    // stop index is used again.
    if (m_lens.widest != m_stopsWidest) buildStops();
    publish();
    sleepMs(5);
}

// ---- Autofocus ----

bool LensCtl::searchGoesOn() {
    const uint32_t m = mode.load();
    if (!run.load() || (m != 2 && m != 3)) {
        afResult = kAfInterrupted;
        return false;
    }
    if (roiState.load() == 0) {
        m_phase = 3;
        afResult = kAfRoiChanged;
        return false;
    }
    return true;
}

// Delivers only the newest sample not yet used; any that arrived in between are skipped. On a
// timeout the outputs keep their old values.
bool LensCtl::nextSample(double& value, double& statistic, uint32_t timeoutMs) {
    for (uint32_t waited = 0; run.load(); ++waited) {
        {
            std::lock_guard<std::mutex> guard(m_eventLock);
            if (m_sampleCount != m_takenCount) {
                m_takenCount = m_sampleCount;
                m_value = value = m_sampleValue;
                m_stat = statistic = m_sampleStat;
                return true;
            }
        }
        if (waited >= timeoutMs) return false;
        sleepMs(1);
    }
    return false;
}

// The soft limits themselves count as the end of travel, so in focus means strictly between them.
uint32_t LensCtl::resultByPosition() const {
    const int32_t p = m_lens.position;
    if (p <= m_softLow) return kAfAtLower;
    if (p >= m_softHigh) return kAfAtUpper;
    return kAfInFocus;
}

// After a search: up to four rounds of 50 ms for the window statistic to settle, then the reference.
void LensCtl::settleReference() {
    double v = m_value, st = m_stat;
    for (int round = 0; round < 4 && run.load(); ++round) {
        const double before = st;
        sleepMs(50);
        // A round without a sample keeps the previous values but still counts, so the loop ends
        // after four rounds and the reference is always set.
        if (!nextSample(v, st, 50)) continue;
        if (std::fabs(st - before) <= 200) break;
    }
    m_refValue = v;
    m_refStat = st;
}

namespace {

// The step sizes of a search by the focus travel (motor steps): the fine steps' bounds, the coarse
// step's bounds and the first fine step. Lens 237 takes its own fine steps and coarse limit.
struct AfSteps {
    int32_t fineMin, fineMax, coarseMin, coarseMax, firstStep;
};

AfSteps StepsForTravel(int32_t range, uint16_t rangeMax, uint16_t lensId) {
    struct Row {
        int32_t fromRange, fineMin, fineMax, coarseMin, coarseCap, firstStep;
    };
    static constexpr Row kRows[] = {
        {2000, 20, 60, 150, 1500, 20},
        {1000, 10, 30, 100, 400, 10},
        {0, 6, 20, 40, 100, 6},
    };
    const Row* r = &kRows[2];
    for (const Row& row : kRows)
        if (range >= row.fromRange) {
            r = &row;
            break;
        }
    // With a range and rangeMax of 9000 the first row applies: 6000 + 170 is 6170, cut to the cap
    // of 1500.
    AfSteps s{r->fineMin, r->fineMax, r->coarseMin, std::min<int32_t>(rangeMax * 2 / 3 + 170, r->coarseCap),
              r->firstStep};
    if (lensId == 237) {
        s.fineMin = 10, s.fineMax = 30, s.firstStep = 10;
        s.coarseMax = 350;
    }
    return s;
}

// One sample of the fine scan: its direction, position and value.
struct AfSample {
    int dir;
    int32_t pos;
    double value;
};

// A peak in the fine scan: five samples of one direction whose middle one is the highest.
bool FivePointPeak(const std::deque<AfSample>& history, int dir) {
    // The values must be strictly below the middle one: 10, 14, 20, 15, 11 is a peak at 20,
    // whereas 10, 20, 20, 15, 11 is not.
    if (history.size() != 5 || !(history[0].value > 0)) return false;
    bool peak = true;
    for (size_t i = 0; i < 5; ++i)
        peak = peak && history[i].dir == dir && (i == 2 || history[i].value < history[2].value);
    return peak;
}

// The fine scan's turn test: every second sample the mean of the two latest against the previous mean;
// after two comparisons a fall of more than 10 % or two falls in a row turn the scan.
struct PairMeans {
    double prevMean = -1;
    int falls = 0, comparisons = 0;

    bool turn(const std::vector<double>& ring) {
        // Means of 100, 98, 97 and 96 turn at the fourth, after eight samples: the second fall
        // comes too early, with only one comparison completed. A rise resets the falls, an equal
        // mean leaves them.
        if (ring.size() % 2 != 0) return false;
        const double mean = (ring[ring.size() - 1] + ring[ring.size() - 2]) / 2;
        if (prevMean >= 0) {
            if (mean > prevMean) {
                falls = 0;
            } else if (mean < prevMean) {
                ++falls;
                if (comparisons >= 2 && (mean < prevMean * 0.9 || falls >= 2)) return true;
            }
            ++comparisons;
        }
        prevMean = mean;
        return false;
    }
};

// The variance of up to eleven samples around the best position, from five before it where there are.
double VarianceAround(const std::map<int32_t, double>& samples, int32_t bestPos) {
    std::vector<double> around;
    auto it = samples.find(bestPos);
    // A best position that was not sampled falls back to the lowest one. Near the low end fewer
    // than five precede the best, and more of the samples above it are taken.
    if (it == samples.end()) it = samples.begin();
    auto lo = it;
    for (int i = 0; i < 5 && lo != samples.begin(); ++i) --lo;
    for (auto j = lo; j != samples.end() && around.size() < 11; ++j) around.push_back(j->second);
    double mean = 0, var = 0;
    for (double x : around) mean += x;
    mean /= around.empty() ? 1 : around.size();
    for (double x : around) var += (x - mean) * (x - mean);
    var /= around.empty() ? 1 : around.size();
    return var;
}

} // namespace

bool LensCtl::sampleHere(double& value, double& statistic) {
    if (!nextSample(value, statistic)) return false;
    // Keyed by position, so a second visit replaces the first value and the map stays sorted for
    // VarianceAround.
    m_samples[m_lens.position] = value;
    return true;
}

// Moves to the start of the search and sets dir to 1 for rising positions or 0 for falling ones.
// Returns true if the search is limited to a distance window, which fineScan then respects.
bool LensCtl::afStartPosition(int& dir) {
    dir = 1;
    if (fixedWindow.load() && m_poly) {
        readFocal();
        // The polynomial belongs to one focal length, so a zoom needs a new selection. LensInit
        // can leave none, which is why the test below asks for it again.
        if (m_lens.focal != m_polyFocal) LensInit();
    }
    if (fixedWindow.load() && m_poly && m_row) {
        const double nearD = nearDistance.load(), farD = farDistance.load();
        const double maxD = m_row->distanceMax;
        double start =
            nearD < m_row->distanceMin ? m_lens.rangeMin : EvalPolynomial(*m_poly, std::min(nearD, maxD));
        double end = (farD > nearD && farD <= maxD) ? EvalPolynomial(*m_poly, farD) : m_lens.rangeMax;
        start = std::max<double>(m_lens.rangeMin, std::min<double>(m_lens.rangeMax, start));
        // The end is never below the start, so an odd pair of distances gives an empty window
        // instead of a reversed one.
        end = std::max<double>(start, std::min<double>(m_lens.rangeMax, end));
        moveTo(static_cast<int32_t>(start));
        // Set after the move, because an end stop met on the way would change a soft limit through
        // endStopHit.
        m_softLow = static_cast<int32_t>(start);
        m_softHigh = static_cast<int32_t>(end);
        return true;
    }
    // Starts from the nearer end to keep the first move short: at 3000 of 9000 it goes to the
    // lower end and scans upwards.
    if (m_lens.position < m_lens.rangeMax / 2) {
        driveEnd(false);
    } else {
        driveEnd(true);
        dir = 0;
    }
    return false;
}

// Steps in one direction until the value drops behind a peak or a limit is reached. True hands
// over to the fine scan; false means the search is over and afResult is set.
bool LensCtl::coarseScan(int dir, int32_t h, double& v, double& st) {
    double prev = v;
    int unchanged = 0;
    for (;;) {
        if (!searchGoesOn()) return false;
        const int32_t pos = m_lens.position;
        // Half steps within one step of either end, so that a peak close to the limit is not
        // jumped over.
        int32_t step = (pos - m_lower < h || m_upper - pos < h) ? h / 2 : h;
        step = std::max<int32_t>(step, 1);
        int32_t next = dir ? pos + step : pos - step;
        bool atLimit = false;
        if (dir && next >= m_softHigh) next = m_softHigh, atLimit = true;
        if (!dir && next <= m_softLow) next = m_softLow, atLimit = true;
        moveTo(next);
        if (!sampleHere(v, st)) {
            afResult = kAfNoContrast;
            return false;
        }
        unchanged = m_lens.position == pos ? unchanged + 1 : 0;
        // Five moves in a row that leave the position unchanged end the search, which would
        // otherwise repeat without progress.
        if (unchanged >= 5) {
            afResult = kAfNoContrast;
            return false;
        }
        const double threshold = st >= 20000 ? 600 : 800;
        const bool inside = m_lens.position > m_softLow && m_lens.position < m_softHigh;
        // A fall counts only from a value above the threshold, so that noise at low contrast does
        // not pass for a peak: from 2000, a value below 1800 ends the scan.
        if (inside && prev > threshold && v < prev * 0.9) return true;
        if (atLimit || !inside) return true;
        prev = v;
    }
}

int32_t LensCtl::nextFineStep(int32_t h) const {
    if (m_lens.id == 241) {
        const double p = m_lens.position, f = fnumberFactor();
        // With position 4000 and f-number 4 the sum is about 399.5, an eighth of it 49, which fits
        // bounds of 20 to 60. Other lenses take a quarter of the coarse step.
        const double fine = (1.49e-6 * p * p - 0.06192 * f * p - 0.06465 * p + 335.7 * f + 282.2) / 8;
        return static_cast<int32_t>(std::max<double>(m_fineMin, std::min<double>(m_fineMax, fine)));
    }
    return std::max(m_fineMin, std::min(m_fineMax, h / 4));
}

// Scans back in small steps for a five-point peak, turning round when the pair means fall. False
// means the result is already set; true means the travel ran out without one, and afEndOfTravel
// decides from bestPos.
bool LensCtl::fineScan(int dir, int32_t h, bool fixed, double& v, double& st, int32_t& bestPos) {
    std::deque<AfSample> history;
    double best = -1;
    bestPos = m_lens.position;
    // Starts from the best coarse sample, so a small local peak in the fine scan cannot win over a
    // higher value seen earlier.
    for (const auto& s : m_samples)
        if (s.second > best) best = s.second, bestPos = s.first;
    PairMeans means;
    size_t total = 0;
    int32_t step = m_firstStep;
    int unchanged = 0;
    for (;;) {
        if (!searchGoesOn()) return false;
        const int32_t pos = m_lens.position;
        // A distance window keeps the scan inside its soft limits; without one the full travel is
        // open.
        const int32_t edge = fixed ? (dir ? m_softHigh : m_softLow) : (dir ? m_upper : m_lower);
        const int32_t remaining = dir ? edge - pos : pos - edge;
        if (remaining <= 0) return true;
        const int32_t s = std::min(step, remaining);
        moveTo(dir ? pos + s : pos - s);
        const bool hitEnd = m_replyEnd != 0;
        if (!sampleHere(v, st)) {
            afResult = kAfNoContrast;
            return false;
        }
        ++total;
        m_ring.push_back(v);
        history.push_back({dir, m_lens.position, v});
        if (history.size() > 5) history.pop_front();
        if (v > best) best = v, bestPos = m_lens.position;
        unchanged = m_lens.position == pos ? unchanged + 1 : 0;
        if (unchanged >= 5) {
            afResult = kAfNoContrast;
            return false;
        }
        if (FivePointPeak(history, dir)) {
            // Only a peak at least as high as everything measured is accepted; otherwise the lens
            // goes to the best position known.
            if (history[2].value >= best) {
                moveTo(history[2].pos);
                m_phase = 1;
                afResult = kAfInFocus;
            } else {
                moveTo(bestPos);
                m_phase = 4;
                afResult = resultByPosition();
            }
            settleReference();
            return false;
        }
        if (hitEnd || (fixed && (m_lens.position >= m_softHigh || m_lens.position <= m_softLow))) return true;
        // total is not reset by a turn, so a scan that keeps turning still ends after kRingSize
        // samples, at the best position.
        if (total >= kRingSize) {
            moveTo(bestPos);
            m_phase = 5;
            afResult = resultByPosition();
            settleReference();
            return false;
        }
        if (means.turn(m_ring)) {
            dir = !dir;
            // The old direction's samples would mix into the new peak and mean tests, so both
            // start afresh.
            m_ring.clear();
            history.clear();
            means = PairMeans{};
            continue;
        }
        step = nextFineStep(h);
    }
}

void LensCtl::afEndOfTravel(int32_t bestPos) {
    m_phase = 4;
    // Nearly equal values around the best position mean there is no real peak; the lens then stays
    // where it is and the reference is left alone.
    if (VarianceAround(m_samples, bestPos) < 300) {
        afResult = kAfNoContrast;
        return;
    }
    moveTo(bestPos);
    afResult = resultByPosition();
    settleReference();
}

void LensCtl::afSearch() {
    // Marks the window as taken; if it becomes 0 during the search, searchGoesOn stops with the
    // changed-window result.
    roiState = 2;
    afResult = kAfSearching;
    m_phase = 0;
    if (m_ring.capacity() < kRingSize) m_ring.reserve(kRingSize);
    m_ring.clear();
    m_samples.clear();
    const int32_t range = std::abs(static_cast<int32_t>(m_lens.rangeMax) - m_lens.rangeMin);
    const AfSteps steps = StepsForTravel(range, m_lens.rangeMax, m_lens.id);
    m_fineMin = steps.fineMin, m_fineMax = steps.fineMax, m_firstStep = steps.firstStep;
    m_coarseMin = steps.coarseMin, m_coarseMax = steps.coarseMax;

    int dir;
    const bool fixed = afStartPosition(dir);
    if (!searchGoesOn()) return;
    double v = 0, st = 0;
    if (!sampleHere(v, st)) {
        afResult = kAfNoContrast;
        return;
    }
    // Coarse scan towards the far side until the value has clearly passed a peak, then the fine scan
    // back over it.
    const double n = std::min(16.0, fnumberFactor());
    // The coarse step grows with travel and f-number: rangeMax 9000 at f/4 gives 1.1 * 40 * 4 =
    // 176, and a later fine step of 44. The f-number is capped at 16 and the step held within the
    // bounds for the travel.
    int32_t h = static_cast<int32_t>((m_lens.rangeMax / 10000.0 + 0.2) * 40 * n);
    h = std::max(m_coarseMin, std::min(m_coarseMax, h));
    if (!coarseScan(dir, h, v, st)) return;
    int32_t bestPos;
    if (fineScan(!dir, h, fixed, v, st, bestPos)) afEndOfTravel(bestPos);
}

// Watches the scene after a search and returns true when a new one is due, false when the mode or
// the thread ends. A change must first be seen and then settle, so that no search runs while the
// picture is still moving.
bool LensCtl::continuousWatch() {
    enum { Watching, SettleBrightness, SettleFocus } sub = Watching;
    int brightCount = 0, focusCount = 0, stable = 0;
    double pv = m_refValue, ps = m_refStat;
    uint16_t focal = m_lens.focal;
    while (run.load() && mode.load() == 3) {
        sleepMs(100);
        double v = 0, st = 0;
        if (!nextSample(v, st, 100)) continue;
        // A new window needs a search at once, without waiting for the values to settle.
        if (roiState.load() == 0) return true;
        const double limit = FocusLimit(m_refValue);
        if (sub == Watching) {
            readFocal();
            if (m_lens.focal != focal) {
                // A zoom: wait until three reads in a row agree.
                int agree = 1;
                while (agree < 3 && run.load() && mode.load() == 3) {
                    const uint16_t last = m_lens.focal;
                    sleepMs(80);
                    readFocal();
                    agree = m_lens.focal == last ? agree + 1 : 1;
                }
                focal = m_lens.focal;
                // A zoom takes the brightness path, which always ends in a search, even if the
                // focus value comes back to its reference.
                sub = SettleBrightness;
                stable = 0;
            } else {
                brightCount = std::fabs(st - m_refStat) > 800 ? brightCount + 1 : 0;
                focusCount = std::fabs(v - m_refValue) > limit ? focusCount + 1 : 0;
                // Two samples in a row must exceed a limit, so a single outlier is ignored;
                // brightness is tested first and wins if both do.
                if (brightCount >= 2) {
                    sub = SettleBrightness;
                    stable = 0;
                } else if (focusCount >= 2) {
                    sub = SettleFocus;
                    stable = 0;
                }
            }
        } else if (sub == SettleBrightness) {
            stable = (std::fabs(st - ps) <= 200 && std::fabs(v - pv) <= 50) ? stable + 1 : 0;
            if (stable >= 4) return true;
        } else {
            stable = std::fabs(v - pv) <= 50 ? stable + 1 : 0;
            if (stable >= 4) {
                // Four steady samples lead to a search only if the value still differs from the
                // reference; after a passing disturbance the watch simply resumes.
                if (std::fabs(v - m_refValue) > limit) return true;
                sub = Watching;
                brightCount = focusCount = 0;
            }
        }
        pv = v;
        ps = st;
    }
    return false;
}

} // namespace zecam
