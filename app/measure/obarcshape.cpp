/*
 * Solves the circle through three stored points whenever it is needed, and derives the arc's
 * measurements, bounds, grab region and painting from it. centre() finds the circle and getAng()
 * turns the points into an angle interval; most of the other methods build on these two. Because
 * centre() divides by a value that vanishes for collinear points, the measuring and drawing
 * methods ask isChord() first. With only two points the shape is handled as a plain line.
 */
#include "obarcshape.h"

#include "measure/obshapelabels.h"

#include <QPainter>

#include <cmath>

namespace {
// getLength() multiplies by this value, so adding digits would change the reported lengths
// slightly.
constexpr double kPi = 3.1415926;
constexpr double kTwoPi = 6.2831852;
// Beyond this radius (pixels) three points are taken as a straight chord.
constexpr double kMaxRadius = 1e6;

double dist(const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

// Twice the signed area of the triangle p0, p1, p2. It is 0 when the points are collinear or two
// of them coincide, and its sign depends on their turning direction.
double det(const QPointF& p0, const QPointF& p1, const QPointF& p2) {
    return (p0.x() - p2.x()) * (p0.y() - p1.y()) - (p0.x() - p1.x()) * (p0.y() - p2.y());
}

// Intersects the perpendicular bisectors of p0-p2 and p0-p1. For (0,0), (2,0), (0,2), A and B are
// -2 and D is -4, which gives (1,1). D must not be 0.
QPointF centre(const QPointF& p0, const QPointF& p1, const QPointF& p2) {
    const double x0 = p0.x(), y0 = p0.y(), x1 = p1.x(), y1 = p1.y(), x2 = p2.x(), y2 = p2.y();
    const double A = ((x0 * x0 + y0 * y0) - (x2 * x2 + y2 * y2)) / 2;
    const double B = ((x0 * x0 + y0 * y0) - (x1 * x1 + y1 * y1)) / 2;
    const double D = det(p0, p1, p2);
    return QPointF(((y0 - y1) * A - (y0 - y2) * B) / D, ((x0 - x2) * B - (x0 - x1) * A) / D);
}

// The screen angle of p around c, 0 to 360.
double screenAngle(const QPointF& p, const QPointF& c) {
    const double dx = p.x() - c.x(), dy = p.y() - c.y();
    // A point straight above or below the centre divides by zero, which yields infinity and an
    // angle of 90. The quadrant tests below then place it; y grows downwards, so a point 1 right
    // and 1 down of c gets 360 - 45 = 315.
    const double t = std::atan(std::fabs(dy / dx)) / kTwoPi * 360;
    if (dx < 0 && dy <= 0) return 180 - t;
    if (dx <= 0 && dy > 0) return 180 + t;
    if (dx > 0 && dy > 0) return 360 - t;
    return t;
}

// Used for both the label bounds and the painting, so the two agree on which lines exist and in
// which order.
QList<LabelLine> arcLines(const ObShape& s) {
    QList<LabelLine> l;
    if (s.ptCount() != 3) return l;
    if (s.m_showLabels & SL_LENGTH) l << LabelLine{LB_LENGTH, 0};
    if (s.m_showLabels & SL_ANGLE) l << LabelLine{LB_ANGLE, 0};
    if (s.m_showLabels & SL_DIAMETER) l << LabelLine{LB_DIAMETER, 0};
    return l;
}
} // namespace

ObArc::ObArc() : ObShape(ST_ARC) {
    m_availLabels = SL_LENGTH | SL_ANGLE | SL_DIAMETER;
    m_showLabels = SL_DIAMETER;
}

bool ObArc::isChord() const {
    // An unfinished arc is not reported as a chord, so callers have to check the point count
    // themselves.
    if (m_pts.size() != 3) return false;
    if (std::fabs(det(m_pts[0], m_pts[1], m_pts[2])) <= 1e-6) return true;
    const double r = dist(centre(m_pts[0], m_pts[1], m_pts[2]), m_pts[0]);
    return !std::isfinite(r) || r > kMaxRadius;
}

void ObArc::getAng(const QPointF& p0, const QPointF& p1, const QPointF& p2, double& a, double& b) const {
    const QPointF c = centre(p0, p1, p2);
    double u = screenAngle(p0, c);
    const double v = screenAngle(p1, c);
    double w = screenAngle(p2, c);
    // One end is lifted by a full turn whenever the middle angle v lies outside the plain interval
    // between u and w. For angles 350, 0, 20 the second branch makes w 380, giving [350, 380]; the
    // reverse order 20, 0, 350 lifts u and gives the same interval.
    if (v <= u && u <= w)
        u += 360;
    else if ((v <= w && w <= u) || (w <= u && u <= v))
        w += 360;
    else if (!(u > w) && !(w > v))
        u += 360;
    a = std::min(u, w);
    b = std::max(u, w);
}

void ObArc::getAng(double& a, double& b) const {
    getAng(getPt(0), getPt(1), getPt(2), a, b);
}

QRectF ObArc::getBorderRect(const QPointF& p0, const QPointF& p1, const QPointF& p2) const {
    double a = 0, b = 0;
    getAng(p0, p1, p2, a, b);
    const QPointF c = centre(p0, p1, p2);
    const double r = dist(c, p0);
    double left = std::min(p0.x(), p2.x()), top = std::min(p0.y(), p2.y());
    double right = std::max(p0.x(), p2.x()), bottom = std::max(p0.y(), p2.y());
    // The box of the two end points grows only where the arc crosses a topmost, leftmost, lowest
    // or rightmost point of the circle. Angles are also tested one turn later because b can exceed
    // 360.
    auto passes = [&](double angle) { return a < angle && angle < b; };
    if (passes(90) || passes(450)) top = std::min(top, c.y() - r);
    if (passes(180) || passes(540)) left = std::min(left, c.x() - r);
    if (passes(270) || passes(630)) bottom = std::max(bottom, c.y() + r);
    if (passes(360)) right = std::max(right, c.x() + r);
    return QRectF(left, top, right - left, bottom - top);
}

// Does not test for a chord, so callers must do that before relying on the result.
double ObArc::getRadius() const {
    return dist(centre(getPt(0), getPt(1), getPt(2)), getPt(0));
}

QRectF ObArc::getPaintRect() const {
    if (m_pts.size() == 2) return ObShape::getDrawRect();
    if (m_pts.size() != 3 || isChord()) return QRectF();
    const QPointF c = centre(m_pts[0], m_pts[1], m_pts[2]);
    const double h = dist(c, m_pts[1]);
    return QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h);
}

