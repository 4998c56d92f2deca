/*
 * Runs one UVC camera behind the ObCamera interface: it opens the device, turns its frames into
 * pictures for view, recording and saving, and keeps the camera's settings in step with the
 * panels. Frames come on the capture queue into onImageCome(), which works on m_frame under
 * m_frameMutex; methods that touch the buffer, its clocks or the pending-capture flags take the
 * same lock. m_param holds the current settings and m_refParam the defaults; the value slots
 * compare with m_param, write to m_scmos and announce the change by sendEvent. A timer reads back
 * what the camera changes by itself in its automatic modes. A null m_scmos means closed, and most
 * slots then return at once.
 */
#include "obscamera.h"

#include "camera/obcamerahost.h"
#include "camera/uvc/obscmos.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/pixelops.h"
#include "shell/core/utils.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Upper limit for records that have no range of their own yet; loadParamsCfg() replaces it where
// the camera reports one.
constexpr long long kMaxInt = 2147483647;
constexpr int kMonitorMs = 500;
// A camera that delivers no picture for this long beyond twice its exposure time has stopped sending
// pictures: seconds that a loaded host's late frames do not reach (the camera library's margin).
constexpr qint64 kStallMs = 10000;
// The white-balance rectangle keeps this distance from the right and bottom edges.
constexpr int kWbMargin = 32;

// Without a loaded text map the key itself is shown, so the result is usable before any language
// is loaded.
QString text(const char* key) {
    return g_ml ? g_ml->value(key) : QString::fromLatin1(key);
}

// The flag decides whether setParams() sends the record to the camera, so a record with a range
// but flag 0 stays out of use.
void setRec(stParam& r, long long val, long long min, long long max, bool supported) {
    r.val = val;
    r.min = min;
    r.max = max;
    r.flag = supported ? 1 : 0;
}

// A range operation's (minimum, maximum, default) into a record.
template <typename Get>
void fromRange(stParam& r, Get get) {
    // The zeros matter when a getter writes nothing: the record then becomes 0 to 0 with value 0.
    // It is marked supported in either case, so callers must ask first whether the camera has the
    // feature.
    long mn = 0, mx = 0, df = 0;
    get(&mn, &mx, &df);
    setRec(r, df, mn, mx, true);
}

} // namespace

// Does not touch the device: m_scmos stays null until openDevice() creates the camera from the
// stored id.
ObSCamera::ObSCamera(const tagOBSCMOSDev& dev, QObject* parent) : ObCamera(parent), m_dev(dev) {
    m_bSameRes = false;
    m_header.biBitCount = 24;
}

ObSCamera::~ObSCamera() {
    closeDevice();
}

// Each row of 24-bit pixels is padded to a multiple of 4 bytes, as a Windows bitmap needs. Width
// 1922 gives 5766 bytes, padded to 5768; with 1080 rows that is 6229440 bytes. The buffer, the
// copy in onImageCome() and biSizeImage all depend on this one figure.
unsigned ObSCamera::frameByteSize(int width, int height) {
    return unsigned(((3 * width + 3) & ~3) * height);
}

// With no camera open the answer is CAM_UVC, the same as for a plain UVC camera.
int ObSCamera::camType() const {
    return m_scmos ? m_scmos->camType() : CAM_UVC;
}

bool ObSCamera::xuCtrl() const {
    return m_scmos && m_scmos->hasModel();
}

bool ObSCamera::isWBSupp() {
    return m_scmos && m_scmos->isWBSupp();
}

QString ObSCamera::displayName() const {
    return text("ids_video") + QStringLiteral("[") + m_dev.name + QStringLiteral("]");
}

// True for a plain UVC camera without a known model. Its exposure values are then not
// microseconds, so watchPictures() leaves them out of its time limit and the slider methods
// convert them. It is also true while nothing is open.
bool ObSCamera::exposureInCodes() const {
    return camType() == CAM_UVC && !xuCtrl();
}

// ---- open and close ----

int ObSCamera::openDevice() {
    // Opening again starts from a closed state, so the old stream, timer and buffer are gone
    // before new ones are made. The result is 0 on success and 1 on failure.
    closeDevice();
    OBSCMOSCAMERA* list = ObSCameraF::instance();
    m_scmos = list ? list->createSCMOSCamera(m_dev.id) : nullptr;
    if (!m_scmos) return 1;
    // The frame is handled on the capture queue that emits it. Connected before the capture starts,
    // so that the connection is complete before the first frame; frames before the buffer are dropped.
    connect(m_scmos.get(), &ObSCMOS::imageCome, this, &ObSCamera::onImageCome, Qt::DirectConnection);
    // On a failed start the camera is dropped again, so that the null test in the other methods
    // reports it as closed.
    if (!m_scmos->startSCMOSCamera()) {
        m_scmos.reset();
        return 1;
    }
    // Settings go out before the size is read: setParams() selects the preview resolution, and
    // getResolution() below must give the size that results from it.
    if (std::optional<CameraParam> p = loadParamsCfg()) setParams(*p);
    const QSize size = m_scmos->getResolution();
    {
        // The capture is already running here, so onImageCome() may be waiting for this lock.
        // Until the buffer is filled it drops what it gets.
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_frameW = size.width();
        m_frameH = size.height();
        m_frame.assign(frameByteSize(m_frameW, m_frameH), 0);
        m_header.biWidth = m_frameW;
        m_header.biHeight = m_frameH;
        m_header.biBitCount = 24;
        m_header.biSizeImage = unsigned(m_frame.size());
        // Points into the vector, so it must be set again after every assign(), which may move the
        // storage.
        m_pData = m_frame.data();
        m_frameCount = 0;
        m_fpsClock.start();
        // Started now and not at the first frame, so that a camera which opens but delivers
        // nothing is also found stalled.
        m_pictureClock.start();
    }
    // Must come before loadAuxRect(), which scales the stored rectangles by m_maxRes, found here.
    initResList();
    loadAuxRect();
    m_monitorTimer = new QTimer(this);
    m_monitorTimer->setInterval(kMonitorMs);
    connect(m_monitorTimer, &QTimer::timeout, this, &ObSCamera::onMonitor);
    m_monitorTimer->start();
    return 0;
}

void ObSCamera::closeDevice() {
    // Runs even when no camera is open, hence before the null test.
    closeDuringWait(); // a recording whose file is opening does not start
    if (!m_scmos) return;
    // The stream ends: a Snap or Quick Save waiting for a picture fails, told.
    failPendingCapture();
    // The recording ends while the camera and the frame buffer still exist.
    if (m_bRecording) stopRec();
    // Written while the rectangles and the frame size still belong to this camera; the next open
    // reads them back through loadParams() and loadAuxRect().
    saveParamsCfg();
    // Stopping waits for the frame on the capture queue; after it no frame comes.
    m_scmos->stopSCMOSCamera();
    // From here on the slots see a closed camera and return early.
    m_scmos.reset();
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        // m_frameW and m_frameH keep their old values, so it is the empty buffer, not a zero size,
        // that makes onImageCome() drop a frame. shrink_to_fit() asks for the memory back, which
        // clear() alone would keep.
        m_frame.clear();
        m_frame.shrink_to_fit();
        m_pData = nullptr;
        m_frameCount = 0;
    }
    // Deleting the timer also ends its connection to onMonitor(). Setting it to null makes a
    // second close harmless, since deleting null does nothing.
    delete m_monitorTimer;
    m_monitorTimer = nullptr;
}

// ---- frames ----

