#pragma once

// The line shapes: two points P0 (start) and P1 (end). The horizontal and vertical lines keep P1 on
// the axis through P0; the arrow adds its two head points; the cross lines move along one axis only,
// are never resized and carry no label. Hit bands and head sizes are image pixels.

#include "measure/obshape.h"

// Shared length, label and painting of the measuring lines (horizontal, vertical, arbitrary, arrow).
class ObLineBase : public ObShape {
public:
    explicit ObLineBase(eShapeType type);
    explicit ObLineBase(const ObShape* other) : ObShape(other) {}

    double getLength() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    QPointF getLabelRoot() const override;
    QRectF getLabelUpdateRect() const override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;

protected:
    // Length text and its rectangle on line 0 (with the length bit shown).
    void paintLengthLabel(QPainter& painter) const;
};

class ObHLine : public ObLineBase {
public:
    ObHLine() : ObLineBase(ST_HLINE) {}
    explicit ObHLine(const ObShape* other) : ObLineBase(other) {}
    bool isMoved(const QPointF& p) override;
    void setPt(int i, const QPointF& p) override;
};

class ObVLine : public ObLineBase {
public:
    ObVLine() : ObLineBase(ST_VLINE) {}
    explicit ObVLine(const ObShape* other) : ObLineBase(other) {}
    bool isMoved(const QPointF& p) override;
    void setPt(int i, const QPointF& p) override;
};

class ObArbLine : public ObLineBase {
public:
    ObArbLine() : ObLineBase(ST_ARBLINE) {}
    explicit ObArbLine(const ObShape* other) : ObLineBase(other) {}
    bool isMoved(const QPointF& p) override;
};

class ObArrow : public ObLineBase {
public:
    ObArrow() : ObLineBase(ST_ARROW) {}
    explicit ObArrow(const ObShape* other) : ObLineBase(other) {}
    bool isMoved(const QPointF& p) override;
    void setPt(int i, const QPointF& p) override;
    void updateExternShape() override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

// Shared behaviour of the two cross lines.
class ObCrossLineBase : public ObShape {
public:
    explicit ObCrossLineBase(eShapeType type) : ObShape(type) {}
    explicit ObCrossLineBase(const ObShape* other) : ObShape(other) {}
    bool isResized(const QPointF&) const override { return false; }
    QList<QRectF> getResizeRects() override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

class ObCrossHLine : public ObCrossLineBase {
public:
    ObCrossHLine() : ObCrossLineBase(ST_CROSSHLINE) {}
    explicit ObCrossHLine(const ObShape* other) : ObCrossLineBase(other) {}
    bool isMoved(const QPointF& p) override;
    void moveDiff(const QPointF& d) override;
};

class ObCrossVLine : public ObCrossLineBase {
public:
    ObCrossVLine() : ObCrossLineBase(ST_CROSSVLINE) {}
    explicit ObCrossVLine(const ObShape* other) : ObCrossLineBase(other) {}
    bool isMoved(const QPointF& p) override;
    void moveDiff(const QPointF& d) override;
};
