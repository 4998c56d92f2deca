/*
 * Turns numbered camera properties into byte transfers to two UVC extension units. put() and get()
 * handle exposure, the exposure rectangle and white balance themselves and pass other ids to the
 * Model, which is picked from the name the camera reports. A control must therefore be installed
 * first: without a model, writes and register access are refused, while plain property reads still
 * work. The rectangle also depends on the sizes from setSizes(), as callers speak in preview
 * pixels and the camera in full-sensor pixels.
 */
#include "obscmosxumac.h"

#include "model.h"
#include "uvccameracontrol.h"

#include <cstring>

namespace {

using namespace QuvsamStatus;

// Extension units as the interface numbers them, and their UVC unit ids.
constexpr unsigned kCameraUnit = 1;
// Callers pass 1 or 2, which become the unit ids 3 and 4 in the transfer; a number other than 1 is
// taken as the register unit.
constexpr unsigned kRegisterUnit = 2;
constexpr int kCameraUnitId = 3;
constexpr int kRegisterUnitId = 4;

// Selectors of the camera unit.
constexpr unsigned kSelModelName = 2; // 32 bytes, text ended by the first NUL
constexpr unsigned kSelAutoExposure = 6;
constexpr unsigned kSelAutoExposureTarget = 7;
constexpr unsigned kSelExposureRect = 8; // x, y, width, height: signed 16-bit in full-sensor pixels
constexpr unsigned kSelWhiteBalanceMode = 9;
constexpr unsigned kSelWhiteBalanceGains = 10; // red, green, blue: signed 16-bit
constexpr unsigned kModelNameLength = 32;

// Selectors of the register unit: address and data of an 8-bit and of a 16-bit sensor register.
constexpr unsigned kSelAddress8 = 2;
constexpr unsigned kSelData8 = 3;
constexpr unsigned kSelAddress16 = 4;
constexpr unsigned kSelData16 = 5;

// A mode that put() never sends as such: it writes the fixed gains below instead.
constexpr unsigned kWhiteBalanceOnePush = 3;
// Red, green, blue; the same values range() reports as the gain defaults.
constexpr int16_t kOnePushGains[3] = {128, 64, 128};

// Low byte first, whatever the host's byte order; bits above the sixteenth are dropped, so 0x3012
// is stored as 12 30.
void putLe16(uint8_t* p, unsigned v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

int16_t getLe16(const uint8_t* p) {
    // The step through uint16_t keeps the sign: bytes FE FF give -2.
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

} // namespace

OBSCMOSXUMAC::OBSCMOSXUMAC() = default;
OBSCMOSXUMAC::~OBSCMOSXUMAC() = default;

// The control is borrowed, not owned, so it must outlive its use here or be replaced. Passing null
// detaches it and leaves the chosen model as it was; transfers then return kBadArgument.
void OBSCMOSXUMAC::installController(UVCCameraControl* control) {
    control_ = control;
    if (control_) chooseModel();
}

void OBSCMOSXUMAC::InitModel() {
    if (control_) chooseModel();
}

void OBSCMOSXUMAC::chooseModel() {
    // One byte more than the transfer, so a name that fills all 32 bytes still ends in NUL.
    char name[kModelNameLength + 1] = {};
    std::unique_ptr<Model> chosen;
    if (get_Property(kCameraUnit, kSelModelName, kModelNameLength, name, nullptr) == kOk)
        chosen = Model::create(name, this);
    // Assigned even when the name could not be read: the former model is then dropped and writes
    // are refused until a later choice succeeds.
    model_ = std::move(chosen);
}

void OBSCMOSXUMAC::setSizes(int currentWidth, int currentHeight, int maxWidth, int maxHeight) {
    currentWidth_ = currentWidth;
    currentHeight_ = currentHeight;
    maxWidth_ = maxWidth;
    maxHeight_ = maxHeight;
}

// Stores the edges without sending them; a put() of the bottom edge is what transmits the
// rectangle.
void OBSCMOSXUMAC::setExposureRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

int OBSCMOSXUMAC::put_Property(unsigned unit, unsigned selector, unsigned length, const void* data) {
    if (!model_) return kFailure;
    if (length == 0 || !data || !control_) return kBadArgument;
    const int unitId = unit == kCameraUnit ? kCameraUnitId : kRegisterUnitId;
    // The cast is needed because setXuData() takes a non-const pointer.
    return control_->setXuData(const_cast<void*>(data), int(length), int(selector & 0xFF), unitId)
               ? kOk
               : kWriteFailed;
}

int OBSCMOSXUMAC::get_Property(unsigned unit, unsigned selector, unsigned length, void* data,
                               unsigned* lengthRead) {
    // No model is required here, unlike in put_Property(), because chooseModel() reads the name
    // through this method before a model exists.
    if (length == 0 || !data || !control_) return kBadArgument;
    if (lengthRead) *lengthRead = 0;
    const int unitId = unit == kCameraUnit ? kCameraUnitId : kRegisterUnitId;
    if (!control_->getXuData(data, int(length), int(selector & 0xFF), unitId)) return kFailure;
    if (lengthRead) *lengthRead = length;
    return kOk;
}

int OBSCMOSXUMAC::writeReg8(unsigned address, unsigned value) {
    if (!model_) return kFailure;
    uint8_t a[2], v = uint8_t(value);
    putLe16(a, address);
    // The address must go first: it selects the register that the data transfer then writes.
    put_Property(kRegisterUnit, kSelAddress8, 2, a);
    return put_Property(kRegisterUnit, kSelData8, 1, &v);
}

// Set *value before the call, since its upper bits are kept: 0x1200 with 0x56 read gives 0x1256.
int OBSCMOSXUMAC::readReg8(unsigned address, int* value) {
    if (!model_) return kFailure;
    if (!value) return kBadArgument;
    uint8_t a[2], v = 0;
    unsigned got = 0;
    putLe16(a, address);
    put_Property(kRegisterUnit, kSelAddress8, 2, a);
    get_Property(kRegisterUnit, kSelData8, 1, &v, &got);
    // got stays 0 when the read fails, and *value is then left untouched.
    if (got != 1) return kBadArgument;
    *value = (*value & ~0xFF) | v; // the first byte only
    return kOk;
}

int OBSCMOSXUMAC::writeReg16(unsigned address, unsigned value) {
    if (!model_) return kFailure;
    uint8_t a[2], v[2];
    putLe16(a, address);
    putLe16(v, value);
    put_Property(kRegisterUnit, kSelAddress16, 2, a);
    // The data selector differs from the 8-bit one and takes both bytes in one transfer, low byte
    // first.
    return put_Property(kRegisterUnit, kSelData16, 2, v);
}

int OBSCMOSXUMAC::readReg16(unsigned address, uint16_t* value) {
    if (!model_) return kFailure;
    if (!value) return kBadArgument;
    uint8_t a[2], v[2] = {};
    unsigned got = 0;
    putLe16(a, address);
    put_Property(kRegisterUnit, kSelAddress16, 2, a);
    get_Property(kRegisterUnit, kSelData16, 2, v, &got);
    if (got != 2) return kBadArgument;
    *value = uint16_t(v[0] | v[1] << 8);
    return kOk;
}

int OBSCMOSXUMAC::range(unsigned id, int* minimum, int* maximum, int* def) {
    // Each output may be null if the caller does not need it.
    auto fill = [&](int mn, int mx, int df) {
        if (minimum) *minimum = mn;
        if (maximum) *maximum = mx;
        if (def) *def = df;
    };
    switch (id) {
    case QuvsamId::kGainRed:
    case QuvsamId::kGainBlue:
        fill(1, 255, 128);
        return kOk;
    case QuvsamId::kGainGreen:
        fill(1, 255, 64);
        return kOk;
    case QuvsamId::kAutoExposureTarget:
        // Filled in first as a general range, which the model may then overwrite.
        fill(16, 208, 48);
        break;
    default:
        break;
    }
    // Without a model the exposure target keeps the general range and succeeds; ids not handled
    // above fail.
    if (!model_) return id == QuvsamId::kAutoExposureTarget ? kOk : kFailure;
    return model_->range(id, minimum, maximum, def);
}

int OBSCMOSXUMAC::readGains(int16_t gains[3]) {
    uint8_t b[6] = {};
    // On failure the caller's gains are not written.
    if (int rc = get_Property(kCameraUnit, kSelWhiteBalanceGains, 6, b, nullptr); rc != kOk) return rc;
    for (int i = 0; i < 3; ++i) gains[i] = getLe16(b + 2 * i);
    return kOk;
}

int OBSCMOSXUMAC::put(unsigned id, int value) {
    switch (id) {
    case QuvsamId::kAutoExposure: {
        const uint8_t on = value != 0;
        return put_Property(kCameraUnit, kSelAutoExposure, 1, &on);
    }
    case QuvsamId::kAutoExposureTarget: {
        uint8_t b[2];
        putLe16(b, unsigned(value));
        return put_Property(kCameraUnit, kSelAutoExposureTarget, 2, b);
    }
    case QuvsamId::kRectLeft:
    case QuvsamId::kRectTop:
    case QuvsamId::kRectRight:
    case QuvsamId::kRectBottom: {
        const bool horizontal = id == QuvsamId::kRectLeft || id == QuvsamId::kRectRight;
        // Edges are checked against the preview size, the size itself being allowed, so right may
        // equal the width.
        if (value < 0 || value > (horizontal ? currentWidth_ : currentHeight_)) return kBadArgument;
        // The index relies on the four ids being consecutive in the order left, top, right,
        // bottom.
        int16_t* edge[] = {&left_, &top_, &right_, &bottom_};
        *edge[id - QuvsamId::kRectLeft] = int16_t(value);
        // The first three edges are just remembered. Bottom must be put last, as it sends all four
        // in one transfer.
        if (id != QuvsamId::kRectBottom) return kOk;
        // The rectangle goes out in full-sensor pixels; with no preview size there is no scale.
        if (currentWidth_ <= 0 || currentHeight_ <= 0) return kBadArgument;
        // 64-bit products cannot overflow before the division. For a 960x540 preview of a
        // 1920x1080 sensor, the edges 100, 50, 300, 150 go out as x 200, y 100, width 400, height
        // 200.
        const int64_t cw = currentWidth_, ch = currentHeight_, mw = maxWidth_, mh = maxHeight_;
        const int64_t rect[4] = {left_ * mw / cw, top_ * mh / ch, mw * (right_ - left_) / cw,
                                 mh * (bottom_ - top_) / ch};
        uint8_t b[8];
        for (int i = 0; i < 4; ++i) putLe16(b + 2 * i, unsigned(int16_t(rect[i])));
        return put_Property(kCameraUnit, kSelExposureRect, 8, b);
    }
    case QuvsamId::kWhiteBalanceMode: {
        if (unsigned(value) == kWhiteBalanceOnePush) {
            uint8_t b[6];
            for (int i = 0; i < 3; ++i) putLe16(b + 2 * i, unsigned(kOnePushGains[i]));
            return put_Property(kCameraUnit, kSelWhiteBalanceGains, 6, b);
        }
        const uint8_t mode = uint8_t(value);
        return put_Property(kCameraUnit, kSelWhiteBalanceMode, 1, &mode);
    }
    case QuvsamId::kGainRed:
    case QuvsamId::kGainGreen:
    case QuvsamId::kGainBlue: {
        int16_t gains[3];
        // The camera takes the three gains together, so the other two are read first and written
        // back unchanged. If that read fails, nothing is written.
        if (int rc = readGains(gains); rc != kOk) return rc;
        gains[id - QuvsamId::kGainRed] = int16_t(value);
        uint8_t b[6];
        for (int i = 0; i < 3; ++i) putLe16(b + 2 * i, unsigned(gains[i]));
        return put_Property(kCameraUnit, kSelWhiteBalanceGains, 6, b);
    }
    default:
        if (!model_) return kFailure;
        return model_->put(id, value);
    }
}

int OBSCMOSXUMAC::get(unsigned id, int* value) {
    if (!value) return kBadArgument;
    switch (id) {
    case QuvsamId::kAutoExposure: {
        uint8_t on = 0;
        *value = 0;
        // The result is stored even when the read fails, so check the return code before using it.
        const int rc = get_Property(kCameraUnit, kSelAutoExposure, 1, &on, nullptr);
        *value = on;
        return rc;
    }
    case QuvsamId::kAutoExposureTarget: {
        uint8_t b[2] = {};
        *value = 0;
        // The two bytes are joined without a sign, so FF FF reads as 65535 and not -1.
        const int rc = get_Property(kCameraUnit, kSelAutoExposureTarget, 2, b, nullptr);
        *value = b[0] | b[1] << 8;
        return rc;
    }
    case QuvsamId::kRectLeft:
    case QuvsamId::kRectTop:
    case QuvsamId::kRectRight:
    case QuvsamId::kRectBottom: {
        uint8_t b[8] = {};
        if (int rc = get_Property(kCameraUnit, kSelExposureRect, 8, b, nullptr); rc != kOk) return rc;
        // Full-sensor pixels back to preview pixels; with no largest size there is no scale.
        if (maxWidth_ <= 0 || maxHeight_ <= 0) return kFailure;
        // Width and height are turned back into right and bottom edges. Both directions round
        // down, so an edge may come back one less: with a preview width of 640 and a largest width
        // of 1000, left 101 is sent as 157 and read as 100.
        const int cw = currentWidth_, ch = currentHeight_, mw = maxWidth_, mh = maxHeight_;
        const int16_t left = int16_t(getLe16(b) * cw / mw);
        const int16_t top = int16_t(getLe16(b + 2) * ch / mh);
        const int16_t right = int16_t(left + getLe16(b + 4) * cw / mw);
        const int16_t bottom = int16_t(top + getLe16(b + 6) * ch / mh);
        const int16_t edges[] = {left, top, right, bottom};
        *value = edges[id - QuvsamId::kRectLeft];
        return kOk;
    }
    case QuvsamId::kWhiteBalanceMode: {
        uint8_t mode = 0;
        if (int rc = get_Property(kCameraUnit, kSelWhiteBalanceMode, 1, &mode, nullptr); rc != kOk) return rc;
        // For a mode other than 0 or 1, *value keeps what the caller put there although the call
        // returns kOk, so preset it.
        if (mode == 0 || mode == 1) *value = mode;
        return kOk;
    }
    case QuvsamId::kGainRed:
    case QuvsamId::kGainGreen:
    case QuvsamId::kGainBlue: {
        int16_t gains[3];
        // All three gains are read to return one; the index needs the ids in the order red, green,
        // blue.
        if (int rc = readGains(gains); rc != kOk) return rc;
        *value = gains[id - QuvsamId::kGainRed];
        return kOk;
    }
    default:
        // Ids not handled above exist only through the model, so they fail without one.
        if (!model_) return kFailure;
        return model_->get(id, value);
    }
}
