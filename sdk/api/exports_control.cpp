// Device exports: speed, temperature, calibration; storage, input and output, identity and lens.
#include "api/exportframe.h"
#include "api/exportsupport.h"

#include <zecam.h>

using namespace zecam;

namespace {
// Bits of the flash code that Zecam_rwc_Flash refuses before the device is called.
constexpr unsigned kFlashActionRefused = 0xFD000000u;
} // namespace

// ---- Camera control and calibration ----

ZECAM_API HRESULT Zecam_put_Speed(HZecam h, unsigned short speed) {
    return ExportCall("Api_put_Speed", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu", "Api_put_Speed", LogPtr(h), speed);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Speed(speed);
    });
}

ZECAM_API HRESULT Zecam_get_Speed(HZecam h, unsigned short* speed) {
    return ExportCall("Api_get_Speed", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Speed(speed);
    });
}

ZECAM_API HRESULT Zecam_get_MaxSpeed(HZecam h) {
    return ExportCall("Api_get_MaxSpeed", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_MaxSpeed();
    });
}

ZECAM_API HRESULT Zecam_get_FanMaxSpeed(HZecam h) {
    return ExportCall("Api_get_FanMaxSpeed", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_FanMaxSpeed();
    });
}

ZECAM_API HRESULT Zecam_put_HZ(HZecam h, int frequency) {
    return ExportCall("Api_put_HZ", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_HZ", LogPtr(h), frequency);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_HZ(frequency);
    });
}

ZECAM_API HRESULT Zecam_get_HZ(HZecam h, int* frequency) {
    return ExportCall("Api_get_HZ", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_HZ(frequency);
    });
}

ZECAM_API HRESULT Zecam_put_Mode(HZecam h, int skip) {
    return ExportCall("Api_put_Mode", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Mode", LogPtr(h), skip);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Mode(skip);
    });
}

ZECAM_API HRESULT Zecam_get_Mode(HZecam h, int* skip) {
    return ExportCall("Api_get_Mode", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Mode(skip);
    });
}

ZECAM_API HRESULT Zecam_get_Temperature(HZecam h, short* temperature) {
    return ExportCall("Api_get_Temperature", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Temperature(temperature);
    });
}

ZECAM_API HRESULT Zecam_put_Temperature(HZecam h, short temperature) {
    return ExportCall("Api_put_Temperature", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu", "Api_put_Temperature", LogPtr(h), temperature);
        if (!h) return ZECAM_E_INVALIDARG;
        // The tenths of a degree are sign-extended.
        return Device(h)->put_Temperature(static_cast<int>(temperature));
    });
}

ZECAM_API HRESULT Zecam_get_FrameRate(HZecam h, unsigned* frames, unsigned* time, unsigned* totalFrames) {
    return ExportCall("Api_get_FrameRate", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_FrameRate(frames, time, totalFrames);
    });
}

ZECAM_API HRESULT Zecam_put_SelfTrigger(HZecam h, const OrbcamSelfTrigger* trigger) {
    return ExportCall("Api_put_SelfTrigger", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_put_SelfTrigger", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!trigger) return ZECAM_E_INVALIDARG;
        return Device(h)->put_SelfTrigger(trigger);
    });
}

ZECAM_API HRESULT Zecam_get_SelfTrigger(HZecam h, OrbcamSelfTrigger* trigger) {
    return ExportCall("Api_get_SelfTrigger", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        if (!trigger) return ZECAM_E_INVALIDARG;
        return Device(h)->get_SelfTrigger(trigger);
    });
}

ZECAM_API HRESULT Zecam_FfcOnce(HZecam h) {
    return ExportCall("Api_FfcOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_FfcOnce", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->FfcOnce();
    });
}

ZECAM_API HRESULT Zecam_FfcOnePush(HZecam h) {
    return ExportCall("Api_FfcOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_FfcOnce", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->FfcOnce();
    });
}

ZECAM_API HRESULT Zecam_DfcOnce(HZecam h) {
    return ExportCall("Api_DfcOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_DfcOnce", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->DfcOnce();
    });
}

ZECAM_API HRESULT Zecam_DfcOnePush(HZecam h) {
    return ExportCall("Api_DfcOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_DfcOnce", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->DfcOnce();
    });
}

ZECAM_API HRESULT Zecam_FpncOnce(HZecam h) {
    return ExportCall("Api_FpncOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_FpncOnce", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->FpncOnce();
    });
}

ZECAM_API HRESULT Zecam_FfcExport(HZecam h, const char* path) {
    return ExportCall("Api_FfcExport", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->FfcExport(path);
    });
}

