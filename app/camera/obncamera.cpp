#include "obncamera.h"

#include "camera/obcamerahost.h"
#include "camera/oblibloader.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/pixelops.h"
#include "shell/core/utils.h"

#include <QApplication>
#include <QByteArray>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

namespace {

OBLibLoader& L() {
    return *g_lib;
}

QString text(const char* key) {
    return g_ml ? g_ml->value(key) : QString::fromLatin1(key);
}

constexpr int kNone = -1;

// The parameters this camera reads back, with their record and the camera event sent when the
// camera reports a change (kNone: no record or no event).
struct ParaRecord {
    unsigned id;
    int record;
    int event;
};
const ParaRecord kParaRecords[] = {
    {ZENAM_PARA_EXPOTIME, PARAM_EXP_TIME, EVT_AE_EXP_TIME},
    {ZENAM_PARA_GAIN, PARAM_EXP_GAIN, EVT_AE_GAIN},
    {ZENAM_PARA_AE_TARGET, PARAM_AUTO_EXP_TARGET, EVT_AUTO_EXP_TARGET},
    {ZENAM_PARA_TEMP, PARAM_WB_TEMP, EVT_WB_TEMP},
    {ZENAM_PARA_TINT, PARAM_WB_TINT, EVT_WB_TINT},
    {ZENAM_PARA_CONTRAST, PARAM_CONTRAST, EVT_CONTRAST},
    {ZENAM_PARA_HUE, PARAM_HUE, EVT_HUE},
    {ZENAM_PARA_SATURATION, PARAM_SATURATION, EVT_SATURATION},
    {ZENAM_PARA_BRIGHTNESS, PARAM_BRIGHTNESS, EVT_BRIGHTNESS},
    {ZENAM_PARA_GAMMA, PARAM_GAMMA, EVT_GAMMA},
    {ZENAM_PARA_AE, PARAM_AUTO_EXP, EVT_AUTO_EXP},
    {ZENAM_PARA_AWB, PARAM_AWB, EVT_AWB},
    {ZENAM_PARA_BINSKIP, PARAM_BIN_SKIP, EVT_SUBSAMPLE},
    {ZENAM_PARA_POWERFREQ, PARAM_POWER_FREQ, EVT_POWER_FREQ},
    {ZENAM_PARA_BPS, PARAM_BPS, EVT_BPS},
    {ZENAM_PARA_LOWLIGHT, PARAM_EXP_COMP, EVT_AUTO_EXP_PANEL},
    {ZENAM_PARA_SHARPNESS, PARAM_SHARPNESS, EVT_SHARPNESS},
    {ZENAM_PARA_WB_R, PARAM_WB_R, EVT_WB_R},
    {ZENAM_PARA_WB_G, PARAM_WB_G, EVT_WB_G},
    {ZENAM_PARA_WB_B, PARAM_WB_B, EVT_WB_B},
    {ZENAM_PARA_DENOISE, PARAM_DENOISE, EVT_DENOISE},
    {ZENAM_PARA_AF_POSITION, PARAM_AF_POSITION, EVT_AF_POSITION},
    {ZENAM_PARA_AF_MODE, PARAM_AF_MODE, EVT_AF_MODE},
    {ZENAM_PARA_AF_ZONE, PARAM_AF_ZONE, kNone},
    {ZENAM_PARA_AF_ABS, PARAM_AF_ABS_POSITION, kNone},
    {ZENAM_PARA_VFLIP, PARAM_VFLIP, kNone},
    {ZENAM_PARA_HFLIP, PARAM_HFLIP, kNone},
    {ZENAM_PARA_RESOLUTION, PARAM_PREVIEW_RES, kNone},
    {ZENAM_PARA_LIGHT, PARAM_LIGHT_SOURCE, kNone},
    {ZENAM_PARA_ZOOM, PARAM_ZOOM, kNone},
};

// The parameters loadParams reads into their records, in this order (the flips follow).
const unsigned kLoadOrder[] = {
    ZENAM_PARA_AE,       ZENAM_PARA_AE_TARGET, ZENAM_PARA_EXPOTIME,   ZENAM_PARA_GAIN,
    ZENAM_PARA_TEMP,     ZENAM_PARA_TINT,      ZENAM_PARA_WB_R,       ZENAM_PARA_WB_G,
    ZENAM_PARA_WB_B,     ZENAM_PARA_HUE,       ZENAM_PARA_SATURATION, ZENAM_PARA_BRIGHTNESS,
    ZENAM_PARA_CONTRAST, ZENAM_PARA_GAMMA,     ZENAM_PARA_LOWLIGHT,   ZENAM_PARA_SHARPNESS,
    ZENAM_PARA_DENOISE,  ZENAM_PARA_AWB,       ZENAM_PARA_POWERFREQ,  ZENAM_PARA_MONO,
    ZENAM_PARA_BINSKIP,  ZENAM_PARA_AF_MODE,   ZENAM_PARA_BPS,        ZENAM_PARA_AF_POSITION,
    ZENAM_PARA_AF_ZONE,  ZENAM_PARA_ZOOM,      ZENAM_PARA_LIGHT};

// The parameters saveParamsCfg reads before storing (the flips, 128 and 13 follow).
const unsigned kSaveOrder[] = {
    ZENAM_PARA_AE,       ZENAM_PARA_AE_TARGET, ZENAM_PARA_EXPOTIME,   ZENAM_PARA_GAIN,
    ZENAM_PARA_TEMP,     ZENAM_PARA_TINT,      ZENAM_PARA_WB_R,       ZENAM_PARA_WB_G,
    ZENAM_PARA_WB_B,     ZENAM_PARA_HUE,       ZENAM_PARA_SATURATION, ZENAM_PARA_BRIGHTNESS,
    ZENAM_PARA_CONTRAST, ZENAM_PARA_GAMMA,     ZENAM_PARA_LOWLIGHT,   ZENAM_PARA_SHARPNESS,
    ZENAM_PARA_DENOISE,  ZENAM_PARA_AWB,       ZENAM_PARA_POWERFREQ};

int recordOf(unsigned id) {
    if (id == ZENAM_PARA_MONO) return PARAM_MONO;
    for (const ParaRecord& p : kParaRecords)
        if (p.id == id) return p.record;
    return kNone;
}

// The error shown for each reason the library gives for a failed open or stream. An open that runs out
// of time and a stream that stops sending are both time-outs of the library, told apart by when.
struct ReasonError {
    int reason;
    int openError;
    int streamError;
};
const ReasonError kReasonErrors[] = {
    {ZENAM_REASON_AUTH, kErrorNetAuth, kErrorNetAuth},
    {ZENAM_REASON_NOTFOUND, kErrorNetNotFound, kErrorNetNotFound},
    {ZENAM_REASON_REFUSED, kErrorNetRefused, kErrorNetRefused},
    {ZENAM_REASON_NOSTREAM, kErrorNetNoStream, kErrorNetNoStream},
    {ZENAM_REASON_TIMEOUT, kErrorNetTimeout, kErrorNetStalled},
    {ZENAM_REASON_LOST, kErrorNetLost, kErrorNetLost},
    {ZENAM_REASON_NOHOST, kErrorNetNoHost, kErrorNetNoHost},
    {ZENAM_REASON_SERVER, kErrorNetServer, kErrorNetServer},
    {ZENAM_REASON_ADDRESS, kErrorNetAddress, kErrorNetAddress},
};
constexpr int kErrorOpenFail = 1; // any other failure to open
constexpr int kErrorStream = 3;   // any other failure of the stream
constexpr int kErrorNone = -1;    // the user cancelled: nothing to tell

int errorOf(int reason, bool opening) {
    if (reason == ZENAM_REASON_CANCELLED) return kErrorNone;
    for (const ReasonError& r : kReasonErrors)
        if (r.reason == reason) return opening ? r.openError : r.streamError;
    return opening ? kErrorOpenFail : kErrorStream;
}

// x * num / den, truncated, in 64 bits; 0 when den is 0.
int scaled(long long x, long long num, long long den) {
    return den == 0 ? 0 : static_cast<int>(x * num / den);
}

} // namespace