void ObSCamera::onImageCome(void* data, int width, int height) {
    // Held for the whole frame, including display and saving, so other threads that want the lock
    // wait for that work. The mutex is not recursive: nothing called from here on this thread may
    // call fpsInfo() or takePendingCapture() of this class, or it would block forever.
    std::lock_guard<std::mutex> lock(m_frameMutex);
    // Drops frames that come before the buffer exists, after it is emptied, or in another size
    // while the resolution changes. The copy below takes m_frame.size() bytes, so the size must
    // match, and the source must have the padded 24-bit rows of frameByteSize().
    if (m_frame.empty() || width != m_frameW || height != m_frameH) return;
    std::memcpy(m_frame.data(), data, m_frame.size());
    void* buf = m_frame.data();
    // Flipped before anything else uses the buffer, so that the view, the recording and the saved
    // pictures show the same image. Cameras that flip by themselves skip this, or the picture
    // would be turned twice.
    if (m_bSoftVFlip && m_param[PARAM_VFLIP].val) vFlipData(buf, width, height, 24);
    if (m_bSoftHFlip && m_param[PARAM_HFLIP].val) hFlipData(buf, width, height, 24);
    // Recording gets no frames while a job is processing; it goes on with the first frame after
    // it.
    if (!isProcessing() && m_bRecording) doImageRecord(buf, width, height);
    doImageShow(buf, width, height);
    if (m_bAutoCapture && !m_autoCapTimer) doImageAutoCap();
    // A job takes the frame in place of Quick Save, Snap and the region save. The methods that
    // accept such requests refuse them in this state, as they would otherwise wait until the job
    // ends.
    if (isProcessing()) {
        doFrameProcess(buf, width, height, 8);
    } else {
        doQuickSave(buf, width, height);
        doImageSnap(buf, width, height, false);
        doImageRoiSave(buf, m_saveRoi, m_roiType);
    }
    // Counts only frames that passed the size test and were handled, so the rate is that of used
    // pictures.
    ++m_frameCount;
    m_pictureClock.restart();
    const qint64 ms = m_fpsClock.elapsed();
    // An average since opening or the last size change, not a momentary rate: 300 frames in 10000
    // ms give 30. The test avoids a division by zero in the first millisecond.
    if (ms > 0) m_fps = m_avgFps = float(double(m_frameCount) * 1000.0 / double(ms));
}

QString ObSCamera::fpsInfo() {
    // The rate is written on the capture queue by onImageCome(), so the base class must read it
    // under the lock.
    std::lock_guard<std::mutex> lock(m_frameMutex);
    return ObCamera::fpsInfo();
}

void ObSCamera::watchPictures() {
    qint64 since = 0;
    {
        // The lock covers only the reading of the clock. It must be free again before
        // picturesStopped() and the like run, because takePendingCapture() takes the same mutex. A
        // clock that was not started leaves the time at 0, which counts as pictures coming.
        std::lock_guard<std::mutex> lock(m_frameMutex);
        if (m_pictureClock.isValid()) since = m_pictureClock.elapsed();
    }
    // Exposure in microseconds lengthens the limit, since a long exposure naturally delays the
    // next picture. With 2000000 us the limit is 10000 + 2 * 2000 = 14000 ms. An unsupported or
    // coded exposure adds nothing, and a negative value counts as 0.
    const long long expUs =
        supported(PARAM_EXP_TIME) && !exposureInCodes() ? std::max(0LL, m_param[PARAM_EXP_TIME].val) : 0;
    if (since <= kStallMs + 2 * (expUs / 1000)) {
        picturesCame();
        return;
    }
    // Tested first so that the stop is announced once and not again at every tick of the timer.
    if (!picturesStalled()) picturesStopped();
}

bool ObSCamera::takePendingCapture() {
    // The pending flags are set and used under this lock, so a frame cannot serve a request at the
    // moment it is being taken back.
    std::lock_guard<std::mutex> lock(m_frameMutex);
    return ObCamera::takePendingCapture();
}

// While a stitching or depth-of-field job runs the job takes the pictures: a Snap or Quick Save asked
// then fails at once, told, as one waiting when the job starts.
void ObSCamera::enableQuickSave(bool) {
    if (!m_scmos) return;
    if (picturesStalled() || isProcessing()) {
        emit sendEvent(EVT_ERROR, kErrorCapture);
        return;
    }
    // Only a flag is set; the saving happens on the capture queue, when onImageCome() reaches
    // doQuickSave() with the next usable frame.
    std::lock_guard<std::mutex> lock(m_frameMutex);
    m_bQuickSave = true;
}

// Follows the values the camera moves by itself while an automatic mode is on. A value is stored
// in m_param before its event is sent, so a panel that answers the event by calling the value slot
// finds no difference and the exchange ends there. With the automatic modes off only the picture
// watch runs.
void ObSCamera::onMonitor() {
    if (!m_scmos) return;
    watchPictures();
    if (m_param[PARAM_AUTO_EXP].val) {
        if (supported(PARAM_EXP_TIME)) {
            const long t = m_scmos->getExposureTime();
            if (differs(PARAM_EXP_TIME, t)) {
                m_param[PARAM_EXP_TIME].val = t;
                emit sendEvent(EVT_AE_EXP_TIME, int(t));
            }
        }
        if (supported(PARAM_EXP_GAIN)) {
            const long g = m_scmos->getGain();
            if (differs(PARAM_EXP_GAIN, g)) {
                m_param[PARAM_EXP_GAIN].val = g;
                emit sendEvent(EVT_AE_GAIN, int(g));
            }
        }
    }
    if (m_param[PARAM_AWB].val) {
        if (supported(PARAM_AWB)) {
            const long t = m_scmos->getColorTempture();
            if (differs(PARAM_WB_TEMP, t)) {
                m_param[PARAM_WB_TEMP].val = t;
                emit sendEvent(EVT_WB_TEMP, int(t));
            }
        }
        // Pairs each gain record with its event and getter, so one loop serves the three channels.
        const struct {
            int rec;
            eEvent event;
            long (ObSCMOS::*get)();
        } gains[] = {{PARAM_WB_R, EVT_WB_R, &ObSCMOS::getWBRed},
                     {PARAM_WB_G, EVT_WB_G, &ObSCMOS::getWBGreen},
                     {PARAM_WB_B, EVT_WB_B, &ObSCMOS::getWBBlue}};
        for (const auto& g : gains) {
            // Some camera types have no green gain; their record is skipped rather than read from
            // the device.
            if (!supported(g.rec)) continue;
            const long v = (m_scmos.get()->*g.get)();
            if (differs(g.rec, v)) {
                m_param[g.rec].val = v;
                emit sendEvent(g.event, int(v));
            }
        }
    }
    if (m_param[PARAM_AF_MODE].val && supported(PARAM_AF_POSITION)) {
        const long pos = m_scmos->getAfPosition();
        // Feedback is read and sent at every tick in a focus mode other than 0, even when the
        // position has not moved, because it can change on its own.
        m_afFeedback = int(m_scmos->getAfFeedback());
        if (differs(PARAM_AF_POSITION, pos)) {
            m_param[PARAM_AF_POSITION].val = pos;
            emit sendEvent(EVT_AF_POSITION, int(pos));
        }
        emit afFeedback(m_afFeedback);
    }
}

// ---- parameters ----

