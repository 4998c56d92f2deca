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
    return DeviceExport(
        "Api_put_Speed", h, [&] { ZLOG_D("%s: %p, %hu", "Api_put_Speed", LogPtr(h), speed); },
        [&](ICam* device) { return device->put_Speed(speed); });
}

ZECAM_API HRESULT Zecam_get_Speed(HZecam h, unsigned short* speed) {
    return DeviceExport("Api_get_Speed", h, [&](ICam* device) { return device->get_Speed(speed); });
}

ZECAM_API HRESULT Zecam_get_MaxSpeed(HZecam h) {
    return DeviceExport("Api_get_MaxSpeed", h, [&](ICam* device) { return device->get_MaxSpeed(); });
}

ZECAM_API HRESULT Zecam_get_FanMaxSpeed(HZecam h) {
    return DeviceExport("Api_get_FanMaxSpeed", h, [&](ICam* device) { return device->get_FanMaxSpeed(); });
}

ZECAM_API HRESULT Zecam_put_HZ(HZecam h, int frequency) {
    return DeviceExport(
        "Api_put_HZ", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_HZ", LogPtr(h), frequency); },
        [&](ICam* device) { return device->put_HZ(frequency); });
}

ZECAM_API HRESULT Zecam_get_HZ(HZecam h, int* frequency) {
    return DeviceExport("Api_get_HZ", h, [&](ICam* device) { return device->get_HZ(frequency); });
}

ZECAM_API HRESULT Zecam_put_Mode(HZecam h, int skip) {
    return DeviceExport(
        "Api_put_Mode", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_Mode", LogPtr(h), skip); },
        [&](ICam* device) { return device->put_Mode(skip); });
}

ZECAM_API HRESULT Zecam_get_Mode(HZecam h, int* skip) {
    return DeviceExport("Api_get_Mode", h, [&](ICam* device) { return device->get_Mode(skip); });
}

ZECAM_API HRESULT Zecam_get_Temperature(HZecam h, short* temperature) {
    return DeviceExport("Api_get_Temperature", h,
                        [&](ICam* device) { return device->get_Temperature(temperature); });
}

ZECAM_API HRESULT Zecam_put_Temperature(HZecam h, short temperature) {
    return DeviceExport(
        "Api_put_Temperature", h,
        [&] { ZLOG_D("%s: %p, %hu", "Api_put_Temperature", LogPtr(h), temperature); },
        [&](ICam* device) -> HRESULT {
            // The tenths of a degree are sign-extended.
            return device->put_Temperature(static_cast<int>(temperature));
        });
}

ZECAM_API HRESULT Zecam_get_FrameRate(HZecam h, unsigned* frames, unsigned* time, unsigned* totalFrames) {
    return DeviceExport("Api_get_FrameRate", h,
                        [&](ICam* device) { return device->get_FrameRate(frames, time, totalFrames); });
}

ZECAM_API HRESULT Zecam_put_SelfTrigger(HZecam h, const OrbcamSelfTrigger* trigger) {
    return DeviceExport(
        "Api_put_SelfTrigger", h, [&] { ZLOG_D("%s: %p", "Api_put_SelfTrigger", LogPtr(h)); },
        [&](ICam* device) -> HRESULT {
            if (!trigger) return ZECAM_E_INVALIDARG;
            return device->put_SelfTrigger(trigger);
        });
}

ZECAM_API HRESULT Zecam_get_SelfTrigger(HZecam h, OrbcamSelfTrigger* trigger) {
    return DeviceExport("Api_get_SelfTrigger", h, [&](ICam* device) -> HRESULT {
        if (!trigger) return ZECAM_E_INVALIDARG;
        return device->get_SelfTrigger(trigger);
    });
}

ZECAM_API HRESULT Zecam_FfcOnce(HZecam h) {
    return DeviceExport(
        "Api_FfcOnce", h, [&] { ZLOG_D("%s: %p", "Api_FfcOnce", LogPtr(h)); },
        [&](ICam* device) { return device->FfcOnce(); });
}

ZECAM_API HRESULT Zecam_FfcOnePush(HZecam h) {
    return DeviceExport(
        "Api_FfcOnce", h, [&] { ZLOG_D("%s: %p", "Api_FfcOnce", LogPtr(h)); },
        [&](ICam* device) { return device->FfcOnce(); });
}

