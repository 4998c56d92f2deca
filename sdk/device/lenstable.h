// LensTable: the electronic lenses the lens controller knows by id, with their names and, for some, the
// focus polynomials that turn an object distance into a focus motor position at a focal length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zecam {

// One polynomial: the focal length it holds for (mm) and c6 ... c0; position = sum of c[i] d^(6-i).
struct LensPolynomial {
    uint16_t key;
    double c[7];
};

struct LensTableRow {
    uint16_t id;
    uint16_t distanceMin;
    uint32_t distanceMax;
    const char* name;
    const LensPolynomial* polynomials;
    size_t polynomialCount;
};

// The rows in table order, ended by a row with id 0.
const LensTableRow* LensTable();
// The row of a lens id, or null (id 0 is never found).
const LensTableRow* FindLens(uint16_t id);
// The first polynomial of a row whose key is at least the focal length, or null.
const LensPolynomial* SelectPolynomial(const LensTableRow& row, uint16_t focalLength);
// The motor position a polynomial gives for distance d.
double EvalPolynomial(const LensPolynomial& p, double d);

} // namespace zecam
