/*
 * Drives one programming action on the FPGA through CUsb. Run opens the channel session, reads the
 * IDCODE, and lets RunAction start only when the family, the image and its block ranges fit.
 * Commands go out through Shift when the captured bits matter and through CheckedSend when only
 * delivery does; frames go through Send after a status check. The methods share m_error: the frame
 * loop stops once it is set, and Run turns it into the returned status at the end.
 */
#include "usb/jtagprogram.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "usb/cusb.h"
#include "usb/fpgaimage.h"
#include "usb/hidreply.h"

#include <algorithm>
#include <cstring>
#include <hidapi/hidapi.h>

namespace zecam {

namespace {

// Engine errors.
enum : int {
    // Only kErrChannel and kErrImage get a status of their own in Run; the other codes all come
    // out as ZECAM_E_FAIL.
    kErrFrameFlag = 2,
    kErrIdcode = 6,
    kErrChannel = 7,
    kErrAction3Frame = 8,
    kErrFrame = 10,
    kErrAction6Frame = 18,
    kErrSecurity = 20,
    kErrEnter = 25,
    kErrImage = 100,
    kErrAction = 151,
};

constexpr uint32_t kIdcodeLow = 0x1CF;
// Leaves out bits 12 to 15 and the top four bits, so 0x1F8131CF still counts as the family
// 0x0F8101CF.
constexpr uint32_t kFamilyMask = 0x0FFF0FFF;
constexpr uint32_t kFamily = 0x0F8101CF;
constexpr uint8_t kHidReport = 0x10;

// Message length for a shift: one byte for the instruction plus the data bytes. 0 bits give 1, 32
// give 5 and 128 give 17.
unsigned Bytes(unsigned bits) {
    return (bits + 8) / 8;
}

} // namespace

bool JtagProgram::StatusOk(uint16_t index) {
    if (m_usb.m_isHid) return true;
    uint8_t status = 0;
    uint32_t n = 0;
    // A failed request, an empty reply, or bit 2 or 3 set in the status byte all count as a
    // channel failure. The code set here replaces an earlier one, so Run reports a timeout.
    if (m_usb.VenReq({1, 0x34, 0, index}, &status, 1, &n, false) < 0 || n < 1 || (status & 0x0C) ||
        status == 0x99) {
        m_error = kErrChannel;
        return false;
    }
    return true;
}

// Puts the instruction in byte 0 and the data behind it. With null data the data bytes go out as
// zeros, which is how the reading instructions clock their answer out.
bool JtagProgram::Send(uint8_t instruction, const uint8_t* data, unsigned bits) {
    uint8_t message[1 + 32] = {instruction};
    const unsigned length = std::min<unsigned>(Bytes(bits), sizeof message);
    if (data && length > 1) std::memcpy(message + 1, data, length - 1);
    if (m_usb.m_isHid) {
        uint8_t report[kHidReportSize] = {kHidReport, 1, static_cast<uint8_t>(length)};
        std::memcpy(report + 3, message, length);
        if (!m_usb.m_hid) {
            ZLOG_E("%s: id=%hhu", "bWriteHid", kHidReport);
            return false;
        }
        if (m_usb.bWriteHidReport(report) < 0) return false; // logged there
        // Cleared first, so that a short answer cannot leave bytes of the previous one for
        // ReadResult to pick up.
        std::memset(m_hidAnswer, 0, sizeof m_hidAnswer);
        // More than one byte is required: the report id and at least the status byte. A time-out
        // (0) or an error (-1) therefore fails the send.
        return hid_read_timeout(m_usb.m_hid, m_hidAnswer, sizeof m_hidAnswer, kHidReplyMs) > 1;
    }
    const VenReqSetup setup =
        m_usb.IsBootloader() ? VenReqSetup{0, 0xA0, 0x8000, 0x1000} : VenReqSetup{0, 0x31, 0, 0};
    return m_usb.VenReq(setup, message, length, nullptr, false) >= 0;
}

// Splits the answer into the status byte and the data. On HID devices nothing is read here: Send
// has already stored the answer, so this must directly follow the Send it belongs to.
bool JtagProgram::ReadResult(unsigned bits) {
    uint8_t answer[kHidReportSize] = {};
    const unsigned length = std::min<unsigned>(Bytes(bits), 1 + sizeof m_result);
    uint32_t n = 0;
    const uint8_t* from = answer;
    if (m_usb.m_isHid) {
        if (m_hidAnswer[0] != kHidReport) return false;
        from = m_hidAnswer + 1; // after the report id
    } else if (m_usb.VenReq({1, 0x32, 0, 1}, answer, length, &n, false) < 0 || n < length) {
        return false;
    }
    m_status = from[0];
    // Zeroed beyond the bytes received, so that callers testing a fixed byte never see one from an
    // earlier, longer result.
    std::memset(m_result, 0, sizeof m_result);
    std::memcpy(m_result, from + 1, length - 1);
    return true;
}

bool JtagProgram::Shift(uint8_t instruction, const uint8_t* data, unsigned bits) {
    if (!StatusOk(1)) return false;
    if (!Send(instruction, data, bits) || !StatusOk(3) || !ReadResult(bits)) {
        // Send and ReadResult return false without setting an error, so it is set here. A code
        // already present stays, which lets ProgramBlocks query the device after a failure without
        // losing its own code.
        if (!m_error) m_error = kErrChannel;
        return false;
    }
    return true;
}

bool JtagProgram::CheckedSend(uint8_t instruction, const uint8_t* data, unsigned bits) {
    if (!StatusOk(1)) return false;
    if (!Send(instruction, data, bits)) {
        m_error = kErrChannel;
        return false;
    }
    return true;
}

bool JtagProgram::ReadDeviceInfo() {
    if (!CheckedSend(0xB8, nullptr, 0) || !Shift(0xF2, nullptr, 128)) return false;
    // 128 bits are 16 bytes, exactly the size of m_deviceInfo. The copy is needed because the next
    // Shift overwrites m_result.
    std::memcpy(m_deviceInfo, m_result, sizeof m_deviceInfo);
    return true;
}

bool JtagProgram::EnterProgramming() {
    if (!ReadDeviceInfo()) return false;
    static const uint8_t key[4] = {0x01, 0x00, 0x00, 0x29};
    if (!Shift(0x0B, key, 32)) return false;
    // Bit 0 of the first captured byte means that the device refused to enter. m_programming then
    // stays false and Run leaves out the 0x0C exit.
    if (m_result[0] & 1) {
        m_error = kErrEnter;
        return false;
    }
    m_programming = true;
    return true;
}

void JtagProgram::ProgramBlocks(const FpgaImage& image, uint32_t first, uint32_t last, uint8_t component,
                                int failure) {
    // Runs on across the blocks: the frames of all blocks lie one after another in the component,
    // 128 bits each, so block first starts at bit 0 whatever its number.
    uint64_t bit = 0;
    for (uint32_t n = first; n <= last && !m_error; ++n) {
        uint32_t frames = 0;
        image.FrameCount(n, &frames); // checked with CanProgram before programming began
        int reported = 0;
        for (uint32_t k = 1; k <= frames; ++k) {
            // Widened to 64 bits before multiplying by 99. With 200 frames, frame 1 gives 0 and is
            // not reported, frame 3 gives 1 and frame 200 gives 99; each block starts over.
            const int percent = static_cast<int>(uint64_t(k) * 99 / frames);
            if (percent != reported) {
                reported = percent;
                if (m_progress) m_progress(percent, m_user);
            }
            const uint8_t* data = image.FrameData(component, bit);
            bit += 128;
            if (StatusOk(1) && data && Send(0xEE, data, 128)) continue;
            if (!m_error) m_error = failure;
            // After a failed frame the device is asked for its state; bit 2 of the first byte
            // replaces the caller's code with kErrFrameFlag.
            if (Shift(0xD8, nullptr, 64) && (m_result[0] & 0x04)) m_error = kErrFrameFlag;
            if (!m_error) m_error = failure;
            return;
        }
    }
}

void JtagProgram::RunAction(int action, const FpgaImage& image) {
    if (!EnterProgramming()) return;
    if (action == 7) {
        if (!ReadDeviceInfo()) return;
        // Action 7 programs nothing: this bit, or 0x40 in the second byte of the query below, ends
        // it with kErrSecurity.
        if (m_deviceInfo[1] & 0x04) {
            m_error = kErrSecurity;
            return;
        }
        static const uint8_t query[2] = {0x01, 0x00}; // 8 data bits, 16 bits shifted
        if (Shift(0xBC, query, 16) && m_result[1] == 0x40) m_error = kErrSecurity;
        return;
    }
    const uint8_t mode = action == 5 ? 0x02 : action == 6 ? 0x00 : 0x01;
    if (!CheckedSend(0xAE, &mode, 8)) return;
    // Action 3 programs the last blockCountAction3 blocks from component 9; with last block 10 and
    // count 4 these are blocks 7 to 10. Actions 4 to 6 take blocks 1 to lastBlock from component
    // 8.
    if (action == 3)
        ProgramBlocks(image, image.lastBlockAction3 - image.blockCountAction3 + 1u, image.lastBlockAction3, 9,
                      kErrAction3Frame);
    else
        ProgramBlocks(image, 1, image.lastBlock, 8, action == 6 ? kErrAction6Frame : kErrFrame);
}

// The exit instructions (0x0C after programming, then 0x23 twice) follow every action on an FPGA of the
// supported family, whatever its outcome.
HRESULT JtagProgram::Run(int action, const uint8_t* data, size_t size, Progress progress, void* user) {
    m_progress = progress;
    m_user = user;
    m_error = 0;
    m_programming = false;
    if (!m_usb.m_isHid) {
        const HRESULT hr = m_usb.VenReq({0, 0x35, 0, 1}, nullptr, 0, nullptr, false);
        if (hr < 0) return hr;
    }
    bool performed = false;
    uint32_t idcode = 0;
    if (Shift(0x0F, nullptr, 32))
        idcode = uint32_t(m_result[0]) | uint32_t(m_result[1]) << 8 | uint32_t(m_result[2]) << 16 |
                 uint32_t(m_result[3]) << 24;
    // Skipped when the read failed, because idcode is then still 0 and the channel error would be
    // overwritten.
    if (!m_error && (idcode & 0xFFF) != kIdcodeLow) m_error = kErrIdcode;
    if (!m_error && (idcode & kFamilyMask) == kFamily) {
        FpgaImage image;
        const FpgaImage::Check check =
            action < 1 || action > 7 ? FpgaImage::Check::Ok : image.Parse(data, size);
        if (action < 1 || action > 7) {
            m_error = kErrAction;
        } else if (check == FpgaImage::Check::UnknownMarker) {
            m_error = kErrImage;
        } else if (check != FpgaImage::Check::Ok) {
            ZLOG_E("%s: image refused, %d", "JtagProgram", static_cast<int>(check));
        } else if ((idcode & image.idcodeMask) != (image.expectedIdcode & image.idcodeMask)) {
            m_error = kErrIdcode;
        } else if (action >= 3) {
            // The ranges are checked before RunAction sends anything, because ProgramBlocks relies
            // on them. A count of 0 makes the first block one more than the last, a reversed range
            // that is refused. Action 7 has no blocks to check.
            const bool fits = action == 3
                                  ? image.CanProgram(image.lastBlockAction3 - image.blockCountAction3 + 1u,
                                                     image.lastBlockAction3, 9)
                                  : action == 7 || image.CanProgram(1, image.lastBlock, 8);
            if (fits) {
                performed = true;
                RunAction(action, image);
            } else {
                ZLOG_E("%s: image refused, blocks outside the image", "JtagProgram");
            }
        }
        // Leaves programming mode only if it was entered. The results of these sends are not
        // looked at, so the outcome of the action stands.
        if (m_programming) {
            Send(0x0C, nullptr, 0);
            SleepMs(10);
        }
        Send(0x23, nullptr, 0);
        Send(0x23, nullptr, 0);
    }
    if (m_error == kErrChannel) return ZECAM_E_TIMEOUT;
    if (m_error == kErrImage) return ZECAM_E_CRC;
    // performed catches the refusals that set no error code, such as a CRC mismatch, and actions 1
    // and 2, which pass the checks but run nothing.
    if (m_error || !performed) return ZECAM_E_FAIL;
    if (m_usb.m_isHid) return ZECAM_S_FALSE;
    return m_usb.VenReq({0, 0x35, 0, 0}, nullptr, 0, nullptr, false);
}

} // namespace zecam
