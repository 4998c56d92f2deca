/*
 * Keeps the end ticks of the calibration line and of the scale bar as four derived points beside
 * each shape's own points. Setting a point rebuilds them through updateExternShape; painting and
 * the update region then read them in pairs, 0 and 1 for one end, 2 and 3 for the other. Painting
 * adds m_offset to the positions, while the stored points stay without it. An incomplete shape
 * draws nothing and has an empty region.
 */
#include "obcalibshapes.h"

#include "measure/obmeasureutils.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr double kCalibTick = 30.0; // calibration tick: reach to each side of an end
constexpr double kBarTick = 12.0;   // scale bar tick: reach above and below the bar
} // namespace

bool ObCalibrationShape::isMoved(const QPointF& p) {
    if (m_pts.size() < 2) return false;
    return ObShape::isMoved(p);
}

// An index equal to the point count is let through, so points are placed in order. The ticks are
// built once both ends are there.
void ObCalibrationShape::setPt(int i, const QPointF& p) {
    if (i < 0 || i > m_pts.size()) return;
    ObShape::setPt(i, p);
    if (m_pts.size() == 2) updateExternShape();
}

// -1 marks a line without both ends, since 0 is the true length between two equal points.
double ObCalibrationShape::getLength() const {
    if (m_pts.size() != 2) return -1;
    const QPointF d = m_pts[1] - m_pts[0];
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

void ObCalibrationShape::updateExternShape() {
    if (m_pts.size() != 2) return;
    const QPointF p0 = m_pts[0], p1 = m_pts[1];
    m_externPts.clear();
    // A vertical line would divide by zero below, and two equal points would give 0 / 0; both get
    // horizontal ticks here.
    if (std::fabs(p0.x() - p1.x()) < 1e-6) {
        m_externPts << QPointF(p0.x() - kCalibTick, p0.y()) << QPointF(p0.x() + kCalibTick, p0.y())
                    << QPointF(p1.x() - kCalibTick, p1.y()) << QPointF(p1.x() + kCalibTick, p1.y());
        return;
    }
    // The tick offset (-sin, cos) is at right angles to the line's direction (cos, sin). For a
    // line from (0, 0) to (100, 0) theta is 0, and the ticks run from y = 30 to y = -30 at x = 0
    // and x = 100.
    const double theta = std::atan((p0.y() - p1.y()) / (p0.x() - p1.x()));
    const double s = std::sin(theta), c = std::cos(theta);
    m_externPts << QPointF(p0.x() - kCalibTick * s, p0.y() + kCalibTick * c)
                << QPointF(p0.x() + kCalibTick * s, p0.y() - kCalibTick * c)
                << QPointF(p1.x() - kCalibTick * s, p1.y() + kCalibTick * c)
                << QPointF(p1.x() + kCalibTick * s, p1.y() - kCalibTick * c);
}

QPointF ObCalibrationShape::getLabelRoot() const {
    return m_pts.size() == 2 ? (m_pts[0] + m_pts[1]) / 2 : QPointF(0, 0);
}

QRegion ObCalibrationShape::getUpdateRegion(int margin) const {
    if (m_pts.size() != 2) return QRegion();
    return lineRegion(m_pts[0], m_pts[1], margin)
        .united(lineRegion(getExternPt(0), getExternPt(1), margin))
        .united(lineRegion(getExternPt(2), getExternPt(3), margin));
}

QString ObCalibrationShape::getCalibrationText() const {
    return QString::number(getLength(), 'f', 2) + QLatin1Char(' ') + getUnitStr(UNIT_PX);
}

void ObCalibrationShape::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() != 2) return;
    painter.drawLine(m_pts[0] + m_offset, m_pts[1] + m_offset);
    QPen dashed = painter.pen();
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    painter.drawLine(getExternPt(0) + m_offset, getExternPt(1) + m_offset);
    painter.drawLine(getExternPt(2) + m_offset, getExternPt(3) + m_offset);
    QPen text(m_fontColor);
    text.setWidth(1);
    painter.setPen(text);
    const QString t = getCalibrationText();
    painter.drawText(getLabelRect(t, 0).translated(m_offset), Qt::AlignLeft | Qt::AlignVCenter, t);
}

ObScaleBar::ObScaleBar() : ObShape(ST_SCALEBAR) {
    m_availLabels = SL_LENGTH;
    m_showLabels = SL_LENGTH;
}

bool ObScaleBar::isMoved(const QPointF& p) {
    if (m_pts.isEmpty()) return false;
    return ObShape::isMoved(p);
}

void ObScaleBar::setPt(int i, const QPointF& p) {
    if (i > m_pts.size()) return;
    ObShape::setPt(i, p);
    updateExternShape();
}

// The bar offers no handles, in line with isResized, which refuses every point.
QList<QRectF> ObScaleBar::getResizeRects() {
    m_handles.clear();
    return m_handles;
}

QRectF ObScaleBar::getDrawRect() const {
    if (m_externPts.size() != 4) return QRectF();
    // Points 0 and 3 are the top left and bottom right corners: a bar of length 100 centred on
    // (200, 50) spans (150, 38) to (250, 62).
    return QRectF(m_externPts[0], m_externPts[3]);
}

// setLength stores the length without coming here, so the ticks keep the old length until this or
// setPt runs, while the bar itself is drawn from m_length directly.
void ObScaleBar::updateExternShape() {
    if (m_pts.isEmpty()) return;
    const QPointF p = m_pts[0];
    const double h = m_length / 2;
    m_externPts.clear();
    m_externPts << QPointF(p.x() - h, p.y() - kBarTick) << QPointF(p.x() - h, p.y() + kBarTick)
                << QPointF(p.x() + h, p.y() - kBarTick) << QPointF(p.x() + h, p.y() + kBarTick);
}

QPointF ObScaleBar::getLabelRoot() const {
    return m_pts.size() == 1 ? m_pts[0] : QPointF(0, 0);
}

QRegion ObScaleBar::getUpdateRegion(int margin) const {
    if (m_pts.size() != 1) return QRegion();
    const QPointF p = m_pts[0];
    const double h = m_length / 2;
    return lineRegion(QPointF(p.x() - h, p.y()), QPointF(p.x() + h, p.y()), margin)
        .united(lineRegion(getExternPt(0), getExternPt(1), margin))
        .united(lineRegion(getExternPt(2), getExternPt(3), margin));
}

void ObScaleBar::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() != 1) return;
    const QPointF p = m_pts[0];
    const double h = m_length / 2;
    painter.drawLine(QPointF(p.x() - h, p.y()) + m_offset, QPointF(p.x() + h, p.y()) + m_offset);
    painter.drawLine(getExternPt(0) + m_offset, getExternPt(1) + m_offset);
    painter.drawLine(getExternPt(2) + m_offset, getExternPt(3) + m_offset);
    if (!(m_showLabels & SL_LENGTH)) return;
    QPen text(m_fontColor);
    text.setWidth(1);
    painter.setPen(text);
    const QString t = getLabelText(LB_LENGTH, 0);
    QRectF r = getLabelRect(t, 0);
    // Raising just the top edge by 5 makes the rectangle taller, so the vertically centred text
    // moves up by 2.5 pixels.
    r.setTop(r.top() - 5);
    painter.drawText(r.translated(m_offset), Qt::AlignLeft | Qt::AlignVCenter, t);
}
