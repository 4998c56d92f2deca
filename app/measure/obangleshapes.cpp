/*
 * Measures and draws angles for two shapes, one with three points around a vertex, the other with
 * two separate lines of two points each. Both work on the point list, offset and label mask of
 * ObShape and paint in the same order: lines, then the arc where one can be drawn, then labels.
 * Shapes still short of points paint only their complete lines, measure -1 and show no angle
 * label. Geometry uses the bare points, and m_offset is added only for drawing. Directions are
 * degrees counter-clockwise on a screen whose y grows downwards, as QPainter's arcs expect.
 */
#include "obangleshapes.h"

#include "measure/obshapelabels.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr double kPi = 3.1415926;
constexpr double kTwoPi = 6.2831852;
constexpr double kArcRadius = 20;  // the arcs that mark an angle
constexpr double kExtension = 80;  // the dashed extension of a reversed ray
constexpr double kHeadBack = 8;    // arrow head: back along the line
constexpr double kHeadSide = 5.28; // arrow head: to each side

double dist(const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

// acos in degrees, its argument held inside [-1, 1] against rounding.
double acosDegrees(double v) {
    // Without the clamp, a cosine rounded to just above 1 for arms in line would make acos return
    // NaN.
    return std::acos(std::max(-1.0, std::min(1.0, v))) / kPi * 180;
}

// Screen direction of the arm from the vertex v to e, counter-clockwise, 0 up to 360.
double armDirection(const QPointF& v, const QPointF& e) {
    // The sign of dy is turned because y grows downwards: an arm to (1, -1) gives 45, and one to
    // (1, 1) gives -45, raised to 315. Vertical arms are handled apart, as the slope would divide
    // by zero.
    const double dx = e.x() - v.x(), dy = e.y() - v.y();
    if (dx > 0) {
        const double a = std::atan(-dy / dx) * 180 / kPi;
        return dy > 0 ? a + 360 : a;
    }
    if (dx < 0) return std::atan(-dy / dx) * 180 / kPi + 180;
    return dy < 0 ? 90 : 270;
}

// Screen direction of the ray from x towards p, with the positive x direction given as 360.
double rayDirection(const QPointF& x, const QPointF& p) {
    if (p.x() == x.x()) return p.y() <= x.y() ? 90 : 270;
    const double t = std::atan((x.y() - p.y()) / (x.x() - p.x()));
    double k = kPi;
    // The arctangent cannot tell left from right, so k picks the half plane. For p up and to the
    // right t is -45 degrees, k a full turn, and the result 45; for p up and to the left t is 45,
    // k half a turn, and the result 135.
    if (x.x() < p.x()) k = t < 0 ? kTwoPi : 0;
    return (k + t) / kPi * -180 + 360;
}

QRectF arcSquare(const QPointF& c) {
    return QRectF(c.x() - kArcRadius, c.y() - kArcRadius, 2 * kArcRadius, 2 * kArcRadius);
}

// complete is the point count of the finished shape, 3 or 4; with another count there is no label
// line.
QList<LabelLine> angleLines(const ObShape& s, int complete) {
    QList<LabelLine> l;
    if (s.ptCount() == complete && (s.m_showLabels & SL_ANGLE)) l << LabelLine{LB_ANGLE, 0};
    return l;
}
} // namespace

// Angle at a vertex.

ObAngle::ObAngle() : ObShape(ST_ANGLE) {
    m_availLabels = SL_ANGLE;
    m_showLabels = SL_ANGLE;
}

bool ObAngle::isMoved(const QPointF& p) {
    return m_pts.size() >= 3 && ObShape::isMoved(p);
}

QRectF ObAngle::getLabelUpdateRect() const {
    return labelBounds(*this, angleLines(*this, 3));
}

QPointF ObAngle::getLabelRoot() const {
    return m_pts.size() == 3 ? m_pts[1] : QPointF(0, 0);
}

QRegion ObAngle::getUpdateRegion(int margin) const {
    if (m_pts.size() < 2) return QRegion();
    QRegion r = lineRegion(m_pts[0], m_pts[1], margin);
    if (m_pts.size() == 3) r = r.united(lineRegion(m_pts[2], m_pts[1], margin));
    return r;
}

QPointF ObAngle::getCenterPt() const {
    return m_pts.size() >= 2 ? m_pts[1] : ObShape::getCenterPt();
}

double ObAngle::getAngle() const {
    if (m_pts.size() < 3) return -1;
    const double g = dist(m_pts[1], m_pts[2]), d = dist(m_pts[1], m_pts[0]), b = dist(m_pts[0], m_pts[2]);
    if (g == 0 || d == 0) return -1; // an arm of zero length has no direction
    // Law of cosines, with b the side opposite the vertex. Arms of 3 and 4 with b = 5 give (16 + 9
    // - 25) / 24 = 0, which is 90 degrees.
    return acosDegrees((g * g + d * d - b * b) / (d * 2 * g));
}