std::optional<CameraParam> ObSCamera::loadParamsCfg() {
    if (!m_scmos) return std::nullopt;
    ObSCMOS& s = *m_scmos;
    // The records are built in layers, and the order counts: fixed values, then ranges the camera
    // reports, then a copy as the reference for the Default buttons, then stored settings, then
    // what the device holds now. A later layer overrides an earlier one.
    CameraParam p;
    const long long resCount = s.getSupportResolution().size();
    setRec(p[PARAM_PREVIEW_RES], 0, 0, resCount, true);
    setRec(p[PARAM_SNAP_RES], 0, 0, resCount, true);
    // A model without automatic exposure starts with it off: its exposure is the user's to set.
    setRec(p[PARAM_AUTO_EXP], s.isAutoExposureSupport() ? 1 : 0, 0, 1, s.isAutoExposureSupport());
    setRec(p[PARAM_AUTO_EXP_TARGET], 0, 0, kMaxInt, true);
    setRec(p[PARAM_EXP_COMP], 0, 0, kMaxInt, s.isBacklightCompensationSupport());
    p[PARAM_EXP_TIME].flag = 1;
    p[PARAM_EXP_TIME_EDIT].flag =
        camType() != CAM_UVC && camType() != CAM_UVC_GAMMA_HUE && camType() != CAM_UVC_ROLL_ZOOM;
    // Gain and colour temperature start as unsupported and are switched on below only if the
    // camera reports them.
    setRec(p[PARAM_EXP_GAIN], 0, 0, 0, false);
    setRec(p[PARAM_WB_TEMP], 0, 0, 100, false);
    p[PARAM_WB_TINT].max = kMaxInt;
    setRec(p[PARAM_AWB], 0, 0, 1, s.isAutoWhiteBalanceSupport());
    // Relies on the order of the enum: the records between these two names get the open upper
    // limit, while their flags are left alone.
    for (int i = PARAM_WB_R; i <= PARAM_DENOISE; ++i) p[i].max = kMaxInt;
    for (int i : {PARAM_SATURATION, PARAM_GAMMA, PARAM_CONTRAST, PARAM_HUE, PARAM_BRIGHTNESS})
        setRec(p[i], 0, 0, kMaxInt, true);
    setRec(p[PARAM_POWER_FREQ], 2, 0, 2, true);
    p[PARAM_BIT_DEPTH].max = 1;
    p[PARAM_FRAME_SPEED].max = kMaxInt;
    for (int i : {PARAM_HFLIP, PARAM_VFLIP, PARAM_MONO}) setRec(p[i], 0, 0, 1, true);
    for (int i : {PARAM_BIN_SKIP, PARAM_TEC_ON, PARAM_FAN_SPEED, PARAM_HEAT, PARAM_TRIGGER_SOURCE})
        p[i].max = 1;
    setRec(p[PARAM_TRIGGER_NUM], 1, 1, 65534, false);

    // 1: what every type has.
    {
        long mn = 0, mx = 0, df = 0;
        s.getDefaultExposureTime(&mn, &mx, &df);
        setRec(p[PARAM_EXP_TIME], df, mn, mx, true);
    }
    if (s.isGainSupport())
        fromRange(p[PARAM_EXP_GAIN], [&](long* a, long* b, long* c) { s.getDefaultGain(a, b, c); });
    if (s.isColorTemptureSupport())
        fromRange(p[PARAM_WB_TEMP], [&](long* a, long* b, long* c) { s.getDefaultColorTempture(a, b, c); });
    // Only the value is replaced; the range of 0 to 2 set above stays.
    p[PARAM_POWER_FREQ].val = s.getPowerFrequency();
    // A direction the camera cannot flip is turned in software by onImageCome(), and the flip
    // slots then leave the device alone.
    m_bSoftVFlip = !s.isSupportFlip(FLIP_VERTICAL);
    m_bSoftHFlip = !s.isSupportFlip(FLIP_HORIZONTAL);

    // Shared by the extension-unit and register-channel cameras. Exposure and gain are read again
    // here, and gain becomes supported whatever isGainSupport() said. Without green, the green
    // record stays as it was.
    auto wbAndExposure = [&](bool green) {
        fromRange(p[PARAM_WB_R], [&](long* a, long* b, long* c) { s.getDefaultWBRed(a, b, c); });
        if (green) fromRange(p[PARAM_WB_G], [&](long* a, long* b, long* c) { s.getDefaultWBGreen(a, b, c); });
        fromRange(p[PARAM_WB_B], [&](long* a, long* b, long* c) { s.getDefaultWBBlue(a, b, c); });
        fromRange(p[PARAM_AUTO_EXP_TARGET], [&](long* a, long* b, long* c) { s.getDefaultTarget(a, b, c); });
        fromRange(p[PARAM_EXP_TIME], [&](long* a, long* b, long* c) { s.getDefaultExposureTime(a, b, c); });
        fromRange(p[PARAM_EXP_GAIN], [&](long* a, long* b, long* c) { s.getDefaultGain(a, b, c); });
    };
    // The range test below depends on the enum order: a type added between CAM_UVC_GAMMA_HUE and
    // CAM_UVC_QUVAM would be treated as a register-channel camera. A known extension-unit model is
    // handled first, whatever its type.
    const int type = camType();
    if (xuCtrl()) {
        // 2: an extension-unit model.
        setRec(p[PARAM_AWB], 1, 0, 2, true);
        wbAndExposure(true);
        fromRange(p[PARAM_SHARPNESS], [&](long* a, long* b, long* c) { s.getDefaultSharpness(a, b, c); });
    } else if (type >= CAM_UVC_GAMMA_HUE && type <= CAM_UVC_QUVAM) {
        // 3: the register-channel cameras.
        fromRange(p[PARAM_SHARPNESS], [&](long* a, long* b, long* c) { s.getDefaultSharpness(a, b, c); });
        fromRange(p[PARAM_DENOISE], [&](long* a, long* b, long* c) { s.getDefaultDenoise(a, b, c); });
        setRec(p[PARAM_AWB], 1, 0, 2, true);
        wbAndExposure(type == CAM_UVC_QUVAM);
        // With the flag off, the hue range is not asked for further down and setParams() does not
        // send hue.
        p[PARAM_HUE].flag = 0;
        p[PARAM_BRIGHTNESS].flag = type == CAM_UVC_QUVAM;
        if (type != CAM_UVC_GAMMA_HUE) {
            // The version decides which focus features are asked for: up to 39 none, 40 to 59
            // focus with an absolute position, 60 and above focus with zoom and light source.
            const long version = s.getVersion();
            if (version > 39) {
                fromRange(p[PARAM_AF_MODE], [&](long* a, long* b, long* c) { s.getDefaultAfMode(a, b, c); });
                fromRange(p[PARAM_AF_POSITION],
                          [&](long* a, long* b, long* c) { s.getDefaultAfPosition(a, b, c); });
                fromRange(p[PARAM_AF_ZONE], [&](long* a, long* b, long* c) { s.getDefaultAfZone(a, b, c); });
                // The maximum of the zone record is not a zone number but the grid packed in two
                // bytes, columns low and rows high. For example 0x0910 gives 16 columns and 9
                // rows. Both counts stay out of use in afCell() and onAfRectChanged() unless they
                // are above 0.
                m_afCols = int(p[PARAM_AF_ZONE].max & 0xFF);
                m_afRows = int((p[PARAM_AF_ZONE].max >> 8) & 0xFF);
                if (version >= 60) {
                    fromRange(p[PARAM_ZOOM], [&](long* a, long* b, long* c) { s.getDefaultZoom(a, b, c); });
                    fromRange(p[PARAM_LIGHT_SOURCE],
                              [&](long* a, long* b, long* c) { s.getDefaultLight(a, b, c); });
                } else {
                    fromRange(p[PARAM_AF_ABS_POSITION],
                              [&](long* a, long* b, long* c) { s.getDefaultAbsoluteAfPosition(a, b, c); });
                }
            }
            fromRange(p[PARAM_BPS], [&](long* a, long* b, long* c) { s.getDefaultBps(a, b, c); });
        }
    }
    // 4 and 5: the colour records' defaults.
    if (p[PARAM_HUE].flag)
        fromRange(p[PARAM_HUE], [&](long* a, long* b, long* c) { s.getDefaultHue(a, b, c); });
    using Range = void (ObSCMOS::*)(long*, long*, long*);
    const std::pair<int, Range> colours[] = {{PARAM_SATURATION, &ObSCMOS::getDefaultSaturation},
                                             {PARAM_BRIGHTNESS, &ObSCMOS::getDefaultBrightness},
                                             {PARAM_CONTRAST, &ObSCMOS::getDefaultContrast},
                                             {PARAM_GAMMA, &ObSCMOS::getDefaultGamma}};
    for (const auto& c : colours) {
        // A colour record switched off for this camera type keeps its values, and its getter is
        // not called.
        if (!p[c.first].flag) continue;
        fromRange(p[c.first], [&](long* a, long* b, long* d) { (s.*c.second)(a, b, d); });
    }

    // 6: the stored settings over the defaults.
    m_refParam = p;
    // The reference copy is taken just before, so the Default buttons go back to the camera's own
    // defaults and not to the settings stored last time.
    loadParams(m_dev.name.toUtf8().constData(), &p);
    // 7: what the device holds now.
    if (p[PARAM_AF_MODE].flag) p[PARAM_AF_MODE].val = s.getAfMode() & 3;
    if (p[PARAM_AF_POSITION].flag) p[PARAM_AF_POSITION].val = s.getAfPosition();
    // For focus, zoom, bit rate record and light source the device's present state wins over the
    // stored setting, so setParams() sends back what the camera already has.
    if (p[PARAM_AF_ZONE].flag) {
        p[PARAM_AF_ZONE].val = s.getAfZone();
        const QSize size = s.getResolution();
        m_rcAF = afCell(p[PARAM_AF_ZONE].val, size.width(), size.height());
        onAuxRectChanged(m_rcAF, AUX_FOCUS);
    }
    if (p[PARAM_ZOOM].flag) p[PARAM_ZOOM].val = s.getZoom();
    if (p[PARAM_BPS].flag) p[PARAM_BPS].val = s.getBps();
    if (p[PARAM_LIGHT_SOURCE].flag) p[PARAM_LIGHT_SOURCE].val = s.getLight();
    m_param = p;
    return p;
}

