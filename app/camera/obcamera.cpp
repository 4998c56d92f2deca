#include "obcamera.h"

#include "camera/obcamerahost.h"
#include "camera/obdfc.h"
#include "camera/oblibloader.h"
#include "measure/obexiv2manager.h"
#include "shell/core/buildconst.h"
#include "shell/core/cfits.h"
#include "shell/core/hpictalstitchwrapper.h"
#include "shell/core/maploader.h"
#include "shell/core/pixelops.h"
#include "shell/core/utils.h"

#include <QByteArray>
#include <QCursor>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One record of CameraParam with its two stored names (null where the record has none).
struct ParamKeys {
    int index;
    const char* settingsKey; // saveParams / loadParams
    const char* projectKey;  // group "Camera" of a project file
};

// Every record that has a name in either stored form, in index order.
constexpr ParamKeys kParamKeys[] = {
    {PARAM_PREVIEW_RES, "PreviewResolution", "resPre"},
    {PARAM_SNAP_RES, "SnapResolution", "resSnap"},
    {PARAM_AUTO_EXP, "AutoExposureEnable", "aexp"},
    {PARAM_AUTO_EXP_TARGET, "AutoExposureTarget", "expTgt"},
    {PARAM_EXP_COMP, "ExposureComp", "expComp"},
    {PARAM_EXP_TIME, "ExposureTime", "expTime"},
    {PARAM_EXP_TIME_EDIT, nullptr, "expTimeEdit"},
    {PARAM_EXP_GAIN, "ExposureAGain", "expGain"},
    {PARAM_WB_TEMP, "WhiteBalanceTemp", "wbTemp"},
    {PARAM_WB_TINT, "WhiteBalanceTint", "wbTint"},
    {PARAM_BLACK_LEVEL, nullptr, "blacklevel"},
    {PARAM_AWB, "AutoWhiteBalance", "awb"},
    {PARAM_WB_R, "WhiteBalanceR", "wbR"},
    {PARAM_WB_G, "WhiteBalanceG", "wbG"},
    {PARAM_WB_B, "WhiteBalanceB", "wbB"},
    {PARAM_SHARPNESS, "Sharpnesss", "sharpness"},
    {PARAM_DENOISE, "Denoise", "denoise"},
    {PARAM_SATURATION, "Saturation", "saturation"},
    {PARAM_GAMMA, "Gamma", "gamma"},
    {PARAM_CONTRAST, "Contrast", "contrast"},
    {PARAM_HUE, "Hue", "hue"},
    {PARAM_BRIGHTNESS, "Brightness", "brightness"},
    {PARAM_POWER_FREQ, "PowerFrequency", "hz"},
    {PARAM_BIT_DEPTH, "BitDepth", "bitdepth"},
    {PARAM_FRAME_SPEED, "FrameSpeed", "framerate"},
    {PARAM_HFLIP, "HFlip", "hflip"},
    {PARAM_VFLIP, "VFlip", "vflip"},
    {PARAM_MONO, "MonochromeEnable", "color"},
    {PARAM_BIN_SKIP, "BinSkip", "sampling"},
    {PARAM_TEC_ON, "TecSwitch", "tecOn"},
    {PARAM_TEC_TARGET, "TargetTempture", "tecTemp"},
    {PARAM_FAN_SPEED, "FanSpeedValue", "fanSpeed"},
    {PARAM_HEAT, "HeatValue", "heat"},
    {PARAM_LOW_NOISE, nullptr, "lowNoise"},
    {PARAM_ANTI_SHUTTER, "Antishutter", "antiShutter"},
    {PARAM_DEBAYER, "Debayer", "debayer"},
    {PARAM_TONE_MAPPING, "ToneMapping", "tonemapping"},
    {PARAM_GLOBAL_RESET, nullptr, "globalreset"},
    {PARAM_TRIGGER_EXP, "TriggerSwitch", "trigger"},
    {PARAM_TRIGGER_SOURCE, "TriggerSource", "triggerSource"},
    {PARAM_TRIGGER_NUM, "TriggerNumber", "triggerNum"},
    {PARAM_TRIGGER_IO, nullptr, "triggerIO"},
    {PARAM_CONV_GAIN, "ConversionGain", "gain"},
    {PARAM_FOCUS_MOTOR, nullptr, "focusMotor"},
    {PARAM_AF_MODE, nullptr, "afMode"},
    {PARAM_LIGHT_SOURCE, nullptr, "lightSource"},
    {PARAM_PRECISE_FPS, "PreciseFrameRate", "preciseFramerate"},
    {PARAM_BANDWIDTH, "BandWidth", "bandWidth"},
    {PARAM_PIXEL_FORMAT, "PixelFormat", "pixelFormat"},
    {PARAM_BPS, nullptr, "bps"},
    {PARAM_AF_POSITION, nullptr, "afPosition"},
    {PARAM_AF_ABS_POSITION, nullptr, "afAbsolutePosition"},
    {PARAM_AF_ZONE, nullptr, "afZone"},
    {PARAM_HBIN_VALUE, "HBinningValue", "hbinningValue"},
    {PARAM_HBIN_METHOD, "HBinningMethod", "hbinningMethod"},
    {PARAM_ZOOM, "Zoom", "zoom"},
    {PARAM_BB_R, "BlackBalanceR", nullptr},
    {PARAM_BB_G, "BlackBalanceG", nullptr},
    {PARAM_BB_B, "BlackBalanceB", nullptr},
};

// The settings form: 47 records in this order of keys.
constexpr int kSettingsOrder[] = {
    PARAM_AUTO_EXP,       PARAM_AUTO_EXP_TARGET,
    PARAM_EXP_TIME,       PARAM_EXP_GAIN,
    PARAM_EXP_COMP,       PARAM_HUE,
    PARAM_SATURATION,     PARAM_BRIGHTNESS,
    PARAM_CONTRAST,       PARAM_GAMMA,
    PARAM_MONO,           PARAM_FRAME_SPEED,
    PARAM_POWER_FREQ,     PARAM_VFLIP,
    PARAM_HFLIP,          PARAM_BIN_SKIP,
    PARAM_WB_TEMP,        PARAM_WB_TINT,
    PARAM_WB_R,           PARAM_WB_G,
    PARAM_WB_B,           PARAM_BIT_DEPTH,
    PARAM_PIXEL_FORMAT,   PARAM_PREVIEW_RES,
    PARAM_SNAP_RES,       PARAM_AWB,
    PARAM_DENOISE,        PARAM_SHARPNESS,
    PARAM_TEC_ON,         PARAM_TEC_TARGET,
    PARAM_FAN_SPEED,      PARAM_HEAT,
    PARAM_ANTI_SHUTTER,   PARAM_DEBAYER,
    PARAM_TONE_MAPPING,   PARAM_TRIGGER_EXP,
    PARAM_TRIGGER_SOURCE, PARAM_TRIGGER_NUM,
    PARAM_CONV_GAIN,      PARAM_HBIN_VALUE,
    PARAM_HBIN_METHOD,    PARAM_ZOOM,
    PARAM_BB_R,           PARAM_BB_G,
    PARAM_BB_B,           PARAM_BANDWIDTH,
    PARAM_PRECISE_FPS,
};
static_assert(sizeof(kSettingsOrder) / sizeof(kSettingsOrder[0]) == 47, "47 settings keys");

