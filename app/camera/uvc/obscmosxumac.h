#pragma once
// The controller of a UVC camera's two vendor extension units: UVC unit 3 carries camera-level controls
// (model name, automatic exposure with target and rectangle, white balance, the model's exposure), UVC
// unit 4 reaches the sensor's registers through an address and a data control. At installation it reads
// the camera's model name and makes the matching model formulas, which it owns.
#include "obscmosxu.h"

#include <memory>

class Model;
class UVCCameraControl;

class OBSCMOSXUMAC : public OBSCMOSXU {
public:
    OBSCMOSXUMAC();
    ~OBSCMOSXUMAC() override;
    OBSCMOSXUMAC(const OBSCMOSXUMAC&) = delete;
    OBSCMOSXUMAC& operator=(const OBSCMOSXUMAC&) = delete;

    // Stores the control object (not owned) and, when not null, chooses the model again.
    void installController(UVCCameraControl* control);
    void InitModel() override;
    Model* model() const { return model_.get(); }

    // Set by the camera at each start: the preview size, the largest size, and the exposure rectangle in
    // preview pixels.
    void setSizes(int currentWidth, int currentHeight, int maxWidth, int maxHeight);
    void setExposureRect(int16_t left, int16_t top, int16_t right, int16_t bottom);

    int writeReg8(unsigned address, unsigned value) override;
    int readReg8(unsigned address, int* value) override;
    int writeReg16(unsigned address, unsigned value) override;
    int readReg16(unsigned address, uint16_t* value) override;
    int get_Property(unsigned unit, unsigned selector, unsigned length, void* data,
                     unsigned* lengthRead) override;
    int put_Property(unsigned unit, unsigned selector, unsigned length, const void* data) override;
    int range(unsigned id, int* minimum, int* maximum, int* def) override;
    int put(unsigned id, int value) override;
    int get(unsigned id, int* value) override;

private:
    void chooseModel();
    int readGains(int16_t gains[3]);

    int currentWidth_ = 0;
    int currentHeight_ = 0;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
    int16_t left_ = 0;
    int16_t top_ = 0;
    int16_t right_ = 0;
    int16_t bottom_ = 0;
    std::unique_ptr<Model> model_;
    UVCCameraControl* control_ = nullptr;
};