ObNCamera::ObNCamera(const OrbnamDevice& dev, QObject* parent) : ObCamera(parent), m_dev(dev) {
    m_reopenTimer = new QTimer(this);
    m_reopenTimer->setSingleShot(true);
    m_reopenTimer->setInterval(kReopenDelayMs);
    connect(m_reopenTimer, &QTimer::timeout, this, &ObNCamera::reopen);
    m_jobPusher.setMaxThreadCount(1);
}

// What connectCamera waits on; closeDevice and the destructor end the wait through it.
struct ObNCamera::OpenWait {
    QEventLoop loop;
    bool aborted = false; // closed or cancelled: the open is given up
    bool gone = false;    // the camera object was deleted
};

ObNCamera::~ObNCamera() {
    if (m_opening) m_opening->gone = true;
    closeDevice();
    waitForPush(); // it reads the frame buffer
}

QString ObNCamera::displayName() const {
    return text("ids_video") + QStringLiteral("[") +
           QString::fromUtf8(m_dev.displayname,
                             static_cast<int>(strnlen(m_dev.displayname, sizeof m_dev.displayname))) +
           QStringLiteral("]");
}

bool ObNCamera::isWBSupp() {
    return m_hCam && m_param[PARAM_MONO].flag;
}

bool ObNCamera::isWBRoiSupp() {
    return (m_dev.caps & ZENAM_CAP_WBROI) != 0;
}

// While a stitching or depth-of-field job runs the job takes the pictures: a Snap or Quick Save asked
// then fails at once, told, as one waiting when the job starts.
void ObNCamera::enableQuickSave(bool on) {
    if (on && isProcessing()) {
        emit sendEvent(EVT_ERROR, kErrorCapture);
        return;
    }
    m_bQuickSave = on;
}

void ObNCamera::getRects(QRect&, QRect&, QRect& wb) {
    wb = m_rcWB;
}

QRect ObNCamera::getAfRect() {
    return m_rcAF;
}

bool ObNCamera::reopenPending() const {
    return m_reopenTimer->isActive();
}

bool ObNCamera::descAvailable(unsigned id) const {
    return id >= 1 && id <= sizeof m_dev.para / sizeof m_dev.para[0] && m_dev.para[id - 1].unavailable == 0;
}

unsigned ObNCamera::vflipPara() const {
    return descAvailable(ZENAM_PARA_VFLIP) ? ZENAM_PARA_VFLIP : ZENAM_PARA_VFLIP2;
}

unsigned ObNCamera::hflipPara() const {
    return descAvailable(ZENAM_PARA_HFLIP) ? ZENAM_PARA_HFLIP : ZENAM_PARA_HFLIP2;
}

void ObNCamera::put(unsigned id, long long value) {
    if (m_hCam) L().zenam_put_Para(m_hCam, id, static_cast<int>(value));
}

bool ObNCamera::frameSize(int& w, int& h) const {
    w = 0;
    h = 0;
    return m_hCam && L().zenam_get_Size(m_hCam, &w, &h) >= 0 && w > 0 && h > 0;
}

// ---- open and close ----

bool ObNCamera::startStream() {
    int w = 0, h = 0;
    L().zenam_get_Size(m_hCam, &w, &h);
    m_header.biBitCount = 24;
    m_header.biWidth = std::max(w, 0);
    m_header.biHeight = std::max(h, 0);
    m_frameBytes = frameStride(m_header.biWidth, 24) * static_cast<size_t>(m_header.biHeight);
    m_header.biSizeImage = static_cast<unsigned>(m_frameBytes);
    waitForPush();
    m_frame.assign(m_frameBytes, 0);
    m_spare.clear();
    m_pData = m_frame.empty() ? nullptr : m_frame.data();
    // A null context: the events reach the callback given to zenam_Init with its own context (the main
    // window), which queues them to the control hub.
    return L().zenam_StartPullModeWithCallback(m_hCam, nullptr) == 0;
}

