/*
 * Turns a shape kind into a heap object of the matching class, either fresh or as a duplicate of
 * an existing shape, so that callers can work through ObShape alone. Both functions switch over
 * the same kinds: a class added to one and not to the other could be made but not copied, or the
 * reverse. Nothing is kept here, so the returned object belongs to the caller, who can delete it
 * through ObShape because that destructor is virtual.
 */
#include "obshapefactory.h"

#include "measure/obangleshapes.h"
#include "measure/obarcshape.h"
#include "measure/obareashapes.h"
#include "measure/obcalibshapes.h"
#include "measure/obcircleshapes.h"
#include "measure/obdistanceshapes.h"
#include "measure/oblineshapes.h"

// The default branch also takes in a value cast from a number that matches no listed kind, so a
// caller has to test the result before using it.
ObShape* ObShapeFactory::createShape(eShapeType type) {
    switch (type) {
    case ST_RECT:
        return new ObRect();
    case ST_ELLIPSE:
        return new ObEllipse();
    case ST_POLYGON:
        return new ObPolygon();
    case ST_CURVE:
        return new ObCurve();
    case ST_POINT:
        return new ObPoint();
    case ST_TEXT:
        return new ObText();
    case ST_ANGLE:
        return new ObAngle();
    case ST_4PTANGLE:
        return new Ob4PtAngle();
    case ST_PARALLEL:
        return new ObParallel();
    case ST_TWOPARALLELS:
        return new ObTwoParallels();
    case ST_VERTICAL:
        return new ObVertical();
    case ST_4PTVERTICAL:
        return new Ob4PtVertical();
    case ST_ARC:
        return new ObArc();
    case ST_CIRCLE:
        return new ObCircle();
    case ST_2PTCIRCLE:
        return new Ob2PtCircle();
    case ST_3PTCIRCLE:
        return new Ob3PtCircle();
    case ST_ANNULUS:
        return new ObAnnulus();
    case ST_TWOCIRCLES:
        return new ObTwoCircles();
    case ST_3PTTWOCIRCLES:
        return new Ob3PtTwoCircles();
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

// The kind tag alone picks the class, with no run-time type check: a source whose tag and real
// class differ would be copied as the wrong class. A null source gives the same null as an
// unlisted kind, so the result does not tell the two apart.
ObShape* ObShapeFactory::copyShape(const ObShape* source) {
    if (!source) return nullptr;
    switch (source->type()) {
    case ST_RECT:
        return new ObRect(source);
    case ST_ELLIPSE:
        return new ObEllipse(source);
    case ST_POLYGON:
        return new ObPolygon(source);
    case ST_CURVE:
        return new ObCurve(source);
    case ST_POINT:
        return new ObPoint(source);
    case ST_TEXT:
        return new ObText(source);
    case ST_ANGLE:
        return new ObAngle(source);
    case ST_4PTANGLE:
        return new Ob4PtAngle(source);
    case ST_PARALLEL:
        return new ObParallel(source);
    case ST_TWOPARALLELS:
        return new ObTwoParallels(source);
    case ST_VERTICAL:
        return new ObVertical(source);
    case ST_4PTVERTICAL:
        return new Ob4PtVertical(source);
    case ST_ARC:
        return new ObArc(source);
    case ST_CIRCLE:
        return new ObCircle(source);
    case ST_2PTCIRCLE:
        return new Ob2PtCircle(source);
    case ST_3PTCIRCLE:
        return new Ob3PtCircle(source);
    case ST_ANNULUS:
        return new ObAnnulus(source);
    case ST_TWOCIRCLES:
        return new ObTwoCircles(source);
    case ST_3PTTWOCIRCLES:
        return new Ob3PtTwoCircles(source);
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
        // The length and the unit ratio are not members of ObShape, so they are handed over
        // explicitly. The cast is unchecked and relies on the source being tagged ST_SCALEBAR.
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
