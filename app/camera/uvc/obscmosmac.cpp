/*
 * Drives one UVC camera by translating each setting into the dialect that the constructor picks
 * from the id. Some dialects tunnel numbered registers through pairs of standard controls, one
 * control taking the register number and another the value; cameras with a model go through the
 * extension unit, and the rest use the standard controls directly. The order of the tests in a
 * method therefore decides which channel wins. oc_ holds the open session and xu_ the
 * extension-unit controller. Once the session is stopped, ctl() returns null, and operations on
 * controls do nothing or return 0.
 */
#include "obscmosmac.h"

#include "ifquvsam.h"
#include "model.h"
#include "obscmosoc.h"
#include "obscmosxumac.h"
#include "uvccameracontrol.h"

#include "shell/core/utils.h"

#include <QStringList>

#include <algorithm>

namespace {

// Extension-unit selectors of the camera-level unit (unit 1 of the controller).
constexpr unsigned kXuCamera = 1;
// Payload of one byte, 0 or 1.
constexpr unsigned kSelAutoExposure = 6;
// Payload of two bytes, low byte first.
constexpr unsigned kSelTarget = 7;
// Payload of four 16-bit numbers, low byte first: left, top, width and height in pixels of the
// largest size, not the current one.
constexpr unsigned kSelExposureRect = 8;
// Payload of one byte: 1 for automatic white balance, 0 for off.
constexpr unsigned kSelWBMode = 9;
// Payload of six bytes, written by setAWBOnePush.
constexpr unsigned kSelWBGains = 10;

// Takes minimum, maximum, default, whereas the range calls of UVCCameraControl take the default
// first; mixing up the two orders compiles without a warning, since the types agree.
void setRange(long* min, long* max, long* def, long mn, long mx, long df) {
    *min = mn;
    *max = mx;
    *def = df;
}

// The ids of the CAM_UVC_QUVAM cameras, built once: three named ones, then two numbered series.
const QStringList& quvamIds() {
    static const QStringList ids = [] {
        QStringList l{"0547abcd", "0547abce", "0547db01"};
        // Yields "0547ab01" to "0547ab1f", 31 ids. Two padded lower-case digits are needed to
        // match the form of the watcher's ids.
        for (int i = 0x01; i <= 0x1F; ++i) l << QString("0547ab%1").arg(i, 2, 16, QChar('0'));
        // Yields "a5470001" to "a547002f", 47 ids.
        for (int i = 0x01; i <= 0x2F; ++i) l << QString("a54700%1").arg(i, 2, 16, QChar('0'));
        return l;
    }();
    return ids;
}

} // namespace

// Searches for the text inside the id, case-sensitively, so an id with more text around the eight
// digits matches too.
bool OBSCMOSMAC::quvam_match(const QString& id) {
    for (const QString& m : quvamIds())
        if (id.contains(m)) return true;
    return false;
}

// Picks the dialect first, then opens the session, then asks the open camera what the id alone
// does not settle. The test for 0547abce and 0547abcd must stay ahead of quvam_match, whose list
// holds both ids and would otherwise claim them for CAM_UVC_QUVAM.
OBSCMOSMAC::OBSCMOSMAC(const QString& id, V4l2Io& io, const std::string& sysfsRoot) : id_(id) {
    // For these two ids the automatic exposure query below is skipped, and with it the side effect
    // of switching automatic exposure on.
    const bool noAe = id.contains("0ac83420") || id.contains("0ac83450");
    if (id.contains("50010547")) {
        type_ = CAM_UVC_GAMMA_HUE;
        aeSupport_ = wbSupport_ = true;
    } else if (id.contains("0547abce") || id.contains("0547abcd")) {
        type_ = CAM_UVC_ROLL_ZOOM;
        aeSupport_ = wbSupport_ = true;
    } else if (quvam_match(id)) {
        type_ = CAM_UVC_QUVAM;
        aeSupport_ = wbSupport_ = true;
    } else if (noAe) {
        aeSupport_ = false;
    } else if (id.contains("0bda3038") || id.contains("0bda3036")) {
        aeSupport_ = wbSupport_ = true;
    }
    oc_ = OBSCMOSOC::init(id, io, sysfsRoot);
    // A failed open leaves xu_ null and the object usable: startSCMOSCamera then returns false.
    if (!oc_) return;
    // The two queries switch the camera's automatic exposure and white balance on.
    if (type_ == CAM_UVC && !noAe) aeSupport_ = oc_->isAutoExposureSupport();
    if (type_ == CAM_UVC) wbSupport_ = oc_->isWhiteBalanceSupport();
    // The session keeps a raw pointer to this object as the callback's context, so the session
    // must be stopped before the object goes; the destructor does that.
    oc_->installCallBack(&ObSCMOS::eventCallback, this);
    xu_ = std::make_unique<OBSCMOSXUMAC>();
    xu_->installController(oc_->cameraControl());
    // Set only here, so a true flag also means that xu_ exists. It stays set after
    // stopSCMOSCamera, which is why the model helpers ask for the model again.
    hasModel_ = xu_->model() != nullptr;
}