ObNCamera::Connect ObNCamera::connectCamera() {
    m_openError = 0;
    OpenWait wait;
    // What the opening thread and the code after a deletion of this object use: copies, not members.
    const OrbnamDevice dev = m_dev;
    const auto openEx = L().zenam_OpenEx;
    const auto cancelOpen = L().zenam_CancelOpen;
    const auto closeCam = L().zenam_Close;
    ZenamCamera* handle = nullptr;
    int32_t reason = ZENAM_REASON_FAILED;
    std::atomic<bool> done{false};
    std::thread opener([&] {
        handle = openEx(&dev, &reason);
        done = true;
        QMetaObject::invokeMethod(&wait.loop, "quit", Qt::QueuedConnection);
    });
    m_opening = &wait;

    // A quick answer shows no dialog; until the dialog shows, the user's input waits.
    QTimer showTimer;
    showTimer.setSingleShot(true);
    connect(&showTimer, &QTimer::timeout, &wait.loop, &QEventLoop::quit);
    showTimer.start(kOpenDialogDelayMs);
    wait.loop.exec(QEventLoop::ExcludeUserInputEvents);
    showTimer.stop();
    if (!done && !wait.aborted) {
        QProgressDialog dialog(text("ids_netconnecting") + QLatin1Char('\n') + displayName(),
                               text("ids_cancel"), 0, 0, QApplication::activeWindow());
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        connect(&dialog, &QProgressDialog::canceled, &wait.loop, [&wait] {
            wait.aborted = true;
            wait.loop.quit();
        });
        dialog.show();
        if (!done && !wait.aborted) wait.loop.exec();
    }
    if (!done) cancelOpen(&dev);
    opener.join();
    const bool gone = wait.gone;
    if (!gone) m_opening = nullptr;
    if (handle && (wait.aborted || gone)) {
        closeCam(handle);
        handle = nullptr;
        reason = ZENAM_REASON_CANCELLED;
    }
    if (gone) return Connect::Gone;
    if (!handle) {
        m_openError = errorOf(wait.aborted ? ZENAM_REASON_CANCELLED : reason, true);
        return Connect::Failed;
    }
    m_hCam = handle;
    return Connect::Opened;
}

int ObNCamera::openDevice() {
    closeDevice();
    if (connectCamera() != Connect::Opened) return 1;
    loadParamsCfg();
    const HRESULT status = startStream() ? 0 : ZENAM_E_FAIL;
    if (status != 0) {
        emit sendEvent(EVT_ERROR, 0);
        return status;
    }
    connect(this, &ObCamera::eventOccurred, this, &ObCamera::onEventCome, Qt::UniqueConnection);
    initResList();
    loadAuxRect();
    m_clock.start();
    m_fpsClock.start();
    return 0;
}

void ObNCamera::closeDevice() {
    // The stream ends (for a new picture size as well): a Snap or Quick Save waiting for a picture
    // fails, told, rather than being taken by a frame of the next stream.
    failPendingCapture();
    m_reopenTimer->stop();
    if (m_opening) {
        m_opening->aborted = true;
        m_opening->loop.quit();
    }
    // A recording's start is under way through the session: the session is closed once that call is
    // back (doRecVideo).
    if (closeDuringWait()) return;
    closeSession();
}

void ObNCamera::closeSession() {
    if (!m_hCam) return;
    if (m_bRecording) stopRec();
    QFuture<int32_t> closing = recordClosing();
    if (closing.isFinished()) {
        L().zenam_Close(m_hCam);
    } else {
        // The recording's file is still being finished through the session: the session closes after it,
        // off the GUI thread as well.
        QtConcurrent::run([close = L().zenam_Close, h = m_hCam, closing]() mutable {
            closing.waitForFinished();
            close(h);
        });
    }
    forgetSession();
}

void ObNCamera::forgetSession() {
    waitForPush();
    m_hCam = nullptr;
    m_pData = nullptr;
    m_frame.clear();
    m_frame.shrink_to_fit();
    m_spare.clear();
    m_spare.shrink_to_fit();
    m_frameBytes = 0;
    m_frameCount = 0;
    m_shown = QSize();
}

void ObNCamera::onCurPreviewResIndexChanged(int index) {
    if (index >= 0 && m_hCam && index != m_param[PARAM_PREVIEW_RES].val && refuseSizeChange()) return;
    changeResolution(index, false);
}

// The camera restarts its stream in the new size: the connection is closed now and made again once
// the camera has settled, from the timer (the GUI thread does not wait). The panel selecting the
// resolution already in use restarts nothing; a change the camera reports always restarts (force),
// since the stream's size may have changed under the same index.
void ObNCamera::changeResolution(int index, bool force) {
    if (index < 0 || !m_hCam) return;
    const bool changed = index != m_param[PARAM_PREVIEW_RES].val ||
                         m_param[PARAM_PREVIEW_RES].val != m_param[PARAM_SNAP_RES].val;
    if (changed) {
        m_param[PARAM_PREVIEW_RES].val = index;
        m_param[PARAM_SNAP_RES].val = index;
        put(ZENAM_PARA_RESOLUTION, index);
    }
    if (!changed && !force) return;
    closeDevice();
    m_reopenTimer->start();
}

void ObNCamera::reopen() {
    if (m_hCam || m_opening) return;
    const Connect c = connectCamera();
    if (c == Connect::Gone) return;
    if (c == Connect::Failed) {
        emit sendEvent(EVT_ERROR, m_openError);
        return;
    }
    const bool streaming = startStream();
    m_frameCount = 0;
    if (!streaming) {
        onEventUsbError();
        return;
    }
    // The stream may come back in another picture size: the resolution list is the new one.
    initResList();
    reCalAuxRect();
    put(ZENAM_PARA_MONO, m_param[PARAM_MONO].val);
    emit sendEvent(EVT_PREVIEW_RES, static_cast<int>(m_param[PARAM_PREVIEW_RES].val));
    m_clock.restart();
    m_fpsClock.restart();
}

// ---- parameters ----