const char* settingsKey(int index) {
    for (const ParamKeys& k : kParamKeys)
        if (k.index == index) return k.settingsKey;
    return nullptr;
}

QString text(const char* key) {
    return g_ml ? g_ml->value(key) : QString::fromLatin1(key);
}

constexpr float kNoTemperature = -999.0f;

} // namespace

// The context of libpictal's callbacks, which run on the library's threads: the camera while it lives.
struct ProcessRelay {
    std::mutex lock;
    ObCamera* camera = nullptr;
};

namespace {

// A stitching handle with the relay its callbacks use: whoever holds the handle last (the view ending
// the job, the camera, a frame being pushed) deletes it first, then lets the relay go, so that the
// library's worker never calls back through a relay that is gone.
struct StitchJob {
    StitchJob(std::shared_ptr<ProcessRelay> r, PictalStitch* handle) : relay(std::move(r)), stitch(handle) {}
    std::shared_ptr<ProcessRelay> relay;
    HPictalStitchWrapper stitch; // declared last: deleted first
};

// Ending a libpictal job waits for its worker to handle every frame it still holds (seconds for frames
// it cannot place): the stop and the deletion run on a pool thread, never on the GUI thread. The relay
// outlives the handle, since the worker calls back through it until the handle is gone.
// The reads of depth-of-field results and the deletion of their handles run one after another on this
// thread, so that no read outlives its handle.
QThreadPool& edfThread() {
    static QThreadPool pool;
    static const bool single = (pool.setMaxThreadCount(1), true);
    (void)single;
    return pool;
}

void endJobOffThread(std::shared_ptr<HPictalStitchWrapper> stitch, PictalEdf* edf,
                     std::shared_ptr<ProcessRelay> relay) {
    if (edf) QtConcurrent::run(&edfThread(), [edf, relay] { pictal_edf_delete(edf); });
    if (!stitch) return;
    QtConcurrent::run([stitch = std::move(stitch), relay = std::move(relay)]() mutable {
        stitch.reset();
        relay.reset();
    });
}

} // namespace

ObCamera::ObCamera(QObject* parent) : QObject(parent), m_relay(std::make_shared<ProcessRelay>()) {
    m_relay->camera = this;
    qRegisterMetaType<eEvent>("eEvent");
    m_header.biSize = sizeof(BitmapInfoHeader);
    m_header.biPlanes = 1;
    m_header.biBitCount = 24;
    connect(this, &ObCamera::showStitchImage, this, &ObCamera::onShowStitchImage);
    connect(this, &ObCamera::doStitchEvent, this, &ObCamera::onDoStitchEvent);
    connect(this, &ObCamera::showEdfImage, this, &ObCamera::onShowEdfImage);
    connect(this, &ObCamera::doEdfEvent, this, &ObCamera::onDoEdfEvent);
}

ObCamera::~ObCamera() {
    if (m_answerWait) m_answerWait->gone = true;
    {
        // The library's threads no longer call back into this camera (a job still ending off the GUI
        // thread, or one still running when the camera goes); the job still running ends off it too.
        std::lock_guard<std::mutex> relayLock(m_relay->lock);
        m_relay->camera = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_processLock);
        endJobOffThread(std::move(m_stitch), m_hEdf, m_relay);
        m_stitch.reset();
        m_hEdf = nullptr;
        m_processing = false;
    }
    delete m_autoCapTimer;
    delete m_dfc;
    std::lock_guard<std::mutex> lock(m_recMutex);
    if (m_hVideo && g_lib)
        QtConcurrent::run([close = g_lib->zenam_CloseVideo, video = m_hVideo] { close(video); });
}

// ---- waits of the GUI thread ----

