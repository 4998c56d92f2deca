#include "obucamera.h"

#include "camera/obcamerahost.h"
#include "camera/obdfc.h"
#include "camera/oblibloader.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/pixelops.h"

#include <QByteArray>
#include <QPointer>
#include <QTimerEvent>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace {

constexpr HRESULT kNotImpl = ZECAM_E_NOTIMPL;
constexpr HRESULT kFail = ZECAM_E_FAIL;
constexpr unsigned long long kOne32 = 1ULL << 32;

// Significant bits of each pixel format.
struct FormatBits {
    int code;
    int bits;
};
constexpr FormatBits kFormatBits[] = {
    {ZECAM_PIXELFORMAT_RAW8, 8},       {ZECAM_PIXELFORMAT_RAW10, 10},     {ZECAM_PIXELFORMAT_RAW12, 12},
    {ZECAM_PIXELFORMAT_RAW14, 14},     {ZECAM_PIXELFORMAT_RAW16, 16},     {ZECAM_PIXELFORMAT_YUV411, 8},
    {ZECAM_PIXELFORMAT_VUYY, 8},       {ZECAM_PIXELFORMAT_YUV444, 8},     {ZECAM_PIXELFORMAT_RGB888, 8},
    {ZECAM_PIXELFORMAT_GMCY8, 8},      {ZECAM_PIXELFORMAT_GMCY12, 12},    {ZECAM_PIXELFORMAT_UYVY, 8},
    {ZECAM_PIXELFORMAT_RAW12PACK, 12}, {ZECAM_PIXELFORMAT_RAW11, 11},     {ZECAM_PIXELFORMAT_HDR8HL, 16},
    {ZECAM_PIXELFORMAT_HDR10HL, 16},   {ZECAM_PIXELFORMAT_HDR11HL, 16},   {ZECAM_PIXELFORMAT_HDR12HL, 16},
    {ZECAM_PIXELFORMAT_HDR14HL, 16},   {ZECAM_PIXELFORMAT_RAW10PACK, 10}, {ZECAM_PIXELFORMAT_RAW14PACK, 14},
};
static_assert(sizeof kFormatBits / sizeof kFormatBits[0] == ZECAM_PIXELFORMAT_COUNT,
              "one row per pixel format");

// The frame-rate cap of video mode by pixel count, largest first.
struct RateCap {
    long long minPixels;
    int cap;
};
constexpr RateCap kRateCaps[] = {{15200000, 15}, {12000000, 25}, {4920320, 35}, {0, 50}};

// Defaults of the parameter block before the camera is asked (record, value, minimum, maximum,
// supported). Records 0 and 25 take their maxima from the model; 44 its support.
struct ParamDefault {
    int index;
    long long val, min, max;
    bool supported;
};
constexpr ParamDefault kDefaults[] = {
    {PARAM_PREVIEW_RES, 0, 0, 0, true},
    {PARAM_SNAP_RES, 0, 0, 0, false},
    {PARAM_AUTO_EXP, 1, 0, 1, true},
    {PARAM_AUTO_EXP_TARGET, 120, 16, 220, true},
    {PARAM_EXP_COMP, 0, 0, 2147483647LL, false},
    {PARAM_EXP_TIME, 0, 0, 0, true},
    {PARAM_EXP_TIME_EDIT, 0, 0, 0, true},
    {PARAM_EXP_GAIN, 0, 0, 0, true},
    {PARAM_WB_TEMP, 6503, 2000, 15000, true},
    {PARAM_WB_TINT, 1000, 200, 2500, true},
    {PARAM_AWB, 0, 0, 1, false},
    {PARAM_WB_R, 0, -127, 127, false},
    {PARAM_WB_G, 0, -127, 127, false},
    {PARAM_WB_B, 0, -127, 127, false},
    {PARAM_SHARPNESS, 0x20000, 0x10000, 0xFF0A01F4LL, false},
    {PARAM_DENOISE, 0, 0, 100, false},
    {PARAM_SATURATION, 128, 0, 255, true},
    {PARAM_GAMMA, 100, 20, 180, true},
    {PARAM_CONTRAST, 0, -255, 255, true},
    {PARAM_HUE, 0, -180, 180, true},
    {PARAM_BRIGHTNESS, 0, -255, 255, true},
    {PARAM_POWER_FREQ, 2, 0, 2, true},
    {PARAM_BIT_DEPTH, 0, 0, 1, false},
    {PARAM_FRAME_SPEED, 0, 0, 0, true},
    {PARAM_HFLIP, 0, 0, 1, true},
    {PARAM_VFLIP, 0, 0, 1, true},
    {PARAM_MONO, 0, 0, 1, true},
    {PARAM_BIN_SKIP, 0, 0, 1, false},
    {PARAM_TEC_ON, 0, 0, 1, false},
    {PARAM_FAN_SPEED, 0, 0, 1, false},
    {PARAM_HEAT, 0, 0, 1, false},
    {PARAM_LOW_NOISE, 0, 0, 1, false},
    {PARAM_ANTI_SHUTTER, 0, 0, 1, false},
    {PARAM_DEBAYER, 0, 0, 3, false},
    {PARAM_TONE_MAPPING, 0, 0, 2, false},
    {PARAM_GLOBAL_RESET, 0, 0, 1, false},
    {PARAM_TRIGGER_EXP, 0, 0, 1, false},
    {PARAM_TRIGGER_SOURCE, 0, 0, 5, false},
    {PARAM_TRIGGER_NUM, 1, 1, 65534, false},
    {PARAM_TRIGGER_IO, 0, 0, 1, false},
    {PARAM_CONV_GAIN, 0, 0, 2, false},
    {PARAM_PRECISE_FPS, 1LL << 32, 0, 0xFFFFF00000000LL, false},
    {PARAM_BANDWIDTH, 100, 1, 100, false},
    {PARAM_PIXEL_FORMAT, 0, 0, 20, false},
    {PARAM_BB_R, 0, 0, 65535, false},
    {PARAM_BB_G, 0, 0, 65535, false},
    {PARAM_BB_B, 0, 0, 65535, false},
};

// The I/O settings in the order the camera takes them: (per line, type, field of IOParam). Field -1 is
// "p1 != 0"; field -2 is the debouncer time of the line (p6 for line 2, else p5).
struct IoStep {
    bool perLine;
    unsigned type;
    int field;
};
constexpr IoStep kIoSteps[] = {
    {true, 4, -1},   {true, 8, 3},    {true, 10, 4},  {false, 38, 11}, {true, 12, -2},
    {true, 20, 13},  {false, 22, 14}, {true, 32, 8},  {false, 40, 12}, {false, 34, 9},
    {false, 36, 10}, {false, 16, 7},  {true, 30, 15},
};

OBLibLoader& L() {
    return *g_lib;
}

QString text(const char* key) {
    return g_ml ? g_ml->value(key) : QString::fromLatin1(key);
}

bool hasFlag(uint64_t flags, uint64_t mask) {
    return (flags & mask) != 0;
}

RECT toRect(const QRect& r) {
    return RECT{r.left(), r.top(), r.right(), r.bottom()};
}

// A rectangle of the SDK (right and bottom exclusive) as a QRect (inclusive).
QRect fromRect(const RECT& r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

} // namespace

// ---- construction ----

ObUCamera::ObUCamera(const OrbcamDeviceV2& dev, QObject* parent)
    : ObCamera(parent), m_events(std::make_shared<EventRelay>()), m_dev(dev) {
    m_events->camera = this;
    // Every SDK event is emitted on the SDK's callback thread and queued to the GUI thread, where the
    // camera lives. Connected once here, before any stream can start, so that no early event is lost.
    connect(this, &ObCamera::eventOccurred, this, &ObUCamera::onEventCome, Qt::QueuedConnection);
    connect(this, &ObUCamera::whiteBalanceDone, this, &ObUCamera::onWhiteBalanceDone, Qt::QueuedConnection);
    m_jobPusher.setMaxThreadCount(1);
    m_frameTurner.setMaxThreadCount(1);
}

ObUCamera::~ObUCamera() {
    if (m_hCam) closeDevice();
    // The stream of a handle that a wait still holds is stopped by that wait's caller: until then its
    // events find no camera.
    std::lock_guard<std::mutex> lock(m_events->lock);
    m_events->camera = nullptr;
}

// ---- tables ----

int ObUCamera::pixelFormatBits(int code) {
    for (const FormatBits& f : kFormatBits)
        if (f.code == code) return f.bits;
    return 8;
}

bool ObUCamera::isHighBitDepth(int code) {
    return pixelFormatBits(code) > 8;
}

int ObUCamera::frameRateCap(int width, int height) {
    const long long n = static_cast<long long>(width) * height;
    for (const RateCap& c : kRateCaps)
        if (n >= c.minPixels) return c.cap;
    return kRateCaps[3].cap;
}

unsigned ObUCamera::frameByteSize(int bits, int width, int height) {
    return static_cast<unsigned>(frameStride(width, bits) * static_cast<std::size_t>(std::max(height, 0)));
}

uint64_t ObUCamera::modelFlags() const {
    return m_dev.model ? m_dev.model->flag : 0;
}

bool ObUCamera::hasIOControl() const {
    return m_dev.model && m_dev.model->ioctrol != 0;
}

int ObUCamera::softwareTriggerSource() const {
    return hasIOControl() ? 5 : 0;
}

bool ObUCamera::softwareSourceChosen() const {
    return m_param[PARAM_TRIGGER_SOURCE].val == softwareTriggerSource();
}

bool isSameUDevice(const OrbcamDeviceV2& a, const OrbcamDeviceV2& b) {
    return std::strncmp(a.displayname, b.displayname, sizeof a.displayname) == 0 &&
           std::strncmp(a.id, b.id, sizeof a.id) == 0;
}

// ---- simple overrides ----

int ObUCamera::pixelformatIndex(int code) const {
    const auto it = std::find(m_vecPixelFormat.begin(), m_vecPixelFormat.end(), code);
    return it == m_vecPixelFormat.end() ? -1 : static_cast<int>(it - m_vecPixelFormat.begin());
}

// The precise frame rate is stored as a fraction of the camera's maximum in units of 2^-32, so that it
// keeps its share when the maximum changes with resolution, speed or bandwidth. max x f needs more than
// 64 bits (f up to 0xFFFFF00000000).
long ObUCamera::pFramerate() const {
    const stParam& r = m_param[PARAM_PRECISE_FPS];
    if (!r.flag || r.max <= 0) return static_cast<long>(r.val);
    const unsigned __int128 prod = static_cast<unsigned __int128>(static_cast<unsigned long long>(r.max)) *
                                   static_cast<unsigned long long>(std::max(r.val, 0LL));
    return static_cast<long>((prod + (kOne32 / 2)) / kOne32);
}

QString ObUCamera::displayName() const {
    return text("ids_video") + QStringLiteral("[") +
           QString::fromUtf8(m_dev.displayname,
                             static_cast<int>(strnlen(m_dev.displayname, sizeof m_dev.displayname))) +
           QStringLiteral("]");
}

bool ObUCamera::isWBSupp() {
    return m_hCam && m_param[PARAM_MONO].flag;
}

float ObUCamera::getTemp() const {
    if (!m_hCam) return -999.0f;
    short t = 0;
    if (L().zecam_get_Temperature(m_hCam, &t) < 0) return -999.0f;
    return static_cast<float>(t) / 10.0f;
}

double ObUCamera::getResolutionRatio(unsigned index) {
    if (!m_hCam) return 1.0;
    int a = 0, b = 0;
    if (L().zecam_get_ResolutionRatio(m_hCam, index, &a, &b) < 0 || a == 0) return 1.0;
    return static_cast<double>(b) / a;
}

HRESULT ObUCamera::exportCfg(const char* path) {
    if (!m_hCam) return ZECAM_E_INVALIDARG;
    return L().zecam_export_Cfg(m_hCam, path);
}

void ObUCamera::resetCounter() {
    if (m_hCam) L().zecam_IoControl(m_hCam, 0, 24, 0, nullptr);
}

void ObUCamera::getRects(QRect& bb, QRect& ae, QRect& wb) {
    bb = m_rcBB;
    ae = m_rcAE;
    wb = m_rcWB;
}

void ObUCamera::onPanelHideStatusChanged(int panel) {
    if (!m_hCam) return;
    if (panel == 1 || panel == 2 || panel == 12 || panel == 14 || panel == 15) reCalAuxRect();
}