std::optional<CameraParam> ObNCamera::loadParamsCfg() {
    if (!m_hCam) return std::nullopt;
    CameraParam p;
    auto fromDesc = [&](int record, unsigned id) {
        const OrbnamParaDesc& d = m_dev.para[id - 1];
        p[record] = stParam{d.def, d.min, d.max, static_cast<unsigned char>(d.unavailable == 0 ? 1 : 0)};
    };
    for (const ParaRecord& r : kParaRecords) {
        if (r.record == kNone || r.id > sizeof m_dev.para / sizeof m_dev.para[0]) continue;
        fromDesc(r.record, r.id);
    }
    fromDesc(PARAM_SNAP_RES, ZENAM_PARA_RESOLUTION);
    p[PARAM_EXP_TIME_EDIT] = stParam{0, 0, 0, 1};
    p[PARAM_HFLIP].min = 0;
    p[PARAM_HFLIP].max = 1;
    p[PARAM_HFLIP].flag = 1;
    p[PARAM_VFLIP].min = 0;
    p[PARAM_VFLIP].max = 1;
    p[PARAM_VFLIP].flag = 1;
    p[PARAM_TRIGGER_SOURCE] = stParam{0, 0, 1, 0};
    p[PARAM_TRIGGER_NUM] = stParam{1, 1, 65534, 0};
    // The "bps" record has the range of parameter 15 and goes with the focus mode.
    p[PARAM_BPS].flag = descAvailable(ZENAM_PARA_AF_MODE) ? 1 : 0;
    // The focus-zone maximum also gives the grid: columns in bits 0..7, rows in bits 16..23.
    const long long zoneMax = descAvailable(ZENAM_PARA_AF_ZONE) ? p[PARAM_AF_ZONE].max : 0;
    m_afCols = static_cast<int>(zoneMax & 0xFF);
    m_afRows = static_cast<int>((zoneMax >> 16) & 0xFF);
    if (p[PARAM_AUTO_EXP].flag) p[PARAM_AUTO_EXP].val = 1;
    bool mono;
    if (m_dev.caps & ZENAM_CAP_MONO_GAINS)
        mono = descAvailable(ZENAM_PARA_WB_R) || descAvailable(ZENAM_PARA_WB_G) ||
               descAvailable(ZENAM_PARA_WB_B);
    else if (m_dev.caps & ZENAM_CAP_MONO_AWB)
        mono = descAvailable(ZENAM_PARA_AWB);
    else
        mono = descAvailable(ZENAM_PARA_TEMP) || descAvailable(ZENAM_PARA_TINT);
    p[PARAM_MONO].flag = mono ? 1 : 0;

    m_refParam = p;
    const QByteArray name(m_dev.displayname,
                          static_cast<int>(strnlen(m_dev.displayname, sizeof m_dev.displayname)));
    loadParams(name.constData(), &p);
    m_param = p;
    return p;
}

// The camera's current values, not the stored settings.
void ObNCamera::loadParams(const char*, CameraParam* param) {
    if (!m_hCam || !param) return;
    int v = 0;
    if (L().zenam_get_Para(m_hCam, ZENAM_PARA_RESOLUTION, &v) >= 0) {
        (*param)[PARAM_PREVIEW_RES].val = v;
        (*param)[PARAM_SNAP_RES].val = v;
    }
    for (unsigned id : kLoadOrder)
        if (L().zenam_get_Para(m_hCam, id, &v) >= 0) (*param)[recordOf(id)].val = v;
    if (L().zenam_get_Para(m_hCam, vflipPara(), &v) >= 0) (*param)[PARAM_VFLIP].val = v;
    if (L().zenam_get_Para(m_hCam, hflipPara(), &v) >= 0) (*param)[PARAM_HFLIP].val = v;
}

void ObNCamera::saveParamsCfg() {
    if (!m_hCam) return;
    int v = 0;
    for (unsigned id : kSaveOrder)
        if (L().zenam_get_Para(m_hCam, id, &v) >= 0) m_param[recordOf(id)].val = v;
    if (L().zenam_get_Para(m_hCam, vflipPara(), &v) >= 0) m_param[PARAM_VFLIP].val = v;
    if (L().zenam_get_Para(m_hCam, hflipPara(), &v) >= 0) m_param[PARAM_HFLIP].val = v;
    if (L().zenam_get_Para(m_hCam, ZENAM_PARA_MONO, &v) >= 0) m_param[PARAM_MONO].val = v;
    if (L().zenam_get_Para(m_hCam, ZENAM_PARA_BINSKIP, &v) >= 0) m_param[PARAM_BIN_SKIP].val = v;
    const QByteArray name(m_dev.displayname,
                          static_cast<int>(strnlen(m_dev.displayname, sizeof m_dev.displayname)));
    saveParams(name.constData());
}

void ObNCamera::initResList() {
    m_resList.clear();
    if (!m_hCam) return;
    OrbnamResolution table{};
    const int n = std::min(L().zenam_get_Resolution(&m_dev, &table), 64);
    for (int i = 0; i < n; ++i) m_resList.append(QSize(table.width[i], table.height[i]));
}

// ---- events and frames ----

void ObNCamera::onSliderPressed() {
    m_bSliderDown = true;
}

void ObNCamera::onSliderReleased() {
    m_bSliderDown = false;
}

void ObNCamera::onEventCome(uint event, uint param) {
    if (!m_hCam) return;
    switch (event) {
    case ZENAM_EVENT_ERROR:
        // The library's reason becomes the error the user is shown. The stream has ended: a Snap or
        // Quick Save waiting for a picture fails, told.
        emit sendEvent(EVT_ERROR, errorOf(static_cast<int>(param), false));
        failPendingCapture();
        break;
    case ZENAM_EVENT_IMAGE:
        handleFrame();
        break;
    case ZENAM_EVENT_RECORD:
        onRecordState(param);
        break;
    case ZENAM_EVENT_PARA: {
        if (m_bSliderDown) return;
        int v = 0;
        L().zenam_get_Para(m_hCam, param, &v);
        if (param == ZENAM_PARA_RESOLUTION) {
            // The camera changed its picture size: a recording cannot take the new one and ends here,
            // and so does a stitching or depth-of-field job.
            endRec(kErrorRecordResized);
            endJobOnSizeChange();
            m_param[PARAM_PREVIEW_RES].val = v;
            m_param[PARAM_SNAP_RES].val = v;
            changeResolution(v, true);
            return;
        }
        if (param == ZENAM_PARA_AF_FEEDBACK) {
            emit afFeedback(v);
            emit sendEvent(EVT_BPS, v);
            return;
        }
        if (param == ZENAM_PARA_EXPOTIME) m_param[PARAM_EXP_TIME].val = v;
        for (const ParaRecord& r : kParaRecords) {
            if (r.id == param && r.event != kNone) emit sendEvent(static_cast<eEvent>(r.event), v);
        }
        break;
    }
    default:
        break;
    }
}