void ObCamera::answerWhile(AnswerWait& wait, const std::function<void()>& work) {
    m_answerWait = &wait;
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    const bool cursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (cursor) QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    while (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (cursor) QGuiApplication::restoreOverrideCursor();
    if (wait.gone) return; // nothing of this object is left
    m_answerWait = nullptr;
    for (const auto& [event, param] : std::exchange(m_deferredEvents, {})) emit eventOccurred(event, param);
}

bool ObCamera::closeDuringWait() {
    if (!m_answerWait) return false;
    m_answerWait->closed = true;
    return m_answerWait->holdsHandle;
}

bool ObCamera::deferWhileWaiting(uint event, uint param) {
    if (!m_answerWait) return false;
    m_deferredEvents.emplace_back(event, param);
    return true;
}

// ---- base behaviours of the virtual interface ----

int ObCamera::pixelformatIndex(int code) const {
    return code;
}
long ObCamera::pFramerate() const {
    return static_cast<long>(m_param[PARAM_PRECISE_FPS].val);
}
int ObCamera::camType() const {
    return CAM_NONE;
}
QString ObCamera::displayName() const {
    return QString();
}

QString ObCamera::fpsInfo() {
    const double fps = m_frameCount == 0 ? 0.0 : static_cast<double>(m_fps);
    return QString::asprintf("%s: %.1f, %s: %u", text("ids_framerate").toUtf8().constData(), fps,
                             text("ids_frame").toUtf8().constData(), m_frameCount);
}

int ObCamera::openDevice() {
    return 1;
}
bool ObCamera::isWBSupp() {
    return false;
}
bool ObCamera::isWBRoiSupp() {
    return false;
}
bool ObCamera::isAERoiSupp() {
    return false;
}
void ObCamera::enableQuickSave(bool) {}
void ObCamera::closeDevice() {}

void ObCamera::setParams(const CameraParam&) {}

void ObCamera::installHistCb(HistogramCallback, void*) {}
void ObCamera::getRects(QRect&, QRect&, QRect&) {}
double ObCamera::getResolutionRatio(unsigned) {
    return 1.0;
}
void ObCamera::setIOControl(const IOParam&) {}
void ObCamera::resetCounter() {}
void ObCamera::setLightStatus(const bool&) {}
QRect ObCamera::getAfRect() {
    return QRect();
}
QRect ObCamera::getSaveRoi() {
    return m_saveRoi;
}
QRect ObCamera::getPredictRect() {
    return m_predictRect;
}
HRESULT ObCamera::exportCfg(const char*) {
    return ZECAM_E_NOTIMPL;
}
void ObCamera::initResList() {}
void ObCamera::initHBinningList() {}
float ObCamera::getTemp() const {
    return kNoTemperature;
}

// ---- exposure slider ----
// The mapping is cubic so that short exposure times get more slider travel. A maximum below 1000 us
// leaves a slider of zero length: every position then means the minimum (no division by zero).

void ObCamera::_expSliderRange(long min, long max, int* sliderMin, int* sliderMax) {
    m_expMin = min;
    m_expMax = max;
    // min x max x max overflows 64 bits for maxima of seconds: the product is taken in double.
    const double cube = static_cast<double>(min) * static_cast<double>(max) * static_cast<double>(max);
    m_sliderMin = static_cast<int>(std::pow(cube, 0.3333333333333333) / 1000 + 1.0);
    m_sliderMax = static_cast<int>(static_cast<double>(max) / 1000.0);
    if (sliderMin) *sliderMin = m_sliderMin;
    if (sliderMax) *sliderMax = m_sliderMax;
}

long ObCamera::_expSlider2Real(int pos) {
    if (pos == m_sliderMin) return static_cast<long>(m_expMin);
    if (pos == m_sliderMax) return static_cast<long>(m_expMax);
    if (m_sliderMax <= 0) return static_cast<long>(m_expMin);
    const double x = static_cast<double>(pos) / m_sliderMax;
    const double real = x * x * m_sliderMax * 1000.0 * x;
    const long long r = static_cast<long long>(std::min(real, 9.0e18));
    return static_cast<long>(std::clamp<long long>(r, m_expMin, std::max(m_expMin, m_expMax)));
}

int ObCamera::_real2ExpSlider(long us) {
    if (m_sliderMax <= 0) return m_sliderMax;
    const double x = static_cast<double>(us) / (1000.0 * m_sliderMax);
    int pos = static_cast<int>(std::pow(std::max(x, 0.0), 1.0 / 3.0) * m_sliderMax);
    pos = std::max(pos, m_sliderMin);
    pos = std::min(pos, m_sliderMax);
    return pos;
}

QSize ObCamera::getMaxRes() const {
    QSize best;
    int width = 0;
    for (const QSize& s : m_resList) {
        if (s.width() > width) {
            width = s.width();
            best = s;
        }
    }
    return best;
}

// ---- status texts ----

QString ObCamera::recordInfo() const {
    if (!m_bRecording)
        return m_recFinishing > 0 ? text("ids_record") + QStringLiteral(": ") + text("ids_recfinishing")
                                  : QString();
    // Nothing is written until the camera's next key frame: the user sees that it waits, not a time.
    if (m_recWaitKey) return text("ids_record") + QStringLiteral(": ") + text("ids_recwaitkey");
    const int ms = std::max(0, m_recStart.msecsTo(QTime::currentTime()));
    unsigned min = 0, sec = 0, msec = 0, usec = 0;
    formatTime(static_cast<unsigned long long>(ms) * 1000ULL, min, sec, msec, usec);
    QString info = QString::asprintf("%s: %.2d:%.2d", text("ids_record").toUtf8().constData(),
                                     static_cast<int>(min), static_cast<int>(sec));
    const int dropped = m_recDropped;
    if (dropped > 0)
        info += QStringLiteral(", %1 %2").arg(dropped).arg(
            text(dropped == 1 ? "ids_recdropped1" : "ids_recdropped"));
    return info;
}

QString ObCamera::autoCapInfo() const {
    if (!m_bAutoCapture) return QString();
    ObCameraHost& host = ObCameraHost::instance();
    const int n = host.getCaptureNum();
    const int total = host.getCaptureTotalTime();
    const int e = m_autoCapElapsed;
    const int h = e / 3600, m = e % 3600 / 60, s = e % 60;
    QString body;
    if (total > 0)
        body = QString::asprintf("%d; %02d:%02d:%02d/%02d:%02d", m_autoCapCount, h, m, s, total / 3600,
                                 total % 3600 / 60);
    else if (n > 0)
        body = QString::asprintf("%d/%d; %02d:%02d:%02d", m_autoCapCount, n, h, m, s);
    else
        body = QString::asprintf("%d; %02d:%02d:%02d", m_autoCapCount, h, m, s);
    return text("ids_dspz") + QStringLiteral(": ") + body;
}

QString ObCamera::tempInfo(bool label) const {
    const float t = getTemp();
    if (std::fabs(t - kNoTemperature) < std::numeric_limits<float>::min()) return QString();
    return QStringLiteral("%1%2%3")
        .arg(label ? text("ids_stemp") + QStringLiteral(": ") : QString())
        .arg(QString::number(static_cast<double>(t), 'f', 1))
        .arg(text("ids_ucelsius"));
}

// ---- stored forms ----

void ObCamera::saveParams(const char* group) {
    for (int index : kSettingsOrder) cfgWrite(group, settingsKey(index), m_param[index].val);
}

void ObCamera::loadParams(const char* group, CameraParam* param) {
    if (!param) return;
    for (int index : kSettingsOrder) {
        stParam& rec = (*param)[index];
        rec.val = cfgRead(group, settingsKey(index), &rec);
    }
}

void ObCamera::saveConfigToIni(const QString& path) {
    const QByteArray file = path.toUtf8();
    for (const ParamKeys& k : kParamKeys) {
        if (!k.projectKey || k.index == PARAM_PREVIEW_RES) continue; // "resPre" is never written
        if (m_param[k.index].flag) cfgWrite(file.constData(), "Camera", k.projectKey, m_param[k.index].val);
    }
}

void ObCamera::loadConfigFromIni(const QString& path) {
    const QByteArray file = path.toUtf8();
    for (const ParamKeys& k : kParamKeys) {
        if (!k.projectKey) continue;
        stParam& rec = m_param[k.index];
        if (rec.flag) rec.val = cfgRead(file.constData(), "Camera", k.projectKey, &rec);
    }
    setParams(m_param);
}

// ---- dead-pixel correction ----

bool ObCamera::initDfc(int frames) {
    if (!m_dfc) m_dfc = new ObDfc;
    return m_dfc->initDfc(m_header.biWidth, m_header.biHeight, frames, &ObCamera::dfcCaptureCallback, this);
}

// The corrector's callback, on the GUI thread: progress is passed on; a finished dark frame is copied
// and installed (the corrector's own buffer is reused by the next collection), then reported as (0, 0).
void ObCamera::dfcCaptureCallback(void* context, int a, int b, void* data) {
    auto* cam = static_cast<ObCamera*>(context);
    if (!cam) return;
    if (!data) {
        emit cam->dfcCaptureCallback(a, b);
        return;
    }
    if (cam->m_dfc && a > 0 && b > 0) {
        try {
            const auto* src = static_cast<const unsigned char*>(data);
            cam->m_dfc->setDfcData(std::vector<unsigned char>(
                src, src + static_cast<std::size_t>(a) * static_cast<std::size_t>(b) * 3));
        } catch (const std::bad_alloc&) {
            // Without memory for the copy the new dark frame is not installed.
        }
    }
    emit cam->dfcCaptureCallback(0, 0);
}

// ---- stitching and depth of field ----

// The job's state is shared with the thread that delivers frames (the capture queue of a UVC camera):
// m_processLock guards m_stitch, m_hEdf and the stage's position and gate. The frame path takes a copy of
// the stitch wrapper under the lock, so the handle lives until its push is done even when the GUI
// thread ends the job meanwhile; the depth-of-field push runs under the lock, so the handle is not
// deleted under it.

bool ObCamera::isProcessing() const {
    return m_processing;
}

void ObCamera::doProcess(int mode) {
    if (isProcessing()) {
        stopProcess();
        return;
    }
    ObCameraHost& host = ObCameraHost::instance();
    const int width = m_header.biWidth;
    const int height = m_header.biHeight;
    if (mode == ADV_EDF) {
        if (!host.openProcessingTab(ADV_EDF, width, height)) return;
        PictalEdf* edf =
            pictal_edf_new(0, &ObCamera::edfCallback, &ObCamera::edfEventCallback, m_relay.get());
        if (!edf) return; // the tab stays
        {
            std::lock_guard<std::mutex> lock(m_processLock);
            m_hEdf = edf;
            m_processing = true;
        }
        ++m_edfJob;
        pictal_edf_start(edf);
    } else if (mode == ADV_STITCH) {
        if (!host.openProcessingTab(ADV_STITCH, width, height)) return;
        const StitchParam sp = host.stitchParam();
        PictalStitch* handle =
            pictal_stitch_newV3(0, 0, width, height, 0, sp.precision, sp.threshold, &ObCamera::stitchCallback,
                                &ObCamera::stitchEventCallback, m_relay.get());
        // No session (no frame size, no memory): nothing starts; the tab stays.
        if (!handle) return;
        auto job = std::make_shared<StitchJob>(m_relay, handle);
        std::shared_ptr<HPictalStitchWrapper> wrapper(job, &job->stitch);
        // The stage setting is read here on the GUI thread; the frame path uses this copy.
        m_bHaveXY = host.isHaveXY();
        {
            std::lock_guard<std::mutex> lock(m_processLock);
            m_stitch = wrapper;
            m_processing = true;
            m_bPosPending = true;
            m_bStageOrigin = false;
        }
        host.installStitchProcessor(wrapper);
        pictal_stitch_start(handle);
    } else {
        return;
    }
    // The job takes the live frames from now on: a Snap or Quick Save waiting for one fails, told.
    failPendingCapture();
    emit sendEvent(EVT_AUTO_EXP, 0);
}

void ObCamera::stopProcess() {
    ObCameraHost& host = ObCameraHost::instance();
    host.endProcessing();
    std::shared_ptr<HPictalStitchWrapper> released;
    PictalEdf* edf = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_processLock);
        if (m_stitch) {
            // The handle is deleted when the view has let its copy go as well.
            released = std::move(m_stitch);
            m_stitch.reset();
            m_stagePos[0] = 0;
            m_stagePos[1] = 0;
            m_bPosPending = true;
            m_bStageOrigin = false;
        } else if (m_hEdf) {
            // The depth-of-field tab keeps the last result it showed; what the library still fuses is
            // not read any more.
            edf = m_hEdf;
            m_hEdf = nullptr;
        }
        m_processing = false;
    }
    endJobOffThread(std::move(released), edf, m_relay);
    m_edfReadNext.reset();
    m_edfBuf.clear();
    m_edfBuf.shrink_to_fit();
    if (m_dfc) {
        emit sendEvent(EVT_DFC_RESET, 0);
        delete m_dfc;
        m_dfc = nullptr;
    }
    emit sendEvent(EVT_FFC_RESET, 0);
    emit sendEvent(EVT_FPNC_RESET, 0);
}