// ---- open and close ----

void ObUCamera::applyFrameSize(int width, int height) {
    m_header.biWidth = width;
    m_header.biHeight = height;
    m_frameBytes = frameByteSize(m_header.biBitCount, width, height);
    m_header.biSizeImage = m_frameBytes;
}

bool ObUCamera::answerWithHandle(const std::function<void()>& work, const HZecam& cam) {
    AnswerWait wait;
    wait.holdsHandle = true;
    const auto close = L().zecam_Close;
    // The stream's events reach the camera through the relay until the handle is closed, here when the
    // camera is deleted meanwhile.
    const std::shared_ptr<EventRelay> events = m_events;
    answerWhile(wait, work);
    if (wait.gone) {
        // Deleted meanwhile: its stream was stopped then (closeDevice), or starts only now; the handle is
        // let go here.
        if (cam) close(cam);
        return false;
    }
    if (!wait.closed) return true;
    if (m_hCam)
        closeDevice();
    else if (cam)
        close(cam);
    return false;
}

int ObUCamera::openDevice() {
    closeDevice();
    const QByteArray id =
        QByteArray(m_dev.id, static_cast<int>(strnlen(m_dev.id, sizeof m_dev.id))) + ";fake=";
    // Claiming the camera reads it over the bus: the window goes on meanwhile.
    HZecam opened = nullptr;
    if (!answerWithHandle([&opened, &id, open = L().zecam_Open] { opened = open(id.constData()); }, opened))
        return 1;
    m_hCam = opened;
    if (!m_hCam) {
        // A camera that another program holds is told as such, not as a live image that failed (a
        // network camera whose session another holds refuses the open).
        const QByteArray own(m_dev.id, static_cast<int>(strnlen(m_dev.id, sizeof m_dev.id)));
        m_openError = L().DllIsBusy && L().DllIsBusy(own.constData()) == ZECAM_E_BUSY ? kErrorCameraBusy : 0;
        return 1;
    }

    L().zecam_put_Option(m_hCam, ZECAM_OPTION_ImagePtrBoth, 1);
    m_param = loadParamsCfg().value_or(m_param);
    setParams(m_param);
    m_bbValue[0] = static_cast<unsigned short>(m_param[PARAM_BB_R].val);
    m_bbValue[1] = static_cast<unsigned short>(m_param[PARAM_BB_G].val);
    m_bbValue[2] = static_cast<unsigned short>(m_param[PARAM_BB_B].val);

    int w = 0, h = 0;
    L().zecam_get_FinalSize(m_hCam, &w, &h);
    int code = 0;
    if (m_param[PARAM_PIXEL_FORMAT].flag) {
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_PixelFormat, &code);
        m_header.biBitCount = isHighBitDepth(code) ? 64 : 24;
    } else {
        int deep = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_Bitdepth, &deep);
        m_header.biBitCount = deep ? 64 : 24;
    }
    applyFrameSize(w, h);
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Framerate, frameRateCap(w, h));

    // Starting the stream sets the camera up over the bus (a large sensor takes long): the window goes
    // on meanwhile, as for the open.
    HRESULT hr = ZECAM_E_FAIL;
    const HZecam cam = m_hCam; // what the wait reads even when the camera is deleted meanwhile
    if (!answerWithHandle([&hr, start = L().zecam_StartPullModeWithCallback, cam,
                           ctx = m_events.get()] { hr = start(cam, &ObUCamera::orbCamCallback, ctx); },
                          cam))
        return 1;
    if (hr < 0) {
        // A USB camera is claimed as it starts: one that another program holds refuses as busy.
        m_openError = hr == ZECAM_E_BUSY ? kErrorCameraBusy : 0;
        return hr;
    }

    if (hasFlag(modelFlags(), ZECAM_MODEL_PRECISE_FRAMERATE)) {
        m_refParam[PARAM_PRECISE_FPS].flag = 1;
        m_param[PARAM_PRECISE_FPS].flag = 1;
        int bw = 0;
        const bool bwOk = L().zecam_get_Option(m_hCam, ZECAM_OPTION_Bandwidth, &bw) >= 0;
        m_param[PARAM_BANDWIDTH].flag = bwOk;
        m_refParam[PARAM_BANDWIDTH].flag = bwOk;
        if (bwOk && m_param[PARAM_BANDWIDTH].val != bw)
            L().zecam_put_Option(m_hCam, ZECAM_OPTION_Bandwidth,
                                 static_cast<int>(m_param[PARAM_BANDWIDTH].val));
        int mn = 0, mx = 0, cur = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_MinPreciseFramerate, &mn);
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_MaxPreciseFramerate, &mx);
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_PreciseFramerate, &cur);
        for (CameraParam* b : {&m_refParam, &m_param}) {
            (*b)[PARAM_PRECISE_FPS].min = mn;
            (*b)[PARAM_PRECISE_FPS].max = mx;
        }
        if (pFramerate() != cur)
            L().zecam_put_Option(m_hCam, ZECAM_OPTION_PreciseFramerate, static_cast<int>(pFramerate()));
    }

    int sharpen = 0;
    if (L().zecam_get_Option(m_hCam, ZECAM_OPTION_Sharpen, &sharpen) != kNotImpl) {
        m_refParam[PARAM_SHARPNESS].flag = 1;
        m_param[PARAM_SHARPNESS].flag = 1;
        // The packed value is unsigned: a threshold of 128 or more sets its top bit.
        const long long packed = static_cast<uint32_t>(sharpen);
        m_refParam[PARAM_SHARPNESS].val = packed;
        if (m_param[PARAM_SHARPNESS].val != packed)
            L().zecam_put_Option(m_hCam, ZECAM_OPTION_Sharpen,
                                 static_cast<int>(m_param[PARAM_SHARPNESS].val));
    }

    initResList();
    initHBinningList();
    if (!loadAuxRect()) return 1;
    m_fpsClock.start();

    if (m_param[PARAM_PIXEL_FORMAT].flag) {
        emit getBitdepth(pixelFormatBits(code), code, true);
    } else {
        int deep = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_Bitdepth, &deep);
        emit getBitdepth(L().zecam_get_MaxBitDepth(m_hCam), deep, false);
    }
    return 0;
}

void ObUCamera::closeDevice() {
    if (closeDuringWait()) {
        // A call on the handle is under way: no frame is delivered any more, and the caller of the wait
        // closes the rest.
        if (m_hCam) L().zecam_Stop(m_hCam);
        return;
    }
    if (!m_hCam) return;
    endStreamCaptures();
    dropTurningFrame();
    m_jobCopy.waitForFinished();
    m_copyUnderWay = false;
    if (m_curImage.id) L().zecam_PushImagePtr(m_hCam, m_curImage.id);
    if (m_prevImage.id) L().zecam_PushImagePtr(m_hCam, m_prevImage.id);
    if (m_copiedImage.id) L().zecam_PushImagePtr(m_hCam, m_copiedImage.id);
    m_curImage = OrbcamImagePtr{};
    m_prevImage = OrbcamImagePtr{};
    m_copiedImage = OrbcamImagePtr{};
    m_pData = nullptr;
    m_pData16 = nullptr;
    stopTriggerTimer();
    L().zecam_Stop(m_hCam);
    if (m_bRecording) stopRec();
    stopProcess();
    saveParamsCfg();
    L().zecam_Close(m_hCam);
    m_hCam = nullptr;
    m_frameCount = 0;
    m_delivered.reset();
    m_ffcTold = m_fpncTold = {-1, -1};
}

// ---- events ----

void ObUCamera::orbCamCallback(unsigned event, void* ctx) {
    auto* relay = static_cast<EventRelay*>(ctx);
    std::lock_guard<std::mutex> lock(relay->lock);
    if (relay->camera) emit relay->camera->eventOccurred(event, 0);
}

void ObUCamera::onEventCome(uint event, uint param) {
    if (!m_hCam || deferWhileWaiting(event, param)) return;
    switch (event) {
    case EvtExposure: // by automatic exposure
        if (m_iTriggerMode == 0 && m_param[PARAM_AUTO_EXP].val != 0) {
            unsigned short gain = 0;
            L().zecam_get_ExpoAGain(m_hCam, &gain);
            emit sendEvent(EVT_AE_GAIN, gain);
            unsigned us = 0;
            L().zecam_get_ExpoTime(m_hCam, &us);
            m_param[PARAM_EXP_TIME].val = us;
            emit sendEvent(EVT_AE_EXP_TIME, static_cast<int>(us));
        }
        break;
    case EvtTempTint: {
        int temp = 6503, tint = 1000;
        L().zecam_get_TempTint(m_hCam, &temp, &tint);
        emit sendEvent(EVT_WB_TINT, tint);
        emit sendEvent(EVT_WB_TEMP, temp);
        break;
    }
    case EvtImage:
        ++m_framesOwed;
        takeFrame();
        break;
    case kEvtFrameUpright:
        presentFrame();
        break;
    case kEvtFrameCopied:
        if (param == m_copySerial) m_copyUnderWay = false; // an event of a copy before a close is old
        giveBackCopiedFrame();
        break;
    case EvtStillImage:
        handleStillFrame();
        break;
    case EvtBlack:
        if (L().zecam_get_BlackBalance(m_hCam, m_bbValue) >= 0) {
            m_param[PARAM_BB_R].val = m_bbValue[0];
            m_param[PARAM_BB_G].val = m_bbValue[1];
            m_param[PARAM_BB_B].val = m_bbValue[2];
            emit setBbVal(m_bbValue);
        }
        break;
    case EvtFfc:
    case EvtFpnc: {
        int v = 0;
        if (L().zecam_get_Option(m_hCam, event == EvtFfc ? ZECAM_OPTION_FFC : ZECAM_OPTION_FPNC, &v) >= 0) {
            const int taken = (v >> 8) & 0xFF, wanted = (v >> 16) & 0xFF;
            std::pair<int, int>& told = event == EvtFfc ? m_ffcTold : m_fpncTold;
            if (told == std::make_pair(taken, wanted)) break;
            told = {taken, wanted};
            if (event == EvtFfc)
                emit ffcCapture(taken, wanted);
            else
                emit fpncCapture(taken, wanted);
        }
        break;
    }
    case EvtError:
        onEventUsbError();
        break;
    case EvtDisconnected:
        onEventCamDisConnected();
        break;
    case EvtNoFrameTimeout:
        // The camera answers but sends no pictures: said once, until pictures come again. The stills
        // asked of the library fail with the Snap or Quick Save that waits for them; one that comes
        // after all is given back unseen.
        m_stillFailedTag = m_stillTag;
        picturesStopped();
        break;
    default:
        break;
    }
}

void* ObUCamera::widenedData16() {
    if (!m_pData16) return nullptr;
    if (!m_bData16Widened)
        bitDepthTo16(upright16(), frameWidth(), frameHeight(), pixelFormatBits(m_curImage.pixelformat), 48);
    m_bData16Widened = true;
    return m_pData16;
}

// Time-lapse at a bit depth above 8 keeps it, as a snapshot does. The image is built at its frame's own
// size; there is none while the frame held is of the stream before a restart or a change of format.
QImage ObUCamera::autoCapImage() {
    if (m_bStaleFrame) return QImage();
    if (m_header.biBitCount == 64) {
        if (void* data = widenedData16())
            return createImage(data, frameWidth(), frameHeight(), QImage::Format_RGBX64);
    }
    return createImage(m_pData, frameWidth(), frameHeight(), QImage::Format_RGB888);
}

bool ObUCamera::takePendingCapture() {
    // A still asked of the library for it is given back unseen if it comes after all.
    m_stillFailedTag = m_stillTag;
    return ObCamera::takePendingCapture();
}

void ObUCamera::endStreamCaptures() {
    failPendingCapture();
    m_bStaleFrame = true;
}

int ObUCamera::frameWidth() const {
    return m_curImage.info ? static_cast<int>(m_curImage.info->width) : m_header.biWidth;
}

int ObUCamera::frameHeight() const {
    return m_curImage.info ? static_cast<int>(m_curImage.info->height) : m_header.biHeight;
}