void ObNCamera::handleFrame() {
    if (!m_pData) return;
    int w = 0, h = 0;
    // The GUI thread never waits for a frame's copy into the job: while the copy reads the buffer, the
    // frame is pulled into the other one (made at the first need).
    if (!m_push.isFinished() && m_pData == m_pushed) {
        if (m_spare.size() != m_frameBytes) m_spare.assign(m_frameBytes, 0);
        m_pData = m_pData == m_frame.data() ? m_spare.data() : m_frame.data();
    }
    m_shown = QSize(); // the buffer holds no whole frame until this one is pulled and checked
    if (L().zenam_PullImage(m_hCam, m_pData, 24, &w, &h) < 0) return;
    // Everything below works on the frame as reported: it must lie inside the buffer made at open.
    if (w <= 0 || h <= 0 || frameStride(w, 24) * static_cast<size_t>(h) > m_frameBytes) return;
    m_shown = QSize(w, h);
    ++m_frameCount;
    const qint64 ms = m_clock.elapsed();
    if (ms > 0) m_fps = m_avgFps = static_cast<float>(m_frameCount * 1000.0 / static_cast<double>(ms));
    bgr2rgb(m_pData, w, h, 24);
    doImageShow(m_pData, w, h);
    if (!m_hCam) return;
    if (m_bAutoCapture && !m_autoCapTimer) doImageAutoCap();
    if (!m_hCam) return;
    if (isProcessing()) {
        // The copy into the job runs off the GUI thread (a large frame takes long on a loaded host), one
        // at a time: a frame that comes while one is under way is not given to the job.
        if (m_push.isFinished()) {
            m_pushed = m_pData;
            m_push = QtConcurrent::run(&m_jobPusher,
                                       [this, data = m_pData, w, h] { doFrameProcess(data, w, h, 8); });
        }
        return;
    }
    doImageSnap(m_pData, w, h, false);
    doQuickSave(m_pData, w, h);
    if (!m_hCam) return;
    doImageRoiSave(m_pData, m_saveRoi, m_roiType);
}

// ---- recording and capture ----

void ObNCamera::doRecVideo(int, int) {
    if (m_bRecording) {
        stopRec();
        return;
    }
    if (!m_hCam || isRecordFinishing() || m_recStarting) return;
    const QString name = videoName();
    if (name.isEmpty()) return;
    // The library opens the file and sets up its writer meanwhile (seconds on a loaded host): the window
    // goes on (answerWhile). The library's word on the recording that comes meanwhile is kept for after.
    AnswerWait wait;
    wait.holdsHandle = true;
    int32_t status = ZENAM_E_FAIL;
    const auto record = L().zenam_Record;
    const auto close = L().zenam_Close;
    ZenamCamera* const session = m_hCam;
    m_recStarting = true;
    m_recStateKept = 0;
    answerWhile(wait, [&status, record, session, file = name.toUtf8()] {
        status = record(session, file.constData());
    });
    if (wait.gone || wait.closed) {
        // The camera was closed or deleted meanwhile: the file the call began is ended, then the session
        // closed, off the GUI thread; nothing is recorded.
        QtConcurrent::run([record, close, session, started = status >= 0] {
            if (started) record(session, nullptr);
            close(session);
        });
        if (wait.gone) return; // nothing of this object is left
        m_recStarting = false;
        forgetSession();
        return;
    }
    m_recStarting = false;
    // A file the SDK cannot write is no recording.
    if (status < 0) {
        emit sendEvent(EVT_WARNING, 0);
        return;
    }
    // Nothing is written before the camera's next key frame: the record time starts when the library
    // says that the file is being written, so that it reads what the file holds.
    m_recWaitKey = true;
    m_bRecording = true;
    m_videoName = name;
    emit startedRecVideo(0);
    if (m_recStateKept != 0) onRecordState(std::exchange(m_recStateKept, 0u));
}

void ObNCamera::stopRec() {
    endRec(0);
}

// Stopping tells how the file ended: a recording that never got its key frame kept no file; one that
// the user did not stop tells its cause (0: the user stopped it).
void ObNCamera::endRec(int cause) {
    if (!m_bRecording) return;
    m_bRecording = false;
    m_recWaitKey = false;
    if (!m_hCam) {
        emit stopedRecVideo(cause, m_videoName);
        return;
    }
    // Ending the file writes its end through the session, off the GUI thread.
    finishRecording([record = L().zenam_Record, h = m_hCam] { return record(h, nullptr); }, 0, m_videoName,
                    cause);
}

// The library's word on the recording: it waits for the camera's next key frame (shown in the status
// text), writes, or could not write further (the recording has stopped; what was written whole is kept,
// and when nothing was, the file is gone and the user is told that nothing was recorded).
void ObNCamera::onRecordState(unsigned state) {
    if (m_recStarting) {
        m_recStateKept = state; // the newest word counts, once the start is back
        return;
    }
    if (!m_bRecording) return;
    switch (state) {
    case ZENAM_RECORD_WAITKEY:
        m_recWaitKey = true;
        break;
    case ZENAM_RECORD_WRITING:
        m_recWaitKey = false;
        m_recStart = QTime::currentTime();
        break;
    case ZENAM_RECORD_FAILED:
        m_bRecording = false;
        m_recWaitKey = false;
        // The file could not be written: when that left it without a frame, nothing was recorded.
        if (recordEndFlag(L().zenam_Record(m_hCam, nullptr)) == kErrorRecordEmpty)
            emit stopedRecVideo(kErrorRecordEmptyWrite, m_videoName);
        else
            emit stopedRecVideo(kErrorRecordWrite, m_videoName);
        break;
    default:
        break;
    }
}

void ObNCamera::onRecordVideoClicked(bool) {
    if (!m_hCam) return;
    int w = 0, h = 0;
    L().zenam_get_Size(m_hCam, &w, &h);
    // The camera may be deleted while the file opens (the window goes on meanwhile).
    const QPointer<ObCamera> alive(this);
    doRecVideo(w, h);
    if (alive) emit sendEvent(EVT_SHOW_PANEL, 0);
}

void ObNCamera::onCaptureImageClicked(bool) {
    if (!m_hCam) return;
    if (isProcessing()) {
        emit sendEvent(EVT_ERROR, kErrorCapture);
        return;
    }
    m_bSnapPending = true;
}

// Built at the size of the frame last pulled; none before the first frame of the stream.
QImage ObNCamera::autoCapImage() {
    return createImage(m_pData, m_shown.width(), m_shown.height(), QImage::Format_RGB888);
}

// ---- rectangles ----