// Sends the records whose flag is set to the camera, without events. The automatic switches go out
// before the values they govern, so that a manual value arrives when its mode is already chosen.
void ObSCamera::setParams(const CameraParam& p) {
    if (!m_scmos) return;
    ObSCMOS& s = *m_scmos;
    s.setPreviewResolution(int(p[PARAM_PREVIEW_RES].val));
    auto on = [&](int i) { return p[i].flag != 0; };
    if (on(PARAM_AUTO_EXP)) s.setAutoExposure(p[PARAM_AUTO_EXP].val != 0);
    if (on(PARAM_AUTO_EXP_TARGET)) s.setTarget(long(p[PARAM_AUTO_EXP_TARGET].val));
    if (on(PARAM_EXP_TIME)) s.setExposureTime(long(p[PARAM_EXP_TIME].val));
    if (on(PARAM_EXP_GAIN)) s.setGain(long(p[PARAM_EXP_GAIN].val));
    if (on(PARAM_AWB)) s.setAutoWhiteBalance(int(p[PARAM_AWB].val));
    // Manual gains and temperature are sent only with automatic white balance off; otherwise they
    // would compete with the camera's own control.
    if (p[PARAM_AWB].val == 0) {
        if (on(PARAM_WB_R)) s.setWBRed(long(p[PARAM_WB_R].val));
        if (on(PARAM_WB_G)) s.setWBGreen(long(p[PARAM_WB_G].val));
        if (on(PARAM_WB_B)) s.setWBBlue(long(p[PARAM_WB_B].val));
        if (on(PARAM_WB_TEMP)) s.setColorTempture(long(p[PARAM_WB_TEMP].val));
    }
    if (on(PARAM_HUE)) s.setHue(long(p[PARAM_HUE].val));
    if (on(PARAM_SATURATION)) s.setSaturation(long(p[PARAM_SATURATION].val));
    if (on(PARAM_BRIGHTNESS)) s.setBrightness(long(p[PARAM_BRIGHTNESS].val));
    if (on(PARAM_CONTRAST)) s.setContrast(long(p[PARAM_CONTRAST].val));
    if (on(PARAM_GAMMA)) s.setGamma(long(p[PARAM_GAMMA].val));
    if (on(PARAM_POWER_FREQ)) s.setPowerFrequency(ePower(p[PARAM_POWER_FREQ].val));
    if (on(PARAM_MONO)) s.setColorMode(eColor(p[PARAM_MONO].val));
    if (on(PARAM_HFLIP)) s.setFlipMode(FLIP_HORIZONTAL, int(p[PARAM_HFLIP].val));
    if (on(PARAM_VFLIP)) s.setFlipMode(FLIP_VERTICAL, int(p[PARAM_VFLIP].val));
    if (on(PARAM_SHARPNESS)) s.setSharpness(long(p[PARAM_SHARPNESS].val));
    if (on(PARAM_DENOISE)) s.setDenoise(long(p[PARAM_DENOISE].val));
    if (on(PARAM_ZOOM)) s.setZoom(long(p[PARAM_ZOOM].val));
    // In mode 1 the focus follows the chosen zone, so the stored position is left out. The zone is
    // sent before the mode, so that it is in place when the mode takes effect.
    if (on(PARAM_AF_POSITION) && p[PARAM_AF_MODE].val != 1) s.setAfPosition(long(p[PARAM_AF_POSITION].val));
    if (on(PARAM_AF_ZONE)) s.setAfZone(long(p[PARAM_AF_ZONE].val));
    if (on(PARAM_AF_MODE)) s.setAfMode(long(p[PARAM_AF_MODE].val));
    if (on(PARAM_LIGHT_SOURCE)) s.setLight(long(p[PARAM_LIGHT_SOURCE].val));
    if (on(PARAM_BPS)) s.setBps(long(p[PARAM_BPS].val));
}

void ObSCamera::initResList() {
    if (!m_scmos) return;
    m_resList = m_scmos->getSupportResolution();
    for (const QSize& s : m_resList) {
        // The largest size by area becomes the grid in which the white-balance rectangle is stored
        // and sent. The product is formed in 64 bits so that it cannot overflow. For equal areas
        // the first one found stays.
        if (qint64(s.width()) * s.height() > qint64(m_maxRes.width()) * m_maxRes.height()) m_maxRes = s;
    }
}

