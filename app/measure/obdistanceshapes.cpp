/*
 * Measures distances and lengths between lines and points with a few slope and projection helpers.
 * Where a direction must be kept, setPt projects the incoming point on a line before storing it.
 * Further points are derived from m_pts: middle lines in m_externPts, feet of perpendiculars in
 * m_distPts; getters, label positions and painting work from these. updateExternShape has to run
 * before updateDistPts, which reads its result. Until a shape has all its points it shows no label
 * and cannot be moved whole.
 */
#include "obdistanceshapes.h"

#include "measure/obshapelabels.h"

#include <QPainter>

#include <cmath>

namespace {
double dist(const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

QPointF mid(const QPointF& a, const QPointF& b) {
    return (a + b) / 2;
}

// A direction as a slope, or vertical.
struct Slope {
    bool vertical;
    // Has no meaning while vertical is set, so vertical must be tested first.
    double s;
};

// The slope of the line through a and b.
Slope lineSlope(const QPointF& a, const QPointF& b) {
    const double dx = a.x() - b.x();
    // Guards the division below. Two coinciding points also end here and count as a vertical line.
    // Otherwise (0,0) and (4,2) give -2 / -4 = 0.5.
    if (std::fabs(dx) < 1e-6) return {true, 0};
    return {false, (a.y() - b.y()) / dx};
}

// The slope perpendicular to the line through a and b.
Slope normalSlope(const QPointF& a, const QPointF& b) {
    const double dy = a.y() - b.y();
    // A level line has a vertical normal, and so do two coinciding points. For (0,0) and (4,2) the
    // result is 4 / -2 = -2, which times the line's slope 0.5 makes -1.
    if (std::fabs(dy) < 1e-6) return {true, 0};
    return {false, (b.x() - a.x()) / dy};
}

// The foot of the perpendicular from q on the line through a with the given slope.
QPointF onLine(const QPointF& q, const QPointF& a, Slope slope) {
    if (slope.vertical) return QPointF(a.x(), q.y());
    const double s = slope.s;
    // With q (0,5), a (0,0) and slope 0.5, x = 2.5 / 1.25 = 2 and y = 1. The way from (2,1) to q
    // is (-2,4), at right angles to the line's direction (1,0.5). The divisor is at least 1.
    const double x = (s * s * a.x() + s * (q.y() - a.y()) + q.x()) / (s * s + 1);
    return QPointF(x, a.y() + s * (x - a.x()));
}

// save() and restore() keep the dash style from reaching the solid lines and labels drawn later.
// m_offset is added only while drawing; the stored points stay without it.
void dashed(QPainter& painter, const QPointF& a, const QPointF& b) {
    painter.save();
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(a + ObShape::m_offset, b + ObShape::m_offset);
    painter.restore();
}

void solid(QPainter& painter, const QPointF& a, const QPointF& b) {
    painter.drawLine(a + ObShape::m_offset, b + ObShape::m_offset);
}

// Both labelBounds and paintLabels get this list, so the refreshed rectangle and the painted text
// rest on the same lines. It is empty unless the point count equals complete and the distance
// label is switched on.
QList<LabelLine> distanceLines(const ObShape& s, int complete) {
    QList<LabelLine> l;
    if (s.ptCount() == complete && (s.m_showLabels & SL_DISTANCE)) l << LabelLine{LB_DISTANCE, 0};
    return l;
}

QList<LabelLine> twoLengthLines(const ObShape& s) {
    QList<LabelLine> l;
    if (s.ptCount() == 4 && (s.m_showLabels & SL_LENGTH))
        l << LabelLine{LB_LENGTH, 2} << LabelLine{LB_LENGTH, 1};
    return l;
}

// Appends or replaces point i of a list.
void put(QList<QPointF>& pts, int i, const QPointF& p) {
    // An index past the end appends too, whatever its value, so callers reject i > size first.
    if (i < pts.size())
        pts[i] = p;
    else
        pts.append(p);
}
} // namespace

// A line and a parallel to it.

ObParallel::ObParallel() : ObShape(ST_PARALLEL) {
    m_availLabels = SL_DISTANCE;
    m_showLabels = SL_DISTANCE;
}

// The base class is not even asked while points are missing, so a half-drawn shape does not move.
bool ObParallel::isMoved(const QPointF& p) {
    return m_pts.size() >= 4 && ObShape::isMoved(p);
}

void ObParallel::setPt(int i, const QPointF& p) {
    const int n = m_pts.size();
    // i == n appends the next point; a larger index would leave a gap. This also ensures that
    // point 2 exists when i is 3.
    if (i < 0 || i > n) return;
    if (i == 3) {
        // Only the part of p along the base direction counts. With a level base and p2 at (0,5), a
        // drop at (8,7) stores (8,5).
        put(m_pts, 3, onLine(p, m_pts[2], lineSlope(m_pts[0], m_pts[1])));
    } else if (i <= 2 && n == 4) {
        // In a complete shape these points slide along the line they already lie on, so neither
        // the base direction nor the distance changes.
        m_pts[i] = onLine(p, m_pts[i], lineSlope(m_pts[0], m_pts[1]));
    } else {
        ObShape::setPt(i, p);
        return;
    }
    updateDistPts();
}

void ObParallel::updateDistPts() {
    if (m_pts.size() < 4) return;
    m_distPts.clear();
    const QPointF d0 = mid(m_pts[0], m_pts[1]);
    // As the lines are parallel, the foot lies straight across from the base's middle. Base
    // (0,0)-(10,0) and p2 (0,5) give (5,0) and (5,5), a distance of 5. p3 is not needed, as it
    // lies on p2's line.
    m_distPts << d0 << onLine(d0, m_pts[2], lineSlope(m_pts[0], m_pts[1]));
}

double ObParallel::getDistance() const {
    if (m_pts.size() < 4) return -1;
    return dist(getDistPt(0), getDistPt(1));
}

QRectF ObParallel::getLabelUpdateRect() const {
    return labelBounds(*this, distanceLines(*this, 4));
}

QPointF ObParallel::getLabelRoot() const {
    return m_pts.size() == 4 ? mid(getDistPt(0), getDistPt(1)) : QPointF(0, 0);
}

// Covers the same four lines as paintShapePrivate draws; a line added there needs its region here.
QRegion ObParallel::getUpdateRegion(int margin) const {
    if (m_pts.size() < 2) return QRegion();
    QRegion r = lineRegion(m_pts[0], m_pts[1], margin);
    if (m_pts.size() == 4) {
        r = r.united(lineRegion(m_pts[2], m_pts[3], margin))
                .united(lineRegion(getDistPt(0), getDistPt(1), margin))
                .united(lineRegion(getDistPt(1), m_pts[2], margin));
    }
    return r;
}

void ObParallel::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    solid(painter, m_pts[0], m_pts[1]);
    if (m_pts.size() < 4) return;
    solid(painter, m_pts[2], m_pts[3]);
    dashed(painter, getDistPt(0), getDistPt(1));
    // The foot may lie beyond the segment p2-p3; this dashed line then joins the two.
    dashed(painter, getDistPt(1), m_pts[2]);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, distanceLines(*this, 4));
}