void ObNCamera::mirrorRect(QRect& c, int w, int h) const {
    const QRect r = c;
    if (m_param[PARAM_HFLIP].val) {
        c.setLeft(w - r.right());
        c.setRight(w - r.left());
    }
    if (m_param[PARAM_VFLIP].val) {
        c.setTop(h - r.bottom());
        c.setBottom(h - r.top());
    }
}

QRect ObNCamera::zoneRect(long long zone) const {
    int w = 0, h = 0;
    if (m_afCols <= 0 || m_afRows <= 0 || zone < 0 || !frameSize(w, h)) return QRect();
    const int cw = w / m_afCols, ch = h / m_afRows;
    const int col = static_cast<int>(zone % m_afCols), row = static_cast<int>(zone / m_afCols);
    return QRect(cw * col, ch * row, cw, ch);
}

void ObNCamera::loadAuxRect() {
    int w = 0, h = 0;
    if (m_dev.displayname[0] == '\0' || !frameSize(w, h)) return;
    const QByteArray group(m_dev.displayname,
                           static_cast<int>(strnlen(m_dev.displayname, sizeof m_dev.displayname)));
    const int left = (w - 320) / 2, top = (h - 240) / 2;
    const long long l = cfgRead(group.constData(), "WBRectLeftP", left, 0, w);
    const long long t = cfgRead(group.constData(), "WBRectTopP", top, 0, h);
    const long long r = cfgRead(group.constData(), "WBRectRightP", left + 320, 0, w);
    const long long b = cfgRead(group.constData(), "WBRectBottomP", top + 240, 0, h);
    m_rcWB = QRect(QPoint(static_cast<int>(l), static_cast<int>(t)),
                   QPoint(static_cast<int>(r - 1), static_cast<int>(b - 1)));
    if (m_param[PARAM_AF_ZONE].flag) m_rcAF = zoneRect(m_param[PARAM_AF_ZONE].val);
}

// The camera takes the rectangle in capture coordinates: the view rectangle (mirrored for the flips)
// scaled from the frame size to the capture size. Nothing is sent while either size is unknown.
void ObNCamera::onAuxRectChanged(QRect rect, eAuxRectType type) {
    if (!m_hCam) return;
    switch (type) {
    case AUX_WB: {
        m_rcWB = rect;
        int w = 0, h = 0, cw = 0, ch = 0;
        if (!frameSize(w, h) || L().zenam_get_CapSize(m_hCam, &cw, &ch) < 0) return;
        const int fw = m_header.biWidth, fh = m_header.biHeight;
        if (cw <= 0 || ch <= 0 || fw <= 0 || fh <= 0) return;
        QRect c = rect;
        mirrorRect(c, w, h);
        put(ZENAM_PARA_WBROI_X, scaled(c.x(), cw, fw));
        put(ZENAM_PARA_WBROI_Y, scaled(c.y(), ch, fh));
        put(ZENAM_PARA_WBROI_W, scaled(c.width(), cw, fw));
        put(ZENAM_PARA_WBROI_H, scaled(c.height(), ch, fh));
        break;
    }
    case AUX_FOCUS:
        m_rcAF = rect;
        break;
    case AUX_ROI:
        m_saveRoi = rect;
        break;
    case AUX_CLASSIFY:
        m_predictRect = rect;
        break;
    default:
        break;
    }
}

bool ObNCamera::getAuxRect(QRect& r) {
    int x = 0, y = 0, rw = 0, rh = 0, cw = 0, ch = 0;
    if (!m_hCam || L().zenam_get_Para(m_hCam, ZENAM_PARA_WBROI_X, &x) < 0 ||
        L().zenam_get_Para(m_hCam, ZENAM_PARA_WBROI_Y, &y) < 0 ||
        L().zenam_get_Para(m_hCam, ZENAM_PARA_WBROI_W, &rw) < 0 ||
        L().zenam_get_Para(m_hCam, ZENAM_PARA_WBROI_H, &rh) < 0 ||
        L().zenam_get_CapSize(m_hCam, &cw, &ch) < 0)
        return false;
    const int fw = m_header.biWidth, fh = m_header.biHeight;
    if (cw <= 0 || ch <= 0 || fw <= 0 || fh <= 0) return false;
    const int left = scaled(x, fw, cw), top = scaled(y, fh, ch);
    r = QRect(QPoint(left, top), QPoint(left + scaled(rw, fw, cw) - 1, top + scaled(rh, fh, ch) - 1));
    return true;
}

void ObNCamera::reCalAuxRect() {
    if (!m_hCam) return;
    int w = 0, h = 0;
    frameSize(w, h);
    QRect wb;
    if (getAuxRect(wb)) m_rcWB = wb;
    m_rcAF = zoneRect(m_param[PARAM_AF_ZONE].val);
    mirrorRect(m_rcWB, w, h);
    mirrorRect(m_rcAF, w, h);
    emit auxRectChanged();
}

// A click on the live view picks the focus zone under it. The camera counts mirrored rows and columns
// from the far side. A click on the right or bottom edge picks the last cell.
void ObNCamera::onAfRectChanged(QPointF p) {
    int w = 0, h = 0;
    if (!m_hCam || m_afCols <= 0 || m_afRows <= 0 || m_param[PARAM_AF_MODE].val != 1 || !frameSize(w, h))
        return;
    if (p.x() < 0 || p.y() < 0 || p.x() > w || p.y() > h) return;
    const int cellH = (h + m_afRows - 1) / m_afRows, cellW = (w + m_afCols - 1) / m_afCols;
    const int row = std::min(static_cast<int>(p.y() / cellH), m_afRows - 1);
    const int col = std::min(static_cast<int>(p.x() / cellW), m_afCols - 1);
    const int zone = (m_param[PARAM_VFLIP].val ? m_afRows - 1 - row : row) * m_afCols +
                     (m_param[PARAM_HFLIP].val ? m_afCols - 1 - col : col);
    if (zone == m_param[PARAM_AF_ZONE].val) return;
    m_rcAF = QRect(col * cellW, row * cellH, cellW, cellH);
    onAfZoneChanged(zone);
    emit auxRectChanged();
}

void ObNCamera::onPanelHideStatusChanged(int panel) {
    if (!m_hCam) return;
    if (panel == 2 || (panel >= 12 && panel <= 15)) reCalAuxRect();
}

// ---- exposure ----