ZECAM_API HRESULT Zecam_DfcOnce(HZecam h) {
    return DeviceExport(
        "Api_DfcOnce", h, [&] { ZLOG_D("%s: %p", "Api_DfcOnce", LogPtr(h)); },
        [&](ICam* device) { return device->DfcOnce(); });
}

ZECAM_API HRESULT Zecam_DfcOnePush(HZecam h) {
    return DeviceExport(
        "Api_DfcOnce", h, [&] { ZLOG_D("%s: %p", "Api_DfcOnce", LogPtr(h)); },
        [&](ICam* device) { return device->DfcOnce(); });
}

ZECAM_API HRESULT Zecam_FpncOnce(HZecam h) {
    return DeviceExport(
        "Api_FpncOnce", h, [&] { ZLOG_D("%s: %p", "Api_FpncOnce", LogPtr(h)); },
        [&](ICam* device) { return device->FpncOnce(); });
}

ZECAM_API HRESULT Zecam_FfcExport(HZecam h, const char* path) {
    return DeviceExport("Api_FfcExport", h, [&](ICam* device) { return device->FfcExport(path); });
}

ZECAM_API HRESULT Zecam_FfcImport(HZecam h, const char* path) {
    return DeviceExport(
        "Api_FfcImport", h, [&] { ZLOG_D("%s: %p, %s", "Api_FfcImport", LogPtr(h), LogText(path)); },
        [&](ICam* device) { return device->FfcImport(path); });
}

ZECAM_API HRESULT Zecam_DfcExport(HZecam h, const char* path) {
    return DeviceExport("Api_DfcExport", h, [&](ICam* device) { return device->DfcExport(path); });
}

ZECAM_API HRESULT Zecam_DfcImport(HZecam h, const char* path) {
    return DeviceExport(
        "Api_DfcImport", h, [&] { ZLOG_D("%s: %p, %s", "Api_DfcImport", LogPtr(h), LogText(path)); },
        [&](ICam* device) { return device->DfcImport(path); });
}

ZECAM_API HRESULT Zecam_FpncExport(HZecam h, const char* path) {
    return DeviceExport("Api_FpncExport", h, [&](ICam* device) { return device->FpncExport(path); });
}

ZECAM_API HRESULT Zecam_FpncImport(HZecam h, const char* path) {
    return DeviceExport(
        "Api_FpncImport", h, [&] { ZLOG_D("%s: %p, %s", "Api_FpncImport", LogPtr(h), LogText(path)); },
        [&](ICam* device) { return device->FpncImport(path); });
}

// ---- Storage, input and output, identity and accessories ----

ZECAM_API HRESULT Zecam_read_EEPROM(HZecam h, unsigned address, unsigned char* data, unsigned length) {
    return DeviceExport(
        "Api_read_EEPROM", h,
        [&] {
            ZLOG_D("%s: %p, 0x%08x, %p, %u", "Api_read_EEPROM", LogPtr(h), address, LogPtr(data), length);
        },
        [&](ICam* device) { return device->read_EEPROM(address, data, length); });
}

ZECAM_API HRESULT Zecam_write_EEPROM(HZecam h, unsigned address, const unsigned char* data, unsigned length) {
    return DeviceExport(
        "Api_write_EEPROM", h,
        [&] {
            ZLOG_D("%s: %p, 0x%04x, %p, %u", "Api_write_EEPROM", LogPtr(h), address, LogPtr(data), length);
        },
        [&](ICam* device) { return device->write_EEPROM(address, data, length); });
}

ZECAM_API HRESULT Zecam_rwc_Flash(HZecam h, unsigned action, unsigned address, unsigned length, void* data) {
    return DeviceExport(
        "Api_rwc_Flash", h,
        [&] {
            ZLOG_D("%s: %p, 0x%08x, 0x%08x, %u, %p", "Api_rwc_Flash", LogPtr(h), action, address, length,
                   LogPtr(data));
        },
        [&](ICam* device) -> HRESULT {
            if (action & kFlashActionRefused) return ZECAM_E_INVALIDARG;
            return device->rwc_Flash(action, address, length, data);
        });
}

ZECAM_API HRESULT Zecam_read_Pipe(HZecam h, unsigned pipe, unsigned char* data, unsigned length) {
    return DeviceExport("Api_read_Pipe", h,
                        [&](ICam* device) { return device->read_Pipe(pipe, data, length); });
}