void ObCamera::doFrameProcess(void* data, int width, int height, int bits) {
    std::shared_ptr<HPictalStitchWrapper> stitch;
    bool withPos = false;
    int x = 0, y = 0;
    {
        std::lock_guard<std::mutex> lock(m_processLock);
        if (m_hEdf) {
            pictal_edf_pushback(m_hEdf, data, width, height, bits, 0);
            return;
        }
        if (!m_stitch) return;
        if (m_bHaveXY) {
            // With a stage exactly one frame is stitched per reported position.
            if (!m_bPosPending) return;
            m_bPosPending = false;
            if (!m_bStageOrigin) {
                m_stageOrigin[0] = m_stagePos[0];
                m_stageOrigin[1] = m_stagePos[1];
                m_bStageOrigin = true;
            }
            withPos = true;
            x = m_stagePos[0] - m_stageOrigin[0];
            y = m_stagePos[1] - m_stageOrigin[1];
        }
        stitch = m_stitch;
    }
    if (withPos)
        pictal_stitch_pushbackV2(stitch->h, data, width, height, bits, 0, x, y);
    else
        pictal_stitch_pushback(stitch->h, data, width, height, bits, 0);
}

// A stage move (image pixels) while stitching: the next frame goes where the stage now stands. A move
// that comes while an earlier one still waits for its frame is added to it, so that no move is lost
// and every later frame still lands at the stage's position.
void ObCamera::onPlatformPosChanged(int offsetX, int offsetY) {
    std::lock_guard<std::mutex> lock(m_processLock);
    if (!m_stitch) return;
    m_stagePos[0] += offsetX;
    m_stagePos[1] += offsetY;
    m_bPosPending = true;
}

// libpictal's callbacks run on its worker threads: they only emit (queued to the GUI thread), and only
// while the camera lives (the relay's lock holds its deletion off meanwhile).
void ObCamera::stitchCallback(void* ctx, void* outData, int, int i2, int i3, int i4, int i5, int, int i7,
                              int i8, int quality, float sharpness, int bupdate, int bsize) {
    auto* relay = static_cast<ProcessRelay*>(ctx);
    std::lock_guard<std::mutex> lock(relay->lock);
    if (ObCamera* cam = relay->camera)
        emit cam->showStitchImage(outData, i2, i3, i4, i5, i7, i8, quality, sharpness, bupdate, bsize);
}

void ObCamera::stitchEventCallback(void* ctx, int evt) {
    auto* relay = static_cast<ProcessRelay*>(ctx);
    std::lock_guard<std::mutex> lock(relay->lock);
    if (ObCamera* cam = relay->camera) emit cam->doStitchEvent(evt);
}

