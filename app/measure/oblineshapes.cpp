/*
 * Works out length, label place, hit band, repaint region and painting of the line shapes from the
 * point list m_pts. The setPt() overrides fill that list one point at a time, index equal to the
 * size meaning append, so methods here must cope with a shape that has no second point yet. For
 * the arrow, setPt() also rebuilds the head points through updateExternShape(), and its region and
 * painting read them back with getExternPt(). Within this code m_offset is added only while
 * painting.
 */
#include "oblineshapes.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr double kBand = 4.0;       // half-width of the horizontal and vertical lines' hit band
constexpr double kHeadBack = 24.0;  // arrow head: length back from the tip along the shaft
constexpr double kHeadSide = 15.84; // arrow head: reach to each side of the shaft

// The band test of the horizontal and vertical lines: the rectangle spanned by the two corners, edges
// included; a rectangle of zero width or height contains nothing.
bool inSpan(const QPointF& c0, const QPointF& c1, const QPointF& p) {
    // Sorting the corners lets a line drawn right to left or bottom to top be hit like any other.
    const double l = std::min(c0.x(), c1.x()), r = std::max(c0.x(), c1.x());
    const double t = std::min(c0.y(), c1.y()), b = std::max(c0.y(), c1.y());
    if (r - l <= 0 || b - t <= 0) return false;
    return p.x() >= l && p.x() <= r && p.y() >= t && p.y() <= b;
}
} // namespace

// Only the measuring lines set the length bits here; the copying constructor leaves the labels to
// ObShape.
ObLineBase::ObLineBase(eShapeType type) : ObShape(type) {
    m_availLabels = SL_LENGTH;
    m_showLabels = SL_LENGTH;
}

double ObLineBase::getLength() const {
    // -1 marks a line without exactly two points, so it can't be mistaken for a real length of 0.
    if (m_pts.size() != 2) return -1;
    const QPointF d = m_pts[1] - m_pts[0];
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

QPointF ObLineBase::getStartPt() const {
    return m_pts.size() >= 1 ? m_pts[0] : QPointF(0, 0);
}

QPointF ObLineBase::getEndPt() const {
    return m_pts.size() >= 2 ? m_pts[1] : QPointF(0, 0);
}

QPointF ObLineBase::getLabelRoot() const {
    return m_pts.size() == 2 ? (m_pts[0] + m_pts[1]) / 2 : QPointF(0, 0);
}

QRectF ObLineBase::getLabelUpdateRect() const {
    if (m_pts.size() != 2 || !(m_showLabels & SL_LENGTH)) return QRectF();
    // Rounded outwards to whole pixels so that the edges of the text are covered.
    return QRectF(getLabelRect(getLabelText(LB_LENGTH, 0), 0).toAlignedRect());
}

QRegion ObLineBase::getUpdateRegion(int margin) const {
    if (m_pts.size() < 2) return QRegion();
    return lineRegion(m_pts[0], m_pts[1], margin);
}

// Switches antialiasing off and replaces the pen without restoring either, so callers draw their
// lines first and the label last.
void ObLineBase::paintLengthLabel(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!(m_showLabels & SL_LENGTH)) return;
    QPen pen(m_fontColor);
    pen.setWidth(1);
    painter.setPen(pen);
    const QString text = getLabelText(LB_LENGTH, 0);
    painter.drawText(getLabelRect(text, 0).translated(m_offset), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void ObLineBase::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() != 2) return;
    painter.drawLine(m_pts[0] + m_offset, m_pts[1] + m_offset);
    paintLengthLabel(painter);
}

// The horizontal and vertical lines answer over their band whatever their visible and locked flags.
bool ObHLine::isMoved(const QPointF& p) {
    if (m_pts.size() < 2) return false;
    // With P0 (10,20) and P1 (50,20) the band is x 10 to 50, y 16 to 24. It isn't extended past
    // the end points.
    return inSpan(QPointF(m_pts[0].x(), m_pts[0].y() - kBand), QPointF(m_pts[1].x(), m_pts[1].y() + kBand),
                  p);
}

// Moving an existing point changes x alone, and an appended second point takes its y from P0,
// which keeps the line level: after P0 (10,20), setting point 1 to (50,33) stores (50,20).
void ObHLine::setPt(int i, const QPointF& p) {
    const int count = m_pts.size();
    if (i < 0 || i > count) return;
    if (i < count)
        m_pts[i].setX(p.x());
    else
        m_pts.append(count == 0 ? p : QPointF(p.x(), m_pts[0].y()));
}

bool ObVLine::isMoved(const QPointF& p) {
    if (m_pts.size() < 2) return false;
    return inSpan(QPointF(m_pts[0].x() - kBand, m_pts[0].y()), QPointF(m_pts[1].x() + kBand, m_pts[1].y()),
                  p);
}