OBSCMOSMAC::~OBSCMOSMAC() {
    stopSCMOSCamera();
}

// Null when the open failed or the camera was stopped. Callers ask anew on each operation and must
// not keep the pointer beyond stopSCMOSCamera.
UVCCameraControl* OBSCMOSMAC::ctl() const {
    return oc_ ? oc_->cameraControl() : nullptr;
}

// With a model, the sizes and the exposure rectangle are set up before the preview starts. The
// result comes from asking the session whether it runs.
bool OBSCMOSMAC::startSCMOSCamera() {
    if (!oc_) return false;
    if (hasModel_) {
        const QList<QSize> sizes = getSupportResolution();
        int maxW = 0, maxH = 0;
        // Width and height are maximised separately, so the result need not be one of the listed
        // sizes.
        for (const QSize& s : sizes) {
            maxW = std::max(maxW, s.width());
            maxH = std::max(maxH, s.height());
        }
        curSize_ = getResolution();
        maxSize_ = QSize(maxW, maxH);
        const int w = curSize_.width(), h = curSize_.height();
        // The controller gets both sizes before the rectangle, which is in pixels of the current
        // size.
        xu_->setSizes(w, h, maxW, maxH);
        // The middle fifth of the frame in each direction.
        expRect_ = QRect(QPoint(w * 400 / 1000, h * 400 / 1000), QPoint(w * 600 / 1000, h * 600 / 1000));
        // At 1920 x 1080 the edges are 768, 432, 1152 and 648. A restart, also one made by
        // setPreviewResolution, puts the rectangle back here and drops an earlier setExpROI.
        xu_->setExposureRect(int16_t(w * 400 / 1000), int16_t(h * 400 / 1000), int16_t(w * 600 / 1000),
                             int16_t(h * 600 / 1000));
        xu_->put(QuvsamId::kRectBottom, h * 600 / 1000);
    }
    oc_->startPreview();
    return oc_->isCameraRunning();
}

// Closes the session for good: startSCMOSCamera does not open it again, so a new object is needed.
// A second call returns at once, which lets the destructor call this after an explicit stop.
void OBSCMOSMAC::stopSCMOSCamera() {
    if (!oc_) return;
    // The controller keeps no pointer to the control object that goes with the session.
    if (xu_) xu_->installController(nullptr);
    oc_->stopCamera();
    oc_.reset();
}

QList<QSize> OBSCMOSMAC::getSupportResolution() {
    return oc_ ? oc_->getReso() : QList<QSize>();
}

void OBSCMOSMAC::setPreviewResolution(int index) {
    if (!oc_) return;
    // An index outside the list keeps the current size, but the preview is still stopped and
    // started again. Going through startSCMOSCamera recomputes the sizes that the exposure
    // rectangle is scaled by.
    const QList<QSize> sizes = getSupportResolution();
    oc_->stopPreview();
    if (index >= 0 && index < sizes.size()) oc_->setPreviewRes(sizes[index]);
    startSCMOSCamera();
}

QSize OBSCMOSMAC::getResolution() {
    return oc_ ? oc_->getRes() : QSize(0, 0);
}

// ---- register channels ----

void OBSCMOSMAC::reg4Write(long reg, long value) {
    // Gamma takes the register number and hue the value. The number must go first, as it selects
    // what the value is written to.
    if (UVCCameraControl* c = ctl()) {
        c->setGamma(reg);
        c->setHue(value);
    }
}

// Selects the register through gamma, then reads it through hue. Without a session the result is
// 0, which a caller cannot tell from a register holding 0.
long OBSCMOSMAC::reg4Read(long reg) {
    UVCCameraControl* c = ctl();
    if (!c) return 0;
    c->setGamma(reg);
    int64_t v = 0;
    c->getHue(&v);
    return long(v);
}

// Roll takes the register number and zoom the value; CAM_UVC_GAMMA_HUE uses the gamma and hue pair
// instead. Selection and access are two separate calls, so no other register access may come
// between them.
void OBSCMOSMAC::regWrite(long reg, long value) {
    if (type_ == CAM_UVC_GAMMA_HUE) return reg4Write(reg, value);
    if (UVCCameraControl* c = ctl()) {
        c->setRoll(reg);
        c->setZoom(value);
    }
}

// The reading side of regWrite, with the same choice of pair: the register is selected through
// roll and its value fetched through zoom.
long OBSCMOSMAC::regRead(long reg) {
    if (type_ == CAM_UVC_GAMMA_HUE) return reg4Read(reg);
    UVCCameraControl* c = ctl();
    if (!c) return 0;
    c->setRoll(reg);
    int64_t v = 0;
    c->getZoom(&v);
    return long(v);
}

void OBSCMOSMAC::regRange(long reg, long* min, long* max, long* def) {
    UVCCameraControl* c = ctl();
    if (!c) return;
    // After the selection, three unrelated standard controls carry the register's range: hue the
    // minimum, the digital multiplier the maximum, the white balance component the default.
    // Without a session the caller's values stay as they were.
    c->setRoll(reg);
    int64_t v = 0;
    c->getHue(&v);
    *min = long(v);
    c->getDigitalMultiplier(&v);
    *max = long(v);
    c->getWBComponent(&v);
    *def = long(v);
}