void ObNCamera::onAutoExpStateChanged(int state) {
    if (!m_hCam) return;
    put(ZENAM_PARA_AE, state == 2);
    m_param[PARAM_AUTO_EXP].val = state == 2;
}

void ObNCamera::onLowLightCompStateChanged(int state) {
    if (!m_hCam) return;
    put(ZENAM_PARA_LOWLIGHT, state == 2);
    m_param[PARAM_EXP_COMP].val = state == 2;
}

void ObNCamera::onExpTgtValueChanged(int target) {
    if (!m_hCam) return;
    put(ZENAM_PARA_AE_TARGET, target);
    m_param[PARAM_AUTO_EXP_TARGET].val = target;
    emit sendEvent(EVT_AUTO_EXP_TARGET, target);
}

void ObNCamera::onExpTimeValueChanged(int us) {
    if (!m_hCam) return;
    put(ZENAM_PARA_EXPOTIME, us);
    m_param[PARAM_EXP_TIME].val = us;
    emit sendEvent(EVT_EXP_TIME, us);
}

void ObNCamera::onExpGainValueChanged(int gain) {
    if (!m_hCam) return;
    put(ZENAM_PARA_GAIN, gain);
    m_param[PARAM_EXP_GAIN].val = gain;
    emit sendEvent(EVT_EXP_GAIN, gain);
}

void ObNCamera::onExpDftClicked(bool) {
    if (!m_hCam) return;
    const CameraParam& d = m_refParam;
    if (d[PARAM_AUTO_EXP].flag) emit sendEvent(EVT_AUTO_EXP, static_cast<int>(d[PARAM_AUTO_EXP].val));
    if (!d[PARAM_AUTO_EXP].val) {
        if (d[PARAM_EXP_TIME].flag) emit sendEvent(EVT_AE_EXP_TIME, static_cast<int>(d[PARAM_EXP_TIME].val));
        if (d[PARAM_EXP_GAIN].flag) emit sendEvent(EVT_AE_GAIN, static_cast<int>(d[PARAM_EXP_GAIN].val));
    } else if (d[PARAM_AUTO_EXP_TARGET].flag) {
        emit sendEvent(EVT_AUTO_EXP_TARGET, static_cast<int>(d[PARAM_AUTO_EXP_TARGET].val));
    }
    emit sendEvent(EVT_SHOW_PANEL, 1);
}

// ---- white balance ----

void ObNCamera::onAWBStateChanged(int state) {
    if (!m_hCam || state == m_param[PARAM_AWB].val) return;
    put(ZENAM_PARA_AWB, state);
    m_param[PARAM_AWB].val = state;
    emit auxRectChanged();
    emit sendEvent(EVT_AWB, state);
}

void ObNCamera::onWBClicked(bool) {
    put(ZENAM_PARA_AWB, 1);
}

void ObNCamera::onWBDftClicked(bool) {
    if (!m_hCam) return;
    const CameraParam& d = m_refParam;
    const struct {
        int record;
        unsigned id;
        eEvent event;
    } wb[] = {{PARAM_WB_TEMP, ZENAM_PARA_TEMP, EVT_WB_TEMP},
              {PARAM_WB_TINT, ZENAM_PARA_TINT, EVT_WB_TINT},
              {PARAM_WB_R, ZENAM_PARA_WB_R, EVT_WB_R},
              {PARAM_WB_G, ZENAM_PARA_WB_G, EVT_WB_G},
              {PARAM_WB_B, ZENAM_PARA_WB_B, EVT_WB_B}};
    for (const auto& e : wb) {
        if (!d[e.record].flag) continue;
        put(e.id, d[e.record].val);
        emit sendEvent(e.event, static_cast<int>(d[e.record].val));
    }
    emit sendEvent(EVT_SHOW_PANEL, 2);
}

// With automatic white balance on, the camera keeps its own temperature: only the record follows.
void ObNCamera::onWBTempValueChanged(int temp) {
    if (!m_hCam) return;
    if (!m_param[PARAM_AWB].val) put(ZENAM_PARA_TEMP, temp);
    m_param[PARAM_WB_TEMP].val = temp;
    emit sendEvent(EVT_WB_TEMP, temp);
}

void ObNCamera::onWBTintValueChanged(int tint) {
    if (!m_hCam) return;
    put(ZENAM_PARA_TINT, tint);
    m_param[PARAM_WB_TINT].val = tint;
    emit sendEvent(EVT_WB_TINT, tint);
}

void ObNCamera::onWBRValueChanged(int v) {
    if (!m_hCam) return;
    put(ZENAM_PARA_WB_R, v);
    m_param[PARAM_WB_R].val = v;
    emit sendEvent(EVT_WB_R, v);
}

void ObNCamera::onWBGValueChanged(int v) {
    if (!m_hCam) return;
    put(ZENAM_PARA_WB_G, v);
    m_param[PARAM_WB_G].val = v;
    emit sendEvent(EVT_WB_G, v);
}

void ObNCamera::onWBBValueChanged(int v) {
    if (!m_hCam) return;
    put(ZENAM_PARA_WB_B, v);
    m_param[PARAM_WB_B].val = v;
    emit sendEvent(EVT_WB_B, v);
}

// ---- colour ----

namespace {
struct ColourPara {
    int record;
    unsigned id;
    eEvent event;
};
// In the order the defaults are sent.
const ColourPara kColour[] = {{PARAM_HUE, ZENAM_PARA_HUE, EVT_HUE},
                              {PARAM_SATURATION, ZENAM_PARA_SATURATION, EVT_SATURATION},
                              {PARAM_BRIGHTNESS, ZENAM_PARA_BRIGHTNESS, EVT_BRIGHTNESS},
                              {PARAM_CONTRAST, ZENAM_PARA_CONTRAST, EVT_CONTRAST},
                              {PARAM_GAMMA, ZENAM_PARA_GAMMA, EVT_GAMMA}};
} // namespace

#define OB_NCAMERA_COLOUR_SLOT(slot, index)                                                                  \
    void ObNCamera::slot(int v) {                                                                            \
        const ColourPara& c = kColour[index];                                                                \
        if (!m_hCam || v == m_param[c.record].val) return;                                                   \
        put(c.id, v);                                                                                        \
        m_param[c.record].val = v;                                                                           \
        emit sendEvent(c.event, v);                                                                          \
    }