void ObCamera::edfCallback(void* ctx, int result, void* outData, int stride, int outW, int outH,
                           int outType) {
    auto* relay = static_cast<ProcessRelay*>(ctx);
    std::lock_guard<std::mutex> lock(relay->lock);
    if (ObCamera* cam = relay->camera) emit cam->showEdfImage(result, outData, stride, outW, outH, outType);
}

void ObCamera::edfEventCallback(void* ctx, int evt) {
    auto* relay = static_cast<ProcessRelay*>(ctx);
    std::lock_guard<std::mutex> lock(relay->lock);
    if (ObCamera* cam = relay->camera) emit cam->doEdfEvent(evt);
}

// The GUI thread alone changes the job's handles: its own reads need no lock (which a frame's push, off
// the GUI thread, may hold for the time of a copy).
bool ObCamera::isStitching() const {
    return m_stitch != nullptr;
}

PictalEdf* ObCamera::edfHandle() const {
    return m_hEdf;
}

void ObCamera::onShowStitchImage(void* outData, int outW, int outH, int curW, int curH, int posX, int posY,
                                 int quality, float sharpness, int bupdate, int bsize) {
    if (!outData) {
        stopProcess();
        return;
    }
    if (!isStitching()) return;
    ObCameraHost::instance().presentStitch(outData, outW, outH, curW, curH, posX, posY, quality, sharpness,
                                           bupdate, bsize);
}

void ObCamera::onDoStitchEvent(int evt) {
    ObCameraHost& host = ObCameraHost::instance();
    if (!isStitching() || !host.isProcessingView(ADV_STITCH)) return;
    switch (evt) {
    case 1:
    case 2:
        doProcessError();
        break;
    case 3:
        host.setStitchExpandHint(true);
        break;
    case 4:
    case 5:
        host.setStitchExpandHint(false);
        break;
    default:
        break;
    }
}

void ObCamera::onShowEdfImage(int, void*, int stride, int outW, int outH, int) {
    PictalEdf* edf = edfHandle();
    if (!edf || stride <= 0 || outH <= 0) return;
    if (m_edfReading) {
        m_edfReadNext = std::make_pair(stride, QSize(outW, outH));
        return;
    }
    m_edfReading = true;
    m_edfReadNext.reset();
    auto buf = std::make_shared<std::vector<unsigned char>>(std::move(m_edfBuf));
    QtConcurrent::run(&edfThread(), [edf, stride, size = QSize(outW, outH), buf, job = m_edfJob,
                                     relay = m_relay] {
        // The buffer follows the result: a result larger than the last one gets a larger buffer.
        const std::size_t need = static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height());
        int status = 0;
        try {
            if (buf->size() < need) buf->resize(need);
        } catch (const std::bad_alloc&) {
            status = -2;
        }
        if (status == 0 && pictal_edf_readdata(edf, buf->data(), stride) != 0) status = -1;
        std::lock_guard<std::mutex> lock(relay->lock);
        if (ObCamera* cam = relay->camera)
            QMetaObject::invokeMethod(
                cam, [cam, job, buf, status, size] { cam->edfResultRead(job, buf, status, size); },
                Qt::QueuedConnection);
    });
}

void ObCamera::edfResultRead(unsigned job, std::shared_ptr<std::vector<unsigned char>> buf, int status,
                             QSize size) {
    m_edfReading = false;
    const auto next = std::exchange(m_edfReadNext, std::nullopt);
    // A result of a job that ended meanwhile is not shown.
    if (job == m_edfJob && edfHandle()) {
        m_edfBuf = std::move(*buf);
        if (status == -2) {
            stopProcess();
            return;
        }
        ObCameraHost& host = ObCameraHost::instance();
        if (status == 0 && host.isProcessingView(ADV_EDF))
            host.presentEdfResult(m_edfBuf.data(), size.width(), size.height());
    }
    if (next && edfHandle())
        onShowEdfImage(0, nullptr, next->first, next->second.width(), next->second.height(), 0);
}

void ObCamera::onDoEdfEvent(int evt) {
    if (!edfHandle() || !ObCameraHost::instance().isProcessingView(ADV_EDF)) return;
    if (evt == 1 || evt == 2) doProcessError();
}

bool ObCamera::refuseSizeChange() {
    if (!isProcessing() && !m_bRecording) return false;
    emit sendEvent(EVT_SIZE_KEPT, 0);
    // Told once the control that asked has finished its own handling.
    QTimer::singleShot(0, this, [] { ObCameraHost::instance().showError(text("ids_jobsize")); });
    return true;
}

void ObCamera::endJobOnSizeChange() {
    if (!isProcessing()) return;
    stopProcess();
    ObCameraHost::instance().showError(text("ids_jobresized"));
}

void ObCamera::doProcessError() {
    ObCameraHost& host = ObCameraHost::instance();
    host.showError(text(edfHandle() ? "ids_errgeneric" : "ids_stitchfail"));
    host.resetAdvStatus(true);
    stopProcess();
}

// ---- errors ----

void ObCamera::onEventCamDisConnected() {
    emit sendEvent(EVT_ERROR, 2);
}
void ObCamera::onEventUsbError() {
    emit sendEvent(EVT_ERROR, 3);
}

// ---- capture ----