// Mirror of ObHLine::setPt(): an existing point moves in y alone, and an appended one takes its x
// from P0.
void ObVLine::setPt(int i, const QPointF& p) {
    const int count = m_pts.size();
    if (i < 0 || i > count) return;
    if (i < count)
        m_pts[i].setY(p.y());
    else
        m_pts.append(count == 0 ? p : QPointF(m_pts[0].x(), p.y()));
}

bool ObArbLine::isMoved(const QPointF& p) {
    if (m_pts.size() < 2) return false;
    return ObShape::isMoved(p);
}

bool ObArrow::isMoved(const QPointF& p) {
    if (m_pts.size() < 2) return false;
    return ObShape::isMoved(p);
}

void ObArrow::setPt(int i, const QPointF& p) {
    if (i < 0 || i > m_pts.size()) return;
    ObShape::setPt(i, p);
    // The head depends on both ends, so it is rebuilt after a change to either of them.
    if (m_pts.size() == 2) updateExternShape();
}

void ObArrow::updateExternShape() {
    if (m_pts.size() != 2) return;
    const QPointF p0 = m_pts[0], p1 = m_pts[1];
    QPointF u;
    // Equal x is handled apart, which also catches coincident points: they get the direction (0,1)
    // instead of a division by zero.
    if (p0.x() == p1.x()) {
        u = p0.y() > p1.y() ? QPointF(0, -1) : QPointF(0, 1);
    } else {
        const QPointF d = p1 - p0;
        u = d / std::sqrt(d.x() * d.x() + d.y() * d.y());
    }
    // n is u turned by a right angle. For P0 (0,0) and P1 (100,0), u is (1,0) and n is (0,1),
    // giving head points (76,-15.84) and (76,15.84).
    const QPointF n(-u.y(), u.x());
    m_externPts.clear();
    m_externPts.append(p1 - kHeadBack * u - kHeadSide * n);
    m_externPts.append(p1 - kHeadBack * u + kHeadSide * n);
}

// The head strokes reach beyond the shaft's own region, so each is united with it; otherwise
// moving the arrow could leave traces of them.
QRegion ObArrow::getUpdateRegion(int margin) const {
    if (m_pts.size() != 2) return QRegion();
    return lineRegion(m_pts[0], m_pts[1], margin)
        .united(lineRegion(m_pts[1], getExternPt(0), margin))
        .united(lineRegion(m_pts[1], getExternPt(1), margin));
}

void ObArrow::paintShapePrivate(QPainter& painter) const {
    // With only the start point set there is no direction for a head yet, so just that point is
    // drawn.
    if (m_pts.size() == 1) {
        painter.drawLine(m_pts[0] + m_offset, m_pts[0] + m_offset);
        return;
    }
    if (m_pts.size() != 2) return;
    painter.drawLine(m_pts[0] + m_offset, m_pts[1] + m_offset);
    painter.drawLine(m_pts[1] + m_offset, getExternPt(0) + m_offset);
    painter.drawLine(m_pts[1] + m_offset, getExternPt(1) + m_offset);
    paintLengthLabel(painter);
}

QList<QRectF> ObCrossLineBase::getResizeRects() {
    m_handles.clear();
    for (const QPointF& p : m_pts) m_handles.append(handleRect(p));
    // The middle handle comes after the point handles. Since isResized() is false for cross lines,
    // none of these starts a resize.
    if (m_pts.size() >= 2) m_handles.append(handleRect((m_pts[0] + m_pts[1]) / 2));
    return m_handles;
}

QRegion ObCrossLineBase::getUpdateRegion(int margin) const {
    if (m_pts.size() < 2) return QRegion();
    return lineRegion(m_pts[0], m_pts[1], margin);
}

void ObCrossLineBase::paintShapePrivate(QPainter& painter) const {
    painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
}

bool ObCrossHLine::isMoved(const QPointF& p) {
    if (m_pts.size() < 2) return false;
    return inSpan(QPointF(m_pts[0].x(), m_pts[0].y() - kBand), QPointF(m_pts[1].x(), m_pts[1].y() + kBand),
                  p);
}

// The x part of the move is dropped and every point gets the same y shift, so a move by (7,3)
// shifts the line by 3 in y only.
void ObCrossHLine::moveDiff(const QPointF& d) {
    for (QPointF& p : m_pts) p.setY(p.y() + d.y());
}

bool ObCrossVLine::isMoved(const QPointF& p) {
    if (m_pts.size() < 2) return false;
    return inSpan(QPointF(m_pts[0].x() - kBand, m_pts[0].y()), QPointF(m_pts[1].x() + kBand, m_pts[1].y()),
                  p);
}

void ObCrossVLine::moveDiff(const QPointF& d) {
    for (QPointF& p : m_pts) p.setX(p.x() + d.x());
}