void ObSCamera::onCurPreviewResIndexChanged(int index) {
    if (!m_scmos || index < 0) return;
    // Only a real change can be refused. Choosing the current size again passes and restarts the
    // capture.
    if (index != m_param[PARAM_PREVIEW_RES].val && refuseSizeChange()) return;
    // Kept because the white-balance rectangle is in pixels of the old frame and is rescaled after
    // the change.
    const int oldW = m_frameW, oldH = m_frameH;
    // The stream restarts in the new size: a Snap or Quick Save waiting for a picture fails, told, rather
    // than being taken by a frame of the new size.
    failPendingCapture();
    m_param[PARAM_PREVIEW_RES].val = index;
    // Snap has no size of its own here: its record follows the preview.
    m_param[PARAM_SNAP_RES].val = index;
    // Restarts the capture: no frame arrives while it runs.
    m_scmos->setPreviewResolution(index);
    const QSize size = m_scmos->getResolution();
    {
        // Frames of the new size may come already; the lock keeps them off the buffer while it changes.
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_frameW = size.width();
        m_frameH = size.height();
        // The assignment may move the storage, so m_pData is set again in the same locked block.
        // Size, buffer and header must change together, or a frame could be copied with the wrong
        // length.
        m_frame.assign(frameByteSize(m_frameW, m_frameH), 0);
        m_pData = m_frame.data();
        m_header.biWidth = m_frameW;
        m_header.biHeight = m_frameH;
        m_header.biSizeImage = unsigned(m_frame.size());
        // Count and clock restart together, so the average covers only the new size. The picture
        // clock restarts too, so that the time the change took does not count as a stall.
        m_frameCount = 0;
        m_fpsClock.restart();
        m_pictureClock.restart();
    }
    if (oldW > 0 && oldH > 0) {
        // Going from 1920 to 960 wide moves a left edge of 840 to 960 * 840 / 1920 = 420.
        // Multiplying before dividing keeps the precision in whole numbers.
        m_rcWB = QRect(m_frameW * m_rcWB.left() / oldW, m_frameH * m_rcWB.top() / oldH,
                       m_rcWB.width() * m_frameW / oldW, m_rcWB.height() * m_frameH / oldH);
    }
    // Needs the new frame size set above; it reads the other rectangles back from the camera
    // instead of scaling them.
    reCalAuxRect();
    emit sendEvent(EVT_PREVIEW_RES, index);
}

// ---- rectangles ----

QRect ObSCamera::mirrored(const QRect& r, int w, int h) const {
    // Swaps between camera and view coordinates according to the flip records. It is its own
    // inverse: with w = 1920 the edges 100 and 299 become 1621 and 1820, and a second call gives
    // 100 and 299 again. Callers rely on this, so the same call serves both directions. The edges
    // are read from r, not from the half-changed copy.
    QRect c = r;
    if (m_param[PARAM_HFLIP].val) {
        c.setLeft(w - r.right());
        c.setRight(w - r.left());
    }
    if (m_param[PARAM_VFLIP].val) {
        c.setTop(h - r.bottom());
        c.setBottom(h - r.top());
    }
    return c;
}

QRect ObSCamera::afCell(long zone, int w, int h) const {
    // Without a grid there is no cell, and the test also prevents a division by zero.
    if (m_afCols <= 0 || m_afRows <= 0) return QRect();
    const int cw = w / m_afCols, ch = h / m_afRows;
    // Zones are counted row by row. In a 1920 x 1080 frame with 16 columns and 9 rows a cell is
    // 120 x 120, and zone 35 is column 3, row 2, at (360, 240). Pixels left over by the division
    // belong to no cell.
    const int col = int(zone % m_afCols), row = int(zone / m_afCols);
    return QRect(col * cw, row * ch, cw, ch);
}

void ObSCamera::loadAuxRect() {
    if (!m_scmos) return;
    const QByteArray group = m_dev.name.toUtf8();
    // The stored white-balance edges are pixels of the largest resolution, so they keep their
    // meaning when the preview size differs. By default they span 7/16 to 9/16 of each side: 840
    // to 1080 for a width of 1920. std::max keeps the upper limits from going below 0 when no size
    // is known.
    const int mw = std::max(m_maxRes.width(), 0), mh = std::max(m_maxRes.height(), 0);
    const int l = int(cfgRead(group.constData(), "WBRectLeftP", mw * 7 / 16, 0, std::max(0, mw - kWbMargin)));
    const int t = int(cfgRead(group.constData(), "WBRectTopP", mh * 7 / 16, 0, std::max(0, mh - kWbMargin)));
    const int r =
        int(cfgRead(group.constData(), "WBRectRightP", mw * 9 / 16, 0, std::max(0, mw - kWbMargin)));
    const int b =
        int(cfgRead(group.constData(), "WBRectBottomP", mh * 9 / 16, 0, std::max(0, mh - kWbMargin)));
    const int w = m_frameW, h = m_frameH;
    // Brings the edges into the present frame: 840 of 1920 becomes 420 in a frame 960 wide. The
    // test avoids a division by zero when the size list is empty.
    if (mw > 0 && mh > 0) m_rcWB = QRect(QPoint(l * w / mw, t * h / mh), QPoint(r * w / mw, b * h / mh));
    // Exposure edges are stored in thousandths of the frame, independent of any resolution; the
    // defaults 400 and 600 mark the middle fifth.
    const int al = int(cfgRead(group.constData(), "ExpRectLeftP", 400, 0, 1000));
    const int at = int(cfgRead(group.constData(), "ExpRectTopP", 400, 0, 1000));
    const int ar = int(cfgRead(group.constData(), "ExpRectRightP", 600, 0, 1000));
    const int ab = int(cfgRead(group.constData(), "ExpRectBottomP", 600, 0, 1000));
    m_rcAE = QRect(QPoint(al * w / 1000, at * h / 1000), QPoint(ar * w / 1000, ab * h / 1000));
    // onAuxRectChanged() expects view coordinates and mirrors them back, so the unflipped
    // rectangle is mirrored first. The exposure rectangle is already kept as the view shows it and
    // goes in unchanged.
    onAuxRectChanged(mirrored(m_rcWB, w, h), AUX_WB);
    onAuxRectChanged(m_rcAE, AUX_AE);
}

void ObSCamera::saveParamsCfg() {
    // The camera name is the settings group, so without one there is nowhere to write.
    if (m_dev.name.isEmpty()) return;
    const QByteArray group = m_dev.name.toUtf8();
    const int w = m_frameW, h = m_frameH;
    // The reverse of the scaling in loadAuxRect(). With an unknown size it would divide by zero;
    // the rectangles stored earlier then stay, while the other settings are still written below.
    if (w > 0 && h > 0 && m_maxRes.width() > 0 && m_maxRes.height() > 0) {
        const int mw = m_maxRes.width(), mh = m_maxRes.height();
        cfgWrite(group.constData(), "WBRectLeftP", m_rcWB.left() * mw / w);
        cfgWrite(group.constData(), "WBRectTopP", m_rcWB.top() * mh / h);
        cfgWrite(group.constData(), "WBRectRightP", m_rcWB.right() * mw / w);
        cfgWrite(group.constData(), "WBRectBottomP", m_rcWB.bottom() * mh / h);
        cfgWrite(group.constData(), "ExpRectLeftP", m_rcAE.left() * 1000 / w);
        cfgWrite(group.constData(), "ExpRectTopP", m_rcAE.top() * 1000 / h);
        cfgWrite(group.constData(), "ExpRectRightP", m_rcAE.right() * 1000 / w);
        cfgWrite(group.constData(), "ExpRectBottomP", m_rcAE.bottom() * 1000 / h);
    }
    saveParams(group.constData());
}

void ObSCamera::getRects(QRect&, QRect& ae, QRect& wb) {
    // The exposure rectangle is held in view coordinates and the white-balance one unflipped, so
    // only the latter is mirrored. The first argument is left untouched.
    ae = m_rcAE;
    wb = mirrored(m_rcWB, m_frameW, m_frameH);
}