ZECAM_API HRESULT Zecam_FfcImport(HZecam h, const char* path) {
    return ExportCall("Api_FfcImport", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %s", "Api_FfcImport", LogPtr(h), LogText(path));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->FfcImport(path);
    });
}

ZECAM_API HRESULT Zecam_DfcExport(HZecam h, const char* path) {
    return ExportCall("Api_DfcExport", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->DfcExport(path);
    });
}

ZECAM_API HRESULT Zecam_DfcImport(HZecam h, const char* path) {
    return ExportCall("Api_DfcImport", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %s", "Api_DfcImport", LogPtr(h), LogText(path));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->DfcImport(path);
    });
}

ZECAM_API HRESULT Zecam_FpncExport(HZecam h, const char* path) {
    return ExportCall("Api_FpncExport", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->FpncExport(path);
    });
}

ZECAM_API HRESULT Zecam_FpncImport(HZecam h, const char* path) {
    return ExportCall("Api_FpncImport", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %s", "Api_FpncImport", LogPtr(h), LogText(path));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->FpncImport(path);
    });
}

// ---- Storage, input and output, identity and accessories ----

ZECAM_API HRESULT Zecam_read_EEPROM(HZecam h, unsigned address, unsigned char* data, unsigned length) {
    return ExportCall("Api_read_EEPROM", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, 0x%08x, %p, %u", "Api_read_EEPROM", LogPtr(h), address, LogPtr(data), length);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->read_EEPROM(address, data, length);
    });
}

ZECAM_API HRESULT Zecam_write_EEPROM(HZecam h, unsigned address, const unsigned char* data, unsigned length) {
    return ExportCall("Api_write_EEPROM", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, 0x%04x, %p, %u", "Api_write_EEPROM", LogPtr(h), address, LogPtr(data), length);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->write_EEPROM(address, data, length);
    });
}

ZECAM_API HRESULT Zecam_rwc_Flash(HZecam h, unsigned action, unsigned address, unsigned length, void* data) {
    return ExportCall("Api_rwc_Flash", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, 0x%08x, 0x%08x, %u, %p", "Api_rwc_Flash", LogPtr(h), action, address, length,
               LogPtr(data));
        if (!h) return ZECAM_E_INVALIDARG;
        if (action & kFlashActionRefused) return ZECAM_E_INVALIDARG;
        return Device(h)->rwc_Flash(action, address, length, data);
    });
}

ZECAM_API HRESULT Zecam_read_Pipe(HZecam h, unsigned pipe, unsigned char* data, unsigned length) {
    return ExportCall("Api_read_Pipe", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->read_Pipe(pipe, data, length);
    });
}

ZECAM_API HRESULT Zecam_write_Pipe(HZecam h, unsigned pipe, const unsigned char* data, unsigned length) {
    return ExportCall("Api_write_Pipe", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %p, %u", "Api_write_Pipe", LogPtr(h), pipe, LogPtr(data), length);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->write_Pipe(pipe, data, length);
    });
}

ZECAM_API HRESULT Zecam_feed_Pipe(HZecam h, unsigned pipe) {
    return ExportCall("Api_feed_Pipe", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u", "Api_feed_Pipe", LogPtr(h), pipe);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->feed_Pipe(pipe);
    });
}

ZECAM_API HRESULT Zecam_read_UART(HZecam h, unsigned char* data, unsigned length) {
    return ExportCall("Api_read_UART", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->read_UART(data, length);
    });
}

ZECAM_API HRESULT Zecam_write_UART(HZecam h, const unsigned char* data, unsigned length) {
    return ExportCall("Api_write_UART", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %u", "Api_write_UART", LogPtr(h), LogPtr(data), length);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->write_UART(data, length);
    });
}

ZECAM_API HRESULT Zecam_IoControl(HZecam h, unsigned ioLine, unsigned command, int outValue, int* inValue) {
    return ExportCall("Api_IoControl", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, 0x%08x, %d, %p", "Api_IoControl", LogPtr(h), ioLine, command, outValue,
               LogPtr(inValue));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->IoControl(ioLine, command, outValue, inValue);
    });
}

ZECAM_API HRESULT Zecam_put_LEDState(HZecam h, unsigned short index, unsigned short state,
                                     unsigned short period) {
    return ExportCall("Api_put_LEDState", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu, %hu, %hu", "Api_put_LEDState", LogPtr(h), index, state, period);
        if (!h) return ZECAM_E_INVALIDARG;
        // A flashing LED (state 2) has a period of at least 500 ms.
        if (state == 2 && period < 500) period = 500;
        return Device(h)->put_LEDState(index, state, period);
    });
}

ZECAM_API HRESULT Zecam_put_XY(HZecam h, int x, int y) {
    return ExportCall("Api_put_XY", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d, %d", "Api_put_XY", LogPtr(h), x, y);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_XY(x, y);
    });
}

