#include "obshapefactory.h"

#include "measure/obcalibshapes.h"
#include "measure/oblineshapes.h"

// unfinished (later issue: the area and mark, circle, arc, angle, distance and text shapes): the
// kinds 0-2, 7-22 have no class yet; their modes draw nothing until they exist.
ObShape* ObShapeFactory::createShape(eShapeType type) {
    switch (type) {
    case ST_HLINE:
        return new ObHLine();
    case ST_VLINE:
        return new ObVLine();
    case ST_ARBLINE:
        return new ObArbLine();
    case ST_ARROW:
        return new ObArrow();
    case ST_SCALEBAR:
        return new ObScaleBar();
    case ST_CALIBRATION:
        return new ObCalibrationShape();
    case ST_CROSSHLINE:
        return new ObCrossHLine();
    case ST_CROSSVLINE:
        return new ObCrossVLine();
    default:
        return nullptr;
    }
}

ObShape* ObShapeFactory::copyShape(const ObShape* source) {
    if (!source) return nullptr;
    switch (source->type()) {
    case ST_HLINE:
        return new ObHLine(source);
    case ST_VLINE:
        return new ObVLine(source);
    case ST_ARBLINE:
        return new ObArbLine(source);
    case ST_ARROW:
        return new ObArrow(source);
    case ST_SCALEBAR: {
        auto* bar = new ObScaleBar(source);
        const auto* from = static_cast<const ObScaleBar*>(source);
        bar->setLength(from->length());
        bar->setUnitRatio(from->unitRatio());
        return bar;
    }
    case ST_CALIBRATION:
        return new ObCalibrationShape(source);
    case ST_CROSSHLINE:
        return new ObCrossHLine(source);
    case ST_CROSSVLINE:
        return new ObCrossVLine(source);
    default:
        return nullptr;
    }
}