void ObSCamera::onAuxRectChanged(QRect rect, eAuxRectType type) {
    if (!m_scmos) return;
    const int w = m_frameW, h = m_frameH;
    // The incoming rectangle is as seen in the view; c is the same area on the unflipped camera
    // picture.
    const QRect c = mirrored(rect, w, h);
    switch (type) {
    case AUX_WB: {
        const int mw = m_maxRes.width(), mh = m_maxRes.height();
        if (w <= 0 || h <= 0 || mw <= 0 || mh <= 0) return;
        // The camera takes the region in pixels of the largest resolution: x = 420 in a frame 960
        // wide becomes 840 of 1920.
        const int x = mw * c.left() / w, y = mh * c.top() / h;
        const int rw = (c.right() - c.left()) * mw / w, rh = (c.bottom() - c.top()) * mh / h;
        // The region must start, and be no larger, than the full size less kWbMargin, and be at
        // least 2 pixels each way after scaling. A rectangle drawn right to left gives a negative
        // width and fails here.
        if (x <= mw - kWbMargin && rw >= 2 && rw <= mw - kWbMargin && y <= mh - kWbMargin && rh >= 2 &&
            rh <= mh - kWbMargin) {
            m_scmos->setROI(QRectF(x, y, rw, rh));
            // Kept unflipped, so that a flip mirrors it once for the view, however often it is redrawn.
            m_rcWB = c;
        } else {
            // A refused rectangle changes nothing in m_rcWB; the signal lets the view fetch the
            // last valid one again through getRects().
            emit auxRectChanged();
        }
        break;
    }
    case AUX_AE:
        // Unlike the white-balance rectangle, this one is kept in view coordinates, and only the
        // camera gets the mirrored form. getRects() and saveParamsCfg() use it as it stands.
        m_rcAE = rect;
        m_scmos->setExpROI(c);
        break;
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

void ObSCamera::reCalAuxRect() {
    if (!m_scmos) return;
    const int w = m_frameW, h = m_frameH;
    // The camera reports its region unflipped, so it is read afresh and then mirrored for the
    // present flip state. m_rcWB needs no update because getRects() mirrors it on each call.
    m_rcAE = m_scmos->getExpROI();
    if (supported(PARAM_AF_ZONE)) m_rcAF = afCell(m_scmos->getAfZone(), w, h);
    m_rcAE = mirrored(m_rcAE, w, h);
    m_rcAF = mirrored(m_rcAF, w, h);
    emit auxRectChanged();
}

void ObSCamera::onAfRectChanged(QPointF pos) {
    // A click chooses a zone only in focus mode 1 and on a camera that reported a grid.
    if (!m_scmos || m_param[PARAM_AF_MODE].val != 1 || m_afCols <= 0 || m_afRows <= 0) return;
    const QSize size = m_scmos->getResolution();
    if (size.width() <= 0 || size.height() <= 0) return;
    // A click at (400, 250) in 1920 x 1080 with a 16 x 9 grid gives column 3 and row 2, so zone
    // 35. The clamp puts clicks outside the picture into the nearest edge cell.
    int col = std::clamp(int(pos.x()) * m_afCols / size.width(), 0, m_afCols - 1);
    int row = std::clamp(int(pos.y()) * m_afRows / size.height(), 0, m_afRows - 1);
    // The camera counts zones on its unflipped picture, so a flipped view is counted from the
    // other side: column 3 of 16 becomes 12, and the zone 2 * 16 + 12 = 44.
    if (m_param[PARAM_HFLIP].val) col = m_afCols - 1 - col;
    if (m_param[PARAM_VFLIP].val) row = m_afRows - 1 - row;
    onAfZoneChanged(row * m_afCols + col);
}

void ObSCamera::onPanelHideStatusChanged(int panel) {
    if (panel == 1 || panel == 2 || panel == 13 || panel == 14 || panel == 15) reCalAuxRect();
    // Sends the last feedback at once, because the timer reports it only while a focus mode is on.
    if (panel == 13) emit afFeedback(m_afFeedback);
}

// ---- exposure ----

void ObSCamera::onAutoExpStateChanged(int a) {
    if (!m_scmos) return;
    // Any value other than 0 becomes 1, so that the comparison with the record does not see a
    // change between two forms of on.
    const long long on = a != 0;
    if (differs(PARAM_AUTO_EXP, on)) {
        m_param[PARAM_AUTO_EXP].val = on;
        m_scmos->setAutoExposure(on != 0);
    }
    ObCameraHost& host = ObCameraHost::instance();
    // Done even if the state did not change, so that a live view opened later still gets the right
    // visibility.
    if (host.hasLiveView() && xuCtrl()) host.hideLiveAuxRect(AUX_AE, a == 0);
}

void ObSCamera::onExpDftClicked(bool) {
    if (!m_scmos) return;
    const CameraParam& r = m_refParam;
    // Only events are sent here; neither m_param nor the camera is changed in this method. With a
    // manual default the time and gain are announced, with an automatic one only the target, as
    // the camera then finds the other two.
    if (r[PARAM_AUTO_EXP].flag) emit sendEvent(EVT_AUTO_EXP, int(r[PARAM_AUTO_EXP].val));
    if (r[PARAM_AUTO_EXP].val == 0) {
        if (r[PARAM_EXP_TIME].flag) emit sendEvent(EVT_AE_EXP_TIME, int(r[PARAM_EXP_TIME].val));
        if (r[PARAM_EXP_GAIN].flag) emit sendEvent(EVT_AE_GAIN, int(r[PARAM_EXP_GAIN].val));
    } else if (r[PARAM_AUTO_EXP_TARGET].flag) {
        emit sendEvent(EVT_AUTO_EXP_TARGET, int(r[PARAM_AUTO_EXP_TARGET].val));
    }
    emit sendEvent(EVT_SHOW_PANEL, 1);
}

void ObSCamera::onExpTgtValueChanged(int v) {
    // The same guard opens most value slots. Besides a closed or unsupported camera it stops
    // repeated values, which keeps a panel and this object from answering each other's events
    // without end.
    if (!m_scmos || !supported(PARAM_AUTO_EXP_TARGET) || !differs(PARAM_AUTO_EXP_TARGET, v)) return;
    m_param[PARAM_AUTO_EXP_TARGET].val = v;
    m_scmos->setTarget(v);
    emit sendEvent(EVT_AUTO_EXP_TARGET, v);
}

void ObSCamera::onExpTimeValueChanged(int us) {
    if (!m_scmos || !supported(PARAM_EXP_TIME) || !differs(PARAM_EXP_TIME, us)) return;
    m_param[PARAM_EXP_TIME].val = us;
    // In automatic exposure the value is recorded and announced but not sent, since the camera
    // sets its own. The gain slot does the same.
    if (!m_param[PARAM_AUTO_EXP].val) m_scmos->setExposureTime(us);
    emit sendEvent(EVT_EXP_TIME, us);
}

void ObSCamera::onExpGainValueChanged(int gain) {
    if (!m_scmos || !supported(PARAM_EXP_GAIN) || !differs(PARAM_EXP_GAIN, gain)) return;
    m_param[PARAM_EXP_GAIN].val = gain;
    if (!m_param[PARAM_AUTO_EXP].val) m_scmos->setGain(gain);
    emit sendEvent(EVT_EXP_GAIN, gain);
}

void ObSCamera::_expSliderRange(long min, long max, int* sliderMin, int* sliderMax) {
    // Extension-unit models use the base class's scale in this method and in both conversions, so
    // the three tests must stay alike.
    if (xuCtrl()) return ObCamera::_expSliderRange(min, max, sliderMin, sliderMax);
    m_expMin = min;
    m_expMax = max;
    long lo = min, hi = max;
    if (exposureInCodes()) {
        logExpTime(&lo);
        logExpTime(&hi);
    }
    // Sets the state that _real2ExpSlider() and _expSlider2Real() use, so it must run before them.
    // The slider starts at 1 with one position per unit: 100 to 5000 gives positions 1 to 4901,
    // where 100 maps to 1 and 5000 to 4901.
    m_expLo = lo;
    m_sliderMin = 1;
    m_sliderMax = int(hi - lo + 1);
    if (sliderMin) *sliderMin = m_sliderMin;
    if (sliderMax) *sliderMax = m_sliderMax;
}

int ObSCamera::_real2ExpSlider(long us) {
    if (xuCtrl()) return ObCamera::_real2ExpSlider(us);
    long t = us;
    if (exposureInCodes()) logExpTime(&t);
    return int(t + m_sliderMin - m_expLo);
}

long ObSCamera::_expSlider2Real(int pos) {
    if (xuCtrl()) return ObCamera::_expSlider2Real(pos);
    // Undoes the shift of _real2ExpSlider() first and the logarithm second, the reverse of the
    // order there.
    long v = m_expLo + pos - m_sliderMin;
    if (exposureInCodes()) powExpTime(&v);
    return v;
}

// ---- white balance ----

void ObSCamera::onAWBStateChanged(int a) {
    if (!m_scmos) return;
    // No comparison with the record here: a repeated choice is sent to the camera again.
    m_scmos->setAutoWhiteBalance(a);
    m_param[PARAM_AWB].val = a;
    emit auxRectChanged();
    emit sendEvent(EVT_AWB, a);
}

void ObSCamera::onWBClicked(bool b) {
    if (!m_scmos) return;
    m_scmos->setAWBOnePush();
    Q_UNUSED(b);
    emit sendEvent(EVT_WB_R, int(m_refParam[PARAM_WB_R].val));
    emit sendEvent(EVT_WB_G, int(m_refParam[PARAM_WB_G].val));
    emit sendEvent(EVT_WB_B, int(m_refParam[PARAM_WB_B].val));
    emit sendEvent(EVT_SHOW_PANEL, 2);
}

void ObSCamera::onWBMode(int m) {
    if (!m_scmos) return;
    m_scmos->setWBMode(eWBMode(m));
    // On return to mode 0 the recorded gains are sent again, so that the camera and the panel
    // agree.
    if (m == 0) {
        m_scmos->setWBBlue(long(m_param[PARAM_WB_B].val));
        m_scmos->setWBGreen(long(m_param[PARAM_WB_G].val));
        m_scmos->setWBRed(long(m_param[PARAM_WB_R].val));
    }
    emit sendEvent(EVT_WB_MODE, m);
}

void ObSCamera::onWBDftClicked(bool) {
    if (!m_scmos) return;
    const struct {
        int rec;
        eEvent event;
        void (ObSCMOS::*set)(long);
    } gains[] = {{PARAM_WB_B, EVT_WB_B, &ObSCMOS::setWBBlue},
                 {PARAM_WB_G, EVT_WB_G, &ObSCMOS::setWBGreen},
                 {PARAM_WB_R, EVT_WB_R, &ObSCMOS::setWBRed}};
    for (const auto& g : gains) {
        const stParam& d = m_refParam[g.rec];
        // Skips gains the camera lacks or that are already at the default. The others go to the
        // camera and out as events, while m_param is left for the value slot to update.
        if (!d.flag || !differs(g.rec, d.val)) continue;
        (m_scmos.get()->*g.set)(long(d.val));
        emit sendEvent(g.event, int(d.val));
    }
    const stParam& t = m_refParam[PARAM_WB_TEMP];
    if (t.flag && differs(PARAM_WB_TEMP, t.val)) {
        // The temperature is only announced here, not written to the camera.
        emit sendEvent(EVT_WB_TEMP, int(t.val));
        emit sendEvent(EVT_AWB, m_scmos->isAutoWhiteBalanceSupport());
    }
    emit sendEvent(EVT_SHOW_PANEL, 2);
}

void ObSCamera::onWBTempValueChanged(int v) {
    // Asks the reference record, which the stored settings cannot have changed.
    if (!m_scmos || !m_refParam[PARAM_WB_TEMP].flag || !differs(PARAM_WB_TEMP, v)) return;
    m_param[PARAM_WB_TEMP].val = v;
    m_scmos->setColorTempture(v);
    emit sendEvent(EVT_WB_TEMP, v);
}

void ObSCamera::onWBRValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_WB_R) || !differs(PARAM_WB_R, v)) return;
    m_param[PARAM_WB_R].val = v;
    m_scmos->setWBRed(v);
    emit sendEvent(EVT_WB_R, v);
}

