// CCmosFirmware: the firmware of a simulated camera of the CCmos family (an FPGA in front of a CMOS
// sensor programmed through register requests). On top of CameraFirmware's request table and register
// file it models what the family's model units program:
//   - the FPGA words (request 0x0D writes, 0x0C reads with the validity byte 8): the chip id (0xFFFF)
//     and the FPGA version word (0xFEFF) the units read at open;
//   - the output window: the model's width word (in units of 4 or 8 pixels) and height word give the
//     frame stream's geometry (8-bit samples, no trailer), the model's full frame until programmed;
//   - FPGA word 0x0A00 := 0 stops the frames, 0xFFFF written right after a 0 starts them;
//   - the sensor-ready poll (request 0x0A with a 3-byte reply, index sent unkeyed): the model's ready
//     register reads its ready value, little-endian, every other register what was written to it.
#pragma once

#include "sim/usb/camerafirmware.h"

#include <string>

namespace zecam::sim {

struct CmosModelFirmware {
    const char* code;
    uint16_t chipId;
    uint16_t fpgaVersion;
    uint16_t readyRegister;
    uint16_t readyValue;
    uint16_t widthWord;
    uint16_t heightWord;
    uint8_t widthUnit;
    uint32_t width;
    uint32_t height;
};

class CCmosFirmware : public CameraFirmware {
public:
    CCmosFirmware(const CameraConfig& config, const CmosModelFirmware& model);

    // The factory of a model code of the family, or null.
    static Factory FactoryFor(const std::string& code);
    static const CmosModelFirmware* FindModel(const std::string& code);

    const CmosModelFirmware& model() const { return m_model; }
    // Fault switch: FPGA reads answer with a validity byte other than 8.
    void setFpgaReadsInvalid(bool invalid);

protected:
    bool onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) override;
    void onFpgaWrite(uint16_t address, uint16_t value) override;

private:
    void applyFormat();

    CmosModelFirmware m_model;
    bool m_streamWordZero = false; // the last write to 0x0A00 was 0
    bool m_fpgaReadsInvalid = false;
};

} // namespace zecam::sim
