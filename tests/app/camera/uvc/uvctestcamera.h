#pragma once
// The in-memory UVC camera as the UVC classes see it: video-control interface 2 with camera terminal 1,
// processing unit 2 and the vendor extension units 3 and 4 (camera-level controls and the sensor's
// register file), with a UVCCameraControl on it and an extension-unit controller installed.
#include "camera/uvc/obscmosxumac.h"
#include "camera/uvc/uvccameracontrol.h"
#include "platform/uvcinterface.h"
#include "sim/uvc/uvcsimcamera.h"

#include <memory>
#include <string>

constexpr uint8_t kTestInterface = 2;

inline std::unique_ptr<UVCCameraControl> makeControl(UvcSimCamera& cam,
                                                     const std::vector<uint8_t>& descriptors) {
    return std::make_unique<UVCCameraControl>(
        std::make_unique<UvcInterface>(cam, "/dev/video0", kTestInterface, descriptors));
}

// The camera-level extension unit's controls, plus the model name and the model's exposure control.
inline void addVendorUnits(UvcSimCamera& cam, const std::string& modelName, size_t exposureBytes = 6) {
    cam.setModelName(modelName);
    cam.addXuControl(3, 6, 1);
    cam.addXuControl(3, 7, 2);
    cam.addXuControl(3, 8, 8);
    cam.addXuControl(3, 9, 1);
    cam.addXuControl(3, 10, 6);
    cam.addXuControl(3, 13, exposureBytes);
    cam.addRegisterUnit(4);
}

struct VendorCamera {
    explicit VendorCamera(const std::string& modelName, size_t exposureBytes = 6) {
        addVendorUnits(cam, modelName, exposureBytes);
        control = makeControl(cam, UvcSimCamera::videoControlDescriptors(1, 2, {3, 4}));
        xu.installController(control.get());
    }
    UvcSimCamera cam;
    std::unique_ptr<UVCCameraControl> control;
    OBSCMOSXUMAC xu;
};