void OBSCMOSMAC::writeWBMode(long mode) {
    regWrite(16, mode);
    // Mode 2 is followed by writing register 10 back with the value it already holds. A zero,
    // which is also what regRead returns without a session, is not written.
    if (mode == 2) {
        const long v = regRead(10);
        if (v != 0) regWrite(10, v);
    }
}

void OBSCMOSMAC::quvam_put(long id, long value) {
    UVCCameraControl* c = ctl();
    if (!c) return;
    // Ids with a standard control of their own bypass the register pair; the rest, such as the
    // flip ids 2 and 3, are register numbers for regWrite. Id 16 goes through writeWBMode so that
    // mode 2 gets its second write.
    switch (id) {
    case 14:
    case 28:
        c->setFocus(value);
        return;
    case 17:
        c->setBrightness(value);
        return;
    case 18:
        c->setPrivacy(value);
        return;
    case 29:
        c->setContrast(value);
        return;
    case 30:
        c->setSharpness(value);
        return;
    case 33:
        c->setBacklightCompensation(value);
        return;
    case 36:
        c->setSaturation(value);
        return;
    case 16:
        writeWBMode(value);
        return;
    default:
        regWrite(id, value);
    }
}

// ---- the model ----

void OBSCMOSMAC::modelRange(unsigned id, long* min, long* max, long* def) {
    if (!hasModel_ || !xu_->model()) return;
    // The copies start from the caller's values, so an id for which the model fills nothing leaves
    // the range unchanged.
    int mn = int(*min), mx = int(*max), df = int(*def);
    xu_->model()->range(id, &mn, &mx, &df);
    setRange(min, max, def, mn, mx, df);
}

// The status of the read is dropped; 0 stands for no model as well as for a value of 0.
long OBSCMOSMAC::modelGet(unsigned id) {
    int v = 0;
    if (hasModel_ && xu_->model()) xu_->model()->get(id, &v);
    return v;
}

void OBSCMOSMAC::modelPut(unsigned id, long value) {
    if (hasModel_ && xu_->model()) xu_->model()->put(id, int(value));
}

// ---- exposure ----

void OBSCMOSMAC::setAutoExposure(bool on) {
    // The channels are tried in a fixed order: register 19, register 7, the extension unit, and
    // last the session's own switch for plain cameras.
    if (!isAutoExposureSupport()) return;
    if (channel5()) return regWrite(19, on);
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(7, on);
    if (hasModel_) {
        const uint8_t b = on;
        xu_->put_Property(kXuCamera, kSelAutoExposure, 1, &b);
        return;
    }
    if (oc_) oc_->setAutoExposure(on);
}

void OBSCMOSMAC::getDefaultTarget(long* min, long* max, long* def) {
    if (channel5()) return regRange(4, min, max, def);
    if (type_ == CAM_UVC_GAMMA_HUE) return setRange(min, max, def, 0, 19, 9);
    if (hasModel_) {
        // These values are the fallback: the model's range covers gain and exposure only, so for
        // the target id 16, 208 and 48 remain.
        setRange(min, max, def, 16, 208, 48);
        modelRange(QuvsamId::kAutoExposureTarget, min, max, def);
    }
}

void OBSCMOSMAC::setTarget(long v) {
    if (channel5()) return regWrite(4, v);
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(68, v);
    if (hasModel_) {
        // The low byte goes first: 300 is sent as 0x2C, 0x01.
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        xu_->put_Property(kXuCamera, kSelTarget, 2, b);
    }
}

long OBSCMOSMAC::getExposureTime() {
    UVCCameraControl* c = ctl();
    // On these cameras the standard brightness control carries the exposure time, so image
    // brightness must not be sent through it.
    if (channel5()) {
        int64_t v = 0;
        if (c) c->getBrightness(&v);
        return long(v);
    }
    if (type_ == CAM_UVC_GAMMA_HUE) return regRead(12);
    if (hasModel_) return modelGet(QuvsamId::kExposure);
    if (!c) return 0;
    int64_t code = 0;
    c->getExposure(&code);
    long t = long(code);
    // Turns the control's exposure code into microseconds; setExposureTime does the reverse with
    // logExpTime.
    powExpTime(&t);
    return t;
}

void OBSCMOSMAC::getDefaultExposureTime(long* min, long* max, long* def) {
    // The cache spares the device repeated queries. -1 marks an unfilled entry, so a range in
    // which one of the three values is -1 is queried again on the next call.
    if (expCache_[0] == -1 || expCache_[1] == -1 || expCache_[2] == -1) {
        UVCCameraControl* c = ctl();
        if (channel5()) {
            if (c) {
                int64_t d = *def, mn = *min, mx = *max;
                c->rangeBrightness(&d, &mn, &mx);
                setRange(min, max, def, long(mn), long(mx), long(d));
            }
        } else if (type_ == CAM_UVC_GAMMA_HUE) {
            setRange(min, max, def, 1, 999, 16);
        } else if (hasModel_) {
            modelRange(QuvsamId::kExposure, min, max, def);
        } else if (c) {
            int64_t d = *def, mn = *min, mx = *max;
            c->rangeExposure(&d, &mn, &mx);
            setRange(min, max, def, long(mn), long(mx), long(d));
        }
        // Values are stored before the conversion below. Storing converted ones would make the
        // next call convert them a second time.
        expCache_[0] = *min;
        expCache_[1] = *max;
        expCache_[2] = *def;
    } else {
        setRange(min, max, def, expCache_[0], expCache_[1], expCache_[2]);
    }
    // CAM_UVC without a model keeps exposure codes; the caller gets microseconds.
    if (type_ == CAM_UVC && !hasModel_) {
        powExpTime(min);
        powExpTime(max);
        powExpTime(def);
    }
}