void ObSCamera::onWBGValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_WB_G) || !differs(PARAM_WB_G, v)) return;
    m_param[PARAM_WB_G].val = v;
    m_scmos->setWBGreen(v);
    emit sendEvent(EVT_WB_G, v);
}

void ObSCamera::onWBBValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_WB_B) || !differs(PARAM_WB_B, v)) return;
    m_param[PARAM_WB_B].val = v;
    m_scmos->setWBBlue(v);
    emit sendEvent(EVT_WB_B, v);
}

// ---- colour ----

void ObSCamera::onHueValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_HUE) || !differs(PARAM_HUE, v)) return;
    m_param[PARAM_HUE].val = v;
    m_scmos->setHue(v);
    emit sendEvent(EVT_HUE, v);
}

void ObSCamera::onSatValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_SATURATION) || !differs(PARAM_SATURATION, v)) return;
    m_param[PARAM_SATURATION].val = v;
    m_scmos->setSaturation(v);
}

void ObSCamera::onBriValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_BRIGHTNESS) || !differs(PARAM_BRIGHTNESS, v)) return;
    m_param[PARAM_BRIGHTNESS].val = v;
    m_scmos->setBrightness(v);
    emit sendEvent(EVT_BRIGHTNESS, v);
}

void ObSCamera::onContrastValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_CONTRAST) || !differs(PARAM_CONTRAST, v)) return;
    m_param[PARAM_CONTRAST].val = v;
    m_scmos->setContrast(v);
    emit sendEvent(EVT_CONTRAST, v);
}

void ObSCamera::onGammaValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_GAMMA) || !differs(PARAM_GAMMA, v)) return;
    m_param[PARAM_GAMMA].val = v;
    m_scmos->setGamma(v);
    emit sendEvent(EVT_GAMMA, v);
}

void ObSCamera::onColorDftClicked(bool) {
    if (!m_scmos) return;
    const struct {
        int rec;
        eEvent event;
        void (ObSCMOS::*set)(long);
    } colours[] = {{PARAM_HUE, EVT_HUE, &ObSCMOS::setHue},
                   {PARAM_BRIGHTNESS, EVT_BRIGHTNESS, &ObSCMOS::setBrightness},
                   {PARAM_SATURATION, EVT_SATURATION, &ObSCMOS::setSaturation},
                   {PARAM_CONTRAST, EVT_CONTRAST, &ObSCMOS::setContrast},
                   {PARAM_GAMMA, EVT_GAMMA, &ObSCMOS::setGamma}};
    for (const auto& c : colours) {
        const stParam& d = m_refParam[c.rec];
        // As with the white-balance defaults, m_param is not changed here, so a value slot called
        // with the announced value still sees a difference and records it.
        if (!d.flag || !differs(c.rec, d.val)) continue;
        (m_scmos.get()->*c.set)(long(d.val));
        emit sendEvent(c.event, int(d.val));
    }
    emit sendEvent(EVT_SHOW_PANEL, 3);
}