OB_NCAMERA_COLOUR_SLOT(onHueValueChanged, 0)
OB_NCAMERA_COLOUR_SLOT(onSatValueChanged, 1)
OB_NCAMERA_COLOUR_SLOT(onBriValueChanged, 2)
OB_NCAMERA_COLOUR_SLOT(onContrastValueChanged, 3)
OB_NCAMERA_COLOUR_SLOT(onGammaValueChanged, 4)
#undef OB_NCAMERA_COLOUR_SLOT

void ObNCamera::onColorDftClicked(bool) {
    if (!m_hCam) return;
    for (const ColourPara& c : kColour) m_param[c.record].val = m_refParam[c.record].val;
    for (const ColourPara& c : kColour) {
        put(c.id, m_param[c.record].val);
        emit sendEvent(c.event, static_cast<int>(m_param[c.record].val));
    }
    emit sendEvent(EVT_SHOW_PANEL, 3);
}

void ObNCamera::onLightFrequencyClicked(int hz, bool) {
    if (!m_hCam || hz == -1) return;
    put(ZENAM_PARA_POWERFREQ, hz);
    if (hz != 2) {
        if (m_dev.caps & ZENAM_CAP_AE_ON_FREQ) {
            put(ZENAM_PARA_AE, 1);
        } else {
            int us = 0;
            L().zenam_get_Para(m_hCam, ZENAM_PARA_EXPOTIME, &us);
            m_param[PARAM_EXP_TIME].val = us;
            emit sendEvent(EVT_AE_EXP_TIME, us);
        }
    }
    m_param[PARAM_POWER_FREQ].val = hz;
}

void ObNCamera::onColorModeClicked(int, bool on) {
    if (!m_hCam) return;
    put(ZENAM_PARA_MONO, !on);
    m_param[PARAM_MONO].val = !on;
}

void ObNCamera::onVFlipClicked(bool on) {
    if (!m_hCam) return;
    m_param[PARAM_VFLIP].val = on;
    put(vflipPara(), on);
    reCalAuxRect();
}

void ObNCamera::onHFlipClicked(bool on) {
    if (!m_hCam) return;
    m_param[PARAM_HFLIP].val = on;
    put(hflipPara(), on);
    reCalAuxRect();
}

void ObNCamera::onSharpnessValueChanged(int v) {
    if (!m_hCam || !m_param[PARAM_SHARPNESS].flag) return;
    put(ZENAM_PARA_SHARPNESS, v);
    emit sendEvent(EVT_SHARPNESS, v);
}

void ObNCamera::onDenoiseValueChanged(int v) {
    if (!m_hCam || !m_param[PARAM_DENOISE].flag) return;
    put(ZENAM_PARA_DENOISE, v);
    emit sendEvent(EVT_DENOISE, v);
}

void ObNCamera::onMiscDftClicked() {
    if (!m_hCam) return;
    if (m_refParam[PARAM_DENOISE].flag) {
        put(ZENAM_PARA_DENOISE, m_refParam[PARAM_DENOISE].val);
        emit sendEvent(EVT_DENOISE, static_cast<int>(m_refParam[PARAM_DENOISE].val));
    }
    if (m_refParam[PARAM_SHARPNESS].flag) {
        put(ZENAM_PARA_SHARPNESS, m_refParam[PARAM_SHARPNESS].val);
        emit sendEvent(EVT_SHARPNESS, static_cast<int>(m_refParam[PARAM_SHARPNESS].val));
    }
    emit sendEvent(EVT_SHOW_PANEL, 4);
}

// ---- focus, zoom, light ----

void ObNCamera::onAfModeChanged(int mode) {
    if (!m_hCam || mode == m_param[PARAM_AF_MODE].val) return;
    put(ZENAM_PARA_AF_MODE, mode);
    if (mode == 3) {
        m_param[PARAM_AF_POSITION].val = m_refParam[PARAM_AF_POSITION].val;
        m_param[PARAM_ZOOM].val = m_refParam[PARAM_ZOOM].val;
        m_param[PARAM_AF_MODE].val = 0;
        emit sendEvent(EVT_AF_MODE, 0);
        emit sendEvent(EVT_AF_POSITION, static_cast<int>(m_param[PARAM_AF_POSITION].val));
        emit sendEvent(EVT_ZOOM, static_cast<int>(m_param[PARAM_ZOOM].val));
    } else {
        m_param[PARAM_AF_MODE].val = mode;
        emit sendEvent(EVT_AF_MODE, mode);
    }
    ObCameraHost& host = ObCameraHost::instance();
    if (host.hasLiveView()) host.hideLiveAuxRect(AUX_FOCUS, m_param[PARAM_AF_MODE].val == 0);
}

void ObNCamera::onAfPositionChanged(int pos) {
    if (!m_hCam) return;
    put(ZENAM_PARA_AF_POSITION, pos);
    m_param[PARAM_AF_POSITION].val = pos;
}

void ObNCamera::onAfZoneChanged(int zone) {
    if (!m_hCam || zone == m_param[PARAM_AF_ZONE].val) return;
    put(ZENAM_PARA_AF_ZONE, zone);
    m_param[PARAM_AF_ZONE].val = zone;
}

void ObNCamera::onZoomChanged(int zoom) {
    if (!m_hCam || zoom == m_param[PARAM_ZOOM].val) return;
    put(ZENAM_PARA_ZOOM, zoom);
    m_param[PARAM_ZOOM].val = zoom;
    m_param[PARAM_AF_MODE].val = 1;
    emit sendEvent(EVT_AF_MODE, 1);
}

void ObNCamera::onBpsValueChanged(int v) {
    if (!m_hCam) return;
    put(ZENAM_PARA_BPS, v);
    m_param[PARAM_BPS].val = v;
}

void ObNCamera::onBpsDftClicked() {
    if (!m_hCam) return;
    put(ZENAM_PARA_BPS, m_refParam[PARAM_BPS].val);
    emit sendEvent(EVT_BPS, static_cast<int>(m_refParam[PARAM_BPS].val));
}

void ObNCamera::onLightValueChanged(int level) {
    if (!m_hCam || level == m_param[PARAM_LIGHT_SOURCE].val) return;
    put(ZENAM_PARA_LIGHT, level);
    m_param[PARAM_LIGHT_SOURCE].val = level;
}