void OBSCMOSMAC::setExposureTime(long us) {
    UVCCameraControl* c = ctl();
    if (channel5()) {
        if (c) c->setBrightness(us);
        return;
    }
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(12, us);
    if (hasModel_) return modelPut(QuvsamId::kExposure, us);
    if (!c) return;
    long code = us;
    // A plain camera takes an exposure code, so the microseconds are converted first; the other
    // branches pass the time on as it is.
    logExpTime(&code);
    c->setExposure(code);
}

void OBSCMOSMAC::setExpROI(QRect r) {
    if (!hasModel_ || !xu_) return;
    const int w = curSize_.width(), h = curSize_.height();
    const int maxW = maxSize_.width(), maxH = maxSize_.height();
    // Without sizes there is nothing to scale by.
    if (w <= 0 || h <= 0 || maxW <= 0 || maxH <= 0) return;
    QRect& e = expRect_;
    // Each edge is checked alone, and one outside the frame keeps its previous value. A bottom
    // edge outside the frame ends the call before anything is sent, while the other accepted edges
    // stay in expRect_ for the next call.
    if (r.left() >= 0 && r.left() <= w) e.setLeft(r.left());
    if (r.top() >= 0 && r.top() <= h) e.setTop(r.top());
    if (r.right() >= 0 && r.right() <= w) e.setRight(r.right());
    if (r.bottom() < 0 || r.bottom() > h) return;
    e.setBottom(r.bottom());
    xu_->setExposureRect(int16_t(e.left()), int16_t(e.top()), int16_t(e.right()), int16_t(e.bottom()));
    // Scales to the largest size and sends width and height in place of right and bottom. At 1280
    // x 720 with a largest size of 1920 x 1080, the edges 512, 288, 768, 432 become 768, 432, 384,
    // 216. Width is right minus left, one less than QRect::width().
    const int16_t v[4] = {int16_t(e.left() * maxW / w), int16_t(e.top() * maxH / h),
                          int16_t(maxW * (e.right() - e.left()) / w),
                          int16_t(maxH * (e.bottom() - e.top()) / h)};
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        // The low byte goes first: 768 is 0x0300 and is sent as 0x00, 0x03. readExpRect joins the
        // bytes in the same order.
        bytes[2 * i] = uint8_t(v[i]);
        bytes[2 * i + 1] = uint8_t(uint16_t(v[i]) >> 8);
    }
    xu_->put_Property(kXuCamera, kSelExposureRect, 8, bytes);
}