void ObUCamera::takeFrame() {
    if (m_turningFrame || m_framesOwed == 0) return; // the frame being turned comes first
    --m_framesOwed;
    OrbcamImagePtr image{};
    if (L().zecam_PullImagePtr(m_hCam, 0, &image) < 0) return;
    picturesCame();
    const int w = image.info ? static_cast<int>(image.info->width) : m_header.biWidth;
    const int h = image.info ? static_cast<int>(image.info->height) : m_header.biHeight;
    m_turning = image;
    m_turningFrame = true;
    m_events->upright = false;
    // Turning a large sensor's frame over takes long on a loaded host: the window goes on meanwhile. The
    // job touches only the lent frame and the relay, never the camera, which may go meanwhile (its pool
    // waits for the job then, and the frame stays lent until the handle is closed).
    m_turn = QtConcurrent::run(&m_frameTurner, [relay = m_events, data = image.image8, w, h] {
        vFlipData(data, w, h, 24);
        relay->upright = true;
        std::lock_guard<std::mutex> lock(relay->lock);
        if (relay->camera) emit relay->camera->eventOccurred(kEvtFrameUpright, 0);
    });
}

void ObUCamera::dropTurningFrame() {
    m_turn.waitForFinished();
    m_framesOwed = 0;
    if (m_turning.id && m_hCam) L().zecam_PushImagePtr(m_hCam, m_turning.id);
    m_turning = OrbcamImagePtr{};
    m_turningFrame = false;
}

void ObUCamera::presentFrame() {
    // The event of a frame dropped meanwhile finds none turned, or the next one still turning.
    if (!m_turningFrame || !m_events->upright) return;
    m_turn.waitForFinished(); // done but for its return
    m_turningFrame = false;
    m_prevImage = std::exchange(m_turning, OrbcamImagePtr{});
    std::swap(m_curImage, m_prevImage);
    m_pData = m_curImage.image8;
    m_pData16 = m_curImage.image16;
    m_bData16Widened = false;
    m_bData16Upright = false;
    m_bStaleFrame = false;
    const int w = frameWidth();
    const int h = frameHeight();
    // The frame header follows the delivered frames, so that it stays current whatever the size query
    // at the last start answered.
    if (w != m_header.biWidth || h != m_header.biHeight) {
        applyFrameSize(w, h);
        endCalibrationsOfOldSize();
        // The dead-pixel corrector holds sums and a dark frame of the old size: it goes, as at a restart.
        if (m_dfc) {
            emit sendEvent(EVT_DFC_RESET, 0);
            delete m_dfc;
            m_dfc = nullptr;
        }
    }
    m_delivered.frame(m_fpsClock.isValid() ? m_fpsClock.elapsed() : 0);

    if (m_dfc && m_pData && m_dfc->dfcRender(static_cast<const unsigned char*>(m_pData)))
        m_dfc->dfc(static_cast<unsigned char*>(m_pData));
    if (!isProcessing() && m_bRecording) doImageRecord(m_pData, w, h);
    emit liveImage(m_curImage);
    if (m_bAutoCapture && !m_autoCapTimer) doImageAutoCap();
    // A receiver of the signals above may have closed the camera: its frames are given back then.
    if (!m_hCam) return;

    if (isProcessing()) {
        // The frame's copy into the job runs off the GUI thread, one at a time; the frame goes back to
        // the library only after it. The GUI thread never waits for a copy: a frame that comes while
        // one is under way is not given to the job (the job takes the next one).
        giveBackCopiedFrame(); // a copy told done meanwhile
        if (!m_copyUnderWay) {
            m_copyUnderWay = true;
            m_jobCopyId = m_curImage.id;
            const unsigned serial = ++m_copySerial;
            m_jobCopy =
                QtConcurrent::run(&m_jobPusher, [this, relay = m_events, data = m_pData, w, h, serial] {
                    doFrameProcess(data, w, h, 8);
                    std::lock_guard<std::mutex> lock(relay->lock);
                    if (relay->camera) emit relay->camera->eventOccurred(kEvtFrameCopied, serial);
                });
        }
    } else {
        const bool sameRes = m_param[PARAM_PREVIEW_RES].val == m_param[PARAM_SNAP_RES].val;
        const bool sequence = m_iTriggerMode == 1 && m_eTriggerType == TRIGGER_SEQUENCE;
        if (m_header.biBitCount == 64 && m_pData16 &&
            ((sameRes && (m_bQuickSave || m_bSnapPending)) || sequence))
            widenedData16();
        if (m_header.biBitCount > 24 && m_bRoiSave) upright16();
        void* data = m_header.biBitCount <= 24 ? m_pData : m_pData16;
        if (sameRes) {
            doQuickSave(data, w, h);
            doImageSnap(data, w, h, false);
        }
        if (m_iTriggerMode == 1) {
            if (m_eTriggerType == TRIGGER_SEQUENCE) {
                ++m_iTriggerCount;
                emit multiTriggerd(createImage(data, w, h, formatForBitCount(m_header.biBitCount)));
                if (m_iTriggerCount == m_param[PARAM_TRIGGER_NUM].val && softwareSourceChosen()) {
                    stopTriggerTimer();
                    emit sendEvent(EVT_TRIGGER_DONE, 0);
                }
            } else if (m_eTriggerType == TRIGGER_STOP || m_eTriggerType == TRIGGER_SINGLE) {
                emit sendEvent(EVT_TRIGGER_DONE, 0);
            }
        }
        if (!m_hCam) return;
        doImageRoiSave(data, m_saveRoi, m_roiType);
    }

    // The previous frame goes back, or once its copy into the job is done (giveBackCopiedFrame).
    if (m_prevImage.id && m_prevImage.id == m_jobCopyId && m_copyUnderWay)
        m_copiedImage = m_prevImage;
    else if (m_prevImage.id)
        L().zecam_PushImagePtr(m_hCam, m_prevImage.id);
    m_prevImage = OrbcamImagePtr{};
    giveBackCopiedFrame();
    takeFrame(); // a frame whose event came meanwhile
}

void ObUCamera::giveBackCopiedFrame() {
    if (!m_hCam || !m_copiedImage.id || m_copyUnderWay) return;
    L().zecam_PushImagePtr(m_hCam, m_copiedImage.id);
    m_copiedImage = OrbcamImagePtr{};
}

void* ObUCamera::upright16() {
    if (m_pData16 && !m_bData16Upright) {
        vFlipData(m_pData16, frameWidth(), frameHeight(), 48);
        m_bData16Upright = true;
    }
    return m_pData16;
}

void ObUCamera::handleStillFrame() {
    OrbcamImagePtr still{};
    if (L().zecam_PullImagePtr(m_hCam, 1, &still) < 0) return;
    picturesCame();
    if (still.tag != 0 && still.tag <= m_stillFailedTag) {
        if (still.id) L().zecam_PushImagePtr(m_hCam, still.id);
        return;
    }
    const int w = still.info ? static_cast<int>(still.info->width) : m_header.biWidth;
    const int h = still.info ? static_cast<int>(still.info->height) : m_header.biHeight;
    if (m_header.biBitCount > 24 && still.image16) {
        vFlipData(still.image16, w, h, 48);
        bitDepthTo16(still.image16, w, h, pixelFormatBits(still.pixelformat), 48);
    } else
        vFlipData(still.image8, w, h, 24);
    void* data = m_header.biBitCount > 24 ? still.image16 : still.image8;
    // One still answers the Snap and the Quick Save that wait; a Quick Save alone opens no tab.
    doQuickSave(data, w, h);
    doImageSnap(data, w, h, false);
    if (still.id) L().zecam_PushImagePtr(m_hCam, still.id);
}

// ---- still capture ----

// A camera that stopped sending pictures takes none: the Snap or Quick Save fails at once, told.
// While a stitching or depth-of-field job runs, the job takes the pictures: none is taken for a Snap
// or Quick Save (it fails at once, told), as one waiting when the job starts fails.
bool ObUCamera::askStill() {
    if (picturesStalled() || isProcessing()) return false;
    if (m_param[PARAM_SNAP_RES].val == m_param[PARAM_PREVIEW_RES].val) return true;
    const uint64_t tag = m_stillTag + 1;
    const HRESULT hr = L().zecam_SnapV2(m_hCam, static_cast<unsigned>(m_param[PARAM_SNAP_RES].val), 1,
                                        m_header.biBitCount > 24 ? 1 : 0,
                                        reinterpret_cast<void*>(static_cast<uintptr_t>(tag)));
    if (hr < 0) return false;
    m_stillTag = tag;
    return true;
}

void ObUCamera::onCaptureImageClicked(bool) {
    if (!m_hCam) return;
    if (m_iTriggerMode == 0) {
        m_bSnapPending = true;
        if (!askStill()) {
            m_bSnapPending = false;
            emit sendEvent(EVT_ERROR, kErrorCapture);
        }
        return;
    }
    // A triggered Snap takes the frame held now, built at its own size; none of the stream as it now
    // stands (none came since a restart or a change of format) fails, told.
    void* data = m_header.biBitCount <= 24 ? m_pData : upright16();
    const QImage image =
        m_curImage.id && data && !m_bStaleFrame
            ? createImage(data, frameWidth(), frameHeight(), formatForBitCount(m_header.biBitCount))
            : QImage();
    if (image.isNull())
        emit sendEvent(EVT_ERROR, kErrorCapture);
    else
        emit imageCaptured(image);
}

void ObUCamera::enableQuickSave(bool) {
    if (!m_hCam) return;
    if (m_iTriggerMode == 0) {
        m_bQuickSave = true;
        if (!askStill()) {
            m_bQuickSave = false;
            emit sendEvent(EVT_ERROR, kErrorCapture);
        }
        return;
    }
    if (!m_curImage.id || !m_pData || m_bStaleFrame) {
        emit sendEvent(EVT_ERROR, kErrorCapture);
        return;
    }
    quickSaveFrame(createImage(m_pData, frameWidth(), frameHeight(), QImage::Format_RGB888));
}

void ObUCamera::onRecordVideoClicked(bool) {
    if (!m_hCam) return;
    int w = 0, h = 0;
    // Without an answer from the camera the size of the frames being delivered is recorded.
    if (L().zecam_get_FinalSize(m_hCam, &w, &h) < 0 || w <= 0 || h <= 0) {
        w = m_header.biWidth;
        h = m_header.biHeight;
    }
    // The camera may be deleted while the file opens (the window goes on meanwhile).
    const QPointer<ObCamera> alive(this);
    doRecVideo(w, h);
    if (alive) emit sendEvent(EVT_SHOW_PANEL, 0);
}

// ---- restarts ----

// In trigger mode no frame flows until the next trigger. The held frame has the old size, so the live
// view shows a black image of the new size until then (the held frame is not read at all).
void ObUCamera::representAfterRestart() {
    if (m_iTriggerMode != 1) return;
    QImage blank(std::max(m_header.biWidth, 1), std::max(m_header.biHeight, 1), QImage::Format_RGB888);
    blank.fill(Qt::black);
    emit liveBlank(blank);
    restoreHardwareTrigger();
}

void ObUCamera::restoreHardwareTrigger() {
    if (!hasIOControl() || !hasFlag(modelFlags(), ZECAM_MODEL_TRIGGER_EXT)) return;
    L().zecam_IoControl(m_hCam, 0, 14, static_cast<int>(m_param[PARAM_TRIGGER_SOURCE].val), nullptr);
    L().zecam_IoControl(m_hCam, 0, 18, static_cast<int>(m_param[PARAM_TRIGGER_NUM].val), nullptr);
    L().zecam_put_ExpoTime(m_hCam, static_cast<unsigned>(m_param[PARAM_TRIGGER_EXP].val));
}

// Stop, change, start: the change (apply) alters the frame size, so the size is read back, the
// frame-rate cap and the frame header follow it, the dead-pixel corrector (made for the old size) is
// dropped, EVT_PREVIEW_RES is sent, and after the start the rectangles and the precise frame-rate range
// are read back. A failing step sends EVT_ERROR 1 and leaves the stream stopped.
// The camera's flat-field and fixed-pattern tables were taken at the old frame size: they are switched
// off, and the panels show them reset (to be enabled again by a calibration of the new size), so that a
// table of another size is never shown as applied.
void ObUCamera::endCalibrationsOfOldSize() {
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_FFC, 0);
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_FPNC, 0);
    emit sendEvent(EVT_FFC_RESET, 0);
    emit sendEvent(EVT_FPNC_RESET, 0);
}

