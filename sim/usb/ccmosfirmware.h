// CCmosFirmware: the firmware of a simulated camera of the CCmos family (an FPGA in front of a CMOS
// sensor programmed through register requests). On top of CameraFirmware's request table and register
// file it models what the family's model units program:
//   - the FPGA words (request 0x0D writes, 0x0C reads with the validity byte 8): the chip id (0xFFFF)
//     and the FPGA version word (0xFEFF) the units read at open;
//   - the output window: the model's width word (in units of 4 or 8 pixels) and height word give the
//     frame stream's geometry (no trailer), the model's full frame until programmed;
//   - the sample depth: 8-bit samples, or on a model with a deep mode (RVE02) two-byte samples of its
//     depth while register 0x0200 holds 1;
//   - FPGA word 0x0A00 := 0 stops the frames, 0xFFFF written right after a 0 starts them;
//   - the sensor-ready poll (request 0x0A with a 3-byte reply, index sent unkeyed): the model's ready
//     register reads its ready value, little-endian, every other register what was written to it;
//   - the chip-id probes of the models that read their sensor's id with a 3-byte register read: the
//     probe register answers the model's id, big-endian.
// The exposure (every model, each by its own law in the source; a readout mode may run its own line clock,
// and a binned one may sum its sites) scales the scene while the exposure response is on; the window its
// registers place (the sensor's window, binned k x k where its span says so, or the FPGA's cut out of a
// mode's whole image) is where on the sensor, or on the binned image, the frame lies, the scene lying over
// the whole of it. Where the frame geometry comes from differs by model (CmosGeometry): the FPGA's output
// window words, the sensor's own window and address-mode registers (RVC models), the sensor's output size
// registers, output window words that travel as register writes, or the R2630 bridge's output size registers
// (request 0x51), whose models stream in the bridge's block layout.
#pragma once

#include "sim/usb/camerafirmware.h"

#include <map>
#include <string>

namespace zecam::sim {

enum class CmosGeometry : uint8_t {
    FpgaWords,    // widthWord x widthUnit by heightWord, FPGA words (request 0x0D)
    RvcWindow,    // (0x04 + 1) / k by (0x03 + 1) / k, k = 1 + the low nibble of address modes 0x23 / 0x22
    SensorOutput, // sensor registers 0x034C x 0x034E (request 0x0B)
    RegWords,     // widthWord x widthUnit by heightWord, register writes (request 0x0B)
    Bridge,       // bridge registers 0x2724/0x2725 x 0x2726/0x2727 (request 0x51, low byte first)
};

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
    CmosGeometry geometry = CmosGeometry::FpgaWords;
    uint16_t probeRegister = 0; // a 3-byte read (request probeRequest) of it answers probeId big-endian
    uint16_t probeId = 0;       // 0: no such probe
    uint8_t probeRequest = 0x0A;
    uint32_t trailer = 0;        // bytes every frame carries after its pixels
    uint16_t probeRegister2 = 0; // a second probe register, answered the same way (0 id: none)
    uint16_t probeId2 = 0;
    // The sample depth of the deep mode that register 0x0200 := 1 selects (two bytes per sample,
    // little-endian); 0: the model sends 8-bit samples only.
    uint8_t deepBits = 0;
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
    // Fault switch: the sensor's id probe (the first probe register) answers another id.
    void setProbeId(uint16_t id);
    // The exposure the sensor takes from its registers, for the models whose exposure law the simulator
    // knows (every model of the family): time in microseconds, gain in percent; 0 until programmed or for
    // other models. With the exposure response on, the scene follows them.
    double exposureTime() const override;
    double exposureGain() const override;

protected:
    bool onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) override;
    void onFpgaWrite(uint16_t address, uint16_t value) override;
    void onRegisterWrite(uint16_t address, uint16_t value) override;

private:
    void applyFormat();
    // The sensor window the programmed start registers place the frame in (see kWindowLaws).
    void placeWindow(SimFrameFormat& f) const;
    void applyExposure();
    // What the readout mode in force (kCropLaws in the source) changes: its own line clock, put in
    // clocksPerUs (left as it is where the mode has none or no such mode is on), and the sites each sample
    // sums (sites, 1 where it does not sum).
    void modeReadout(double& clocksPerUs, uint32_t& sites) const;
    // The sensor's black level from its register (kBlackLevelLaws), at the depth it reads out now.
    void applyBlackLevel();
    void renderTrailer(uint32_t counter, uint8_t* out, uint32_t bytes) const;

    uint32_t registerOr(uint16_t address, uint32_t otherwise) const;
    // A sensor register as the model's units write it: a register (request 0x0B), or on the models that
    // reach their sensor with request 0x0D (RVE02) the word that request wrote.
    uint16_t sensorWord(uint16_t address) const;

    CmosModelFirmware m_model;
    std::map<uint16_t, uint8_t> m_bridge; // bridge registers written with request 0x51
    bool m_streamWordZero = false;        // the last write to 0x0A00 was 0
    bool m_fpgaReadsInvalid = false;
    bool m_processor = false; // an on-board processor appends its statistics to the trailer
    // The AE window's x / 4: its register is also the old cooler-voltage register, whose writes the
    // register file does not keep.
    uint16_t m_aeLeft = 0;
};

} // namespace zecam::sim