// Frames arrive with rows padded to 4 bytes (24 bits: 3 bytes per pixel, 48 bits: 3 samples of 16 bits).
QImage ObCamera::createImage(const void* data, int width, int height, QImage::Format format) {
    if (!data || width <= 0 || height <= 0) return QImage();
    const auto* src = static_cast<const uchar*>(data);
    if (format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64) {
        QImage img(width, height, format);
        const std::size_t stride = frameStride(width, 48);
        for (int y = 0; y < height; ++y) {
            const auto* in = reinterpret_cast<const quint16*>(src + stride * y);
            auto* out = reinterpret_cast<quint16*>(img.scanLine(y));
            for (int x = 0; x < width; ++x) {
                out[4 * x] = in[3 * x];
                out[4 * x + 1] = in[3 * x + 1];
                out[4 * x + 2] = in[3 * x + 2];
                out[4 * x + 3] = 0xFFFF;
            }
        }
        return img;
    }
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32) {
        QImage img(width, height, format);
        const std::size_t stride = frameStride(width, 24);
        for (int y = 0; y < height; ++y) {
            const uchar* in = src + stride * y;
            uchar* out = img.scanLine(y);
            for (int x = 0; x < width; ++x) {
                out[4 * x] = in[3 * x];
                out[4 * x + 1] = in[3 * x + 1];
                out[4 * x + 2] = in[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        }
        return img;
    }
    if (format == QImage::Format_Invalid) return QImage();
    const QImage wrapped(
        src, width, height,
        static_cast<qsizetype>(frameStride(width, QImage::toPixelFormat(format).bitsPerPixel())), format);
    return wrapped.copy();
}

void ObCamera::doImageShow(void* data, int w, int h) {
    emit liveFrame(data, w, h);
}

// A picture that could not be made (no memory for it) is a capture that failed, told.
void ObCamera::doImageSnap(void* data, int w, int h, bool force) {
    if (!m_bSnapPending && !force) return;
    m_bSnapPending = false;
    QImage image = createImage(data, w, h, formatForBitCount(m_header.biBitCount));
    if (image.isNull()) {
        emit sendEvent(EVT_ERROR, kErrorCapture);
        return;
    }
    emit imageCaptured(image);
}

void ObCamera::doQuickSave(void* data, int w, int h) {
    if (!m_bQuickSave) return;
    m_bQuickSave = false;
    quickSaveFrame(createImage(data, w, h, formatForBitCount(m_header.biBitCount)));
}

void ObCamera::picturesStopped() {
    if (!m_bStallTold) emit sendEvent(EVT_ERROR, kErrorNetStalled);
    m_bStallTold = true;
    failPendingCapture();
}

bool ObCamera::failPendingCapture() {
    if (!takePendingCapture()) return false;
    emit sendEvent(EVT_ERROR, kErrorCapture);
    return true;
}

bool ObCamera::takePendingCapture() {
    const bool waiting = m_bSnapPending || m_bQuickSave || m_bRoiSave;
    m_bSnapPending = false;
    m_bQuickSave = false;
    m_bRoiSave = false;
    return waiting;
}

void ObCamera::doImageRoiSave(void* data, const QRect& rect, const QString& type) {
    if (!m_bRoiSave) return;
    m_bRoiSave = false;
    const QImage full =
        createImage(data, m_header.biWidth, m_header.biHeight, formatForBitCount(m_header.biBitCount));
    emit imageRoiSave(full.copy(rect), type);
}

void ObCamera::levelRange(ushort low[4], ushort high[4]) {
    std::fill(low, low + 4, ushort{0});
    std::fill(high, high + 4, ushort{255});
}

int ObCamera::recordEndFlag(int32_t status) {
    static const struct {
        int32_t status;
        int flag;
    } kEnds[] = {{0, 0}, {ZENAM_E_NODATA, kErrorRecordEmpty}};
    for (const auto& e : kEnds)
        if (e.status == status) return e.flag;
    return status < 0 ? kErrorRecordWrite : 0;
}

// The writer only queues the frame (it encodes on a thread of its own): a frame it had to drop is
// counted. A frame of another size than the open file takes (a resolution change while recording) ends
// the recording: the writer cannot take it, and a file that silently stops growing would lose the rest.
// A file that can no longer be written (a full disk) ends it too. Either way the user is told why.
void ObCamera::doImageRecord(void* data, int w, int h) {
    QString closedName;
    ZenamVideo* ended = nullptr;
    int32_t written = 0;
    {
        std::lock_guard<std::mutex> lock(m_recMutex);
        if (!m_bRecording || !m_hVideo) return;
        if (QSize(w, h) == m_recSize) {
            written = g_lib->zenam_WriteVideo(m_hVideo, data, static_cast<int>(m_recClock.elapsed()));
            if (written == ZENAM_S_DROPPED) ++m_recDropped;
            if (written >= 0) return;
        }
        m_bRecording = false;
        ended = m_hVideo;
        m_hVideo = nullptr;
        closedName = m_videoName;
    }
    finishRecording([close = g_lib->zenam_CloseVideoEx, ended] { return close(ended); }, written, closedName,
                    kErrorRecordResized);
}

void ObCamera::finishRecording(std::function<int32_t()> close, int32_t written, const QString& name,
                               int cause) {
    ++m_recFinishing;
    const QFuture<int32_t> closing = QtConcurrent::run(std::move(close));
    auto watch = [this, closing, written, name, cause] {
        m_recClose = closing;
        auto* watcher = new QFutureWatcher<int32_t>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, written, name, cause] {
            const int32_t closed = watcher->result();
            watcher->deleteLater();
            --m_recFinishing;
            int flag = recordEndFlag(closed < 0 ? closed : written);
            // A file left without a frame by a write that failed is told by that cause.
            if (flag == kErrorRecordEmpty && recordEndFlag(written) == kErrorRecordWrite)
                flag = kErrorRecordEmptyWrite;
            emit stopedRecVideo(flag != 0 ? flag : cause, name);
        });
        watcher->setFuture(closing);
    };
    if (QThread::currentThread() == thread())
        watch();
    else
        QMetaObject::invokeMethod(this, watch, Qt::QueuedConnection);
}

// A small file written, flushed and removed beside name: whether the folder still takes a file.
bool ObCamera::folderTakesAFile(const QString& name) {
    QTemporaryFile probe(QFileInfo(name).absolutePath() + QStringLiteral("/.lumora-probe-XXXXXX"));
    if (!probe.open()) return false;
    const QByteArray block(64 * 1024, '\0');
    return probe.write(block) == block.size() && probe.flush();
}

QString ObCamera::videoName() {
    const QString name = ObCameraHost::instance().getSaveFileName(true);
    if (name.isEmpty()) emit sendEvent(EVT_WARNING, 0);
    return name;
}

void ObCamera::doRecVideo(int width, int height) {
    if (m_bRecording) {
        stopRec();
        return;
    }
    if (m_recFinishing > 0) return; // the last recording's file is still being finished
    const QString name = videoName();
    if (name.isEmpty()) return;
    // The measured average may still be 0 right after the start; a writer needs at least 1 frame/s.
    const int fps = std::max(1, static_cast<int>(m_avgFps));
    AnswerWait wait;
    ZenamVideo* video = nullptr;
    answerWhile(wait, [&video, open = g_lib->zenam_OpenVideo, width, height, fps, file = name.toUtf8()] {
        video = open(width, height, fps, 0, 100, file.constData(), "libx264");
    });
    if (wait.gone || wait.closed) {
        // The camera went while the file opened: nothing is recorded, and the file is closed off the GUI
        // thread.
        if (video) QtConcurrent::run([close = g_lib->zenam_CloseVideo, video] { close(video); });
        return;
    }
    if (!video) {
        // The writer gives no cause: a folder that takes no file (a full disk) is told as such.
        emit startedRecVideo(folderTakesAFile(name) ? 1 : kErrorRecordEmptyWrite);
        return;
    }
    {
        // Frames may be written from a capture queue meanwhile: the handle and the flag change together.
        std::lock_guard<std::mutex> lock(m_recMutex);
        m_hVideo = video;
        m_recDropped = 0;
        m_recWaitKey = false;
        m_recSize = QSize(width, height);
        m_recStart = QTime::currentTime();
        m_recClock.start();
        m_videoName = name;
        m_bRecording = true;
    }
    emit startedRecVideo(0);
}