ZECAM_API HRESULT Zecam_write_Pipe(HZecam h, unsigned pipe, const unsigned char* data, unsigned length) {
    return DeviceExport(
        "Api_write_Pipe", h,
        [&] { ZLOG_D("%s: %p, %u, %p, %u", "Api_write_Pipe", LogPtr(h), pipe, LogPtr(data), length); },
        [&](ICam* device) { return device->write_Pipe(pipe, data, length); });
}

ZECAM_API HRESULT Zecam_feed_Pipe(HZecam h, unsigned pipe) {
    return DeviceExport(
        "Api_feed_Pipe", h, [&] { ZLOG_D("%s: %p, %u", "Api_feed_Pipe", LogPtr(h), pipe); },
        [&](ICam* device) { return device->feed_Pipe(pipe); });
}

ZECAM_API HRESULT Zecam_read_UART(HZecam h, unsigned char* data, unsigned length) {
    return DeviceExport("Api_read_UART", h, [&](ICam* device) { return device->read_UART(data, length); });
}

ZECAM_API HRESULT Zecam_write_UART(HZecam h, const unsigned char* data, unsigned length) {
    return DeviceExport(
        "Api_write_UART", h,
        [&] { ZLOG_D("%s: %p, %p, %u", "Api_write_UART", LogPtr(h), LogPtr(data), length); },
        [&](ICam* device) { return device->write_UART(data, length); });
}

ZECAM_API HRESULT Zecam_IoControl(HZecam h, unsigned ioLine, unsigned command, int outValue, int* inValue) {
    return DeviceExport(
        "Api_IoControl", h,
        [&] {
            ZLOG_D("%s: %p, %u, 0x%08x, %d, %p", "Api_IoControl", LogPtr(h), ioLine, command, outValue,
                   LogPtr(inValue));
        },
        [&](ICam* device) { return device->IoControl(ioLine, command, outValue, inValue); });
}

ZECAM_API HRESULT Zecam_put_LEDState(HZecam h, unsigned short index, unsigned short state,
                                     unsigned short period) {
    return DeviceExport(
        "Api_put_LEDState", h,
        [&] { ZLOG_D("%s: %p, %hu, %hu, %hu", "Api_put_LEDState", LogPtr(h), index, state, period); },
        [&](ICam* device) -> HRESULT {
            // A flashing LED (state 2) has a period of at least 500 ms.
            if (state == 2 && period < 500) period = 500;
            return device->put_LEDState(index, state, period);
        });
}

ZECAM_API HRESULT Zecam_put_XY(HZecam h, int x, int y) {
    return DeviceExport(
        "Api_put_XY", h, [&] { ZLOG_D("%s: %p, %d, %d", "Api_put_XY", LogPtr(h), x, y); },
        [&](ICam* device) { return device->put_XY(x, y); });
}

ZECAM_API HRESULT Zecam_get_FocusMotor(HZecam h, OrbcamFocusMotor* motor) {
    return DeviceExport("Api_get_FocusMotor", h, [&](ICam* device) { return device->get_FocusMotor(motor); });
}

ZECAM_API HRESULT Zecam_get_SerialNumber(HZecam h, char* serial) {
    return DeviceExport("Api_get_SerialNumber", h, [&](ICam* device) -> HRESULT {
        return CallInterface<ISerialNumber>(
            device, kIidISerialNumber, [&](ISerialNumber* itf) { return itf->get_SerialNumber(serial); });
    });
}

ZECAM_API HRESULT Zecam_get_FwVersion(HZecam h, char* version) {
    return DeviceExport("Api_get_FwVersion", h, [&](ICam* device) -> HRESULT {
        return CallInterface<IVersion>(device, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_FwVersion(version); });
    });
}

ZECAM_API HRESULT Zecam_get_HwVersion(HZecam h, char* version) {
    return DeviceExport("Api_get_HwVersion", h, [&](ICam* device) -> HRESULT {
        return CallInterface<IVersion>(device, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_HwVersion(version); });
    });
}

ZECAM_API HRESULT Zecam_get_ProductionDate(HZecam h, char* date) {
    return DeviceExport("Api_get_ProductionDate", h, [&](ICam* device) -> HRESULT {
        return CallInterface<IVersion>(device, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_ProductionDate(date); });
    });
}

