/*
 * Declares shapes that share one base interface, so code holding an ObShape can measure, grab and
 * paint them without knowing the concrete kind. Each class overrides just the measurements that
 * make sense for it and leaves the rest to the base. The points live in the base class; the text
 * box is the one shape here that adds data of its own.
 */
#pragma once

// The area and mark shapes: the rectangle and the ellipse (two opposite corners, drawn in any order),
// the closed polygon and the open curve (points in drawing order), the point (one point) and the text
// box (two corners and its text). Lengths are pixels, areas square pixels.

#include "measure/obshape.h"

// Its sides are parallel to the image axes, because two opposite corners are all it stores.
class ObRect : public ObShape {
public:
    ObRect();
    explicit ObRect(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    QList<QRectF> getResizeRects() override;
    // The horizontal extent; getWidth() is the vertical one.
    double getLength() const override;
    double getWidth() const override;
    double getPerimeter() const override;
    double getArea() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

// Inscribed in the box of its two corners, so its axes cannot be tilted.
class ObEllipse : public ObShape {
public:
    ObEllipse();
    explicit ObEllipse(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    QList<QRectF> getResizeRects() override;
    double getLongAxis() const override;
    double getShortAxis() const override;
    double getPerimeter() const override;
    double getArea() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;
    // The two axes through the centre, dashed, parallel to the image edges.
    void drawAxis(QPainter& painter) const;
};

// The edge from the last point back to the first is implied: it counts in the perimeter, the area
// and the grab region without being stored as a repeated point.
class ObPolygon : public ObShape {
public:
    ObPolygon();
    explicit ObPolygon(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    double getPerimeter() const override;
    double getArea() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

// Made of straight segments between the points, without smoothing.
class ObCurve : public ObShape {
public:
    ObCurve();
    explicit ObCurve(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    // Answers false for every position, even though getResizeRects() still supplies handles for
    // the ends.
    bool isResized(const QPointF&) const override { return false; }
    QList<QRectF> getResizeRects() override;
    double getLength() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

// Has its own draw rectangle, since a single point has no extent; the size comes from the cross
// and the pen width.
class ObPoint : public ObShape {
public:
    ObPoint();
    explicit ObPoint(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    // There is no second point to drag, so no position counts as a resize.
    bool isResized(const QPointF&) const override { return false; }
    QRectF getDrawRect() const override;
    QPointF getPosition() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

// Overrides no label methods and measures nothing; it only shows its string.
class ObText : public ObShape {
public:
    ObText() : ObShape(ST_TEXT) {}
    // The text is fetched through the virtual getText(), because other is known only as an ObShape
    // and m_text is private to this class.
    explicit ObText(const ObShape* other) : ObShape(other), m_text(other->getText()) {}

    bool isMoved(const QPointF& p) override;
    QList<QRectF> getResizeRects() override;
    QString getText() const override { return m_text; }
    void setText(const QString& text) override { m_text = text; }
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;

private:
    QString m_text;
};