void ObAngle::auxArc(double& start, double& span) const {
    const double a0 = armDirection(m_pts[1], m_pts[0]), a2 = armDirection(m_pts[1], m_pts[2]);
    const double angle = getAngle();
    start = std::min(a0, a2);
    // The arc starts at the smaller direction and must cover the interior angle. Arms at 10 and
    // 350 lie 340 apart, so the span is -20 and the arc runs clockwise from 10 through 0 to 350.
    span = std::fabs(a2 - a0) > 180 ? -angle : angle;
}

void ObAngle::drawAuxLine(QPainter& painter) const {
    // auxArc reads three points without checking, and an angle of -1 would give a meaningless
    // span.
    if (m_pts.size() < 3 || getAngle() < 0) return;
    double start = 0, span = 0;
    auxArc(start, span);
    painter.save();
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    // QPainter takes arc angles in sixteenths of a degree, so 45 becomes 720.
    painter.drawArc(arcSquare(m_pts[1]).translated(m_offset), static_cast<int>(start * 16),
                    static_cast<int>(span * 16));
    painter.restore();
}

void ObAngle::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    painter.drawLine(m_pts[0] + m_offset, m_pts[1] + m_offset);
    if (m_pts.size() != 3) return;
    painter.drawLine(m_pts[2] + m_offset, m_pts[1] + m_offset);
    drawAuxLine(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, angleLines(*this, 3));
}

// Angle between two lines.

Ob4PtAngle::Ob4PtAngle() : ObShape(ST_4PTANGLE) {
    m_availLabels = SL_ANGLE;
    m_showLabels = SL_ANGLE;
}

bool Ob4PtAngle::isMoved(const QPointF& p) {
    return m_pts.size() >= 4 && ObShape::isMoved(p);
}

QRectF Ob4PtAngle::getLabelUpdateRect() const {
    return labelBounds(*this, angleLines(*this, 4));
}

QPointF Ob4PtAngle::getLabelRoot() const {
    return m_pts.size() == 4 ? m_pts[0] : QPointF(0, 0);
}

double Ob4PtAngle::getAngle() const {
    if (m_pts.size() < 4) return -1;
    const QPointF d1 = m_pts[1] - m_pts[0], d2 = m_pts[3] - m_pts[2];
    const double l1 = std::sqrt(d1.x() * d1.x() + d1.y() * d1.y());
    const double l2 = std::sqrt(d2.x() * d2.x() + d2.y() * d2.y());
    if (l1 == 0 || l2 == 0) return -1; // a line of zero length has no direction
    // The dot product respects the direction in which each line was drawn: swapping the two points
    // of one line turns 30 degrees into 150.
    return acosDegrees((d1.x() * d2.x() + d1.y() * d2.y()) / (l2 * l1));
}

QPointF Ob4PtAngle::getCenterPt() const {
    QPointF x;
    return intersection(x) ? x : ObShape::getCenterPt();
}

bool Ob4PtAngle::intersection(QPointF& x) const {
    if (m_pts.size() < 4) return false;
    const double x0 = m_pts[0].x(), y0 = m_pts[0].y(), x1 = m_pts[1].x(), y1 = m_pts[1].y();
    const double x2 = m_pts[2].x(), y2 = m_pts[2].y(), x3 = m_pts[3].x(), y3 = m_pts[3].y();
    // Each line is written as b * x + a * y + c = 0 and the pair is solved by determinants. For
    // (0,0)-(10,0) and (5,5)-(5,10), d is 50 and the result (5, 0). A line of zero length also
    // makes d zero and so counts as parallel.
    const double a1 = x0 - x1, b1 = y1 - y0, c1 = y0 * x1 - x0 * y1;
    const double a2 = x2 - x3, b2 = y3 - y2, c2 = x3 * y2 - x2 * y3;
    const double d = b1 * a2 - b2 * a1;
    if (std::fabs(d) < 1e-6) return false;
    x = QPointF((a1 * c2 - c1 * a2) / d, (c1 * b2 - b1 * c2) / d);
    return true;
}

QRegion Ob4PtAngle::getUpdateRegion(int margin) const {
    if (m_pts.size() < 2) return QRegion();
    QRegion r = lineRegion(m_pts[0], m_pts[1], margin);
    if (m_pts.size() != 4) return r;
    r = r.united(lineRegion(m_pts[2], m_pts[3], margin));
    QPointF x;
    if (intersection(x))
        r = r.united(lineRegion(x, m_pts[0], margin)).united(lineRegion(x, m_pts[2], margin));
    return r;
}

