/*
 * Drives a positioning accessory with a temperature reading through numbered 16-bit registers, in
 * two generations with different register maps. OpenUnit fills config, from the camera's EEPROM
 * for the first generation and from the unit for the second; bQwfCommand then serves moves,
 * settings and queries from config and the registers. CloseUnit stores a changed config for the
 * first generation and sends a stop to the second. saved holds the state last loaded or stored,
 * and its difference from config decides whether the EEPROM is written.
 */
#include "accessories/qwfunit.h"

#include "api/core/log.h"
#include "pipeline/accessorycfg.h"
#include "pipeline/plbase.h"
#include "usb/cam.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace zecam {

namespace {

// Written with the record at close. OpenUnit accepts this version and higher ones and ignores
// lower ones.
constexpr uint8_t kCfgVersion = 2;
constexpr uint32_t kCfgCapacity = 128;
constexpr uint32_t kTempCacheMs = 2000;
constexpr int32_t kTempNeverSet = -2729; // below absolute zero in 0.1 degrees C

// Thermistor resistance in kOhm by temperature, one entry per degree from -30 to +80 C.
constexpr float kThermistor[111] = {
    175.2876f, 165.0387f, 155.4330f, 146.4552f, 138.0481f, 130.2341f, 122.8624f, 115.9736f, 109.5123f,
    103.3623f, 97.6037f,  92.0947f,  86.9305f,  82.0877f,  77.5442f,  73.2798f,  69.2759f,  65.5149f,
    61.9809f,  58.6587f,  55.5345f,  52.5954f,  49.8294f,  47.2253f,  44.7727f,  42.4620f,  40.2841f,
    38.2307f,  36.2940f,  34.4668f,  32.7421f,  31.1138f,  29.5759f,  28.1229f,  26.7496f,  25.4513f,
    24.2234f,  23.0618f,  21.9625f,  20.9218f,  19.9364f,  19.0029f,  18.1184f,  17.2800f,  16.4852f,
    15.7313f,  15.0161f,  14.3375f,  13.6932f,  13.0815f,  12.5005f,  11.9485f,  11.4239f,  10.9252f,
    10.4510f,  10.0000f,  9.5709f,   9.1626f,   8.7738f,   8.4037f,   8.0512f,   7.7154f,   7.3954f,
    7.0904f,   6.7996f,   6.5223f,   6.2577f,   6.0053f,   5.7645f,   5.5345f,   5.3150f,   5.1053f,
    4.9050f,   4.7136f,   4.5307f,   4.3558f,   4.1887f,   4.0287f,   3.8758f,   3.7294f,   3.5893f,
    3.4553f,   3.3269f,   3.2039f,   3.0862f,   2.9733f,   2.8652f,   2.7616f,   2.6622f,   2.5669f,
    2.4755f,   2.3879f,   2.3038f,   2.2231f,   2.1456f,   2.0712f,   1.9998f,   1.9312f,   1.8653f,
    1.8019f,   1.7411f,   1.6826f,   1.6264f,   1.5723f,   1.5203f,   1.4703f,   1.4222f,   1.3759f,
    1.3313f,   1.2884f,   1.2471f};

// Minimum, maximum and default of each field a command code names (both codes of a set/get pair).
struct QwfLimitRow {
    // The lower code of the pair; FindLimit matches code + 1 as well.
    unsigned code;
    int minimum, maximum, fallback;
};
constexpr QwfLimitRow kLimits[] = {
    {5, 0, 0, 0},  {7, 0, 0, 0},    {9, 0, 1000, 100},     {11, 0, 5000, 1000},
    {13, 0, 0, 0}, {15, 0, 255, 0}, {27, 0, 65000, 60000},
};

const QwfLimitRow* FindLimit(unsigned code) {
    // Code 10 finds the row of 9, so both codes of a pair share their limits.
    for (const QwfLimitRow& row : kLimits)
        if (code == row.code || code == row.code + 1) return &row;
    return nullptr;
}

uint32_t Get32(const uint8_t* p) {
    // The top byte is widened to unsigned before its shift, because 0x80 and above shifted by 24
    // would not fit an int.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A field read as signed and clamped to 0..maximum.
uint32_t Clamp(uint32_t v, uint32_t maximum) {
    // A value with the top bit set counts as negative, so 0xFFFFFFFF, which is -1, gives 0 and not
    // the maximum.
    const int32_t s = static_cast<int32_t>(v);
    if (s < 0) return 0;
    return v > maximum ? maximum : v;
}

uint64_t SteadyMs() {
    using namespace std::chrono;
    // The steady clock does not follow changes of the system time, which would upset the age of
    // the cached temperature.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Register numbers of one generation.
struct QwfRegs {
    uint16_t position, moving, reverse, maximum, counter;
    uint16_t stop; // the word a move to the current position writes 0 to
    uint16_t go;   // the word that starts (1) a move
    uint16_t direction, steps, moveFlag;
};
// In the first generation register 2 is at once the moving word, the stop word and the go word; in
// the second these are 32, 3 and 2. Register 0x10 of the first is written here as reverse, while
// temperature reads it as the thermistor's value.
constexpr QwfRegs kUsbRegs = {1, 2, 0x10, 8, 0xFF00, 2, 2, 4, 3, 6};
constexpr QwfRegs kHidRegs = {1, 32, 16, 8, 0xFF00, 3, 2, 4, 3, 6};
// Second generation only: the registers of the settings and the clear-only word.
constexpr uint16_t kHidClear = 21, kHidSetting9 = 20, kHidSetting11 = 19, kHidSetting15 = 22;
constexpr uint16_t kHidTemperature = 9;

} // namespace

// Layout of the stored record: seven little-endian words in bytes 0 to 27, the two flags in 28 and
// 29, the reserved word in 30 and 31. FromBytes has to list the words in the same order, or stored
// records change their meaning.
std::array<uint8_t, QwfConfig::kBytes> QwfConfig::toBytes() const {
    std::array<uint8_t, kBytes> b{};
    const uint32_t words[7] = {clearOnly, maxPosition, setting11, setting9, setting15, word20, position};
    for (int i = 0; i < 7; ++i) Put32(b.data() + 4 * i, words[i]);
    b[28] = reverse;
    b[29] = moveFlag;
    b[30] = static_cast<uint8_t>(reserved);
    b[31] = static_cast<uint8_t>(reserved >> 8);
    return b;
}

// Reads 32 bytes without checking them; OpenUnit checks the size beforehand and calls normalise
// afterwards.
QwfConfig QwfConfig::FromBytes(const uint8_t* bytes) {
    QwfConfig c;
    uint32_t* words[7] = {&c.clearOnly, &c.maxPosition, &c.setting11, &c.setting9,
                          &c.setting15, &c.word20,      &c.position};
    for (int i = 0; i < 7; ++i) *words[i] = Get32(bytes + 4 * i);
    c.reverse = bytes[28];
    c.moveFlag = bytes[29];
    c.reserved = static_cast<uint16_t>(bytes[30] | bytes[31] << 8);
    return c;
}

void QwfConfig::normalise() {
    clearOnly = 0;
    // The four maxima are the same numbers as in kLimits and must change together with them. A
    // stored 70000 becomes 65000 here, whereas setRanged refuses such a value.
    maxPosition = Clamp(maxPosition, 65000);
    setting9 = Clamp(setting9, 1000);
    setting11 = Clamp(setting11, 5000);
    setting15 = Clamp(setting15, 255);
    word20 = word20 < 100 ? 100 : 1;
}

// An action other than the minimum or maximum query gives the default. For an unknown code the
// result is false and *value keeps what it had.
bool QwfLimit(unsigned action, unsigned code, int* value) {
    const QwfLimitRow* row = FindLimit(code);
    if (!row) return false;
    *value = action == kQwfMinimumOf ? row->minimum : action == kQwfMaximumOf ? row->maximum : row->fallback;
    return true;
}

bool QwfThermistorTenths(uint32_t adc, int* tenths) {
    // Keeps the divisor below away from 0, which 4095 would give. temperature then takes the
    // fallback sensor.
    if (adc >= 4075) return false;
    const float f = static_cast<float>(adc);
    // A voltage divider with 10 kOhm: an ADC value of 2048 gives about 10.005 kOhm, which lies
    // between the entries for 24 and 25 degrees and ends as 249 tenths.
    const float r = 10.0f * f / (4095.0f - f);
    float t;
    // Resistance falls as temperature rises, so a value above the first entry is colder than the
    // table and one below the last is warmer. Both are held at the table's ends.
    if (r > kThermistor[0]) {
        t = -30.0f;
    } else if (r < kThermistor[110]) {
        t = 80.0f;
    } else {
        // Finds the pair of entries around r and interpolates linearly between them. i stops at
        // 109, so i + 1 stays inside the table.
        int i = 0;
        while (i < 109 && !(kThermistor[i] >= r && r >= kThermistor[i + 1])) ++i;
        t = static_cast<float>(i) + (kThermistor[i] - r) / (kThermistor[i] - kThermistor[i + 1]) - 30.0f;
    }
    *tenths = static_cast<int>(std::trunc(t * 10.0f));
    return true;
}

int QwfSensorTenths(uint16_t reg9) {
    // The upper 11 bits are a two's complement number in steps of 0.125 degrees: 0x1900 gives 200,
    // which is 25.0 degrees or 250 tenths, and 0xE700 gives 1848, which is -200 and so -250
    // tenths.
    const int v = (reg9 >> 5) & 0x7FF;
    const double t = (v & 0x400) ? -(2048 - v) * 0.125 : v * 0.125;
    return static_cast<int>(std::trunc(t * 10.0));
}

uint32_t QwfUnit::nowMs() const {
    // Cut to 32 bits, the time wraps after about 49.7 days, so callers should compare times by
    // unsigned difference only.
    return static_cast<uint32_t>(m_clock ? m_clock() : SteadyMs());
}

HRESULT QwfUnit::writeAll(const uint16_t (*pairs)[2], size_t count) {
    // Writes in the given order and stops at the first failure. move puts the go word last, so a
    // failed direction or step count does not start the motor.
    for (size_t i = 0; i < count; ++i) {
        const HRESULT hr = m_channel->write(pairs[i][0], pairs[i][1]);
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

// A failed read leaves the last known position as it was: it is what the unit's counter is restored to
// at the next open, so a 0 from a failed read must not reach it.
HRESULT QwfUnit::readPosition() {
    uint16_t v = 0;
    const HRESULT hr =
        m_channel->read(m_generation == Generation::Usb ? kUsbRegs.position : kHidRegs.position, &v);
    if (hr >= 0) config.position = v;
    return hr;
}

HRESULT QwfUnit::move(int target) {
    if (target < 0 || static_cast<uint32_t>(target) > config.maxPosition) {
        ZLOG_E("%s: target position out of range", "SetNewPosition");
        return ZECAM_E_INVALIDARG;
    }
    const QwfRegs& r = m_generation == Generation::Usb ? kUsbRegs : kHidRegs;
    // The unit is given a direction and a step count, not a target, so both must come from a fresh
    // position. A failed read therefore ends the move instead of using the last known value.
    const HRESULT read = readPosition();
    if (read < 0) {
        ZLOG_E("%s: position read failed, hr = 0x%08x", "SetNewPosition", static_cast<unsigned>(read));
        return read;
    }
    const int current = static_cast<int>(config.position);
    ZLOG_D("%s: %d, %d", "SetNewPosition", current, target);
    if (target == current) return m_channel->write(r.stop, 0);
    // reverse flips the direction bit: from 100 to 150 it is 0, or 1 with reverse set, and the
    // step count is 50 either way.
    const uint16_t direction = static_cast<uint16_t>((target < current) ^ (config.reverse != 0));
    const uint16_t steps = static_cast<uint16_t>(target > current ? target - current : current - target);
    if (m_generation == Generation::Usb) {
        const uint16_t pairs[][2] = {
            {r.direction, direction}, {r.steps, steps}, {7, 100}, {r.moveFlag, config.moveFlag}, {r.go, 1}};
        return writeAll(pairs, sizeof pairs / sizeof pairs[0]);
    }
    const uint16_t pairs[][2] = {
        {r.direction, direction}, {r.steps, steps}, {r.moveFlag, config.moveFlag}, {r.go, 1}};
    return writeAll(pairs, sizeof pairs / sizeof pairs[0]);
}

HRESULT QwfUnit::temperature(int* out) {
    const uint32_t now = nowMs();
    // The unsigned difference stays right when the clock wraps: stored at 4294966796 and asked at
    // 500, the age is 1000 ms and the value is still used.
    if (m_tempValid && static_cast<uint32_t>(now - static_cast<uint32_t>(m_tempAt)) <= kTempCacheMs) {
        *out = m_temp;
        return ZECAM_S_OK;
    }
    int tenths = 0;
    bool have = false;
    if (m_generation == Generation::Hid) {
        uint16_t v = 0;
        if (m_channel->read(kHidTemperature, &v) >= 0) {
            // A register value of 2534 becomes 253 tenths; the last digit is cut off, not rounded.
            tenths = static_cast<int>(std::trunc(v / 100.0 * 10.0)); // 0.01 degrees C
            have = true;
        }
    } else {
        uint16_t present = 0;
        uint16_t adc = 0;
        // Register 0 non-zero: the thermistor is fitted. Its ADC value at register 0x10; a failed read
        // there takes the fallback sensor too (a reading of 0 would pass for 80 degrees).
        if (m_channel->read(0, &present) >= 0 && present != 0 && m_channel->read(0x10, &adc) >= 0)
            have = QwfThermistorTenths(adc, &tenths);
        // Reached when no thermistor is fitted, when one of its registers can't be read, or when
        // its ADC value is 4075 or more.
        if (!have) {
            uint16_t reg9 = 0;
            if (m_channel->read(9, &reg9) < 0) reg9 = 0;
            tenths = QwfSensorTenths(reg9);
            have = true;
        }
    }
    if (have && tenths >= kTempNeverSet) {
        m_temp = tenths;
        m_tempAt = static_cast<int32_t>(now);
        m_tempValid = true;
    }
    // When the second generation's read failed, m_temp still holds the last value measured, and
    // that is returned whatever its age. The error remains for an m_temp that is below the limit.
    if (m_temp < kTempNeverSet) return ZECAM_E_FAIL;
    *out = m_temp;
    return ZECAM_S_OK;
}

HRESULT QwfUnit::setRanged(unsigned action, int value, uint32_t* field) {
    // Stays 0 when the code has no row in kLimits, so that only 0 would pass.
    int maximum = 0;
    QwfLimit(kQwfMaximumOf, action, &maximum);
    if (value < 0 || value > maximum) return ZECAM_E_INVALIDARG;
    // ZECAM_S_FALSE tells the caller that nothing changed, and it then skips the register write.
    if (*field == static_cast<uint32_t>(value)) return ZECAM_S_FALSE;
    *field = static_cast<uint32_t>(value);
    return ZECAM_S_OK;
}

HRESULT QwfUnit::bQwfCommand(unsigned action, int value, int* out) {
    // Without a channel no action is served, not even those answered from config alone.
    if (!m_channel) return ZECAM_E_UNEXPECTED;
    const bool usb = m_generation == Generation::Usb;
    const QwfRegs& r = usb ? kUsbRegs : kHidRegs;
    // The get actions: a null out does nothing.
    auto get = [out](int v) -> HRESULT {
        *out = v;
        return ZECAM_S_OK;
    };
    // Checked once for the actions that answer through out, so the cases below can write to it.
    // This happens before a register is read; the position query answers ZECAM_S_OK, the others
    // ZECAM_S_FALSE.
    switch (action) {
    case kQwfGetPosition:
    case kQwfGetReverse:
    case kQwfGetClear:
    case kQwfGetSetting9:
    case kQwfGetSetting11:
    case kQwfGetMoveFlag:
    case kQwfGetSetting15:
    case kQwfTemperature:
    case kQwfMoving:
    case kQwfGetMaximum:
    case kQwfMinimumOf:
    case kQwfMaximumOf:
    case kQwfDefaultOf:
        if (!out) return action == kQwfGetPosition ? ZECAM_S_OK : ZECAM_S_FALSE;
        break;
    default:
        break;
    }
    switch (action) {
    case kQwfMove:
        return move(value);
    case kQwfGetPosition:
        // The first generation answers 0 for a failed read, the second the last known position.
        if (readPosition() < 0 && usb) return get(0);
        return get(static_cast<int>(config.position));
    case kQwfSetCounter: {
        const HRESULT hr = m_channel->write(r.counter, static_cast<uint16_t>(value));
        if (hr < 0 || !usb) return hr;
        // Brings config.position in line with the new counter. The second generation has already
        // returned, and its config.position follows at the next read.
        readPosition();
        return ZECAM_S_OK;
    }
    case kQwfSetReverse:
        // config takes the new value before the write, and keeps it if the write fails.
        config.reverse = value != 0;
        return m_channel->write(r.reverse, config.reverse);
    case kQwfGetReverse:
        return get(config.reverse);
    case kQwfClear:
        // The field can be cleared but not set. The first generation changes only config, which
        // CloseUnit stores; the second also gets a register write.
        if (value != 0) return ZECAM_E_INVALIDARG;
        if (config.clearOnly == 0) return ZECAM_S_FALSE;
        config.clearOnly = 0;
        return usb ? ZECAM_S_OK : m_channel->write(kHidClear, 0);
    case kQwfGetClear:
        return get(static_cast<int>(config.clearOnly));
    case kQwfSetSetting9:
    case kQwfSetSetting11:
    case kQwfSetSetting15: {
        uint32_t* field = action == kQwfSetSetting9    ? &config.setting9
                          : action == kQwfSetSetting11 ? &config.setting11
                                                       : &config.setting15;
        const HRESULT hr = setRanged(action, value, field);
        // The first generation keeps these settings in config until CloseUnit stores them, so only
        // the second one has a register to write. An unchanged value returns here for both.
        if (hr != ZECAM_S_OK || usb) return hr;
        const uint16_t reg = action == kQwfSetSetting9    ? kHidSetting9
                             : action == kQwfSetSetting11 ? kHidSetting11
                                                          : kHidSetting15;
        return m_channel->write(reg, static_cast<uint16_t>(value));
    }
    case kQwfGetSetting9:
        return get(static_cast<int>(config.setting9));
    case kQwfGetSetting11:
        return get(static_cast<int>(config.setting11));
    case kQwfSetMoveFlag: {
        const uint8_t flag = value != 0;
        if (flag == config.moveFlag) return ZECAM_S_FALSE;
        // Nothing is sent now: move writes the flag to the unit each time it starts a movement.
        config.moveFlag = flag;
        return ZECAM_S_OK;
    }
    case kQwfGetMoveFlag:
        return get(config.moveFlag);
    case kQwfGetSetting15:
        return get(static_cast<int>(config.setting15));
    case kQwfTemperature:
        return temperature(out);
    case kQwfMoving: {
        uint16_t v = 0;
        // A failed read counts as not moving, so a caller that polls for the end of a move also
        // stops when the unit no longer answers.
        if (m_channel->read(r.moving, &v) < 0) v = 0;
        return get(v != 0);
    }
    case kQwfStop: {
        // Both words are sent even when the first fails; the first failure is returned.
        HRESULT hr = usb ? m_channel->write(3, 0) : ZECAM_S_OK;
        // Register 2 is the go word in both generations. The first also has its step count,
        // register 3, cleared beforehand.
        const HRESULT second = m_channel->write(2, 0);
        return hr < 0 ? hr : second;
    }
    case kQwfSetMaximum: {
        const HRESULT hr = setRanged(action, value, &config.maxPosition);
        // Also returns for ZECAM_S_FALSE, so an unchanged maximum is not written. No row of
        // kLimits goes beyond 65000, so the cast to 16 bits loses nothing.
        if (hr != ZECAM_S_OK) return hr;
        return m_channel->write(r.maximum, static_cast<uint16_t>(value));
    }
    case kQwfGetMaximum:
        return get(static_cast<int>(config.maxPosition));
    case kQwfMinimumOf:
    case kQwfMaximumOf:
    case kQwfDefaultOf: {
        int v = 0;
        // Here value carries the code that is asked about: for 9 or 10 the minimum is 0, the
        // maximum 1000 and the default 100.
        if (!QwfLimit(action, static_cast<unsigned>(value), &v)) return ZECAM_E_INVALIDARG;
        return get(v);
    }
    default:
        return ZECAM_E_INVALIDARG;
    }
}

HRESULT QwfUnit::OpenUnit(PlBase& controller) {
    if (!m_channel) return ZECAM_E_UNEXPECTED;
    if (m_generation == Generation::Usb) {
        EepromCfgBlock block;
        LoadEEPROMCfg(block, controller);
        // A record that is too short or of a lower version is ignored, and config keeps the values
        // it had before the call.
        if (block.data.size() >= QwfConfig::kBytes && block.version >= kCfgVersion) {
            config = QwfConfig::FromBytes(block.data.data());
            config.normalise();
            controller.eepromCfgLoaded = 1;
        }
        // Copied after normalise, so a value corrected there does not by itself cause an EEPROM
        // write at close.
        saved = config;
        // Only the last write's status counts: the set-up words before it are best effort.
        const uint16_t setup[][2] = {{5, 0x50},
                                     {9, 0x14},
                                     {0xFF01, 0},
                                     {kUsbRegs.reverse, config.reverse},
                                     {kUsbRegs.maximum, static_cast<uint16_t>(config.maxPosition)},
                                     {kUsbRegs.counter, static_cast<uint16_t>(config.position)}};
        HRESULT hr = ZECAM_S_OK;
        // Each round overwrites hr. The last pair puts the stored position back into the unit's
        // counter, so that is the write which decides whether the open succeeds.
        for (const auto& w : setup) hr = m_channel->write(w[0], w[1]);
        if (hr < 0) return hr;
        // The position is taken over from the unit after its counter was set; a failed read leaves
        // the stored one in place.
        readPosition();
        return ZECAM_S_OK;
    }
    // Second generation: the record lives in the unit; each valid answer replaces its field.
    struct FieldReg {
        uint16_t reg;
        uint32_t* word;
        uint8_t* flag;
    };
    // The settings are read from other registers than the commands write: setting11 is read at 34
    // and written at 19, setting9 at 35 and 20, setting15 at 36 and 22, and the clear-only word at
    // 33 and 21.
    const FieldReg fields[] = {
        {33, &config.clearOnly, nullptr}, {8, &config.maxPosition, nullptr}, {34, &config.setting11, nullptr},
        {35, &config.setting9, nullptr},  {36, &config.setting15, nullptr},  {5, &config.word20, nullptr},
        {1, &config.position, nullptr},   {18, nullptr, &config.reverse},    {37, nullptr, &config.moveFlag}};
    for (const FieldReg& f : fields) {
        uint16_t v = 0;
        if (m_channel->read(f.reg, &v) < 0) continue;
        if (f.word) *f.word = v;
        if (f.flag) *f.flag = v != 0;
    }
    config.normalise();
    controller.eepromCfgLoaded = 1;
    saved = config;
    // Failed reads above are passed over, but a failure of this write is the result of the open.
    return m_channel->write(kHidRegs.counter, static_cast<uint16_t>(config.position));
}

void QwfUnit::CloseUnit(PlBase& controller, bool deviceOpen) {
    // With the device gone or no channel set there is nothing to stop, and changes in config are
    // not stored.
    if (!deviceOpen || !m_channel) return;
    if (m_generation == Generation::Hid) {
        m_channel->write(kHidRegs.moving, 0); // stop
        return;
    }
    // An unchanged record is not written again, which spares the EEPROM, whose cells stand a
    // limited number of writes.
    if (config == saved || !controller.cam) return;
    ZLOG_D("%s: ver = %hhu, len = %u, maxlen = %u", "SaveEEPROMCfg", kCfgVersion, QwfConfig::kBytes,
           kCfgCapacity);
    const auto record = config.toBytes();
    const std::vector<uint8_t> block =
        EncodeAccessoryCfg(kCfgVersion, record.data(), QwfConfig::kBytes, kCfgCapacity);
    if (block.empty()) return;
    const int written = controller.cam->bWrEEPROM(0, block.data(), static_cast<uint32_t>(block.size()));
    // The return value is compared with the full size, so a short write counts as a failure just
    // as an error status does.
    if (written != static_cast<int>(block.size())) {
        ZLOG_E("%s: failed, ret = 0x%08x, len = %u", "SaveEEPROMCfg", static_cast<unsigned>(written),
               static_cast<unsigned>(block.size()));
        return;
    }
    // Updated only after a complete write, so after a failure config still differs from saved and
    // a later close tries again.
    saved = config;
}

} // namespace zecam