bool ObArc::isMoved(const QPointF& p) {
    return m_pts.size() >= 3 && ObShape::isMoved(p);
}

QRectF ObArc::getDrawRect() const {
    if (m_pts.size() <= 1) return QRectF(0, 0, 0, 0);
    if (m_pts.size() == 2 || isChord()) return ObShape::getDrawRect();
    return getBorderRect(m_pts[0], m_pts[1], m_pts[2]);
}

QRectF ObArc::getLabelUpdateRect() const {
    return labelBounds(*this, arcLines(*this));
}

QPointF ObArc::getLabelRoot() const {
    return m_pts.size() == 3 ? m_pts[0] : QPointF(0, 0);
}

QRegion ObArc::getUpdateRegion(int margin) const {
    if (m_pts.size() < 2) return QRegion();
    if (m_pts.size() == 2 || m_pts[1] == m_pts[2]) return lineRegion(m_pts[0], m_pts[1], margin);
    if (isChord())
        return lineRegion(m_pts[0], m_pts[1], margin).united(lineRegion(m_pts[1], m_pts[2], margin));
    double a = 0, b = 0;
    getAng(a, b);
    const double r = getRadius();
    const QPointF c = centre(m_pts[0], m_pts[1], m_pts[2]);
    // Half the arc length of one degree plus the margin, so that neighbouring squares meet without
    // gaps. A radius of 573 gives about 5 pixels plus the margin.
    const double h = r / 180 * kPi * 0.5 + margin;
    QRegion region;
    // Running up to b + 1 makes sure the far end is covered when the interval is not a whole
    // number of degrees.
    for (double o = a; o < b + 1; o += 1) {
        const double rad = o / 180 * kPi;
        const QPointF p(c.x() + r * std::cos(rad), c.y() - r * std::sin(rad));
        region = region.united(QRegion(QRectF(p.x() - h, p.y() - h, 2 * h, 2 * h).toAlignedRect()));
    }
    return region;
}

double ObArc::getAngle() const {
    if (m_pts.size() < 3 || isChord()) return -1;
    double a = 0, b = 0;
    getAng(a, b);
    return std::fabs(b - a);
}

QPointF ObArc::getCenterPt() const {
    if (m_pts.size() != 3 || isChord()) return ObShape::getCenterPt();
    return centre(m_pts[0], m_pts[1], m_pts[2]);
}

double ObArc::getDiameter() const {
    if (m_pts.size() < 3 || isChord()) return -1;
    return 2 * getRadius();
}

double ObArc::getLength() const {
    if (m_pts.size() < 3 || isChord()) return -1;
    // The share of the circumference: a diameter of 100 and an angle of 90 give about 78.5.
    return getDiameter() * kPi * getAngle() / 360;
}

void ObArc::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() == 2) {
        painter.drawLine(m_pts[0] + m_offset, m_pts[1] + m_offset);
        return;
    }
    if (m_pts.size() != 3) return;
    if (!isChord()) {
        double a = 0, b = 0;
        getAng(a, b);
        // Qt takes the start and span in sixteenths of a degree, so 90 degrees is passed as 1440.
        painter.drawArc(getPaintRect().translated(m_offset), static_cast<int>(a * 16),
                        static_cast<int>((b - a) * 16));
    }
    // Switched off only after the arc is drawn, because the hint stays in force on the painter for
    // the labels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, arcLines(*this));
}
