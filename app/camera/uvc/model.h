#pragma once
// The formulas of one UVC camera model that names its sensor over the extension unit: gain in hundredths
// and exposure time in microseconds to sensor registers and back, the image flips, the ranges. Every
// register and control access goes through the extension-unit controller; a model keeps no state.
#include <memory>
#include <string>

class IfQuvsam;

class Model {
public:
    explicit Model(IfQuvsam* controller) : controller_(controller) {}
    virtual ~Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Ids 5 (gain) and 6 (exposure) only; null pointers are skipped.
    virtual int range(unsigned id, int* minimum, int* maximum, int* def) = 0;
    virtual int put(unsigned id, int value) = 0;
    virtual int get(unsigned id, int* value) = 0;
    virtual int maxWidth() const = 0;
    virtual int maxHeight() const = 0;
    // Three marks of the member table that nothing asks yet: the first is set only for KUD01, the
    // second for KUB01 to KUB05, KUG01 and KUG02, the third for KUG01 and KUG02.
    virtual bool mark1() const = 0;
    virtual bool mark2() const = 0;
    virtual bool mark3() const = 0;
    // The model class ("KUE06" also for a camera named "KUA03").
    virtual const char* className() const = 0;

    // The model for a camera's model name (exact, case-sensitive); null for an unknown name.
    static std::unique_ptr<Model> create(const std::string& name, IfQuvsam* controller);

protected:
    IfQuvsam* controller_;
};
