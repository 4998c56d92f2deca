// CameraFirmware: the firmware model of a simulated USB camera, the base that the per-model firmware
// builds on. It dispatches the vendor requests of the SDK's request table: it restores keyed words with
// the camera's request key, enforces the status rule of register writes (a write in the wrong form is
// stalled), keeps a register file (device, FPGA and sensor registers) and logs every vendor request it
// receives, so tests can check what reached the camera.
//
// Extension points: onVendorRequest sees every vendor request first (a model answers its own codes and
// returns false to leave the rest to the base); inReady/fillIn of SimDevice carry the bulk frame stream.
#pragma once

#include "sim/usb/simdevice.h"

#include <condition_variable>
#include <functional>
#include <memory>

namespace zecam::sim {

// One vendor request as the camera received it.
struct FwRequest {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t wValue = 0; // as on the wire
    uint16_t wIndex = 0;
    uint16_t value = 0; // keyed words restored
    uint16_t index = 0;
    uint16_t length = 0;
    std::vector<uint8_t> data; // OUT data stage
    int status = 0;            // URB status the camera answered with (0, -EPIPE ...)
    bool in() const { return (requestType & 0x80) != 0; }
};

struct CameraConfig {
    uint16_t vendorId = 0x0547;
    uint16_t productId = 0x11C0;
    uint16_t revision = 0x0100; // bcdDevice; 255 or less is the old protocol
    uint64_t modelFlags = 0;    // bits 58 and 59 also select the new register-write form
    unsigned speedMbps = 480;
    std::string product = "Simulated camera";
    std::string serial; // empty: the bus makes one from the address
};

class CameraFirmware : public SimDevice {
public:
    explicit CameraFirmware(const CameraConfig& config);

    // A model's own firmware class, registered under its model code; SimBus::addCamera(model) (and so
    // zecam-sim) builds it in place of this base.
    using Factory = std::unique_ptr<CameraFirmware> (*)(const CameraConfig& config);
    static void Register(const std::string& code, Factory factory);
    static std::unique_ptr<CameraFirmware> Create(const std::string& code, const CameraConfig& config);

    std::vector<uint8_t> configDescriptor() const override;

    // The request key this camera derives once the bus has given it its address.
    uint16_t requestKey() const;
    // True when register writes must carry the 1-byte status stage.
    bool usesStatusByte() const;

    // Register file.
    uint16_t reg(uint16_t address) const;
    void setReg(uint16_t address, uint16_t value);
    uint16_t fpgaReg(uint16_t address) const;
    void setFpgaReg(uint16_t address, uint16_t value);
    uint16_t sensorReg(uint16_t address) const;
    void setIspVersion(uint8_t version);

    // Request log.
    std::vector<FwRequest> requests() const;
    std::vector<FwRequest> requests(uint8_t code) const;
    void clearRequests();
    // Waits until a request of code has arrived (true) or timeoutMs passed.
    bool waitForRequest(uint8_t code, unsigned timeoutMs);

    bool sessionOpen() const;
    bool streaming() const;

protected:
    // A model's own answer to a vendor request (keyed words already restored in call); return true when
    // handled, with reply filled (IN data into data).
    virtual bool onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply);
    UrbResult onControl(const SetupPacket& setup, uint8_t* data) override;
    void onFaulted(const SetupPacket& setup, const uint8_t* data, int status) override;

private:
    FwRequest makeCall(const SetupPacket& setup, const uint8_t* data) const;
    void log(FwRequest call);
    UrbResult dispatch(const FwRequest& call, uint8_t* data);

    CameraConfig m_config;
    std::map<uint16_t, uint16_t> m_regs, m_fpgaRegs, m_sensorRegs;
    std::vector<FwRequest> m_log;
    std::condition_variable_any m_logged;
    uint8_t m_ispVersion = 0;
    bool m_session = false;
    bool m_streaming = false;
};

} // namespace zecam::sim
