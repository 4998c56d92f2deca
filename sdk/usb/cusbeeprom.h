// CUsbEeprom: the storage of one CUsb, which owns it: the EEPROM (by vendor request, or through the data
// port inside the model's EEPROM window), the data port, the defect block, the flash, the stored name
// record and the named device fields. Every request goes through the transport, so a family class that
// overrides one of the transport's operations (the EEPROM request codes, the flash page operations, the
// EEPROM access itself) is honoured here.
#pragma once

#include <zecam.h>

#include <cstdint>
#include <vector>

namespace zecam {

class CUsb;

class CUsbEeprom {
public:
    explicit CUsbEeprom(CUsb& usb) : m_usb(usb) {}
    CUsbEeprom(const CUsbEeprom&) = delete;
    CUsbEeprom& operator=(const CUsbEeprom&) = delete;

    // EEPROM: bytes moved or a status.
    int bRdEEPROM(uint32_t address, uint8_t* buffer, uint32_t length);
    int bWrEEPROM(uint32_t address, const uint8_t* data, uint32_t length);
    int GetEEPROMSize();
    // Data port: 32-bit byte addresses, 4096-byte pieces; bytes moved or a status.
    int bDPRead(uint8_t* buffer, uint32_t length, uint32_t address);
    int bDPWrite(const uint8_t* data, uint32_t length, uint32_t address);
    int bReadDefect(std::vector<uint8_t>& block);
    HRESULT bWriteDefect(uint32_t length, const uint8_t* record);
    HRESULT bReadDefectBlock(uint32_t length, uint8_t* buffer);
    // Flash: the transport's default page operations and the zone-coded access of rwc_Flash.
    bool bFlashBusy();
    HRESULT bFlashWrite(uint32_t page, const uint8_t* data, uint32_t length);
    HRESULT bFlashErase(uint32_t address, uint32_t length);
    HRESULT bRwcFlash(uint32_t code, uint32_t address, uint32_t length, uint8_t* buffer);
    // The stored name record at EEPROM 0: the name NUL-terminated within 64 bytes.
    HRESULT ReadNameRecord(char name[64]);
    HRESULT WriteStoredName(const char* name);
    // Output sizes: "name" and "slotname" 64 bytes, "fwversion" and "hwversion" 16, "sn" and
    // "mcuversion" 32; texts always come back NUL-terminated within them.
    HRESULT ReadInfoField(const char* name, void* out, uint32_t arg);
    HRESULT bWritePtr(const char* name, const void* data, uint32_t value);
    // The stored name and serial of a device by id, through a temporary transport that does not open the
    // device as a camera.
    static HRESULT QueryStoredName(const char* id, char name[64]);
    static HRESULT QueryStoredSerial(const char* id, char serial[32]);

    // The model's EEPROM window in the data port (size 0: the EEPROM is reached by vendor request).
    void setWindow(uint32_t base, uint32_t size) {
        m_windowBase = base;
        m_windowSize = size;
    }
    uint32_t windowBase() const { return m_windowBase; }
    uint32_t windowSize() const { return m_windowSize; }

private:
    HRESULT InfoText(uint8_t request, uint16_t hidField, void* out);

    CUsb& m_usb;
    uint32_t m_windowSize = 0;
    uint32_t m_windowBase = 0;
};

} // namespace zecam