bool ObUCamera::restartWith(const std::function<HRESULT()>& apply) {
    int w = 0, h = 0;
    endStreamCaptures();
    dropTurningFrame(); // of the old size
    HRESULT hr = L().zecam_Stop(m_hCam);
    m_frameCount = 0;
    m_delivered.reset();
    m_ffcTold = m_fpncTold = {-1, -1};
    if (hr == 0) hr = apply();
    if (hr == 0) hr = L().zecam_get_FinalSize(m_hCam, &w, &h);
    if (hr != 0) {
        emit sendEvent(EVT_ERROR, 1);
        return false;
    }
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Framerate, m_iTriggerMode == 1 ? 0 : frameRateCap(w, h));
    const bool resized = w != m_header.biWidth || h != m_header.biHeight;
    applyFrameSize(w, h);
    if (resized) endCalibrationsOfOldSize();
    // After the header took the new size: the hub sizes the live view from it.
    emit sendEvent(EVT_PREVIEW_RES, 0);
    if (m_dfc) {
        emit sendEvent(EVT_DFC_RESET, 0);
        delete m_dfc;
        m_dfc = nullptr;
    }
    // The start sets the camera up over the bus again: the window goes on meanwhile, as at the open.
    HRESULT started = ZECAM_E_FAIL;
    const HZecam cam = m_hCam; // what the wait reads even when the camera is deleted meanwhile
    if (!answerWithHandle([&started, start = L().zecam_StartPullModeWithCallback, cam,
                           ctx = m_events.get()] { started = start(cam, &ObUCamera::orbCamCallback, ctx); },
                          cam))
        return false;
    if (started != 0) {
        emit sendEvent(EVT_ERROR, 1);
        return false;
    }
    reCalAuxRect();
    updateFrameInfo();
    representAfterRestart();
    m_fpsClock.restart();
    return true;
}

void ObUCamera::onCurPreviewResIndexChanged(int index) {
    if (index < 0 || !m_hCam || index == m_param[PARAM_PREVIEW_RES].val) return;
    if (refuseSizeChange()) return;
    m_param[PARAM_PREVIEW_RES].val = index;
    const bool ownStills = m_dev.model && m_dev.model->preview == m_dev.model->still;
    if (!ownStills) m_param[PARAM_SNAP_RES].val = index;
    restartWith([this, index] { return L().zecam_put_eSize(m_hCam, static_cast<unsigned>(index)); });
}

void ObUCamera::onHBinningChanged(int value, int method) {
    if (value < 0 || method < 0 || !m_hCam) return;
    if (value == m_param[PARAM_HBIN_VALUE].val && method == m_param[PARAM_HBIN_METHOD].val) return;
    if (value >= m_hbinValueList.size() || method >= m_hbinMethodList.size()) return;
    const QByteArray vname = m_hbinValueList.at(value).toUtf8();
    const QByteArray mname = m_hbinMethodList.at(method).toUtf8();
    if (vname.isEmpty() || mname.isEmpty()) return; // the SDK gave no name at that index
    if (refuseSizeChange()) return;

    // The records follow the camera as soon as it took the binning: the rectangles read back after the
    // start are scaled by it.
    restartWith([&] {
        const HRESULT hr = L().zecam_put_Binning(m_hCam, vname.constData(), mname.constData());
        if (hr == 0) {
            m_param[PARAM_HBIN_VALUE].val = value;
            m_param[PARAM_HBIN_METHOD].val = method;
        }
        return hr;
    });
}

void ObUCamera::onCurSnapResIndexChanged(int index) {
    if (index < 0 || !m_hCam || !m_dev.model) return;
    if (m_dev.model->preview == m_dev.model->still) m_param[PARAM_SNAP_RES].val = index;
}

void ObUCamera::onCurFormatIndexChanged(int index) {
    if (index < 0 || !m_hCam) return;
    const int bits = index == 0 ? 24 : 64;
    if (bits == m_header.biBitCount) return;
    endStreamCaptures();
    m_header.biBitCount = static_cast<uint16_t>(bits);
    applyFrameSize(m_header.biWidth, m_header.biHeight);
    emit sendEvent(EVT_BIT_DEPTH, 0);
}

// ---- frame-rate text ----

QString ObUCamera::fpsInfo() {
    if (m_hCam) {
        // The SDK counts the frames it grabbed, frame-rate limit or not; the status shows the count and
        // the rate of the same frames, those that reach Lumora.
        const qint64 ms = m_fpsClock.isValid() ? m_fpsClock.elapsed() : 0;
        m_frameCount = m_delivered.count();
        m_fps = static_cast<float>(m_delivered.rate(ms));
        m_avgFps = ms > 0 ? static_cast<float>(m_delivered.count()) * 1000.0f / static_cast<float>(ms) : 0.0f;
    }
    QString s = ObCamera::fpsInfo();
    if (m_iTriggerMode == 1 && m_eTriggerType == TRIGGER_SEQUENCE && softwareSourceChosen()) {
        const int colon = s.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            s.insert(std::min(colon + 2, static_cast<int>(s.size())),
                     QStringLiteral("%1 / %2, ").arg(m_iTriggerCount).arg(m_param[PARAM_TRIGGER_NUM].val));
    }
    return s;
}

// ---- parameters ----

std::optional<CameraParam> ObUCamera::loadParamsCfg() {
    if (!m_hCam) return std::nullopt;
    const uint64_t flags = modelFlags();
    CameraParam p = modelRecords();
    const bool expOk = readExposureRecords(p);
    readFormatRecords(p);
    readColourRecords(p, flags);
    readCoolingRecords(p, flags);
    readTriggerRecords(p, flags, expOk);
    readFocusAndLightRecords(p, flags);
    readOptionRecords(p, flags);
    p[PARAM_TRIGGER_IO].val = static_cast<long long>(flags);
    readBinningRecords(p);
    readBlackBalanceRecords(p);

    m_refParam = p;
    const QByteArray group =
        QByteArray(m_dev.displayname, static_cast<int>(strnlen(m_dev.displayname, sizeof m_dev.displayname)));
    loadParams(group.constData(), &p);

    int v = 0;
    if (p[PARAM_FOCUS_MOTOR].flag && L().zecam_get_Option(m_hCam, ZECAM_OPTION_FocusPos, &v) >= 0)
        p[PARAM_FOCUS_MOTOR].val = v;
    const OrbcamModelV2* model = m_dev.model;
    m_bSameRes = (model ? model->preview : 0) == (model ? model->still : 0);
    if (!m_bSameRes) p[PARAM_SNAP_RES].val = p[PARAM_PREVIEW_RES].val;
    return p;
}

CameraParam ObUCamera::modelRecords() const {
    const OrbcamModelV2* model = m_dev.model;
    const bool io = hasIOControl();
    CameraParam p;
    for (const ParamDefault& d : kDefaults) p[d.index] = stParam{d.val, d.min, d.max, d.supported};
    p[PARAM_PREVIEW_RES].max = model ? model->preview : 0;
    p[PARAM_SNAP_RES].max = model ? model->still : 0;
    p[PARAM_FRAME_SPEED].val = model ? model->maxspeed : 0;
    p[PARAM_FRAME_SPEED].max = model ? model->maxspeed : 0;
    p[PARAM_TRIGGER_IO].flag = io;
    p[PARAM_TRIGGER_SOURCE].max = io ? 5 : 1;
    return p;
}

bool ObUCamera::readExposureRecords(CameraParam& p) {
    unsigned res = 0;
    if (L().zecam_get_eSize(m_hCam, &res) != kNotImpl) p[PARAM_PREVIEW_RES].val = res;

    unsigned emin = 0, emax = 0, edef = 0;
    const bool expOk = L().zecam_get_ExpTimeRange(m_hCam, &emin, &emax, &edef) != kNotImpl;
    if (expOk) p[PARAM_EXP_TIME] = stParam{edef, emin, emax, 1};

    unsigned short gmin = 0, gmax = 0, gdef = 0;
    if (L().zecam_get_ExpoAGainRange(m_hCam, &gmin, &gmax, &gdef) != kNotImpl && gmax > gmin)
        p[PARAM_EXP_GAIN] = stParam{gdef, gmin, gmax, 1};
    else
        p[PARAM_EXP_GAIN] = stParam{100, 100, 100, 0};
    return expOk;
}

void ObUCamera::readFormatRecords(CameraParam& p) {
    const int maxBits = L().zecam_get_MaxBitDepth(m_hCam);
    int n = -1;
    const bool formatsOk = L().zecam_get_PixelFormatSupport(m_hCam, static_cast<char>(-1), &n) != kNotImpl;
    if (formatsOk && n != 2) {
        m_vecPixelFormat.clear();
        p[PARAM_PIXEL_FORMAT].flag = 1;
        p[PARAM_PIXEL_FORMAT].max = 0;
        for (int i = 0; i < n && i < 128; ++i) {
            int code = 0;
            L().zecam_get_PixelFormatSupport(m_hCam, static_cast<char>(i), &code);
            m_vecPixelFormat.push_back(code);
            p[PARAM_PIXEL_FORMAT].max = std::max<long long>(p[PARAM_PIXEL_FORMAT].max, code);
        }
        int code = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_PixelFormat, &code);
        p[PARAM_PIXEL_FORMAT].val = code;
    }
    int deep = 0;
    if (L().zecam_get_Option(m_hCam, ZECAM_OPTION_Bitdepth, &deep) != kNotImpl && n == 2)
        p[PARAM_BIT_DEPTH] = stParam{deep, p[PARAM_BIT_DEPTH].min, maxBits, 1};
}

void ObUCamera::readColourRecords(CameraParam& p, uint64_t flags) {
    const bool colour = !hasFlag(flags, ZECAM_MODEL_MONO);
    for (int i : {PARAM_MONO, PARAM_HUE, PARAM_SATURATION, PARAM_BRIGHTNESS, PARAM_WB_TEMP, PARAM_WB_TINT,
                  PARAM_RESERVED10})
        p[i].flag = colour;
    if (hasFlag(flags, ZECAM_MODEL_BLACKLEVEL)) p[PARAM_BLACK_LEVEL].flag = 1;

    int v = 0;
    if (L().zecam_get_Chrome(m_hCam, &v) != kNotImpl) p[PARAM_MONO].val = v;
    if (hasFlag(flags, ZECAM_MODEL_BINSKIP)) {
        p[PARAM_BIN_SKIP].flag = 1;
        v = 0;
        if (L().zecam_get_Mode(m_hCam, &v) != kNotImpl) p[PARAM_BIN_SKIP].val = v;
    }
}

void ObUCamera::readCoolingRecords(CameraParam& p, uint64_t flags) {
    int v = 0;
    if (hasFlag(flags, ZECAM_MODEL_COOLER)) {
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_TECTarget, &v);
        p[PARAM_TEC_TARGET].val = v;
        p[PARAM_TEC_TARGET].flag = 1;
        v = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_TECTargetRange, &v);
        p[PARAM_TEC_TARGET].min = static_cast<short>(v & 0xFFFF);
        p[PARAM_TEC_TARGET].max = static_cast<short>((static_cast<unsigned>(v) >> 16) & 0xFFFF);
        if (hasFlag(flags, ZECAM_MODEL_TEC)) {
            v = 0;
            L().zecam_get_Option(m_hCam, ZECAM_OPTION_TECEnable, &v);
            p[PARAM_TEC_ON].val = v;
            p[PARAM_TEC_ON].flag = 1;
        }
    }
    if (hasFlag(flags, ZECAM_MODEL_FAN)) {
        v = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_Fan, &v);
        p[PARAM_FAN_SPEED].val = v;
        p[PARAM_FAN_SPEED].max = L().zecam_get_FanMaxSpeed(m_hCam);
        p[PARAM_FAN_SPEED].flag = 1;
    }
    if (hasFlag(flags, ZECAM_MODEL_HEATER)) {
        v = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_Heat, &v);
        p[PARAM_HEAT].val = v;
        v = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_HeatMax, &v);
        p[PARAM_HEAT].max = v;
        p[PARAM_HEAT].flag = 1;
    }
}