// The writer is taken out under the lock and closed outside it, off the GUI thread: closing encodes what
// is still queued, and neither the frame path nor the window waits for that.
void ObCamera::stopRec() {
    QString closedName;
    ZenamVideo* ended = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_recMutex);
        m_bRecording = false;
        ended = m_hVideo;
        m_hVideo = nullptr;
        closedName = m_videoName;
    }
    if (!ended) return;
    finishRecording([close = g_lib->zenam_CloseVideoEx, ended] { return close(ended); }, 0, closedName, 0);
}

void ObCamera::quickSaveFrame(QImage image) {
    ObCameraHost& host = ObCameraHost::instance();
    if (!host.hasLiveView()) return;
    if (image.isNull()) {
        emit sendEvent(EVT_ERROR, kErrorCapture);
        return;
    }
    const QString name = host.getSaveFileName(false);
    if (name.isEmpty()) return;
    if (writeQuickSave(image, name)) {
        emit saveDone(name);
        return;
    }
    // Nothing was written: the name is given back, so that the next quick save takes it again.
    host.giveBackSaveFileName(false, name);
    emit saveFailed(name);
}

bool ObCamera::writeQuickSave(QImage& image, const QString& name) {
    ObCameraHost& host = ObCameraHost::instance();
    if (QFileInfo(name).suffix().compare(QLatin1String("fits"), Qt::CaseInsensitive) == 0)
        return writeWhole(name, [&image](const QString& to) { return CFits::io().writeImage(to, image); });

    ObExiv2Manager* exiv = ObExiv2Manager::sharedInstance();
    exiv->burnWatermark(host.liveWatermark(), image);
    // Picture and metadata are written under a name of their own and take the file's name only when
    // both are written (writeWhole): a full disk leaves no cut file.
    auto withMetadata = [&](double resolution, const QList<ObShape*>& shapes) {
        return writeWhole(name, [&](const QString& to) {
            return saveImageFile(image, to) && exiv->save(to, resolution, shapes);
        });
    };
    if (m_param[PARAM_PREVIEW_RES].val == m_param[PARAM_SNAP_RES].val) {
        const QList<ObShape*> shapes = host.liveShapes();
        if (!host.measureWithLayer()) {
            exiv->burn(shapes, image);
            return saveImageFile(image, name);
        }
        return withMetadata(host.getResolution(), shapes);
    }
    const double preview = getResolutionRatio(static_cast<unsigned>(m_param[PARAM_PREVIEW_RES].val));
    const double snap = getResolutionRatio(static_cast<unsigned>(m_param[PARAM_SNAP_RES].val));
    const double resolution = preview != 0.0 ? host.getResolution() * snap / preview : host.getResolution();
    return withMetadata(resolution, QList<ObShape*>());
}

// ---- time-lapse ----

void ObCamera::enableAutoCapture(bool on) {
    if (on == m_bAutoCapture) return;
    m_bAutoCapture = on;
    m_bAutoCapHeld = false;
    ObCameraHost& host = ObCameraHost::instance();
    if (on) {
        m_autoCapCount = 0;
        m_autoCapElapsed = 0;
        const double interval = host.getCaptureTime();
        if (interval == 0.0 || m_autoCapTimer) return;
        m_autoCapTimer = new QTimer;
        m_autoCapTimer->setInterval(static_cast<int>(1000.0 * interval));
        connect(m_autoCapTimer, &QTimer::timeout, this, &ObCamera::doImageAutoCap);
        const int comp = host.getCaptureCompTime();
        if (comp > 0)
            QTimer::singleShot(static_cast<int>((interval - comp) * 1000.0), this,
                               &ObCamera::setupLightTimer);
        m_autoCapTimer->start();
    } else {
        if (m_lightTimer) {
            m_lightTimer->stop();
            delete m_lightTimer;
            m_lightTimer = nullptr;
        }
        if (m_autoCapTimer) {
            m_autoCapTimer->stop();
            delete m_autoCapTimer;
            m_autoCapTimer = nullptr;
        }
    }
}

void ObCamera::holdAutoCapture(bool hold) {
    if (!m_bAutoCapture || hold == m_bAutoCapHeld) return;
    m_bAutoCapHeld = hold;
    // Let go after its last image: the run ends now, not one interval later.
    if (!hold && autoCapDone()) emit imageAutoCaptured(QImage());
}

bool ObCamera::autoCapDone() const {
    ObCameraHost& host = ObCameraHost::instance();
    const int n = host.getCaptureNum();
    const int total = host.getCaptureTotalTime();
    const int a = m_autoCapTimer ? m_autoCapTimer->interval() / 1000 : 0;
    return (n > 0 && m_autoCapCount >= n) || (total > 0 && m_autoCapElapsed >= total - a);
}

void ObCamera::doImageAutoCap() {
    if (!m_bAutoCapture || m_bAutoCapHeld) return;
    ObCameraHost& host = ObCameraHost::instance();
    const int n = host.getCaptureNum();
    const int total = host.getCaptureTotalTime();
    const int a = m_autoCapTimer ? m_autoCapTimer->interval() / 1000 : 0;
    const bool take =
        (total > 0 && m_autoCapElapsed < total - a) || (n >= 1 && m_autoCapCount < n) || (n < 1 && total < 1);
    if (!take) {
        emit imageAutoCaptured(QImage());
        return;
    }
    // No picture of the stream as it now stands has come yet (it restarted, or changed its format):
    // this tick takes none, and the run goes on (an empty image would end it).
    QImage image = autoCapImage();
    if (image.isNull()) return;
    ++m_autoCapCount;
    m_autoCapElapsed += a;
    emit imageAutoCaptured(image);
    // An image that could not be written holds the run until the user says whether it goes on; its end
    // waits for that as well.
    if (!m_bAutoCapHeld && autoCapDone()) emit imageAutoCaptured(QImage());
}

QImage ObCamera::autoCapImage() {
    // m_pData holds 8 bits per channel whatever the output bit count.
    return createImage(m_pData, m_header.biWidth, m_header.biHeight, QImage::Format_RGB888);
}

void ObCamera::setupLightTimer() {
    if (!m_bAutoCapture) return;
    startLight();
    const double interval = ObCameraHost::instance().getCaptureTime();
    if (interval == 0.0 || m_lightTimer) return;
    m_lightTimer = new QTimer(this);
    m_lightTimer->setInterval(static_cast<int>(1000.0 * interval));
    connect(m_lightTimer, &QTimer::timeout, this, &ObCamera::startLight);
    m_lightTimer->start();
}