// Two pairs of parallels.

ObTwoParallels::ObTwoParallels() : ObShape(ST_TWOPARALLELS) {
    m_availLabels = SL_DISTANCE;
    m_showLabels = SL_DISTANCE;
}

bool ObTwoParallels::isMoved(const QPointF& p) {
    return m_pts.size() >= 8 && ObShape::isMoved(p);
}

void ObTwoParallels::setPt(int i, const QPointF& p) {
    const int n = m_pts.size();
    if (i < 0 || i > n) return;
    if (i == 3 || i == 5 || i == 7) {
        // Each segment's second point is projected on the line through its first, parallel to
        // p0-p1, so that pair alone sets the direction.
        put(m_pts, i, onLine(p, m_pts[i - 1], lineSlope(m_pts[0], m_pts[1])));
        updateExternShape();
        if (i == 7) updateDistPts();
    } else if ((i == 0 || i == 1 || i == 2 || i == 4 || i == 6) && n == 8) {
        m_pts[i] = onLine(p, m_pts[i], lineSlope(m_pts[0], m_pts[1]));
        // Must come before updateDistPts, which works from the middle lines rebuilt here.
        updateExternShape();
        updateDistPts();
    } else {
        ObShape::setPt(i, p);
    }
}

void ObTwoParallels::updateExternShape() {
    m_externPts.clear();
    // Builds one pair's middle line from the four points starting at k. Segments drawn in opposite
    // x directions are joined crosswise: for (0,0)-(10,0) and (10,4)-(0,4) the product is -100,
    // giving (0,2) and (10,2). Joining them in order would put both ends at (5,2).
    auto middle = [this](int k) {
        const QList<QPointF>& p = m_pts;
        if ((p[k].x() - p[k + 1].x()) * (p[k + 2].x() - p[k + 3].x()) >= 0)
            m_externPts << mid(p[k], p[k + 2]) << mid(p[k + 1], p[k + 3]);
        else
            m_externPts << mid(p[k], p[k + 3]) << mid(p[k + 1], p[k + 2]);
    };
    if (m_pts.size() >= 4) middle(0);
    if (m_pts.size() >= 8) middle(4);
}