void Ob4PtAngle::calArrowPt(const QPointF& start, const QPointF& end, QPointF& a, QPointF& b) const {
    QPointF u;
    // Equal x values are split off, which also covers start equal to end: the head then points
    // down instead of dividing by zero.
    if (start.x() == end.x()) {
        u = start.y() > end.y() ? QPointF(0, -1) : QPointF(0, 1);
    } else {
        const QPointF d = end - start;
        u = d / std::sqrt(d.x() * d.x() + d.y() * d.y());
    }
    // n is u turned by a right angle. For a line from (0,0) to (100,0) the back points are (92,
    // -5.28) and (92, 5.28).
    const QPointF n(u.y(), -u.x());
    a = end - kHeadBack * u + kHeadSide * n;
    b = end - kHeadBack * u - kHeadSide * n;
}

void Ob4PtAngle::drawAuxLine(const QPointF& x, const QPointF& p, const QPointF& q, QPainter& painter,
                             bool extendP, bool extendQ) const {
    painter.save();
    const double c = rayDirection(x, p), m = rayDirection(x, q);
    // The difference is brought into -180 to 180 so that the arc takes the short way round: from
    // 360 to 45 it is -315, which becomes 45.
    double span = m - c;
    if (span > 180)
        span -= 360;
    else if (span < -180)
        span += 360;
    painter.drawArc(arcSquare(x).translated(m_offset), static_cast<int>(c * 16), static_cast<int>(span * 16));
    if (extendP || extendQ) {
        const QPointF t = extendP ? p : q;
        QPointF e;
        if (t.x() == x.x()) {
            e = QPointF(x.x(), t.y() > x.y() ? x.y() + kExtension : x.y() - kExtension);
        } else {
            // The arctangent only covers the right half plane, so the step is subtracted for a
            // target to the left of x.
            const double th = std::atan((t.y() - x.y()) / (t.x() - x.x()));
            const QPointF step(kExtension * std::cos(th), kExtension * std::sin(th));
            e = t.x() > x.x() ? x + step : x - step;
        }
        painter.drawLine(x + m_offset, e + m_offset);
    }
    painter.restore();
}

void Ob4PtAngle::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    QPointF a, b;
    auto arrow = [&](const QPointF& from, const QPointF& to) {
        painter.drawLine(from + m_offset, to + m_offset);
        calArrowPt(from, to, a, b);
        painter.drawLine(to + m_offset, a + m_offset);
        painter.drawLine(to + m_offset, b + m_offset);
    };
    arrow(m_pts[0], m_pts[1]);
    if (m_pts.size() != 4) return;
    arrow(m_pts[2], m_pts[3]);
    const QPointF p0 = m_pts[0], p1 = m_pts[1], p2 = m_pts[2], p3 = m_pts[3];
    QPointF x;
    if (intersection(x)) {
        QPen pen = getPen();
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        // Whether x lies within a segment's extent, and else whether its second point is the nearer.
        auto inside = [&x](const QPointF& s, const QPointF& e) {
            // The meeting point is already on the line, so comparing one coordinate is enough: x,
            // or y for a vertical segment.
            if (s.x() == e.x()) return std::min(s.y(), e.y()) <= x.y() && x.y() <= std::max(s.y(), e.y());
            return std::min(s.x(), e.x()) <= x.x() && x.x() <= std::max(s.x(), e.x());
        };
        auto secondNearer = [&x](const QPointF& s, const QPointF& e) {
            if (s.x() == e.x()) return std::fabs(e.y() - x.y()) < std::fabs(s.y() - x.y());
            return std::fabs(e.x() - x.x()) < std::fabs(s.x() - x.x());
        };
        const bool in1 = inside(p0, p1), in2 = inside(p2, p3);
        const bool near1 = !in1 && secondNearer(p0, p1), near2 = !in2 && secondNearer(p2, p3);
        if (!in1) painter.drawLine(x + m_offset, (near1 ? p1 : p0) + m_offset);
        if (!in2) painter.drawLine(x + m_offset, (near2 ? p3 : p2) + m_offset);
        // When the lines meet beyond p1, the ray from x to p1 runs against the line's direction,
        // and the arc would show the supplement of getAngle. With p0 (0,0), p1 (10,0) and x
        // (20,0), the target becomes (30,0), and the extension gives the arc a line to end on. If
        // both rays are reversed, the angle between them is unchanged, so p1 and p3 serve as they
        // are.
        if (near1 && !near2)
            drawAuxLine(x, x + (p1 - p0), p3, painter, true, false);
        else if (near2 && !near1)
            drawAuxLine(x, p1, x + (p3 - p2), painter, false, true);
        else
            drawAuxLine(x, p1, p3, painter, false, false);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, angleLines(*this, 4));
}