void ObCamera::startLight() {
    if (!m_bAutoCapture) return;
    setLightStatus(true);
    const int comp = ObCameraHost::instance().getCaptureCompTime();
    QTimer::singleShot(comp * 2000, this, [this] {
        if (m_bAutoCapture) setLightStatus(false);
    });
}

// ---- slots with a base behaviour ----

void ObCamera::onCaptureRoiImageClicked(QString type, QRect rect) {
    // A camera that stopped sending pictures takes none: the capture fails at once, told.
    if (picturesStalled()) {
        emit sendEvent(EVT_ERROR, kErrorCapture);
        return;
    }
    m_saveRoi = rect;
    m_roiType = type;
    m_bRoiSave = true;
    onSaveRoiChanged(rect);
}

void ObCamera::onSaveRoiChanged(QRect rect) {
    onAuxRectChanged(rect, AUX_ROI);
    ObCameraHost::instance().setLiveAuxRect(AUX_ROI, m_saveRoi);
}

void ObCamera::onPredictRectChanged(QRect rect) {
    onAuxRectChanged(rect, AUX_CLASSIFY);
    ObCameraHost::instance().setLiveAuxRect(AUX_CLASSIFY, m_predictRect);
}

void ObCamera::onClickedPredictEnable(bool on) {
    ObCameraHost::instance().hideLiveAuxRect(AUX_CLASSIFY, !on);
}

// ---- slots without a base behaviour (the subclasses override what their camera offers) ----

void ObCamera::onAfRectChanged(QPointF) {}
void ObCamera::onAuxRectChanged(QRect, eAuxRectType) {}
void ObCamera::onAuxRectChangedFini(QRect, eAuxRectType) {}
void ObCamera::onLevelChanged(ushort*, ushort*) {}
void ObCamera::onCurHistChanneltIndexChanged(int) {}
void ObCamera::onHistDftClicked(bool) {}
void ObCamera::onHistAutoClicked(bool) {}
void ObCamera::onExpTimeValueChanged(int) {}
void ObCamera::onFocusValueChanged(int) {}
void ObCamera::onLightValueChanged(int) {}
void ObCamera::onRealtimeEnable(bool) {}
std::optional<CameraParam> ObCamera::loadParamsCfg() {
    return std::nullopt;
}
void ObCamera::saveParamsCfg() {}
void ObCamera::onSliderPressed() {}
void ObCamera::onSliderReleased() {}
void ObCamera::onCurPreviewResIndexChanged(int) {}
void ObCamera::onCurSnapResIndexChanged(int) {}
void ObCamera::onCurFormatIndexChanged(int) {}
void ObCamera::onRecordVideoClicked(bool) {}
void ObCamera::onCaptureImageClicked(bool) {}
void ObCamera::onAutoExpStateChanged(int) {}
void ObCamera::onLowLightCompStateChanged(int) {}
void ObCamera::onExpDftClicked(bool) {}
void ObCamera::onExpTgtValueChanged(int) {}
void ObCamera::onExpGainValueChanged(int) {}
void ObCamera::onPanelHideStatusChanged(int) {}
void ObCamera::onAWBStateChanged(int) {}
void ObCamera::onWBClicked(bool) {}
void ObCamera::onWBDftClicked(bool) {}
void ObCamera::onWBTempValueChanged(int) {}
void ObCamera::onWBTintValueChanged(int) {}
void ObCamera::onWBRValueChanged(int) {}
void ObCamera::onWBGValueChanged(int) {}
void ObCamera::onWBBValueChanged(int) {}
void ObCamera::onBBClicked(bool) {}
void ObCamera::onBBRedValueChanged(int) {}
void ObCamera::onBBGreenValueChanged(int) {}
void ObCamera::onBBBlueValueChanged(int) {}
void ObCamera::onBBGrayValueChanged(int) {}
void ObCamera::onBlackBlanceValueChanged(int) {}
void ObCamera::onWBMode(int) {}
void ObCamera::onColorDftClicked(bool) {}
void ObCamera::onHueValueChanged(int) {}
void ObCamera::onSatValueChanged(int) {}
void ObCamera::onBriValueChanged(int) {}
void ObCamera::onContrastValueChanged(int) {}
void ObCamera::onGammaValueChanged(int) {}
void ObCamera::onLightFrequencyClicked(int, bool) {}
void ObCamera::onFrameSpeedLevelChanged(int) {}
void ObCamera::onBandWidthValueChanged(int) {}
void ObCamera::onPFRValueChange(int) {}
void ObCamera::onColorModeClicked(int, bool) {}
void ObCamera::onSubsampleClicked(int, bool) {}
void ObCamera::onBitdepthClicked(int, bool) {}
void ObCamera::onShowPixelFormatName() {}
void ObCamera::onSetPixelFormat(int) {}
void ObCamera::onGainClicked(int, bool) {}
void ObCamera::onVFlipClicked(bool) {}
void ObCamera::onHFlipClicked(bool) {}
void ObCamera::onSharpnessValueChanged(int) {}
void ObCamera::onDenoiseValueChanged(int) {}
void ObCamera::onMiscDftClicked() {}
void ObCamera::onEnableLowNoise(int) {}
void ObCamera::onSetAntiShutter(int) {}
void ObCamera::onDebayerCbbIndexChanged(int) {}
void ObCamera::onToneMappingCbbIndexChanged(int) {}
void ObCamera::onShutterCbbIndexChanged(int) {}
void ObCamera::onCurTabWidgetIndexChanged(int) {}
void ObCamera::onImageCaptured(QImage) {}
void ObCamera::onReceiveFrame(unsigned char*) {}
void ObCamera::onCaptureModeChanged(bool) {}
void ObCamera::onTecStatusChanged(bool, int) {}
void ObCamera::onTecTempChanged(int) {}
void ObCamera::onFanSpeedLevelChanged(int) {}
void ObCamera::onHeatLevelChanged(int) {}
void ObCamera::onEventTrigger(eTriggerType) {}
void ObCamera::onTriggerTimeChanged(unsigned long long) {}
void ObCamera::onTriggerSourceChanged(int) {}
void ObCamera::onTriggerNumberChanged(int) {}
void ObCamera::onEventCome(uint, uint) {}
void ObCamera::onCaptureFfc(int) {}
void ObCamera::onFfcEnabled(bool) {}
void ObCamera::onCaptureFpnc(int) {}
void ObCamera::onFpncEnabled(bool) {}
void ObCamera::onSharpDftClicked() {}
void ObCamera::onSharpValueChanged(int) {}
void ObCamera::onAfModeChanged(int) {}
void ObCamera::onAfPositionChanged(int) {}
void ObCamera::onAfZoneChanged(int) {}
void ObCamera::onZoomChanged(int) {}
void ObCamera::onBpsValueChanged(int) {}
void ObCamera::onBpsDftClicked() {}
void ObCamera::onHBinningChanged(int, int) {}