void ObTwoParallels::updateDistPts() {
    if (m_pts.size() < 8 || m_externPts.size() < 4) return;
    m_distPts.clear();
    const QPointF d0 = mid(m_externPts[0], m_externPts[1]);
    // Pairs at heights 0 and 4, and 10 and 16, have middle lines at 2 and 13, so the distance
    // points lie 11 apart.
    m_distPts << d0 << onLine(d0, m_externPts[2], lineSlope(m_externPts[0], m_externPts[1]));
}

double ObTwoParallels::getDistance() const {
    if (m_pts.size() < 8) return -1;
    return dist(getDistPt(0), getDistPt(1));
}

QRectF ObTwoParallels::getLabelUpdateRect() const {
    return labelBounds(*this, distanceLines(*this, 8));
}

QPointF ObTwoParallels::getLabelRoot() const {
    return m_pts.size() == 8 ? mid(getDistPt(0), getDistPt(1)) : QPointF(0, 0);
}

QRegion ObTwoParallels::getUpdateRegion(int margin) const {
    const int n = m_pts.size();
    if (n < 2) return QRegion();
    QRegion r = lineRegion(m_pts[0], m_pts[1], margin);
    if (n >= 4) {
        r = r.united(lineRegion(m_pts[2], m_pts[3], margin))
                .united(lineRegion(mid(m_pts[0], m_pts[2]), mid(m_pts[1], m_pts[3]), margin));
    }
    if (n >= 6) r = r.united(lineRegion(m_pts[4], m_pts[5], margin));
    if (n >= 8) {
        r = r.united(lineRegion(m_pts[6], m_pts[7], margin))
                .united(lineRegion(mid(m_pts[4], m_pts[6]), mid(m_pts[5], m_pts[7]), margin))
                .united(lineRegion(getDistPt(0), getDistPt(1), margin))
                .united(lineRegion(getDistPt(1), m_pts[6], margin));
    }
    return r;
}

void ObTwoParallels::paintShapePrivate(QPainter& painter) const {
    const int n = m_pts.size();
    // Draws complete segments only; a last point without its partner is left out.
    for (int k = 0; k + 1 < n; k += 2) solid(painter, m_pts[k], m_pts[k + 1]);
    if (m_externPts.size() >= 2) dashed(painter, m_externPts[0], m_externPts[1]);
    if (m_externPts.size() >= 4) {
        dashed(painter, m_externPts[2], m_externPts[3]);
        dashed(painter, getDistPt(0), getDistPt(1));
        dashed(painter, getDistPt(1), m_externPts[2]);
    }
    if (n != 8) return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, distanceLines(*this, 8));
}

// A line and the perpendicular from a point.

ObVertical::ObVertical() : ObShape(ST_VERTICAL) {
    m_availLabels = SL_DISTANCE;
    m_showLabels = SL_DISTANCE;
}

bool ObVertical::isMoved(const QPointF& p) {
    return m_pts.size() >= 3 && ObShape::isMoved(p);
}

void ObVertical::setPt(int i, const QPointF& p) {
    if (i < 0 || i > m_pts.size()) return;
    // Points are stored as given, without projection: the right angle comes from the foot, which
    // is worked out anew after each change.
    ObShape::setPt(i, p);
    updateDistPts();
}

void ObVertical::updateDistPts() {
    if (m_pts.size() < 3) return;
    m_distPts.clear();
    // The foot is on the endless base line, not only between p0 and p1: base (0,0)-(10,0) and
    // point (15,6) give (15,0) and a distance of 6.
    m_distPts << onLine(m_pts[2], m_pts[0], lineSlope(m_pts[0], m_pts[1])) << m_pts[2];
}