// Fetches left, top, width and height in pixels of the largest size. On failure rect is left
// unwritten, so the caller must not use it.
bool OBSCMOSMAC::readExpRect(int16_t rect[4]) {
    uint8_t bytes[8] = {};
    unsigned got = 0;
    if (!xu_ || xu_->get_Property(kXuCamera, kSelExposureRect, 8, bytes, &got) != QuvsamStatus::kOk)
        return false;
    for (int i = 0; i < 4; ++i) rect[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return true;
}

QRect OBSCMOSMAC::getExpROI() {
    if (!hasModel_) return QRect();
    const int w = curSize_.width(), h = curSize_.height();
    const int maxW = maxSize_.width(), maxH = maxSize_.height();
    // The sizes are filled by startSCMOSCamera; before that there is nothing to divide by, and the
    // result is a null rectangle.
    if (maxW <= 0 || maxH <= 0) return QRect();
    // Read once per coordinate; a failed read repeats the coordinate before it (0 for the left).
    int16_t r[4];
    int left = 0, top, right, bottom;
    if (readExpRect(r)) left = r[0] * w / maxW;
    top = readExpRect(r) ? r[1] * h / maxH : left;
    // The device holds a width, so the scaled width is added to the left edge: 384 read with a
    // largest width of 1920 is 256 at 1280, and 512 + 256 gives 768.
    right = readExpRect(r) ? left + r[2] * w / maxW : top;
    bottom = readExpRect(r) ? top + r[3] * h / maxH : right;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// ---- gain ----

long OBSCMOSMAC::getGain() {
    // The model comes first here, with no channel5() test before it as in getExposureTime. Its
    // gain is in hundredths, so 100 means 1x; the other two sources give the camera's own units.
    if (hasModel_) return modelGet(QuvsamId::kGain);
    if (type_ == CAM_UVC_GAMMA_HUE) return regRead(14);
    int64_t v = 0;
    if (UVCCameraControl* c = ctl()) c->getGain(&v);
    return long(v);
}

// The range is in the same units as getGain and setGain use for the camera: the three methods test
// the channels in the same order and must be changed together.
void OBSCMOSMAC::getDefaultGain(long* min, long* max, long* def) {
    if (hasModel_) return modelRange(QuvsamId::kGain, min, max, def);
    if (type_ == CAM_UVC_GAMMA_HUE) return setRange(min, max, def, 0, 63, 0);
    if (UVCCameraControl* c = ctl()) {
        int64_t d = *def, mn = *min, mx = *max;
        c->rangeGain(&d, &mn, &mx);
        setRange(min, max, def, long(mn), long(mx), long(d));
    }
}

void OBSCMOSMAC::setGain(long v) {
    if (hasModel_) return modelPut(QuvsamId::kGain, v);
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(14, v);
    if (UVCCameraControl* c = ctl()) c->setGain(v);
}

// ---- white balance ----

void OBSCMOSMAC::setWBMode(eWBMode mode) {
    // The mode is passed on as given, so 2 reaches writeWBMode and triggers its second write.
    // Cameras of the remaining kinds ignore the call.
    if (channel5()) return writeWBMode(mode);
    if (type_ == CAM_UVC_GAMMA_HUE) regWrite(8, mode);
}

void OBSCMOSMAC::setAWBOnePush() {
    if (!hasModel_) return;
    // Automatic white balance goes off before the fixed gains are written.
    const uint8_t off = 0;
    xu_->put_Property(kXuCamera, kSelWBMode, 1, &off);
    // Read as pairs with the low byte first these are 128, 64 and 128, the defaults that the red,
    // green and blue ranges report for a camera with a model.
    const uint8_t gains[6] = {128, 0, 64, 0, 128, 0};
    xu_->put_Property(kXuCamera, kSelWBGains, 6, gains);
}

void OBSCMOSMAC::getDefaultWBRed(long* min, long* max, long* def) {
    UVCCameraControl* c = ctl();
    if (type_ == CAM_UVC_QUVAM || type_ == CAM_UVC_ROLL_ZOOM) {
        if (!c) return;
        int64_t d = 0, mn = 0, mx = 0;
        c->rangeFocus(&d, &mn, &mx);
        if (type_ == CAM_UVC_QUVAM) return setRange(min, max, def, long(mn), long(mx), long(d));
        // CAM_UVC_ROLL_ZOOM packs two gains into the focus control, red in the low byte and blue
        // in the next one: 0x4080 means red 128 and blue 64.
        return setRange(min, max, def, long(mn & 0xFF), long(mx & 0xFF), long(d & 0xFF));
    }
    if (type_ == CAM_UVC_GAMMA_HUE) return setRange(min, max, def, 0, 63, 18);
    if (hasModel_) setRange(min, max, def, 1, 255, 128);
}

void OBSCMOSMAC::setWBRed(long v) {
    UVCCameraControl* c = ctl();
    if (channel5()) {
        if (!c) return;
        if (type_ == CAM_UVC_QUVAM) {
            c->setFocus(v);
            return;
        }
        // Red shares the control with blue, so the current value is read first and its high byte
        // kept: 0x4080 with red 0x90 becomes 0x4090. The new value is not masked and must fit in a
        // byte.
        int64_t cur = 0;
        c->getFocus(&cur);
        c->setFocus(v | (((cur >> 8) & 0xFF) << 8));
        return;
    }
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(69, v);
    if (hasModel_) xu_->put(QuvsamId::kGainRed, int(v));
}

long OBSCMOSMAC::getWBRed() {
    UVCCameraControl* c = ctl();
    if (channel5()) {
        int64_t v = 0;
        if (c) c->getFocus(&v);
        // CAM_UVC_QUVAM has the focus control for red alone; otherwise the high byte belongs to
        // blue and is masked off.
        return type_ == CAM_UVC_QUVAM ? long(v) : long(v & 0xFF);
    }
    if (type_ == CAM_UVC_GAMMA_HUE) return regRead(69);
    int v = 0;
    if (hasModel_) xu_->get(QuvsamId::kGainRed, &v);
    return v;
}

void OBSCMOSMAC::getDefaultWBGreen(long* min, long* max, long* def) {
    // CAM_UVC_QUVAM carries green in the standard contrast control, which is why its image
    // contrast lives in register 25. CAM_UVC_ROLL_ZOOM has no green of its own here, so without a
    // model the values stay as they were.
    if (type_ == CAM_UVC_QUVAM) {
        if (UVCCameraControl* c = ctl()) {
            int64_t d = 0, mn = 0, mx = 0;
            c->rangeContrast(&d, &mn, &mx);
            setRange(min, max, def, long(mn), long(mx), long(d));
        }
        return;
    }
    if (hasModel_) setRange(min, max, def, 1, 255, 64);
}

void OBSCMOSMAC::setWBGreen(long v) {
    if (type_ == CAM_UVC_QUVAM) {
        if (UVCCameraControl* c = ctl()) c->setContrast(v);
        return;
    }
    if (hasModel_) xu_->put(QuvsamId::kGainGreen, int(v));
}

long OBSCMOSMAC::getWBGreen() {
    if (type_ == CAM_UVC_QUVAM) {
        int64_t v = 0;
        if (UVCCameraControl* c = ctl()) c->getContrast(&v);
        return long(v);
    }
    // Stays 0 for a camera that has neither a green control nor a model.
    int v = 0;
    if (hasModel_) xu_->get(QuvsamId::kGainGreen, &v);
    return v;
}

void OBSCMOSMAC::getDefaultWBBlue(long* min, long* max, long* def) {
    UVCCameraControl* c = ctl();
    if (channel5()) {
        if (!c) return;
        int64_t d = 0, mn = 0, mx = 0;
        // CAM_UVC_QUVAM carries blue in the standard sharpness control; its image sharpness is
        // register 22.
        if (type_ == CAM_UVC_QUVAM) {
            c->rangeSharpness(&d, &mn, &mx);
            return setRange(min, max, def, long(mn), long(mx), long(d));
        }
        c->rangeFocus(&d, &mn, &mx);
        return setRange(min, max, def, long((mn >> 8) & 0xFF), long((mx >> 8) & 0xFF), long((d >> 8) & 0xFF));
    }
    if (type_ == CAM_UVC_GAMMA_HUE) return setRange(min, max, def, 0, 63, 20);
    if (hasModel_) setRange(min, max, def, 1, 255, 128);
}

void OBSCMOSMAC::setWBBlue(long v) {
    UVCCameraControl* c = ctl();
    if (channel5()) {
        if (!c) return;
        if (type_ == CAM_UVC_QUVAM) {
            c->setSharpness(v);
            return;
        }
        // The mirror of setWBRed: the low byte, red, is kept and blue replaces the byte above it,
        // so 0x4080 with blue 0x50 becomes 0x5080.
        int64_t cur = 0;
        c->getFocus(&cur);
        c->setFocus(v * 256 + (cur & 0xFF));
        return;
    }
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(71, v);
    if (hasModel_) xu_->put(QuvsamId::kGainBlue, int(v));
}

long OBSCMOSMAC::getWBBlue() {
    UVCCameraControl* c = ctl();
    if (channel5()) {
        int64_t v = 0;
        if (!c) return 0;
        if (type_ == CAM_UVC_QUVAM) {
            c->getSharpness(&v);
            return long(v);
        }
        c->getFocus(&v);
        // Shifts blue down from the second byte; the low byte is red.
        return long((v >> 8) & 0xFF);
    }
    if (type_ == CAM_UVC_GAMMA_HUE) return regRead(71);
    int v = 0;
    if (hasModel_) xu_->get(QuvsamId::kGainBlue, &v);
    return v;
}

void OBSCMOSMAC::setAutoWhiteBalance(int mode) {
    if (!isAutoWhiteBalanceSupport()) return;
    // Only this channel sees the mode number itself; the later branches reduce it to off or on.
    if (channel5()) return writeWBMode(mode);
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(8, mode != 0);
    if (hasModel_) {
        const uint8_t b = mode != 0;
        xu_->put_Property(kXuCamera, kSelWBMode, 1, &b);
        return;
    }
    if (oc_) oc_->setWhiteBalance(mode != 0);
}

void OBSCMOSMAC::getDefaultColorTempture(long* min, long* max, long* def) {
    // Uses the standard control whatever the dialect. Without a session the caller's values stay,
    // and isColorTemptureSupport, which starts from -1, then reports no support.
    if (UVCCameraControl* c = ctl()) {
        int64_t d = *def, mn = *min, mx = *max;
        c->rangeWhiteBalance(&d, &mn, &mx);
        setRange(min, max, def, long(mn), long(mx), long(d));
    }
}

void OBSCMOSMAC::setColorTempture(long v) {
    if (UVCCameraControl* c = ctl()) c->setWhiteBalance(v);
}

long OBSCMOSMAC::getColorTempture() {
    int64_t v = 0;
    if (UVCCameraControl* c = ctl()) c->getWhiteBalance(&v);
    return long(v);
}

void OBSCMOSMAC::setROI(QRectF r) {
    // The two register layouts differ: one takes left, width, top, height, the other left, right,
    // top, bottom. For x 100, y 50, width 200 and height 80 the first gets 100, 200, 50, 80 and
    // the second 100, 300, 50, 130. Fractions are cut off.
    if (channel5()) {
        regWrite(6, long(r.x()));
        regWrite(7, long((r.x() + r.width()) - r.x()));
        regWrite(8, long(r.y()));
        regWrite(10, long((r.y() + r.height()) - r.y()));
    } else if (type_ == CAM_UVC_GAMMA_HUE) {
        regWrite(113, long(r.x()));
        regWrite(114, long(r.x() + r.width()));
        regWrite(115, long(r.y()));
        regWrite(116, long(r.y() + r.height()));
    }
}

// ---- colour ----

namespace {
// A standard control's range into (minimum, maximum, default).
template <typename Range>
void standardRange(UVCCameraControl* c, Range range, long* min, long* max, long* def) {
    if (!c) return;
    // The caller's values go in as the starting point, in the control's order of default, minimum,
    // maximum, and come back in the order setRange expects.
    int64_t d = *def, mn = *min, mx = *max;
    (c->*range)(&d, &mn, &mx);
    setRange(min, max, def, long(mn), long(mx), long(d));
}
} // namespace

void OBSCMOSMAC::getDefaultHue(long* min, long* max, long* def) {
    // Limited to plain cameras because the register channels use the hue control themselves:
    // regRange reads minima from it, and reg4Write sends values through it.
    if (type_ == CAM_UVC) standardRange(ctl(), &UVCCameraControl::rangeHue, min, max, def);
}

void OBSCMOSMAC::setHue(long v) {
    if (type_ == CAM_UVC && ctl()) ctl()->setHue(v);
}

void OBSCMOSMAC::getDefaultSaturation(long* min, long* max, long* def) {
    // A register replaces the standard saturation control here, which getAfFeedback reads on the
    // channel5() cameras.
    if (type_ == CAM_UVC_QUVAM) return regRange(23, min, max, def);
    if (type_ == CAM_UVC_GAMMA_HUE) return setRange(min, max, def, 0, 15, 8);
    standardRange(ctl(), &UVCCameraControl::rangeSaturation, min, max, def);
}

void OBSCMOSMAC::setSaturation(long v) {
    if (type_ == CAM_UVC_QUVAM) return regWrite(23, v);
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(66, v);
    if (ctl()) ctl()->setSaturation(v);
}

void OBSCMOSMAC::getDefaultBrightness(long* min, long* max, long* def) {
    if (type_ == CAM_UVC_QUVAM) return regRange(26, min, max, def);
    // Other dialects are left out, since the brightness control carries the exposure time where
    // channel5() holds.
    if (type_ == CAM_UVC) standardRange(ctl(), &UVCCameraControl::rangeBrightness, min, max, def);
}

void OBSCMOSMAC::setBrightness(long v) {
    if (type_ == CAM_UVC_QUVAM) return regWrite(26, v);
    if (type_ == CAM_UVC && ctl()) ctl()->setBrightness(v);
}

void OBSCMOSMAC::getDefaultContrast(long* min, long* max, long* def) {
    // The standard contrast control is the green gain on this dialect, see setWBGreen.
    if (type_ == CAM_UVC_QUVAM) return regRange(25, min, max, def);
    if (type_ == CAM_UVC_GAMMA_HUE) return setRange(min, max, def, 0, 15, 8);
    standardRange(ctl(), &UVCCameraControl::rangeContrast, min, max, def);
}

void OBSCMOSMAC::setContrast(long v) {
    if (type_ == CAM_UVC_QUVAM) return regWrite(25, v);
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(67, v);
    if (ctl()) ctl()->setContrast(v);
}

void OBSCMOSMAC::getDefaultGamma(long* min, long* max, long* def) {
    if (type_ == CAM_UVC_QUVAM) return regRange(24, min, max, def);
    if (type_ == CAM_UVC_GAMMA_HUE) return setRange(min, max, def, 0, 63, 32);
    standardRange(ctl(), &UVCCameraControl::rangeGamma, min, max, def);
}

void OBSCMOSMAC::setGamma(long v) {
    // The tunnelled dialects need a register for gamma: on CAM_UVC_GAMMA_HUE the gamma control
    // itself selects registers.
    if (type_ == CAM_UVC_QUVAM) return regWrite(24, v);
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(72, v);
    if (ctl()) ctl()->setGamma(v);
}

ePower OBSCMOSMAC::getPowerFrequency() {
    if (type_ == CAM_UVC_QUVAM) return ePower(regRead(27));
    if (type_ == CAM_UVC_ROLL_ZOOM || type_ == CAM_UVC_GAMMA_HUE) return ePower(reg4Read(6));
    int64_t hz = 0;
    if (UVCCameraControl* c = ctl()) c->getHz(&hz);
    // The control's 1 and 2 become 0 and 1, and anything else, 0 included, becomes 2.
    return ePower(hz == 1 ? 0 : hz == 2 ? 1 : 2);
}

void OBSCMOSMAC::setPowerFrequency(ePower p) {
    if (type_ == CAM_UVC_QUVAM) return regWrite(27, p == 0 ? 1 : p == 1 ? 0 : p);
    if (type_ == CAM_UVC_ROLL_ZOOM || type_ == CAM_UVC_GAMMA_HUE) return reg4Write(6, p);
    // The reverse of the mapping in getPowerFrequency: 0, 1 and 2 are sent as 1, 2 and 0.
    if (UVCCameraControl* c = ctl()) c->setHz(p == 0 ? 1 : p == 1 ? 2 : 0);
}

void OBSCMOSMAC::setColorMode(eColor mode) {
    if (type_ == CAM_UVC_QUVAM)
        regWrite(32, mode);
    else if (type_ == CAM_UVC_GAMMA_HUE)
        regWrite(1, mode);
}

bool OBSCMOSMAC::isSupportFlip(eFlip) {
    // The direction does not matter: a camera offers both flips or neither, and only plain cameras
    // without a model offer none.
    return type_ != CAM_UVC || hasModel_;
}

void OBSCMOSMAC::setFlipMode(eFlip f, int on) {
    // Ids 2 and 3 have no case in quvam_put and end up as register writes. The value is reduced to
    // 0 or 1 here, while the other two branches pass it on unchanged.
    if (channel5()) return quvam_put(f == FLIP_HORIZONTAL ? 2 : 3, on != 0);
    if (type_ == CAM_UVC_GAMMA_HUE) return regWrite(f == FLIP_HORIZONTAL ? 3 : 4, on);
    if (hasModel_) xu_->put(f == FLIP_HORIZONTAL ? QuvsamId::kHFlip : QuvsamId::kVFlip, on);
}

// ---- sharpness, denoise, focus, zoom, bps, light ----

void OBSCMOSMAC::getDefaultSharpness(long* min, long* max, long* def) {
    // Plain cameras get no range, so the caller's values stay and show that the setting is
    // missing.
    if (type_ == CAM_UVC_QUVAM) return regRange(22, min, max, def);
    if (type_ == CAM_UVC_GAMMA_HUE) setRange(min, max, def, 0, 7, 3);
}

void OBSCMOSMAC::setSharpness(long v) {
    if (type_ == CAM_UVC_QUVAM) return regWrite(22, v);
    if (type_ == CAM_UVC_GAMMA_HUE) regWrite(65, v);
}

void OBSCMOSMAC::getDefaultDenoise(long* min, long* max, long* def) {
    if (type_ == CAM_UVC_ROLL_ZOOM) return regRange(5, min, max, def);
    if (type_ == CAM_UVC_GAMMA_HUE) setRange(min, max, def, 0, 7, 5);
}

void OBSCMOSMAC::setDenoise(long v) {
    if (channel5()) return regWrite(5, v);
    if (type_ == CAM_UVC_GAMMA_HUE) regWrite(73, v);
}

void OBSCMOSMAC::getDefaultAfMode(long* min, long* max, long* def) {
    if (channel5()) regRange(34, min, max, def);
}
void OBSCMOSMAC::setAfMode(long v) {
    if (channel5()) regWrite(34, v);
}
long OBSCMOSMAC::getAfMode() {
    return channel5() ? regRead(34) : 0;
}

void OBSCMOSMAC::getDefaultAfPosition(long* min, long* max, long* def) {
    // The focus position travels in the standard backlight compensation control; the focus mode
    // and zone are registers 34 and 35.
    if (channel5()) standardRange(ctl(), &UVCCameraControl::rangeBacklightCompensation, min, max, def);
}
void OBSCMOSMAC::setAfPosition(long v) {
    if (channel5() && ctl()) ctl()->setBacklightCompensation(v);
}
long OBSCMOSMAC::getAfPosition() {
    int64_t v = 0;
    if (channel5() && ctl()) ctl()->getBacklightCompensation(&v);
    return long(v);
}

void OBSCMOSMAC::getDefaultAbsoluteAfPosition(long* min, long* max, long* def) {
    if (channel5()) regRange(37, min, max, def);
}

void OBSCMOSMAC::getDefaultAfZone(long* min, long* max, long* def) {
    if (channel5()) regRange(35, min, max, def);
}
void OBSCMOSMAC::setAfZone(long v) {
    if (channel5()) regWrite(35, v);
}
long OBSCMOSMAC::getAfZone() {
    return channel5() ? regRead(35) : 0;
}

long OBSCMOSMAC::getAfFeedback() {
    int64_t v = 0;
    // The feedback is read from the standard saturation control and cannot be set; 0 also means
    // that the camera has none.
    if (channel5() && ctl()) ctl()->getSaturation(&v);
    return long(v);
}

void OBSCMOSMAC::getDefaultZoom(long* min, long* max, long* def) {
    if (channel5()) regRange(52, min, max, def);
}
void OBSCMOSMAC::setZoom(long v) {
    // The zoom setting is a register of its own: regWrite selects 52 through roll and sends the
    // value through the standard zoom control, which is only the carrier.
    if (channel5()) regWrite(52, v);
}
long OBSCMOSMAC::getZoom() {
    return channel5() ? regRead(52) : 0;
}

void OBSCMOSMAC::getDefaultBps(long* min, long* max, long* def) {
    if (channel5()) regRange(50, min, max, def);
}
void OBSCMOSMAC::setBps(long v) {
    if (channel5()) regWrite(50, v);
}
long OBSCMOSMAC::getBps() {
    return channel5() ? regRead(50) : 0;
}

void OBSCMOSMAC::getDefaultLight(long* min, long* max, long* def) {
    if (channel5()) regRange(51, min, max, def);
}
void OBSCMOSMAC::setLight(long v) {
    if (channel5()) regWrite(51, v);
}
long OBSCMOSMAC::getLight() {
    return channel5() ? regRead(51) : 0;
}

long OBSCMOSMAC::getVersion() {
    // The result 0 means no version, whether the dialect lacks the register or the session is
    // closed.
    return channel5() ? regRead(20) : 0;
}