ZECAM_API HRESULT Zecam_get_FocusMotor(HZecam h, OrbcamFocusMotor* motor) {
    return ExportCall("Api_get_FocusMotor", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_FocusMotor(motor);
    });
}

ZECAM_API HRESULT Zecam_get_SerialNumber(HZecam h, char* serial) {
    return ExportCall("Api_get_SerialNumber", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<ISerialNumber>(
            h, kIidISerialNumber, [&](ISerialNumber* itf) { return itf->get_SerialNumber(serial); });
    });
}

ZECAM_API HRESULT Zecam_get_FwVersion(HZecam h, char* version) {
    return ExportCall("Api_get_FwVersion", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<IVersion>(h, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_FwVersion(version); });
    });
}

ZECAM_API HRESULT Zecam_get_HwVersion(HZecam h, char* version) {
    return ExportCall("Api_get_HwVersion", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<IVersion>(h, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_HwVersion(version); });
    });
}

ZECAM_API HRESULT Zecam_get_ProductionDate(HZecam h, char* date) {
    return ExportCall("Api_get_ProductionDate", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<IVersion>(h, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_ProductionDate(date); });
    });
}

ZECAM_API HRESULT Zecam_get_FpgaVersion(HZecam h, char* version) {
    return ExportCall("Api_get_FpgaVersion", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<IVersion>(h, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_FpgaVersion(version); });
    });
}

ZECAM_API HRESULT Zecam_get_Revision(HZecam h, unsigned short* revision) {
    return ExportCall("Api_get_Revision", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<IVersion>(h, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_Revision(revision); });
    });
}

ZECAM_API HRESULT Zecam_ST4PlusGuide(HZecam h, unsigned direction, unsigned duration) {
    return ExportCall("Api_ST4PlusGuide", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u", "Api_ST4PlusGuide", LogPtr(h), direction, duration);
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<IST4>(h, kIidIST4,
                                   [&](IST4* itf) { return itf->ST4PlusGuide(direction, duration); });
    });
}

ZECAM_API HRESULT Zecam_ST4PlusGuideState(HZecam h) {
    return ExportCall("Api_ST4PlusGuideState", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<IST4>(h, kIidIST4, [&](IST4* itf) { return itf->ST4PlusGuideState(); });
    });
}

ZECAM_API HRESULT Zecam_QWF(HZecam h, int action, int value, void* result) {
    return ExportCall("Api_QWF", [&]() -> HRESULT {
        EnsureInit();
        // The entry line is written for odd actions only.
        if (action & 1) ZLOG_D("%s: %p, %d, %d", "Api_QWF", LogPtr(h), action, value);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->QWF(action, value, result);
    });
}

ZECAM_API HRESULT Zecam_get_LensInfo(HZecam h, LensInfo* info) {
    return ExportCall("Api_get_LensInfo", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_LensInfo(info);
    });
}

ZECAM_API HRESULT Zecam_get_AFState(HZecam h, AFState* state) {
    return ExportCall("Api_get_AFState", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_AFState(state);
    });
}

ZECAM_API HRESULT Zecam_put_AFMode(HZecam h, unsigned mode, int fixedWindow, unsigned near, unsigned far) {
    return ExportCall("Api_put_AFMode", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %d, %u, %u", "Api_put_AFMode", LogPtr(h), mode, fixedWindow, near, far);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_AFMode(mode, fixedWindow, near, far);
    });
}

ZECAM_API HRESULT Zecam_put_AFRoi(HZecam h, unsigned xOffset, unsigned yOffset, unsigned width,
                                  unsigned height) {
    return ExportCall("Api_put_AFRoi", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u, %u, %u", "Api_put_AFRoi", LogPtr(h), xOffset, yOffset, width, height);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_AFRoi(xOffset, yOffset, width, height);
    });
}

ZECAM_API HRESULT Zecam_get_AFRoi(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                  unsigned* height) {
    return ExportCall("Api_get_AFRoi", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_AFRoi(xOffset, yOffset, width, height);
    });
}

ZECAM_API HRESULT Zecam_put_AFAperture(HZecam h, int aperture) {
    return ExportCall("Api_put_AFAperture", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_AFAperture", LogPtr(h), aperture);
        if (!h) return ZECAM_E_INVALIDARG;
        // The aperture step is a byte.
        return Device(h)->put_AFAperture(static_cast<uint8_t>(aperture));
    });
}

ZECAM_API HRESULT Zecam_put_AFFMPos(HZecam h, int position) {
    return ExportCall("Api_put_AFFMPos", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_AFFMPos", LogPtr(h), position);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_AFFMPos(position);
    });
}