void ObSCamera::onLightFrequencyClicked(int i, bool) {
    if (!m_scmos || !supported(PARAM_POWER_FREQ) || !differs(PARAM_POWER_FREQ, i)) return;
    m_param[PARAM_POWER_FREQ].val = i;
    m_scmos->setPowerFrequency(ePower(i == 0 ? 1 : i == 1 ? 0 : 2));
    // The new mains frequency can make the camera choose another exposure time, so it is read back
    // and announced.
    if (supported(PARAM_EXP_TIME)) {
        m_param[PARAM_EXP_TIME].val = m_scmos->getExposureTime();
        emit sendEvent(EVT_EXP_TIME, int(m_param[PARAM_EXP_TIME].val));
    }
}

void ObSCamera::onColorModeClicked(int i, bool) {
    if (!m_scmos || !supported(PARAM_MONO) || !differs(PARAM_MONO, i)) return;
    m_param[PARAM_MONO].val = i;
    m_scmos->setColorMode(eColor(i));
}

void ObSCamera::onVFlipClicked(bool on) {
    if (!m_scmos || !supported(PARAM_VFLIP) || !differs(PARAM_VFLIP, on)) return;
    {
        // The capture queue reads the record for the software flip.
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_param[PARAM_VFLIP].val = on;
    }
    // A camera that cannot flip is not asked; onImageCome() turns its pictures from the record set
    // above.
    if (!m_bSoftVFlip) m_scmos->setFlipMode(FLIP_VERTICAL, on);
    // The regions on the camera stay where they are, but their place in the view changes with the
    // flip.
    reCalAuxRect();
}

void ObSCamera::onHFlipClicked(bool on) {
    if (!m_scmos || !supported(PARAM_HFLIP) || !differs(PARAM_HFLIP, on)) return;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_param[PARAM_HFLIP].val = on;
    }
    if (!m_bSoftHFlip) m_scmos->setFlipMode(FLIP_HORIZONTAL, on);
    reCalAuxRect();
}

// ---- sharpness, denoise, focus ----

void ObSCamera::onSharpnessValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_SHARPNESS)) return;
    m_param[PARAM_SHARPNESS].val = v;
    m_scmos->setSharpness(v);
    emit sendEvent(EVT_SHARPNESS, v);
}

void ObSCamera::onDenoiseValueChanged(int v) {
    if (!m_scmos || !supported(PARAM_DENOISE) || !differs(PARAM_DENOISE, v)) return;
    m_param[PARAM_DENOISE].val = v;
    m_scmos->setDenoise(v);
    emit sendEvent(EVT_DENOISE, v);
}

void ObSCamera::onMiscDftClicked() {
    if (!m_scmos) return;
    // Announces the defaults only; the camera is not written in this method.
    if (m_refParam[PARAM_DENOISE].flag) emit sendEvent(EVT_DENOISE, int(m_refParam[PARAM_DENOISE].val));
    if (m_refParam[PARAM_SHARPNESS].flag) emit sendEvent(EVT_SHARPNESS, int(m_refParam[PARAM_SHARPNESS].val));
    emit sendEvent(EVT_SHOW_PANEL, 4);
}

void ObSCamera::onAfModeChanged(int m) {
    if (!m_scmos) return;
    if (differs(PARAM_AF_MODE, m)) {
        m_scmos->setAfMode(m);
        // Mode 3 works as a reset command, not as a lasting mode: the record goes to 0, and
        // position and zoom are recorded and announced at their defaults without being sent one by
        // one.
        if (m == 3) {
            m_param[PARAM_AF_POSITION].val = m_refParam[PARAM_AF_POSITION].val;
            m_param[PARAM_ZOOM].val = m_refParam[PARAM_ZOOM].val;
            m_param[PARAM_AF_MODE].val = 0;
            emit sendEvent(EVT_AF_MODE, 0);
            emit sendEvent(EVT_AF_POSITION, int(m_param[PARAM_AF_POSITION].val));
            emit sendEvent(EVT_ZOOM, int(m_param[PARAM_ZOOM].val));
        } else {
            m_param[PARAM_AF_MODE].val = m;
            emit sendEvent(EVT_AF_MODE, m);
        }
    }
    ObCameraHost& host = ObCameraHost::instance();
    // Uses the recorded mode, not the argument, so that after a reset by mode 3 the focus
    // rectangle is hidden too.
    if (host.hasLiveView()) host.hideLiveAuxRect(AUX_FOCUS, m_param[PARAM_AF_MODE].val == 0);
}

void ObSCamera::onAfPositionChanged(int pos) {
    if (!m_scmos || !differs(PARAM_AF_POSITION, pos)) return;
    m_param[PARAM_AF_POSITION].val = pos;
    m_scmos->setAfPosition(pos);
}

void ObSCamera::onAfZoneChanged(int zone) {
    if (!m_scmos || !differs(PARAM_AF_ZONE, zone)) return;
    m_param[PARAM_AF_ZONE].val = zone;
    m_scmos->setAfZone(zone);
}

void ObSCamera::onZoomChanged(int zoom) {
    if (!m_scmos || !differs(PARAM_ZOOM, zoom)) return;
    m_param[PARAM_ZOOM].val = zoom;
    m_scmos->setZoom(zoom);
    // Zooming puts the focus record in mode 1. This is only recorded and announced; no mode is
    // sent to the camera here.
    m_param[PARAM_AF_MODE].val = 1;
    emit sendEvent(EVT_AF_MODE, 1);
}

void ObSCamera::onBpsValueChanged(int v) {
    if (!m_scmos || !differs(PARAM_BPS, v)) return;
    m_param[PARAM_BPS].val = v;
    m_scmos->setBps(v);
}

void ObSCamera::onBpsDftClicked() {
    if (!m_scmos) return;
    const long long d = m_refParam[PARAM_BPS].val;
    // The record keeps its old value here; the event is sent even when the default is already set,
    // so the panel shows it in any case.
    if (differs(PARAM_BPS, d)) m_scmos->setBps(long(d));
    emit sendEvent(EVT_BPS, int(d));
}

void ObSCamera::onLightValueChanged(int v) {
    if (!m_scmos || !differs(PARAM_LIGHT_SOURCE, v)) return;
    m_param[PARAM_LIGHT_SOURCE].val = v;
    m_scmos->setLight(v);
}

// ---- capture ----

void ObSCamera::onCaptureImageClicked(bool) {
    if (!m_scmos) return;
    // A camera that stopped sending pictures takes none: the Snap fails at once, told.
    if (picturesStalled() || isProcessing()) {
        emit sendEvent(EVT_ERROR, kErrorCapture);
        return;
    }
    // The flag is taken up by doImageSnap() at the next usable frame, on the capture queue.
    std::lock_guard<std::mutex> lock(m_frameMutex);
    m_bSnapPending = true;
}

void ObSCamera::onRecordVideoClicked(bool) {
    if (!m_scmos) return;
    // The recording takes the camera's current size, which has to be that of the frames
    // onImageCome() hands to doImageRecord().
    const QSize size = m_scmos->getResolution();
    doRecVideo(size.width(), size.height());
    emit sendEvent(EVT_SHOW_PANEL, 0);
}
