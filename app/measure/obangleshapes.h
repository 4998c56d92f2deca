#pragma once

// The angle shapes. ObAngle: the angle at the vertex p1 between the arms to p0 and p2; Ob4PtAngle: the
// angle between line p0-p1 and line p2-p3, marked where the lines or their extensions meet. Angles are
// degrees from 0 to 180; an arm or line of zero length measures nothing (-1).

#include "measure/obshape.h"

class ObAngle : public ObShape {
public:
    ObAngle();
    explicit ObAngle(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    double getAngle() const override;
    // The vertex, where the angle is measured.
    QPointF getCenterPt() const override;
    void paintShapePrivate(QPainter& painter) const override;
    // The dashed arc of radius 20 around the vertex over the interior angle.
    void drawAuxLine(QPainter& painter) const;
    // The start and span of that arc, degrees.
    void auxArc(double& start, double& span) const;
};

class Ob4PtAngle : public ObShape {
public:
    Ob4PtAngle();
    explicit Ob4PtAngle(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    double getAngle() const override;
    // Where the lines meet (the marked vertex); the middle of the bounding box for parallel lines.
    QPointF getCenterPt() const override;
    void paintShapePrivate(QPainter& painter) const override;

    // The two back points of an arrow head at end, for the line from start.
    void calArrowPt(const QPointF& start, const QPointF& end, QPointF& a, QPointF& b) const;
    // The arc at x from the direction of p to that of q, and an 80-pixel extension towards p or q.
    void drawAuxLine(const QPointF& x, const QPointF& p, const QPointF& q, QPainter& painter, bool extendP,
                     bool extendQ) const;
    // Where the two lines (or their extensions) meet; false for parallel lines or fewer than 4 points.
    bool intersection(QPointF& x) const;
};
