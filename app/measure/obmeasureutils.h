#pragma once

// Unit conversion and the short type codes of default shape names.

#include "measure/measuretypes.h"

#include <QString>

// Units per pixel for a resolution in pixels per metre; 1 for pixels, any other unit value, and a
// resolution that is not above 0 (no calibration: values stay in pixels).
double px2UnitRatio(double resolution, eUnit unit);
// The text of a unit ("px" for pixels and any other value).
QString getUnitStr(eUnit unit);
// The short code of a shape type used in default names ("R", "L", ...); empty for other values.
QString typeToShortString(eShapeType type);
