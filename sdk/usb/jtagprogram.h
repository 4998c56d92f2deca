// JtagProgram: programs the camera's FPGA from a programming image. The camera's microcontroller drives
// the FPGA's JTAG port; the host sends it instructions with their data bits over a command channel of
// vendor requests (0x35 session, 0x31 instruction, 0x32 result, 0x34 channel status; 0xA0 in place of
// 0x31 on the bootloader device; a 64-byte output report [0x10, 1, length, instruction, data...] on HID
// devices) and reads back the captured bits.
//
// HID devices have no status or result request: their status checks pass, and the device answers every
// instruction report with one input report [0x10, status byte, captured data...], which the engine reads
// right after sending (so no answer is left queued for the next instruction).
#pragma once

#include <zecam.h>

#include <cstddef>
#include <cstdint>

namespace zecam {

class CUsb;
class FpgaImage;

class JtagProgram {
public:
    // Called with the percentage (1 to 99) whenever it changes within a block.
    using Progress = void (*)(int percent, void* user);

    explicit JtagProgram(CUsb& usb) : m_usb(usb) {}

    // Runs action 1 to 7 with image: 0 (or 1 on HID devices) on success, 0x8001011F when the channel
    // reports failure, 0x80070017 for an image of unknown kind, 0x80004005 for everything else (a CRC
    // mismatch, a malformed image, an FPGA outside the supported family, actions 1 and 2).
    HRESULT Run(int action, const uint8_t* image, size_t size, Progress progress, void* user);

private:
    bool StatusOk(uint16_t index);
    bool Send(uint8_t instruction, const uint8_t* data, unsigned bits);
    bool ReadResult(unsigned bits);
    // Status check, instruction, status check, result.
    bool Shift(uint8_t instruction, const uint8_t* data, unsigned bits);
    bool CheckedSend(uint8_t instruction, const uint8_t* data, unsigned bits);
    bool ReadDeviceInfo();
    bool EnterProgramming();
    void ProgramBlocks(const FpgaImage& image, uint32_t first, uint32_t last, uint8_t component, int failure);
    void RunAction(int action, const FpgaImage& image);

    CUsb& m_usb;
    Progress m_progress = nullptr;
    void* m_user = nullptr;
    int m_error = 0;           // engine error, 0 = none
    uint8_t m_status = 0;      // status byte of the last result
    uint8_t m_result[32] = {}; // data bytes of the last result
    uint8_t m_deviceInfo[16] = {};
    uint8_t m_hidAnswer[64] = {}; // the answer report of the last instruction (HID)
    bool m_programming = false;
};

} // namespace zecam