// The trigger's exposure takes the exposure range when the camera gave one. The source is a choice
// when the camera has both triggers (read from its IO control when it has one), else fixed by the
// trigger it has.
void ObUCamera::readTriggerRecords(CameraParam& p, uint64_t flags, bool expOk) {
    const bool io = hasIOControl();
    const int t = (hasFlag(flags, ZECAM_MODEL_TRIGGER_SOFT) ? 1 : 0) |
                  (hasFlag(flags, ZECAM_MODEL_TRIGGER_EXT) ? 2 : 0);
    if (t != 0) {
        p[PARAM_TRIGGER_EXP] = expOk ? p[PARAM_EXP_TIME] : stParam{0, 0, 1, 1};
        stParam& src = p[PARAM_TRIGGER_SOURCE];
        if (t == 3) {
            src.flag = 1;
            src.val = 0;
            int v = 0;
            if (io && L().zecam_IoControl(m_hCam, 0, 13, 0, &v) == 0) src.val = v;
        } else if (t == 2) {
            src.flag = 0;
            src.val = io ? 0 : 1;
        } else {
            src.flag = 0;
            src.val = io ? 5 : 0;
        }
    }
    p[PARAM_TRIGGER_NUM].flag = !hasFlag(flags, ZECAM_MODEL_TRIGGER_SINGLE);
}

// Conversion gain, the focus motor or lens, the light source and the low-noise mode.
void ObUCamera::readFocusAndLightRecords(CameraParam& p, uint64_t flags) {
    int v = 0;
    if (hasFlag(flags, ZECAM_MODEL_CG)) {
        v = -1;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_ConversionGain, &v);
        p[PARAM_CONV_GAIN].val = v;
        p[PARAM_CONV_GAIN].flag = 1;
        if (hasFlag(flags, ZECAM_MODEL_CG_HDR)) p[PARAM_RESERVED46] = stParam{v, 0, 0, 1};
        if (hasFlag(flags, ZECAM_MODEL_CG_MCG)) p[PARAM_RESERVED47] = stParam{v, 0, 0, 1};
    }
    if (hasFlag(flags, ZECAM_MODEL_FOCUS_MOTOR) || hasFlag(flags, ZECAM_MODEL_LENS)) {
        OrbcamFocusMotor fm{};
        L().zecam_get_FocusMotor(m_hCam, &fm);
        p[PARAM_FOCUS_MOTOR] = stParam{fm.defpos, fm.minpos, fm.maxpos, 1};
        if (hasFlag(flags, ZECAM_MODEL_LENS)) {
            p[PARAM_AF_MODE].flag = 1;
            p[PARAM_AF_MODE].val = 3;
        }
    }
    if (hasFlag(flags, ZECAM_MODEL_LIGHT_SOURCE)) {
        v = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_LightsourceMax, &v);
        p[PARAM_LIGHT_SOURCE].max = v;
        v = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_LightSource, &v);
        p[PARAM_LIGHT_SOURCE].val = v;
        p[PARAM_LIGHT_SOURCE].flag = 1;
    }
    if (hasFlag(flags, ZECAM_MODEL_LOW_NOISE)) p[PARAM_LOW_NOISE].flag = 1;
}

// The options every model may have, found by asking; the shutter kind from the model.
void ObUCamera::readOptionRecords(CameraParam& p, uint64_t flags) {
    // Probes with a null value pointer only ask whether the option exists.
    if (L().zecam_get_Option(m_hCam, ZECAM_OPTION_AntiShutter, nullptr) != kNotImpl)
        p[PARAM_ANTI_SHUTTER].flag = 1;
    if (L().zecam_get_Option(m_hCam, ZECAM_OPTION_GlobalReset, nullptr) != kNotImpl)
        p[PARAM_GLOBAL_RESET].flag = 1;
    if (L().zecam_get_Option(m_hCam, ZECAM_OPTION_Denoise, nullptr) != kNotImpl) p[PARAM_DENOISE].flag = 1;
    int v = 0;
    if (L().zecam_get_Option(m_hCam, ZECAM_OPTION_Demosaic, &v) >= 0) {
        p[PARAM_DEBAYER].val = v;
        p[PARAM_DEBAYER].flag = 1;
    }
    v = 0;
    if (L().zecam_get_Option(m_hCam, ZECAM_OPTION_ToneMapping, &v) >= 0) {
        p[PARAM_TONE_MAPPING].val = v;
        p[PARAM_TONE_MAPPING].flag = 1;
    }
    if (hasFlag(flags, ZECAM_MODEL_GLOBAL_SHUTTER))
        p[PARAM_RESERVED38].flag = 1;
    else
        p[PARAM_RESERVED39].flag = 1;
}

void ObUCamera::readBinningRecords(CameraParam& p) {
    const int bins = L().zecam_get_BinningNumber(m_hCam);
    if (bins > 0) {
        p[PARAM_HBIN_VALUE].flag = 1;
        p[PARAM_HBIN_VALUE].max = bins - 1;
        int m = 0;
        const char* name = nullptr;
        while (m < 64 && L().zecam_get_BinningMethod(m_hCam, static_cast<unsigned>(m), &name) >= 0) ++m;
        p[PARAM_HBIN_METHOD].flag = 1;
        p[PARAM_HBIN_METHOD].max = m - 1;
    }
}

void ObUCamera::readBlackBalanceRecords(CameraParam& p) {
    unsigned short bb[3] = {0, 0, 0};
    if (L().zecam_get_BlackBalance(m_hCam, bb) != kNotImpl) {
        for (int i = 0; i < 3; ++i) {
            p[PARAM_BB_R + i].val = bb[i];
            p[PARAM_BB_R + i].flag = 1;
        }
    }
}

void ObUCamera::setParams(const CameraParam& p) {
    if (m_hCam) {
        const CameraParam& ref = m_refParam;
        HZecam h = m_hCam;
        auto differs = [&](int i) { return p[i].flag && p[i].val != ref[i].val; };
        auto i32 = [&](int i) { return static_cast<int>(p[i].val); };
        auto u16 = [&](int i) { return static_cast<unsigned short>(p[i].val); };

        if (differs(PARAM_PREVIEW_RES))
            L().zecam_put_eSize(h, static_cast<unsigned>(p[PARAM_PREVIEW_RES].val));
        if (differs(PARAM_AUTO_EXP)) L().zecam_put_AutoExpoEnable(h, i32(PARAM_AUTO_EXP));
        if (differs(PARAM_AUTO_EXP_TARGET)) L().zecam_put_AutoExpoTarget(h, u16(PARAM_AUTO_EXP_TARGET));
        if (differs(PARAM_EXP_TIME)) L().zecam_put_ExpoTime(h, static_cast<unsigned>(p[PARAM_EXP_TIME].val));
        if (differs(PARAM_EXP_GAIN)) L().zecam_put_ExpoAGain(h, u16(PARAM_EXP_GAIN));
        if (differs(PARAM_HUE)) L().zecam_put_Hue(h, i32(PARAM_HUE));
        if (differs(PARAM_SATURATION)) L().zecam_put_Saturation(h, i32(PARAM_SATURATION));
        if (differs(PARAM_BRIGHTNESS)) L().zecam_put_Brightness(h, i32(PARAM_BRIGHTNESS));
        if (differs(PARAM_CONTRAST)) L().zecam_put_Contrast(h, i32(PARAM_CONTRAST));
        if (differs(PARAM_GAMMA)) L().zecam_put_Gamma(h, i32(PARAM_GAMMA));
        if (differs(PARAM_FRAME_SPEED)) L().zecam_put_Speed(h, u16(PARAM_FRAME_SPEED));
        if (differs(PARAM_HFLIP)) L().zecam_put_HFlip(h, i32(PARAM_HFLIP));
        if (differs(PARAM_VFLIP)) L().zecam_put_VFlip(h, i32(PARAM_VFLIP));
        if (differs(PARAM_POWER_FREQ)) L().zecam_put_HZ(h, i32(PARAM_POWER_FREQ));
        if (differs(PARAM_BIN_SKIP)) L().zecam_put_Mode(h, i32(PARAM_BIN_SKIP));
        if (differs(PARAM_MONO)) L().zecam_put_Chrome(h, i32(PARAM_MONO));
        const std::pair<int, unsigned> options[] = {
            {PARAM_BIT_DEPTH, ZECAM_OPTION_Bitdepth},      {PARAM_PIXEL_FORMAT, ZECAM_OPTION_PixelFormat},
            {PARAM_TEC_ON, ZECAM_OPTION_TECEnable},        {PARAM_TEC_TARGET, ZECAM_OPTION_TECTarget},
            {PARAM_FAN_SPEED, ZECAM_OPTION_Fan},           {PARAM_HEAT, ZECAM_OPTION_Heat},
            {PARAM_CONV_GAIN, ZECAM_OPTION_ConversionGain}};
        for (const auto& o : options)
            if (differs(o.first)) L().zecam_put_Option(h, o.second, i32(o.first));
        if (p[PARAM_WB_TEMP].flag && p[PARAM_WB_TINT].flag)
            L().zecam_put_TempTint(h, i32(PARAM_WB_TEMP), i32(PARAM_WB_TINT));
        const std::pair<int, unsigned> always[] = {{PARAM_DENOISE, ZECAM_OPTION_Denoise},
                                                   {PARAM_ANTI_SHUTTER, ZECAM_OPTION_AntiShutter},
                                                   {PARAM_DEBAYER, ZECAM_OPTION_Demosaic},
                                                   {PARAM_TONE_MAPPING, ZECAM_OPTION_ToneMapping}};
        for (const auto& o : always)
            if (p[o.first].flag) L().zecam_put_Option(h, o.second, i32(o.first));
        if (p[PARAM_BB_R].flag) {
            unsigned short bb[3] = {u16(PARAM_BB_R), u16(PARAM_BB_G), u16(PARAM_BB_B)};
            L().zecam_put_BlackBalance(h, bb);
        }
        if (p[PARAM_HBIN_VALUE].flag && p[PARAM_HBIN_METHOD].flag &&
            (differs(PARAM_HBIN_VALUE) || differs(PARAM_HBIN_METHOD))) {
            const char* vname = nullptr;
            const char* mname = nullptr;
            const HRESULT hv =
                L().zecam_get_BinningValue(h, static_cast<unsigned>(p[PARAM_HBIN_VALUE].val), &vname);
            const HRESULT hm =
                L().zecam_get_BinningMethod(h, static_cast<unsigned>(p[PARAM_HBIN_METHOD].val), &mname);
            if (hv != kNotImpl && hm != kNotImpl && vname && mname) L().zecam_put_Binning(h, vname, mname);
        }
    }
}

// A read-back that fails keeps the record's value: a status is not a setting to be saved. A camera
// whose open failed (the library gives a network camera's handle even when another program's session
// holds it) was never the user's: nothing is written for it.
void ObUCamera::saveParamsCfg() {
    if (!m_hCam) return;
    HZecam h = m_hCam;
    int opened = 0;
    if (L().zecam_get_Option(h, ZECAM_OPTION_OpenErrorCode, &opened) >= 0 && opened < 0) return;
    auto keep = [this](int i, HRESULT hr, long long v) {
        if (hr >= 0) m_param[i].val = v;
    };
    int iv = 0;
    unsigned short sv = 0;
    HRESULT hr = L().zecam_get_AutoExpoEnable(h, &iv);
    keep(PARAM_AUTO_EXP, hr, iv);
    hr = L().zecam_get_AutoExpoTarget(h, &sv);
    keep(PARAM_AUTO_EXP_TARGET, hr, sv);
    hr = L().zecam_get_ExpoAGain(h, &sv);
    keep(PARAM_EXP_GAIN, hr, sv);
    int temp = 0, tint = 0;
    hr = L().zecam_get_TempTint(h, &temp, &tint);
    keep(PARAM_WB_TEMP, hr, temp);
    keep(PARAM_WB_TINT, hr, tint);
    using Getter = HRESULT (*)(HZecam, int*);
    const std::pair<int, Getter> ints[] = {{PARAM_HUE, L().zecam_get_Hue},
                                           {PARAM_SATURATION, L().zecam_get_Saturation},
                                           {PARAM_BRIGHTNESS, L().zecam_get_Brightness},
                                           {PARAM_CONTRAST, L().zecam_get_Contrast},
                                           {PARAM_GAMMA, L().zecam_get_Gamma}};
    for (const auto& g : ints) {
        iv = 0;
        hr = g.second(h, &iv);
        keep(g.first, hr, iv);
    }
    hr = L().zecam_get_Speed(h, &sv);
    keep(PARAM_FRAME_SPEED, hr, sv);
    const std::pair<int, Getter> rest[] = {{PARAM_POWER_FREQ, L().zecam_get_HZ},
                                           {PARAM_VFLIP, L().zecam_get_VFlip},
                                           {PARAM_HFLIP, L().zecam_get_HFlip},
                                           {PARAM_MONO, L().zecam_get_Chrome},
                                           {PARAM_BIN_SKIP, L().zecam_get_Mode}};
    for (const auto& g : rest) {
        iv = 0;
        hr = g.second(h, &iv);
        keep(g.first, hr, iv);
    }

    const QByteArray group =
        QByteArray(m_dev.displayname, static_cast<int>(strnlen(m_dev.displayname, sizeof m_dev.displayname)));
    saveParams(group.constData());
    reCalAuxRect();
    int w = 0, hgt = 0;
    if (L().zecam_get_Size(h, &w, &hgt) < 0 || w <= 0 || hgt <= 0) return;
    const std::pair<const QRect*, const char*> rects[] = {{&m_rcWB, "WB"}, {&m_rcBB, "BB"}, {&m_rcAE, "Exp"}};
    for (const auto& r : rects) {
        const QRect& q = *r.first;
        if (q.right() == q.left() - 1 && q.bottom() == q.top() - 1) continue; // empty
        const QByteArray prefix = QByteArray(r.second) + "Rect";
        cfgWrite(group.constData(), (prefix + "LeftP").constData(), q.left());
        cfgWrite(group.constData(), (prefix + "TopP").constData(), q.top());
        cfgWrite(group.constData(), (prefix + "RightP").constData(), q.right());
        cfgWrite(group.constData(), (prefix + "BottomP").constData(), q.bottom());
    }
}

