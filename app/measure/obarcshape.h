#pragma once

// The arc through three points: start p0, a point p1 on the way, end p2. Angles are degrees,
// counter-clockwise on the screen from the positive x axis, as Qt's arc drawing takes them. Three
// collinear points make no circle: the shape is then a chord, measures nothing (-1) and grabs along its
// segments.

#include "measure/obshape.h"

class ObArc : public ObShape {
public:
    ObArc();
    explicit ObArc(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    double getLength() const override;
    double getAngle() const override;
    double getDiameter() const override;
    // The centre of the arc's circle; the middle of the bounding box for a chord.
    QPointF getCenterPt() const override;
    void paintShapePrivate(QPainter& painter) const override;

    // The angle interval [a, b] of the arc from p0 through p1 to p2: 0 <= a <= b <= a + 360.
    void getAng(const QPointF& p0, const QPointF& p1, const QPointF& p2, double& a, double& b) const;
    void getAng(double& a, double& b) const;
    QRectF getBorderRect(const QPointF& p0, const QPointF& p1, const QPointF& p2) const;
    double getRadius() const;
    // The square around the whole circle, for the arc drawing.
    QRectF getPaintRect() const;

private:
    // Three points that make no usable circle (collinear, or a circle too large to draw).
    bool isChord() const;
};