ZECAM_API HRESULT Zecam_get_FpgaVersion(HZecam h, char* version) {
    return DeviceExport("Api_get_FpgaVersion", h, [&](ICam* device) -> HRESULT {
        return CallInterface<IVersion>(device, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_FpgaVersion(version); });
    });
}

ZECAM_API HRESULT Zecam_get_Revision(HZecam h, unsigned short* revision) {
    return DeviceExport("Api_get_Revision", h, [&](ICam* device) -> HRESULT {
        return CallInterface<IVersion>(device, kIidIVersion,
                                       [&](IVersion* itf) { return itf->get_Revision(revision); });
    });
}

ZECAM_API HRESULT Zecam_ST4PlusGuide(HZecam h, unsigned direction, unsigned duration) {
    return DeviceExport(
        "Api_ST4PlusGuide", h,
        [&] { ZLOG_D("%s: %p, %u, %u", "Api_ST4PlusGuide", LogPtr(h), direction, duration); },
        [&](ICam* device) -> HRESULT {
            return CallInterface<IST4>(device, kIidIST4,
                                       [&](IST4* itf) { return itf->ST4PlusGuide(direction, duration); });
        });
}

ZECAM_API HRESULT Zecam_ST4PlusGuideState(HZecam h) {
    return DeviceExport("Api_ST4PlusGuideState", h, [&](ICam* device) -> HRESULT {
        return CallInterface<IST4>(device, kIidIST4, [&](IST4* itf) { return itf->ST4PlusGuideState(); });
    });
}

ZECAM_API HRESULT Zecam_QWF(HZecam h, int action, int value, void* result) {
    return DeviceExport(
        "Api_QWF", h,
        [&] {
            // The entry line is written for odd actions only.
            if (action & 1) ZLOG_D("%s: %p, %d, %d", "Api_QWF", LogPtr(h), action, value);
        },
        [&](ICam* device) { return device->QWF(action, value, result); });
}

ZECAM_API HRESULT Zecam_get_LensInfo(HZecam h, LensInfo* info) {
    return DeviceExport("Api_get_LensInfo", h, [&](ICam* device) { return device->get_LensInfo(info); });
}

ZECAM_API HRESULT Zecam_get_AFState(HZecam h, AFState* state) {
    return DeviceExport("Api_get_AFState", h, [&](ICam* device) { return device->get_AFState(state); });
}

ZECAM_API HRESULT Zecam_put_AFMode(HZecam h, unsigned mode, int fixedWindow, unsigned near, unsigned far) {
    return DeviceExport(
        "Api_put_AFMode", h,
        [&] { ZLOG_D("%s: %p, %u, %d, %u, %u", "Api_put_AFMode", LogPtr(h), mode, fixedWindow, near, far); },
        [&](ICam* device) { return device->put_AFMode(mode, fixedWindow, near, far); });
}

ZECAM_API HRESULT Zecam_put_AFRoi(HZecam h, unsigned xOffset, unsigned yOffset, unsigned width,
                                  unsigned height) {
    return DeviceExport(
        "Api_put_AFRoi", h,
        [&] {
            ZLOG_D("%s: %p, %u, %u, %u, %u", "Api_put_AFRoi", LogPtr(h), xOffset, yOffset, width, height);
        },
        [&](ICam* device) { return device->put_AFRoi(xOffset, yOffset, width, height); });
}

ZECAM_API HRESULT Zecam_get_AFRoi(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                  unsigned* height) {
    return DeviceExport("Api_get_AFRoi", h,
                        [&](ICam* device) { return device->get_AFRoi(xOffset, yOffset, width, height); });
}

ZECAM_API HRESULT Zecam_put_AFAperture(HZecam h, int aperture) {
    return DeviceExport(
        "Api_put_AFAperture", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_AFAperture", LogPtr(h), aperture); },
        [&](ICam* device) -> HRESULT {
            // The aperture step is a byte.
            return device->put_AFAperture(static_cast<uint8_t>(aperture));
        });
}

ZECAM_API HRESULT Zecam_put_AFFMPos(HZecam h, int position) {
    return DeviceExport(
        "Api_put_AFFMPos", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_AFFMPos", LogPtr(h), position); },
        [&](ICam* device) { return device->put_AFFMPos(position); });
}