void ObUCamera::initResList() {
    m_resList.clear();
    if (!m_dev.model) return;
    const unsigned n = std::min<unsigned>(m_dev.model->preview, 16);
    for (unsigned i = 0; i < n; ++i)
        m_resList.append(
            QSize(static_cast<int>(m_dev.model->res[i].width), static_cast<int>(m_dev.model->res[i].height)));
}

// The names are copied: the SDK's strings are not ours to keep past close, and a failed call leaves an
// empty name (never a null pointer that a later "%dx%d" parse would read).
void ObUCamera::initHBinningList() {
    m_hbinValueList.clear();
    m_hbinMethodList.clear();
    if (!m_hCam) return;
    for (long long i = 0; i <= m_refParam[PARAM_HBIN_VALUE].max && i < 64; ++i) {
        const char* name = nullptr;
        const HRESULT hr = L().zecam_get_BinningValue(m_hCam, static_cast<unsigned>(i), &name);
        m_hbinValueList.append(hr >= 0 && name ? QString::fromUtf8(name) : QString());
    }
    for (long long i = 0; i <= m_refParam[PARAM_HBIN_METHOD].max && i < 64; ++i) {
        const char* name = nullptr;
        const HRESULT hr = L().zecam_get_BinningMethod(m_hCam, static_cast<unsigned>(i), &name);
        m_hbinMethodList.append(hr >= 0 && name ? QString::fromUtf8(name) : QString());
    }
}

// ---- rectangles ----

bool ObUCamera::binningFactors(int& bx, int& by) const {
    const long long index = m_param[PARAM_HBIN_VALUE].val;
    if (index == 0 || index < 0 || index >= m_hbinValueList.size()) return false;
    const QByteArray name = m_hbinValueList.at(static_cast<int>(index)).toUtf8();
    if (name.isEmpty()) return false;
    bx = 0;
    by = 0;
    return std::sscanf(name.constData(), "%dx%d", &bx, &by) == 2 && bx != 0 && by != 0;
}

QRect ObUCamera::mirrored(const QRect& r, int w, int h, int mirror) {
    QRect c = r;
    if (mirror & 1) {
        c.setLeft(w - r.right());
        c.setRight(w - r.left());
    }
    if (mirror & 2) {
        c.setTop(h - r.bottom());
        c.setBottom(h - r.top());
    }
    return c;
}

void ObUCamera::mirrorRect(QRect& c, int w, int h) const {
    c = mirrored(c, w, h, (m_param[PARAM_HFLIP].val ? 1 : 0) | (m_param[PARAM_VFLIP].val ? 2 : 0));
}

bool ObUCamera::loadAuxRect() {
    if (!m_hCam || m_dev.displayname[0] == '\0') return true;
    const QByteArray group =
        QByteArray(m_dev.displayname, static_cast<int>(strnlen(m_dev.displayname, sizeof m_dev.displayname)));
    int w = 0, h = 0;
    L().zecam_get_FinalSize(m_hCam, &w, &h);
    const int left = (w - 320) / 2, top = (h - 240) / 2;
    auto load = [&](const char* prefix) {
        const QByteArray p = QByteArray(prefix) + "Rect";
        const long long l = cfgRead(group.constData(), (p + "LeftP").constData(), left, 0, w);
        const long long t = cfgRead(group.constData(), (p + "TopP").constData(), top, 0, h);
        const long long r = cfgRead(group.constData(), (p + "RightP").constData(), left + 320, 0, w);
        const long long b = cfgRead(group.constData(), (p + "BottomP").constData(), top + 240, 0, h);
        return QRect(QPoint(static_cast<int>(l), static_cast<int>(t)),
                     QPoint(static_cast<int>(r - 1), static_cast<int>(b - 1)));
    };
    m_rcBB = load("BB");
    m_rcWB = load("WB");
    m_rcAE = load("Exp");
    // The camera takes a rectangle between two frames (a large frame's processing at a time): the window
    // goes on meanwhile.
    const int mirror = (m_param[PARAM_HFLIP].val ? 1 : 0) | (m_param[PARAM_VFLIP].val ? 2 : 0);
    int bx = 1, by = 1;
    if (!binningFactors(bx, by)) bx = by = 1;
    const std::array<std::pair<QRect, HRESULT (*)(HZecam, const RECT*)>, 3> puts = {
        {{m_rcBB, L().zecam_put_ABBAuxRect},
         {m_rcWB, L().zecam_put_AWBAuxRect},
         {m_rcAE, L().zecam_put_AEAuxRect}}};
    const HZecam cam = m_hCam; // what the wait reads even when the camera is deleted meanwhile
    return answerWithHandle(
        [h = cam, size = L().zecam_get_Size, puts, mirror, bx, by] {
            int sw = 0, sh = 0;
            size(h, &sw, &sh);
            for (const auto& p : puts) {
                const RECT rc = toRect(mirrored(p.first, sw / bx, sh / by, mirror));
                p.second(h, &rc);
            }
        },
        cam);
}

void ObUCamera::onAuxRectChanged(QRect r, eAuxRectType type) {
    if (!m_hCam) return;
    int w = 0, h = 0;
    L().zecam_get_Size(m_hCam, &w, &h);
    int bx = 0, by = 0;
    if (binningFactors(bx, by)) {
        w /= bx;
        h /= by;
    }
    QRect c = r;
    mirrorRect(c, w, h);
    const RECT rc = toRect(c);
    switch (type) {
    case AUX_WB:
        m_rcWB = r;
        L().zecam_put_AWBAuxRect(m_hCam, &rc);
        break;
    case AUX_BB:
        m_rcBB = r;
        L().zecam_put_ABBAuxRect(m_hCam, &rc);
        break;
    case AUX_AE:
        m_rcAE = r;
        L().zecam_put_AEAuxRect(m_hCam, &rc);
        break;
    case AUX_ROI:
        m_saveRoi = r;
        break;
    case AUX_CLASSIFY:
        m_predictRect = r;
        break;
    default:
        break;
    }
}

void ObUCamera::reCalAuxRect() {
    if (!m_hCam) return;
    int w = 0, h = 0;
    L().zecam_get_Size(m_hCam, &w, &h);
    RECT rc{};
    if (L().zecam_get_AEAuxRect(m_hCam, &rc) >= 0) m_rcAE = fromRect(rc);
    if (L().zecam_get_AWBAuxRect(m_hCam, &rc) >= 0) m_rcWB = fromRect(rc);
    if (L().zecam_get_ABBAuxRect(m_hCam, &rc) >= 0) m_rcBB = fromRect(rc);
    int bx = 0, by = 0;
    if (binningFactors(bx, by)) {
        w /= bx;
        h /= by;
    }
    mirrorRect(m_rcAE, w, h);
    mirrorRect(m_rcWB, w, h);
    mirrorRect(m_rcBB, w, h);
    emit auxRectChanged();
}

// ---- exposure and gain ----

void ObUCamera::onAutoExpStateChanged(int state) {
    if (!m_hCam) return;
    L().zecam_put_AutoExpoEnable(m_hCam, state == 2 ? 1 : 0);
    m_param[PARAM_AUTO_EXP].val = state == 2;
    ObCameraHost::instance().hideLiveAuxRect(AUX_AE, state != 2);
}

void ObUCamera::onExpTgtValueChanged(int target) {
    if (!m_hCam) return;
    emit sendEvent(EVT_AUTO_EXP_TARGET, target);
    L().zecam_put_AutoExpoTarget(m_hCam, static_cast<unsigned short>(target));
    m_param[PARAM_AUTO_EXP_TARGET].val = target;
}

void ObUCamera::onExpTimeValueChanged(int us) {
    if (!m_hCam) return;
    emit sendEvent(EVT_EXP_TIME, us);
    L().zecam_put_ExpoTime(m_hCam, static_cast<unsigned>(us));
    m_param[PARAM_EXP_TIME].val = us;
}

void ObUCamera::onExpGainValueChanged(int gain) {
    if (!m_hCam) return;
    emit sendEvent(EVT_EXP_GAIN, gain);
    L().zecam_put_ExpoAGain(m_hCam, static_cast<unsigned short>(gain));
    m_param[PARAM_EXP_GAIN].val = gain;
}

void ObUCamera::onExpDftClicked(bool) {}

// ---- white and black balance ----

void ObUCamera::onWBClicked(bool) {
    if (m_hCam) L().zecam_AwbOnce(m_hCam, &ObUCamera::whiteBalanceCallback, this);
}

// Runs on an SDK thread: the records belong to the GUI thread, so the result is queued there.
void ObUCamera::whiteBalanceCallback(int temp, int tint, void* ctx) {
    emit static_cast<ObUCamera*>(ctx)->whiteBalanceDone(temp, tint);
}

void ObUCamera::onWhiteBalanceDone(int temp, int tint) {
    m_param[PARAM_WB_TINT].val = tint;
    m_param[PARAM_WB_TEMP].val = temp;
    emit sendEvent(EVT_WB_TINT, tint);
    emit sendEvent(EVT_WB_TEMP, temp);
}

void ObUCamera::onWBDftClicked(bool) {
    if (!m_hCam) return;
    const int temp = static_cast<int>(m_refParam[PARAM_WB_TEMP].val);
    const int tint = static_cast<int>(m_refParam[PARAM_WB_TINT].val);
    L().zecam_put_TempTint(m_hCam, temp, tint);
    emit sendEvent(EVT_WB_TINT, tint);
    emit sendEvent(EVT_WB_TEMP, temp);
    emit sendEvent(EVT_SHOW_PANEL, 2);
}

void ObUCamera::onWBTempValueChanged(int temp) {
    if (!m_hCam) return;
    int t = 0, tint = 0;
    L().zecam_get_TempTint(m_hCam, &t, &tint);
    L().zecam_put_TempTint(m_hCam, temp, tint);
    m_param[PARAM_WB_TEMP].val = temp;
    emit sendEvent(EVT_WB_TEMP, temp);
}

void ObUCamera::onWBTintValueChanged(int tint) {
    if (!m_hCam) return;
    int temp = 0, t = 0;
    L().zecam_get_TempTint(m_hCam, &temp, &t);
    L().zecam_put_TempTint(m_hCam, temp, tint);
    m_param[PARAM_WB_TINT].val = tint;
    emit sendEvent(EVT_WB_TINT, tint);
}

void ObUCamera::onBBClicked(bool) {
    if (m_hCam) L().zecam_AbbOnce(m_hCam, nullptr, this);
}

void ObUCamera::onBBRedValueChanged(int v) {
    if (!m_hCam || v == m_param[PARAM_BB_R].val) return;
    m_bbValue[0] = static_cast<unsigned short>(v);
    L().zecam_put_BlackBalance(m_hCam, m_bbValue);
    m_param[PARAM_BB_R].val = v;
}

