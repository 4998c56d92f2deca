#pragma once
// The 27 model classes as one class over a member table: each row names its gain kind with registers,
// its exposure group, its flip kind, the range maxima and the sensor size.
#include "model.h"

struct ModelRow;

class FormulaModel : public Model {
public:
    FormulaModel(const ModelRow& row, IfQuvsam* controller) : Model(controller), row_(row) {}

    int range(unsigned id, int* minimum, int* maximum, int* def) override;
    int put(unsigned id, int value) override;
    int get(unsigned id, int* value) override;
    int maxWidth() const override;
    int maxHeight() const override;
    bool mark1() const override;
    bool mark2() const override;
    bool mark3() const override;
    const char* className() const override;

    // The row of a model name; null when unknown.
    static const ModelRow* rowFor(const std::string& name);

private:
    int putGain(int g);
    int getGain(int* g);
    int putExposure(int t);
    int getExposure(int* t);
    int putFlip(bool vertical, int a);
    int getFlip(bool vertical, int* value);

    const ModelRow& row_;
};
