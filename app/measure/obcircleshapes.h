#pragma once

// The circle shapes. ObCircle: centre and a rim point; Ob2PtCircle: the two ends of a diameter;
// Ob3PtCircle: three rim points; ObAnnulus: a common centre and one rim point per circle; ObTwoCircles:
// centre and rim point of each circle; Ob3PtTwoCircles: three rim points per circle, its two centres
// kept in the distance points. A centre handle moves the whole shape; the other handles resize.

#include "measure/obshape.h"

class ObCircle : public ObShape {
public:
    ObCircle();
    explicit ObCircle(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    bool isResized(const QPointF& p) const override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter& painter) const override;
    void drawDiameter(QPainter& painter) const;
};

class Ob2PtCircle : public ObShape {
public:
    Ob2PtCircle();
    explicit Ob2PtCircle(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    bool isResized(const QPointF& p) const override;
    QList<QRectF> getResizeRects() override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter& painter) const override;
    void drawDiameter(QPainter& painter) const;
};

class Ob3PtCircle : public ObShape {
public:
    Ob3PtCircle();
    explicit Ob3PtCircle(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    bool isResized(const QPointF& p) const override;
    QList<QRectF> getResizeRects() override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter& painter) const override;
    // The centre of the circle through the three points; p0 for collinear points, (0, 0) before three.
    QPointF getCenter() const;
    void drawDiameter(QPainter& painter) const;
};

class ObAnnulus : public ObShape {
public:
    ObAnnulus();
    explicit ObAnnulus(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getArea() const override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
};

class ObTwoCircles : public ObShape {
public:
    ObTwoCircles();
    explicit ObTwoCircles(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
};

class Ob3PtTwoCircles : public ObShape {
public:
    Ob3PtTwoCircles();
    explicit Ob3PtTwoCircles(const ObShape* other) : ObShape(other) {}
    bool isMoved(const QPointF& p) override;
    // Indexes 6 and 7 of a complete shape move circle 1 or 2 whole, kept inside the image.
    void setPt(int i, const QPointF& p) override;
    QList<QRectF> getResizeRects() override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void updateDistPts() override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QPointF getCenter1() const;
    QPointF getCenter2() const;
};
