#include "obmeasureutils.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

double px2UnitRatio(double resolution, eUnit unit) {
    // A resolution of 0 would make every ratio infinite: no calibration measures in pixels.
    if (!(resolution > 0.0)) return 1.0;
    switch (unit) {
    case UNIT_NM:
        return 1e9 / resolution;
    case UNIT_UM:
        return 1e6 / resolution;
    case UNIT_MM:
        return 1000.0 / resolution;
    case UNIT_CM:
        return 100.0 / resolution;
    case UNIT_M:
        return 1.0 / resolution;
    case UNIT_INCH:
        return 1.0 / (0.0254 * resolution);
    default:
        return 1.0;
    }
}

QString getUnitStr(eUnit unit) {
    switch (unit) {
    case UNIT_NM:
        return QStringLiteral("nm");
    case UNIT_UM:
        return g_ml ? g_ml->value("ids_abbrum") : QString();
    case UNIT_MM:
        return QStringLiteral("mm");
    case UNIT_CM:
        return QStringLiteral("cm");
    case UNIT_M:
        return QStringLiteral("m");
    case UNIT_INCH:
        return QStringLiteral("inch");
    default:
        return QStringLiteral("px");
    }
}

QString typeToShortString(eShapeType type) {
    static const char* const kCodes[] = {
        "R", "E", "Py", "L",  "L",  "L",  "Ao", "Pt", "A", "A", "P", "P", "V", "V",
        "C", "C", "C",  "Cv", "An", "Tc", "Tc", "Ar", "T", "S", "",  "L", "L",
    };
    const int t = static_cast<int>(type);
    if (t < 0 || t >= static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0]))) return QString();
    return QString::fromLatin1(kCodes[t]);
}
