#pragma once

// The distance shapes. ObParallel: a base line p0-p1 and a parallel segment p2-p3, their distance;
// ObTwoParallels: two pairs of segments parallel to p0-p1, the distance between the pairs' middle
// lines; ObVertical: a base line and a point, the perpendicular from the point; Ob4PtVertical: a base
// line and a segment kept perpendicular to it, both lengths. Once complete, setPt keeps parallels
// parallel and perpendiculars perpendicular.

#include "measure/obshape.h"

class ObParallel : public ObShape {
public:
    ObParallel();
    explicit ObParallel(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    void setPt(int i, const QPointF& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void updateDistPts() override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
};

class ObTwoParallels : public ObShape {
public:
    ObTwoParallels();
    explicit ObTwoParallels(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    void setPt(int i, const QPointF& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void updateExternShape() override;
    void updateDistPts() override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
};

class ObVertical : public ObShape {
public:
    ObVertical();
    explicit ObVertical(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    void setPt(int i, const QPointF& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void updateDistPts() override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
};

class Ob4PtVertical : public ObShape {
public:
    Ob4PtVertical();
    explicit Ob4PtVertical(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    void setPt(int i, const QPointF& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    double getLength() const override;
    void updateDistPts() override;
    double getLength2() const override;
    void paintShapePrivate(QPainter& painter) const override;
};