void ObUCamera::onBBGreenValueChanged(int v) {
    if (!m_hCam || v == m_param[PARAM_BB_G].val) return;
    m_bbValue[1] = static_cast<unsigned short>(v);
    L().zecam_put_BlackBalance(m_hCam, m_bbValue);
    m_param[PARAM_BB_G].val = v;
}

void ObUCamera::onBBBlueValueChanged(int v) {
    if (!m_hCam || v == m_param[PARAM_BB_B].val) return;
    m_bbValue[2] = static_cast<unsigned short>(v);
    L().zecam_put_BlackBalance(m_hCam, m_bbValue);
    m_param[PARAM_BB_B].val = v;
}

void ObUCamera::onBBGrayValueChanged(int v) {
    if (!m_hCam || v == m_param[PARAM_BB_R].val) return;
    m_bbValue[0] = m_bbValue[1] = m_bbValue[2] = static_cast<unsigned short>(v);
    L().zecam_put_BlackBalance(m_hCam, m_bbValue);
    m_param[PARAM_BB_R].val = m_param[PARAM_BB_G].val = m_param[PARAM_BB_B].val = v;
}

void ObUCamera::onBlackBlanceValueChanged(int v) {
    if (!m_hCam || v == m_param[PARAM_BLACK_LEVEL].val) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_BlackLevel, v);
    m_param[PARAM_BLACK_LEVEL].val = v;
}

// ---- colour and image ----

void ObUCamera::onHueValueChanged(int v) {
    if (!m_hCam) return;
    L().zecam_put_Hue(m_hCam, v);
    m_param[PARAM_HUE].val = v;
    emit sendEvent(EVT_HUE, v);
}

void ObUCamera::onSatValueChanged(int v) {
    if (!m_hCam) return;
    L().zecam_put_Saturation(m_hCam, v);
    m_param[PARAM_SATURATION].val = v;
    emit sendEvent(EVT_SATURATION, v);
}

void ObUCamera::onBriValueChanged(int v) {
    if (!m_hCam) return;
    L().zecam_put_Brightness(m_hCam, v);
    m_param[PARAM_BRIGHTNESS].val = v;
    emit sendEvent(EVT_BRIGHTNESS, v);
}

void ObUCamera::onContrastValueChanged(int v) {
    if (!m_hCam) return;
    L().zecam_put_Contrast(m_hCam, v);
    m_param[PARAM_CONTRAST].val = v;
    emit sendEvent(EVT_CONTRAST, v);
}

void ObUCamera::onGammaValueChanged(int v) {
    if (!m_hCam) return;
    L().zecam_put_Gamma(m_hCam, v);
    m_param[PARAM_GAMMA].val = v;
    emit sendEvent(EVT_GAMMA, v);
}

void ObUCamera::onColorDftClicked(bool) {
    if (!m_hCam) return;
    onHueValueChanged(static_cast<int>(m_refParam[PARAM_HUE].val));
    onSatValueChanged(static_cast<int>(m_refParam[PARAM_SATURATION].val));
    onBriValueChanged(static_cast<int>(m_refParam[PARAM_BRIGHTNESS].val));
    onContrastValueChanged(static_cast<int>(m_refParam[PARAM_CONTRAST].val));
    onGammaValueChanged(static_cast<int>(m_refParam[PARAM_GAMMA].val));
    emit sendEvent(EVT_SHOW_PANEL, 3);
}

void ObUCamera::onColorModeClicked(int, bool on) {
    if (!m_hCam) return;
    L().zecam_put_Chrome(m_hCam, on ? 0 : 1);
    m_param[PARAM_MONO].val = on ? 0 : 1;
    emit sendEvent(EVT_HIST_MODE, on ? 0 : 1);
}

// The misc panel's sharpness slider keeps the camera's packed sharpening value as it is (whether the
// slider should be merged into it is open); the slider value is stored and reported.
void ObUCamera::onSharpnessValueChanged(int v) {
    if (!m_hCam || !m_param[PARAM_SHARPNESS].flag) return;
    int packed = 0;
    L().zecam_get_Option(m_hCam, ZECAM_OPTION_Sharpen, &packed);
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Sharpen, packed);
    m_param[PARAM_SHARPNESS].val = v;
    emit sendEvent(EVT_SHARPNESS, v);
}

void ObUCamera::onSharpValueChanged(int v) {
    if (!m_hCam) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Sharpen, v);
    // Kept whole (unsigned), as the stored record's range takes it.
    m_param[PARAM_SHARPNESS].val = static_cast<uint32_t>(v);
}

void ObUCamera::onSharpDftClicked() {
    if (!m_hCam) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Sharpen, 0x20000);
    m_param[PARAM_SHARPNESS].val = 0x20000;
    emit sendEvent(EVT_SHARPNESS, 0x20000);
}

void ObUCamera::onDenoiseValueChanged(int v) {
    if (!m_hCam || !m_param[PARAM_DENOISE].flag) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Denoise, v);
    m_param[PARAM_DENOISE].val = v;
    emit sendEvent(EVT_DENOISE, v);
}

void ObUCamera::onMiscDftClicked() {
    if (!m_hCam) return;
    if (m_param[PARAM_DENOISE].flag) {
        const int d = static_cast<int>(m_refParam[PARAM_DENOISE].val);
        L().zecam_put_Option(m_hCam, ZECAM_OPTION_Denoise, d);
        emit sendEvent(EVT_DENOISE, d);
    }
    if (m_param[PARAM_TONE_MAPPING].flag) emit sendEvent(EVT_TONE_MAPPING, 2);
    emit sendEvent(EVT_SHUTTER, 0);
    emit sendEvent(EVT_DEBAYER, 0);
}

namespace {
// The option slots that act only on a changed value: (record, option).
void putIfChanged(HZecam h, CameraParam& p, int record, unsigned option, int v) {
    if (!h || v == p[record].val) return;
    L().zecam_put_Option(h, option, v);
    p[record].val = v;
}
} // namespace

void ObUCamera::onEnableLowNoise(int v) {
    putIfChanged(m_hCam, m_param, PARAM_LOW_NOISE, ZECAM_OPTION_LowNoise, v);
}
void ObUCamera::onSetAntiShutter(int v) {
    putIfChanged(m_hCam, m_param, PARAM_ANTI_SHUTTER, ZECAM_OPTION_AntiShutter, v);
}
void ObUCamera::onDebayerCbbIndexChanged(int index) {
    putIfChanged(m_hCam, m_param, PARAM_DEBAYER, ZECAM_OPTION_Demosaic, index);
}
void ObUCamera::onToneMappingCbbIndexChanged(int index) {
    putIfChanged(m_hCam, m_param, PARAM_TONE_MAPPING, ZECAM_OPTION_ToneMapping, index);
}
void ObUCamera::onShutterCbbIndexChanged(int index) {
    putIfChanged(m_hCam, m_param, PARAM_GLOBAL_RESET, ZECAM_OPTION_GlobalReset, index);
}

void ObUCamera::onVFlipClicked(bool on) {
    if (!m_hCam) return;
    m_param[PARAM_VFLIP].val = on;
    L().zecam_put_VFlip(m_hCam, on ? 1 : 0);
    reCalAuxRect();
}

void ObUCamera::onHFlipClicked(bool on) {
    if (!m_hCam) return;
    m_param[PARAM_HFLIP].val = on;
    L().zecam_put_HFlip(m_hCam, on ? 1 : 0);
    reCalAuxRect();
}

// ---- frame rate, speed and format ----

void ObUCamera::onLightFrequencyClicked(int hz, bool) {
    if (!m_hCam || hz == -1) return;
    L().zecam_put_HZ(m_hCam, hz);
    m_param[PARAM_POWER_FREQ].val = hz;
}

void ObUCamera::onFrameSpeedLevelChanged(int level) {
    if (!m_hCam || level == m_param[PARAM_FRAME_SPEED].val) return;
    if (L().zecam_put_Speed(m_hCam, static_cast<unsigned short>(level)) == kFail) return;
    m_param[PARAM_FRAME_SPEED].val = level;
    updateFrameInfo();
}

void ObUCamera::onBandWidthValueChanged(int v) {
    if (!m_hCam || v == m_param[PARAM_BANDWIDTH].val) return;
    if (L().zecam_put_Option(m_hCam, ZECAM_OPTION_Bandwidth, v) == kFail) return;
    m_param[PARAM_BANDWIDTH].val = v;
    updateFrameInfo();
}

void ObUCamera::onPFRValueChange(int rate) {
    if (!m_hCam || rate == pFramerate()) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_PreciseFramerate, rate);
    stParam& r = m_param[PARAM_PRECISE_FPS];
    r.val = r.max > 0 ? static_cast<long long>((static_cast<unsigned long long>(std::max(rate, 0)) * kOne32) /
                                               static_cast<unsigned long long>(r.max))
                      : rate;
}

// A switch between bin and skip keeps the frame size, but at a reduced resolution (live or still) the
// picture changes, and frames of either mode may still be on their way: a Snap or Quick Save waiting for
// a picture fails, told, as at the other changes of the stream, whenever the camera took a new mode (the
// rule is one for every resolution). A click on the mode in force changes nothing and keeps it.
void ObUCamera::onSubsampleClicked(int mode, bool) {
    if (!m_hCam || mode == -1) return;
    if (L().zecam_put_Mode(m_hCam, mode) == ZECAM_S_OK) endStreamCaptures();
    m_param[PARAM_BIN_SKIP].val = mode;
}

void ObUCamera::onGainClicked(int gain, bool) {
    if (!m_hCam || gain == -1) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_ConversionGain, gain);
    m_param[PARAM_CONV_GAIN].val = gain;
}

void ObUCamera::onBitdepthClicked(int bits, bool) {
    if (!m_hCam || bits == -1) return;
    int cur = -1;
    L().zecam_get_Option(m_hCam, ZECAM_OPTION_Bitdepth, &cur);
    if (cur == bits) return;
    endStreamCaptures();
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Bitdepth, bits);
    m_param[PARAM_BIT_DEPTH].val = bits;
    m_header.biBitCount = bits ? 64 : 24;
    applyFrameSize(m_header.biWidth, m_header.biHeight);
    updateFrameInfo();
    emit getBitdepth(L().zecam_get_MaxBitDepth(m_hCam), bits, false);
    emit sendEvent(EVT_BIT_DEPTH, 0);
}

void ObUCamera::onSetPixelFormat(int index) {
    if (!m_hCam || index < 0 || index >= static_cast<int>(m_vecPixelFormat.size())) return;
    const int code = m_vecPixelFormat[static_cast<std::size_t>(index)];
    int cur = -1;
    L().zecam_get_Option(m_hCam, ZECAM_OPTION_PixelFormat, &cur);
    if (cur == code) return;
    endStreamCaptures();
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_PixelFormat, code);
    m_param[PARAM_PIXEL_FORMAT].val = code;
    m_header.biBitCount = isHighBitDepth(code) ? 64 : 24;
    applyFrameSize(m_header.biWidth, m_header.biHeight);
    updateFrameInfo();
    emit getBitdepth(pixelFormatBits(code), code, true);
    emit sendEvent(EVT_BIT_DEPTH, 0);
}

void ObUCamera::onShowPixelFormatName() {
    if (!m_hCam) return;
    for (int code : m_vecPixelFormat) emit setPixelFormatName(L().zecam_get_PixelFormatName(code));
    emit setPrePixelFormat(static_cast<int>(m_param[PARAM_PIXEL_FORMAT].val));
}

void ObUCamera::updateFrameInfo() {
    if (!m_hCam || !hasFlag(modelFlags(), ZECAM_MODEL_PRECISE_FRAMERATE)) return;
    int mn = 0, mx = 0, cur = 0;
    L().zecam_get_Option(m_hCam, ZECAM_OPTION_MinPreciseFramerate, &mn);
    L().zecam_get_Option(m_hCam, ZECAM_OPTION_MaxPreciseFramerate, &mx);
    L().zecam_get_Option(m_hCam, ZECAM_OPTION_PreciseFramerate, &cur);
    m_param[PARAM_PRECISE_FPS].min = mn;
    m_param[PARAM_PRECISE_FPS].max = mx;
    if (m_param[PARAM_PRECISE_FPS].val != 0)
        L().zecam_put_Option(m_hCam, ZECAM_OPTION_PreciseFramerate, static_cast<int>(pFramerate()));
    emit preciseFramerate(mn, mx, static_cast<int>(pFramerate()));
}

// ---- histogram ----

