#pragma once

// The two shapes of the image scale: the calibration line (two points with perpendicular end ticks,
// showing its pixel length; kept apart from the shape list by the manager) and the scale bar (a
// horizontal bar of a stored pixel length centred on one point, labelled in the current unit).

#include "measure/obshape.h"

class ObCalibrationShape : public ObShape {
public:
    ObCalibrationShape() : ObShape(ST_CALIBRATION) {}
    explicit ObCalibrationShape(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    void setPt(int i, const QPointF& p) override;
    double getLength() const override;
    void updateExternShape() override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;

    // The pixel length with two decimals and the pixel unit ("123.45 px").
    QString getCalibrationText() const;
};

class ObScaleBar : public ObShape {
public:
    ObScaleBar();
    // Copies the common members; the copier sets the length and unit ratio (setLength, setUnitRatio).
    explicit ObScaleBar(const ObShape* other) : ObShape(other) {}

    bool isMoved(const QPointF& p) override;
    bool isResized(const QPointF&) const override { return false; }
    void setPt(int i, const QPointF& p) override;
    QList<QRectF> getResizeRects() override;
    QRectF getDrawRect() const override;
    double getLength() const override { return m_length; }
    void updateExternShape() override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int margin) const override;
    void paintShapePrivate(QPainter& painter) const override;

    double length() const { return m_length; }
    void setLength(double px) { m_length = px; }
    // Units per pixel of the unit the bar was made in; 0 while unknown (a bar restored without one),
    // when the next rescale adopts the ratio then in use.
    double unitRatio() const { return m_unitRatio; }
    void setUnitRatio(double r) { m_unitRatio = r; }

private:
    double m_length = 0.0; // image pixels
    double m_unitRatio = 0.0;
};