double ObVertical::getDistance() const {
    if (m_pts.size() < 3) return -1;
    return dist(getDistPt(0), m_pts[2]);
}

QRectF ObVertical::getLabelUpdateRect() const {
    return labelBounds(*this, distanceLines(*this, 3));
}

QPointF ObVertical::getLabelRoot() const {
    return m_pts.size() == 3 ? mid(getDistPt(0), m_pts[2]) : QPointF(0, 0);
}

QRegion ObVertical::getUpdateRegion(int margin) const {
    if (m_pts.size() < 2) return QRegion();
    QRegion r = lineRegion(m_pts[0], m_pts[1], margin);
    if (m_pts.size() == 3) r = r.united(lineRegion(getDistPt(0), m_pts[2], margin));
    return r;
}

void ObVertical::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    solid(painter, m_pts[0], m_pts[1]);
    if (m_pts.size() != 3) return;
    solid(painter, m_pts[2], getDistPt(0));
    // Shows the base line's extension when the foot lies outside p0-p1.
    dashed(painter, getDistPt(0), m_pts[0]);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, distanceLines(*this, 3));
}

// A line and a segment perpendicular to it.

Ob4PtVertical::Ob4PtVertical() : ObShape(ST_4PTVERTICAL) {
    m_availLabels = SL_LENGTH;
    m_showLabels = SL_LENGTH;
}

bool Ob4PtVertical::isMoved(const QPointF& p) {
    return m_pts.size() >= 4 && ObShape::isMoved(p);
}

void Ob4PtVertical::setPt(int i, const QPointF& p) {
    const int n = m_pts.size();
    if (i < 0 || i > n) return;
    if (i == 3) {
        // The segment runs along the base's normal through p2. Base (0,0)-(4,2) has normal slope
        // -2; with p2 (0,10), a drop at (5,5) stores (3,4).
        put(m_pts, 3, onLine(p, m_pts[2], normalSlope(m_pts[0], m_pts[1])));
    } else if ((i == 0 || i == 1) && n == 4) {
        m_pts[i] = onLine(p, m_pts[i], lineSlope(m_pts[0], m_pts[1]));
    } else if (i == 2 && n == 4) {
        // p2 slides along its own perpendicular, so p3 can stay where it is and the right angle
        // holds.
        m_pts[2] = onLine(p, m_pts[2], normalSlope(m_pts[0], m_pts[1]));
    } else {
        ObShape::setPt(i, p);
        return;
    }
    updateDistPts();
}

void Ob4PtVertical::updateDistPts() {
    if (m_pts.size() < 4) return;
    m_distPts.clear();
    // One distance point only: the crossing of base line and perpendicular. p3 lies on the same
    // perpendicular and would give the same foot.
    m_distPts << onLine(m_pts[2], m_pts[0], lineSlope(m_pts[0], m_pts[1]));
}

double Ob4PtVertical::getLength() const {
    return m_pts.size() < 2 ? -1 : dist(m_pts[0], m_pts[1]);
}

double Ob4PtVertical::getLength2() const {
    return m_pts.size() < 4 ? -1 : dist(m_pts[2], m_pts[3]);
}

QRectF Ob4PtVertical::getLabelUpdateRect() const {
    return labelBounds(*this, twoLengthLines(*this));
}

QPointF Ob4PtVertical::getLabelRoot() const {
    return m_pts.size() == 4 ? m_pts[0] : QPointF(0, 0);
}

QRegion Ob4PtVertical::getUpdateRegion(int margin) const {
    if (m_pts.size() < 2) return QRegion();
    QRegion r = lineRegion(m_pts[0], m_pts[1], margin);
    if (m_pts.size() == 4)
        r = r.united(lineRegion(m_pts[2], m_pts[3], margin))
                .united(lineRegion(getDistPt(0), m_pts[2], margin));
    return r;
}

void Ob4PtVertical::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    solid(painter, m_pts[0], m_pts[1]);
    if (m_pts.size() == 4) {
        solid(painter, m_pts[2], m_pts[3]);
        // These two dashed lines lead from p0 and p2 to the crossing, which may lie outside both
        // segments.
        dashed(painter, getDistPt(0), m_pts[0]);
        dashed(painter, getDistPt(0), m_pts[2]);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Reached with two or three points as well, but twoLengthLines is empty until there are four.
    paintLabels(*this, painter, twoLengthLines(*this));
}