void ObUCamera::onLevelChanged(ushort* low, ushort* high) {
    if (m_hCam && low && high) L().zecam_put_LevelRange(m_hCam, low, high);
}

void ObUCamera::onHistDftClicked(bool) {
    if (!m_hCam) return;
    std::fill(std::begin(m_histLow), std::end(m_histLow), 0);
    std::fill(std::begin(m_histHigh), std::end(m_histHigh), 255);
    emit histLevelChanged(m_histLow, m_histHigh);
    L().zecam_put_LevelRange(m_hCam, m_histLow, m_histHigh);
}

void ObUCamera::onHistAutoClicked(bool) {
    if (!m_hCam) return;
    L().zecam_LevelRangeAuto(m_hCam);
    std::fill(std::begin(m_histLow), std::end(m_histLow), 0);
    std::fill(std::begin(m_histHigh), std::end(m_histHigh), 255);
    L().zecam_get_LevelRange(m_hCam, m_histLow, m_histHigh);
    emit histLevelChanged(m_histLow, m_histHigh);
}

void ObUCamera::levelRange(ushort low[4], ushort high[4]) {
    std::fill(std::begin(m_histLow), std::end(m_histLow), 0);
    std::fill(std::begin(m_histHigh), std::end(m_histHigh), 255);
    if (m_hCam) L().zecam_get_LevelRange(m_hCam, m_histLow, m_histHigh);
    std::copy(std::begin(m_histLow), std::end(m_histLow), low);
    std::copy(std::begin(m_histHigh), std::end(m_histHigh), high);
}

void ObUCamera::onCurHistChanneltIndexChanged(int index) {
    if (!m_hCam || index < 0) return;
    int mono = 0;
    L().zecam_get_Chrome(m_hCam, &mono);
    emit sendEvent(EVT_HIST_CHANNEL, mono ? 4 : index);
}

void ObUCamera::installHistCb(HistogramCallback cb, void* ctx) {
    if (!m_hCam) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Histogram, cb != nullptr);
    L().zecam_GetHistogram(m_hCam, cb, ctx);
}

// ---- cooling, fan, heater, focus, light, calibration ----

void ObUCamera::onTecStatusChanged(bool on, int temp) {
    if (!m_hCam || !m_param[PARAM_TEC_ON].flag) return;
    if (on) {
        L().zecam_put_Option(m_hCam, ZECAM_OPTION_TECEnable, 1);
        L().zecam_put_Temperature(m_hCam, static_cast<short>(temp * 10));
        m_param[PARAM_TEC_ON].val = 1;
        m_param[PARAM_TEC_TARGET].val = temp * 10;
    } else {
        L().zecam_put_Option(m_hCam, ZECAM_OPTION_TECEnable, 0);
        m_param[PARAM_TEC_ON].val = 0;
    }
}

void ObUCamera::onTecTempChanged(int temp) {
    if (!m_hCam || !m_param[PARAM_TEC_ON].flag) return;
    L().zecam_put_Temperature(m_hCam, static_cast<short>(temp * 10));
    m_param[PARAM_TEC_TARGET].val = temp * 10;
}

void ObUCamera::onFanSpeedLevelChanged(int level) {
    if (!m_hCam || !m_param[PARAM_FAN_SPEED].flag) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Fan, level);
    m_param[PARAM_FAN_SPEED].val = level;
}

void ObUCamera::onHeatLevelChanged(int level) {
    if (!m_hCam || !m_param[PARAM_HEAT].flag) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Heat, level);
    m_param[PARAM_HEAT].val = level;
}

void ObUCamera::onFocusValueChanged(int pos) {
    const stParam& r = m_param[PARAM_FOCUS_MOTOR];
    // A closed camera makes no SDK call at all, these two slots included.
    if (!m_hCam || pos < r.min || pos > r.max) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_FocusPos, pos);
    m_param[PARAM_FOCUS_MOTOR].val = pos;
}

void ObUCamera::onLightValueChanged(int level) {
    const stParam& r = m_param[PARAM_LIGHT_SOURCE];
    if (!m_hCam || level < r.min || level > r.max) return;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_LightSource, level);
    m_param[PARAM_LIGHT_SOURCE].val = level;
}

void ObUCamera::setLightStatus(const bool& on) {
    if (m_hCam)
        L().zecam_put_Option(m_hCam, ZECAM_OPTION_LightSource,
                             on ? static_cast<int>(m_param[PARAM_LIGHT_SOURCE].val) : 0);
}

void ObUCamera::onRealtimeEnable(bool on) {
    if (m_hCam) L().zecam_put_Int(m_hCam, "RealTime", on ? 1 : 0);
}

void ObUCamera::onCaptureFfc(int frames) {
    if (!m_hCam) return;
    m_ffcTold = {-1, -1};
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_FFC,
                         static_cast<int>(static_cast<unsigned>(frames) | 0xFF000000U));
    L().zecam_FfcOnce(m_hCam);
}

void ObUCamera::onFfcEnabled(bool on) {
    if (m_hCam) L().zecam_put_Option(m_hCam, ZECAM_OPTION_FFC, on ? 1 : 0);
}

void ObUCamera::onCaptureFpnc(int frames) {
    if (!m_hCam) return;
    m_fpncTold = {-1, -1};
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_FPNC,
                         static_cast<int>(static_cast<unsigned>(frames) | 0xFF000000U));
    L().zecam_FpncOnce(m_hCam);
}

void ObUCamera::onFpncEnabled(bool on) {
    if (m_hCam) L().zecam_put_Option(m_hCam, ZECAM_OPTION_FPNC, on ? 1 : 0);
}

// ---- trigger ----

void ObUCamera::onCaptureModeChanged(bool video) {
    if (!m_hCam || !m_param[PARAM_TRIGGER_EXP].flag) return;
    m_frameCount = 0;
    m_iTriggerCount = 0;
    if (video) {
        m_iTriggerMode = 0;
        L().zecam_put_Option(m_hCam, ZECAM_OPTION_Framerate,
                             frameRateCap(m_header.biWidth, m_header.biHeight));
        L().zecam_put_Option(m_hCam, ZECAM_OPTION_TriggerMode, 0);
        L().zecam_put_ExpoTime(m_hCam, static_cast<unsigned>(m_param[PARAM_EXP_TIME].val));
        L().zecam_put_AutoExpoEnable(m_hCam, static_cast<int>(m_param[PARAM_AUTO_EXP].val));
        return;
    }
    m_iTriggerMode = 1;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_Framerate, 0);
    L().zecam_put_AutoExpoEnable(m_hCam, 0);
    const bool external = hasIOControl() ? hasFlag(modelFlags(), ZECAM_MODEL_TRIGGER_EXT)
                                         : m_param[PARAM_TRIGGER_SOURCE].val != 0;
    L().zecam_put_Option(m_hCam, ZECAM_OPTION_TriggerMode, external ? 2 : 1);
    setIOControl(ObCameraHost::instance().ioParam());
    if (hasIOControl() && external) {
        L().zecam_IoControl(m_hCam, 0, 14, static_cast<int>(m_param[PARAM_TRIGGER_SOURCE].val), nullptr);
        L().zecam_IoControl(m_hCam, 0, 18, static_cast<int>(m_param[PARAM_TRIGGER_NUM].val), nullptr);
        L().zecam_put_ExpoTime(m_hCam, static_cast<unsigned>(m_param[PARAM_TRIGGER_EXP].val));
    }
}

void ObUCamera::startTriggerTimer() {
    stopTriggerTimer();
    const long long us = m_param[PARAM_TRIGGER_EXP].val;
    m_iTriggerTimer = startTimer(static_cast<int>(us / 1000 + 500), Qt::CoarseTimer);
}

void ObUCamera::stopTriggerTimer() {
    if (m_iTriggerTimer) killTimer(m_iTriggerTimer);
    m_iTriggerTimer = 0;
}

void ObUCamera::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_iTriggerTimer || m_iTriggerTimer == 0) {
        ObCamera::timerEvent(e);
        return;
    }
    if (!m_hCam || (m_eTriggerType != TRIGGER_SEQUENCE && m_eTriggerType != TRIGGER_LOOP)) return;
    if (L().zecam_Trigger(m_hCam, 1) < 0) {
        stopTriggerTimer();
        emit sendEvent(EVT_TRIGGER_DONE, 0);
    }
}

void ObUCamera::onEventTrigger(eTriggerType type) {
    if (!m_hCam || !m_param[PARAM_TRIGGER_EXP].flag || m_param[PARAM_TRIGGER_EXP].val == 0 ||
        m_iTriggerMode != 1)
        return;
    m_eTriggerType = type;
    stopTriggerTimer();
    const unsigned exp = static_cast<unsigned>(m_param[PARAM_TRIGGER_EXP].val);
    const bool counted = m_param[PARAM_TRIGGER_NUM].flag;
    switch (type) {
    case TRIGGER_STOP:
        L().zecam_Trigger(m_hCam, 0);
        return;
    case TRIGGER_SINGLE:
        L().zecam_put_ExpoTime(m_hCam, exp);
        L().zecam_Trigger(m_hCam, 1);
        return;
    case TRIGGER_SEQUENCE:
        L().zecam_put_ExpoTime(m_hCam, exp);
        m_iTriggerCount = 0;
        if (counted) L().zecam_Trigger(m_hCam, static_cast<unsigned short>(m_param[PARAM_TRIGGER_NUM].val));
        break;
    case TRIGGER_LOOP:
        L().zecam_put_ExpoTime(m_hCam, exp);
        if (counted) L().zecam_Trigger(m_hCam, 0xFFFF);
        break;
    }
    if (!counted) {
        // No trigger counting in the camera: the application triggers by itself, one frame per tick.
        startTriggerTimer();
        L().zecam_Trigger(m_hCam, 1);
    }
}

void ObUCamera::onTriggerTimeChanged(unsigned long long us) {
    if (!m_hCam || m_iTriggerMode != 1 || !m_param[PARAM_TRIGGER_EXP].flag) return;
    stParam& r = m_param[PARAM_TRIGGER_EXP];
    const bool inRange = static_cast<long long>(us) >= r.min && static_cast<long long>(us) <= r.max;
    bool software;
    if (hasIOControl()) {
        int mode = 0;
        L().zecam_get_Option(m_hCam, ZECAM_OPTION_TriggerMode, &mode);
        software = mode != 2;
    } else {
        software = m_param[PARAM_TRIGGER_SOURCE].val == 0;
    }
    if (!inRange && !software) {
        emit sendEvent(EVT_WARNING, 0);
        return;
    }
    r.val = static_cast<long long>(us);
    if (!software) L().zecam_put_ExpoTime(m_hCam, static_cast<unsigned>(us));
}

void ObUCamera::onTriggerSourceChanged(int source) {
    if (!m_hCam || m_iTriggerMode != 1 || !m_param[PARAM_TRIGGER_SOURCE].flag) return;
    stopTriggerTimer();
    m_param[PARAM_TRIGGER_SOURCE].val = source;
    if (!hasIOControl()) {
        L().zecam_put_Option(m_hCam, ZECAM_OPTION_TriggerMode, source ? 2 : 1);
        return;
    }
    int mode = 0;
    L().zecam_get_Option(m_hCam, ZECAM_OPTION_TriggerMode, &mode);
    if (mode == 2) L().zecam_IoControl(m_hCam, 0, 14, source, nullptr);
}

void ObUCamera::onTriggerNumberChanged(int n) {
    if (!m_hCam || m_iTriggerMode != 1) return;
    const stParam& r = m_param[PARAM_TRIGGER_NUM];
    const long long v = std::clamp<long long>(n, r.min, std::max(r.min, r.max));
    m_param[PARAM_TRIGGER_NUM].val = v;
    if (!softwareSourceChosen()) L().zecam_IoControl(m_hCam, 0, 18, static_cast<int>(v), nullptr);
}

void ObUCamera::setIOControl(const IOParam& param) {
    if (!m_hCam || !hasIOControl()) return;
    const int line = param.p[0];
    for (const IoStep& s : kIoSteps) {
        int value;
        if (s.field == -1)
            value = param.p[1] != 0;
        else if (s.field == -2)
            value = line == 2 ? param.p[6] : param.p[5];
        else
            value = param.p[s.field];
        L().zecam_IoControl(m_hCam, s.perLine ? static_cast<unsigned>(line) : 0, s.type, value, nullptr);
    }
}
