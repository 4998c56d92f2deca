/*
 * Measures and draws circles, annuli and circle pairs from the few points the user places.
 * Centres, radii and values are worked out from m_pts on request, with -1 standing for a shape
 * that lacks points; the exception is the last class, which stores its centres in m_distPts and
 * must refresh them whenever a rim point changes. Hit tests on centre handles read m_handles, so
 * getResizeRects has to run before them. Painting follows the number of points placed so far, and
 * the labels come last, from the same line lists that give the label bounds.
 */
#include "obcircleshapes.h"

#include "measure/obshapelabels.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr double kPi = 3.1415926; // the measured values are defined with this value of pi

double dist(const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

// The centre of the circle through three points; the first point when they are collinear.
QPointF circumcentre(const QPointF& a, const QPointF& b, const QPointF& c) {
    const double x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y(), x2 = c.x(), y2 = c.y();
    // The centre is equally far from all three points, which gives two linear equations solved
    // here by Cramer's rule, with d as the determinant. It is 0 for collinear or repeated points.
    // For (0, 0), (2, 0) and (0, 2), d is -4 and A and B are both -2, so the centre comes out as
    // (1, 1).
    const double d = (x0 - x2) * (y0 - y1) - (x0 - x1) * (y0 - y2);
    if (std::fabs(d) < 1e-6) return a;
    const double A = ((x0 * x0 + y0 * y0) - (x2 * x2 + y2 * y2)) / 2;
    const double B = ((x0 * x0 + y0 * y0) - (x1 * x1 + y1 * y1)) / 2;
    return QPointF(((y0 - y1) * A - (y0 - y2) * B) / d, ((x0 - x2) * B - (x0 - x1) * A) / d);
}

QRectF square(const QPointF& c, double r) {
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

// The band about m pixels wide on each side of the circle inscribed in s.
QRegion ring(const QRectF& s, int m) {
    // The inner rectangle is taken from the rounded outer one, so the band stays 2 * m wide on
    // each side. A circle spanning 0 to 100 with m = 5 gets an outer edge from -5 to 105 and an
    // inner one from 5 to 95.
    const QRect out = s.adjusted(-m, -m, m, m).toAlignedRect();
    const QRect in = out.adjusted(2 * m, 2 * m, -2 * m, -2 * m);
    return ObShape::boundedEllipseRing(out, in, m);
}

void drawCircle(QPainter& painter, const QPointF& c, double r) {
    painter.drawEllipse(square(c, r).translated(ObShape::m_offset));
}

void dashedLine(QPainter& painter, const QPointF& a, const QPointF& b) {
    // The saved state brings the solid pen back, so a circle drawn after the dashed line is not
    // dashed too.
    painter.save();
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(a + ObShape::m_offset, b + ObShape::m_offset);
    painter.restore();
}

// A missing handle is no hit, which covers the time before getResizeRects has filled the list. All
// four edges belong to the handle.
bool handleHas(const QList<QRectF>& handles, int k, const QPointF& p) {
    if (k < 0 || k >= handles.size()) return false;
    const QRectF& r = handles[k];
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

double circleArea(double d) {
    // The -1 of an incomplete shape must pass through unchanged: squared, it would turn into a
    // plausible area of about 0.785. The exact comparison works because -1 is assigned as such and
    // real diameters are not negative. A diameter of 10 gives 5 * pi * 5, about 78.54.
    return d == -1 ? -1 : (d * 0.5) * kPi * (d * 0.5);
}

double circlePerimeter(double d) {
    // Here too -1 is kept, as the product would be about -3.14 and no longer match the marker.
    return d == -1 ? -1 : d * kPi;
}

// One-circle shapes: area, perimeter, diameter from line 0 upwards.
QList<LabelLine> oneCircleLines(const ObShape& s, int complete) {
    QList<LabelLine> l;
    if (s.ptCount() != complete) return l;
    if (s.m_showLabels & SL_AREA) l << LabelLine{LB_AREA, 0};
    if (s.m_showLabels & SL_PERIMETER) l << LabelLine{LB_PERIMETER, 0};
    if (s.m_showLabels & SL_DIAMETER) l << LabelLine{LB_DIAMETER, 0};
    return l;
}

// Two-circle shapes: distance, then diameter 2, then diameter 1.
QList<LabelLine> twoCircleLines(const ObShape& s, int complete) {
    QList<LabelLine> l;
    if (s.ptCount() != complete) return l;
    if (s.m_showLabels & SL_DISTANCE) l << LabelLine{LB_DISTANCE, 0};
    if (s.m_showLabels & SL_DIAMETER) l << LabelLine{LB_DIAMETER, 2} << LabelLine{LB_DIAMETER, 1};
    return l;
}

void finishWithLabels(const ObShape& s, QPainter& painter, const QList<LabelLine>& lines) {
    // Antialiasing stays off afterwards, so the curves have to be drawn before this is called.
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(s, painter, lines);
}
} // namespace

// Circle from its centre and a rim point.

ObCircle::ObCircle() : ObShape(ST_CIRCLE) {
    m_availLabels = SL_DIAMETER | SL_PERIMETER | SL_AREA;
    m_showLabels = SL_DIAMETER;
}

bool ObCircle::isMoved(const QPointF& p) {
    if (m_pts.size() < 2) return false;
    // The centre handle drags the whole circle, so it counts as a move. isResized leaves out the
    // same index 0; the two must agree, or one handle would start both actions.
    return handleHas(m_handles, 0, p) || ObShape::isMoved(p);
}

bool ObCircle::isResized(const QPointF& p) const {
    const int k = getResizeHandleIndex(p);
    return k >= 0 && k != 0;
}

QRectF ObCircle::getDrawRect() const {
    if (m_pts.size() < 2) return QRectF(0, 0, 0, 0);
    // The diameter is twice the distance from centre to rim, so the half passed on is that
    // distance again.
    return square(m_pts[0], getDiameter() / 2);
}

QRectF ObCircle::getLabelUpdateRect() const {
    return labelBounds(*this, oneCircleLines(*this, 2));
}

QPointF ObCircle::getLabelRoot() const {
    return m_pts.size() == 2 ? m_pts[0] : QPointF(0, 0);
}

QRegion ObCircle::getUpdateRegion(int margin) const {
    return ring(getDrawRect(), margin);
}

double ObCircle::getDiameter() const {
    return m_pts.size() < 2 ? -1 : 2 * dist(m_pts[0], m_pts[1]);
}

double ObCircle::getPerimeter() const {
    return circlePerimeter(getDiameter());
}

double ObCircle::getArea() const {
    return circleArea(getDiameter());
}

void ObCircle::drawDiameter(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    // Mirroring the rim point through the centre gives the other end of the diameter: centre (50,
    // 50) and rim (80, 50) give (20, 50).
    dashedLine(painter, 2 * m_pts[0] - m_pts[1], m_pts[1]);
}

void ObCircle::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() != 2) return;
    painter.drawEllipse(getDrawRect().translated(m_offset));
    if (m_showLabels & SL_DIAMETER) drawDiameter(painter);
    finishWithLabels(*this, painter, oneCircleLines(*this, 2));
}

// Circle from the two ends of a diameter.

Ob2PtCircle::Ob2PtCircle() : ObShape(ST_2PTCIRCLE) {
    m_availLabels = SL_DIAMETER | SL_PERIMETER | SL_AREA;
    m_showLabels = SL_DIAMETER;
}

bool Ob2PtCircle::isMoved(const QPointF& p) {
    if (m_pts.size() < 2) return false;
    // Handle 2 is the midpoint added by getResizeRects. It stands for no stored point, so dragging
    // it moves the circle, while the two end handles resize it.
    return handleHas(m_handles, 2, p) || ObShape::isMoved(p);
}

bool Ob2PtCircle::isResized(const QPointF& p) const {
    const int k = getResizeHandleIndex(p);
    return k >= 0 && k != 2;
}

QList<QRectF> Ob2PtCircle::getResizeRects() {
    ObShape::getResizeRects();
    // The midpoint goes in after the base class handles, where isMoved and isResized expect it at
    // index 2. It appears once both ends exist.
    if (m_pts.size() == 2) m_handles.append(handleRect((m_pts[0] + m_pts[1]) / 2));
    return m_handles;
}

QRectF Ob2PtCircle::getDrawRect() const {
    if (m_pts.size() < 2) return QRectF(0, 0, 0, 0);
    return square((m_pts[0] + m_pts[1]) / 2, getDiameter() / 2);
}

QRectF Ob2PtCircle::getLabelUpdateRect() const {
    return labelBounds(*this, oneCircleLines(*this, 2));
}

QPointF Ob2PtCircle::getLabelRoot() const {
    return m_pts.size() >= 2 ? (m_pts[0] + m_pts[1]) / 2 : QPointF(0, 0);
}

QRegion Ob2PtCircle::getUpdateRegion(int margin) const {
    return ring(getDrawRect(), margin);
}

double Ob2PtCircle::getDiameter() const {
    return m_pts.size() < 2 ? -1 : dist(m_pts[0], m_pts[1]);
}

double Ob2PtCircle::getPerimeter() const {
    return circlePerimeter(getDiameter());
}

double Ob2PtCircle::getArea() const {
    return circleArea(getDiameter());
}

void Ob2PtCircle::drawDiameter(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    dashedLine(painter, m_pts[0], m_pts[1]);
}

void Ob2PtCircle::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() != 2) return;
    painter.drawEllipse(getDrawRect().translated(m_offset));
    if (m_showLabels & SL_DIAMETER) drawDiameter(painter);
    finishWithLabels(*this, painter, oneCircleLines(*this, 2));
}

// Circle through three rim points.

Ob3PtCircle::Ob3PtCircle() : ObShape(ST_3PTCIRCLE) {
    m_availLabels = SL_DIAMETER | SL_PERIMETER | SL_AREA;
    m_showLabels = SL_DIAMETER;
}

QPointF Ob3PtCircle::getCenter() const {
    if (m_pts.size() < 3) return QPointF(0, 0);
    return circumcentre(m_pts[0], m_pts[1], m_pts[2]);
}

bool Ob3PtCircle::isMoved(const QPointF& p) {
    if (m_pts.size() < 3) return false;
    return handleHas(m_handles, 3, p) || ObShape::isMoved(p);
}

bool Ob3PtCircle::isResized(const QPointF& p) const {
    const int k = getResizeHandleIndex(p);
    return k >= 0 && k != 3;
}

QList<QRectF> Ob3PtCircle::getResizeRects() {
    ObShape::getResizeRects();
    // Appended last for the same reason as in the two-point circle: index 3 is the centre handle
    // that moves the shape.
    if (m_pts.size() == 3) m_handles.append(handleRect(getCenter()));
    return m_handles;
}

QRectF Ob3PtCircle::getDrawRect() const {
    const double d = getDiameter();
    // Written as !(d > 0) to refuse -1, the 0 of collinear points and nan alike. The empty
    // rectangle tells paintShapePrivate to leave out the ellipse.
    if (m_pts.size() < 3 || !(d > 0)) return QRectF(0, 0, 0, 0);
    return square(getCenter(), d / 2);
}

QRectF Ob3PtCircle::getLabelUpdateRect() const {
    return labelBounds(*this, oneCircleLines(*this, 3));
}

QPointF Ob3PtCircle::getLabelRoot() const {
    // The labels hang on the first rim point here, not on the centre, which can lie far away when
    // the three points are nearly in line.
    return m_pts.size() >= 3 ? m_pts[0] : QPointF(0, 0);
}

QRegion Ob3PtCircle::getUpdateRegion(int margin) const {
    return ring(getDrawRect(), margin);
}

double Ob3PtCircle::getDiameter() const {
    // Any of the rim points would give the same radius. With collinear points circumcentre returns
    // m_pts[0] itself, so this distance and the diameter become 0.
    return m_pts.size() < 3 ? -1 : 2 * dist(getCenter(), m_pts[0]);
}

double Ob3PtCircle::getPerimeter() const {
    return circlePerimeter(getDiameter());
}

double Ob3PtCircle::getArea() const {
    return circleArea(getDiameter());
}

void Ob3PtCircle::drawDiameter(QPainter& painter) const {
    if (m_pts.size() < 3) return;
    dashedLine(painter, 2 * getCenter() - m_pts[2], m_pts[2]);
}

void Ob3PtCircle::paintShapePrivate(QPainter& painter) const {
    // With two points there is no circle yet, so a plain line shows what has been placed.
    if (m_pts.size() == 2) {
        painter.drawLine(m_pts[0] + m_offset, m_pts[1] + m_offset);
        return;
    }
    if (m_pts.size() != 3) return;
    const QRectF r = getDrawRect();
    if (r.width() != 0 || r.height() != 0) painter.drawEllipse(r.translated(m_offset));
    if (m_showLabels & SL_DIAMETER) drawDiameter(painter);
    finishWithLabels(*this, painter, oneCircleLines(*this, 3));
}

// Annulus: a common centre and one rim point per circle.

ObAnnulus::ObAnnulus() : ObShape(ST_ANNULUS) {
    m_availLabels = SL_DIAMETER;
    m_showLabels = SL_DIAMETER;
}

bool ObAnnulus::isMoved(const QPointF& p) {
    return m_pts.size() >= 3 && ObShape::isMoved(p);
}

QRectF ObAnnulus::getDrawRect() const {
    // Either rim point may be the outer one, so the larger radius sets the bounds.
    if (m_pts.size() == 3)
        return square(m_pts[0], std::max(dist(m_pts[0], m_pts[1]), dist(m_pts[0], m_pts[2])));
    if (m_pts.size() == 2) return square(m_pts[0], dist(m_pts[0], m_pts[1]));
    return QRectF(0, 0, 0, 0);
}

QRectF ObAnnulus::getLabelUpdateRect() const {
    if (m_pts.size() != 3 || !(m_showLabels & SL_DIAMETER)) return QRectF(0, 0, 0, 0);
    return labelBounds(*this, {{LB_DIAMETER, 2}, {LB_DIAMETER, 1}});
}

QPointF ObAnnulus::getLabelRoot() const {
    return m_pts.size() == 3 ? m_pts[0] : QPointF(0, 0);
}

QRegion ObAnnulus::getUpdateRegion(int margin) const {
    // Each circle gets its own thin band, which leaves the area between them out of the repaint.
    // While points are still being placed, a missing circle is passed on as an empty rectangle.
    const QRectF c1 = m_pts.size() >= 2 ? square(m_pts[0], dist(m_pts[0], m_pts[1])) : QRectF();
    const QRectF c2 = m_pts.size() >= 3 ? square(m_pts[0], dist(m_pts[0], m_pts[2])) : QRectF();
    return ring(c1, margin).united(ring(c2, margin));
}

double ObAnnulus::getDiameter() const {
    return m_pts.size() < 2 ? -1 : 2 * dist(m_pts[0], m_pts[1]);
}

double ObAnnulus::getDiameter2() const {
    return m_pts.size() < 3 ? -1 : 2 * dist(m_pts[0], m_pts[2]);
}

double ObAnnulus::getArea() const {
    if (m_pts.size() < 3) return -1;
    const double d1 = getDiameter(), d2 = getDiameter2();
    // The absolute value makes the order of the two circles irrelevant. Radii 10 and 6 give pi *
    // (100 - 36), about 201.06, whichever was placed first.
    return std::fabs((d1 * 0.5) * kPi * (d1 * 0.5) - kPi * (d2 * 0.5) * (d2 * 0.5));
}

double ObAnnulus::getDistance() const {
    if (m_pts.size() < 3) return -1;
    // For an annulus the distance is the width between the two rims, since the centres coincide:
    // radii 10 and 6 give 4.
    return std::fabs(getDiameter() / 2 - getDiameter2() / 2);
}

void ObAnnulus::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    drawCircle(painter, m_pts[0], dist(m_pts[0], m_pts[1]));
    if (m_pts.size() != 3) return;
    drawCircle(painter, m_pts[0], dist(m_pts[0], m_pts[2]));
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_showLabels & SL_DIAMETER) paintLabels(*this, painter, {{LB_DIAMETER, 2}, {LB_DIAMETER, 1}});
}

// Two circles, each from its centre and a rim point.

ObTwoCircles::ObTwoCircles() : ObShape(ST_TWOCIRCLES) {
    m_availLabels = SL_DISTANCE | SL_DIAMETER;
    m_showLabels = SL_DISTANCE;
}

bool ObTwoCircles::isMoved(const QPointF& p) {
    return m_pts.size() >= 4 && ObShape::isMoved(p);
}

QRectF ObTwoCircles::getDrawRect() const {
    if (m_pts.size() != 4) return QRectF(0, 0, 0, 0);
    const QRectF a = square(m_pts[0], dist(m_pts[0], m_pts[1]));
    const QRectF b = square(m_pts[2], dist(m_pts[2], m_pts[3]));
    // The box has to hold both circles, wherever the second lies, so each side is taken from the
    // circle that reaches further.
    return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                  QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

QRectF ObTwoCircles::getLabelUpdateRect() const {
    return labelBounds(*this, twoCircleLines(*this, 4));
}

QPointF ObTwoCircles::getLabelRoot() const {
    return m_pts.size() == 4 ? (m_pts[0] + m_pts[2]) / 2 : QPointF(0, 0);
}

QRegion ObTwoCircles::getUpdateRegion(int margin) const {
    const int n = m_pts.size();
    const QRectF c1 = n >= 2 ? square(m_pts[0], dist(m_pts[0], m_pts[1])) : QRectF();
    const QRectF c2 = n >= 4 ? square(m_pts[2], dist(m_pts[2], m_pts[3])) : QRectF();
    QRegion r = ring(c1, margin).united(ring(c2, margin));
    // The third point is the second centre, so the connecting line is on screen before the second
    // circle and must be in the region already.
    if (n >= 3) r = r.united(lineRegion(m_pts[0], m_pts[2], margin));
    return r;
}

double ObTwoCircles::getDiameter() const {
    // Unlike the annulus, this gives -1 until all four points are placed, even though the first
    // circle is known after two.
    return m_pts.size() != 4 ? -1 : 2 * dist(m_pts[0], m_pts[1]);
}

double ObTwoCircles::getDiameter2() const {
    return m_pts.size() != 4 ? -1 : 2 * dist(m_pts[2], m_pts[3]);
}

double ObTwoCircles::getDistance() const {
    return m_pts.size() != 4 ? -1 : dist(m_pts[0], m_pts[2]);
}

void ObTwoCircles::paintShapePrivate(QPainter& painter) const {
    const int n = m_pts.size();
    if (n >= 2) drawCircle(painter, m_pts[0], dist(m_pts[0], m_pts[1]));
    // The connecting line appears with the second centre, one step before the circle around it.
    if (n >= 3) dashedLine(painter, m_pts[0], m_pts[2]);
    if (n != 4) return;
    drawCircle(painter, m_pts[2], dist(m_pts[2], m_pts[3]));
    finishWithLabels(*this, painter, twoCircleLines(*this, 4));
}

// Two circles, each through three rim points.

Ob3PtTwoCircles::Ob3PtTwoCircles() : ObShape(ST_3PTTWOCIRCLES) {
    m_availLabels = SL_DISTANCE | SL_DIAMETER;
    m_showLabels = SL_DISTANCE;
}

QPointF Ob3PtTwoCircles::getCenter1() const {
    if (m_pts.size() < 3) return QPointF(0, 0);
    return circumcentre(m_pts[0], m_pts[1], m_pts[2]);
}

QPointF Ob3PtTwoCircles::getCenter2() const {
    if (m_pts.size() < 6) return QPointF(0, 0);
    return circumcentre(m_pts[3], m_pts[4], m_pts[5]);
}

bool Ob3PtTwoCircles::isMoved(const QPointF& p) {
    return m_pts.size() >= 6 && ObShape::isMoved(p);
}

void Ob3PtTwoCircles::setPt(int i, const QPointF& p) {
    const int n = m_pts.size();
    // Indices 6 and 7 are not points but the two centre handles, which getResizeRects adds after
    // the six rim handles. Dragging one moves its whole circle: 6 shifts points 0 to 2 and 7
    // shifts points 3 to 5. As this branch returns, index 6 cannot add a seventh point.
    if ((i == 6 || i == 7) && n == 6) {
        const int first = (i - 6) * 3;
        const QPointF delta = p - getDistPt(i - 6);
        double lox = m_pts[first].x(), hix = lox, loy = m_pts[first].y(), hiy = loy;
        for (int k = first; k < first + 3; ++k) {
            lox = std::min(lox, m_pts[k].x());
            hix = std::max(hix, m_pts[k].x());
            loy = std::min(loy, m_pts[k].y());
            hiy = std::max(hiy, m_pts[k].y());
        }
        // Limits the shift so that the three rim points stay between 0 and the image size; the arc
        // between them may still reach outside. With a width of 1000 and points from x = 900 to
        // 980, a shift of 50 would end at 1030, so 1000 - 980 = 20 is returned.
        auto clamp = [](double d, double lo, double hi, double w) {
            if (w < d + hi) return w - hi;
            if (d + lo < 0) return -lo;
            return d;
        };
        const QPointF applied(clamp(delta.x(), lox, hix, m_fW), clamp(delta.y(), loy, hiy, m_fH));
        // All three points take the same limited shift, so the radius is kept and the centre moves
        // by exactly that amount.
        for (int k = first; k < first + 3; ++k) m_pts[k] += applied;
        updateDistPts();
        return;
    }
    if (i < 0 || i > n) return;
    // Points 2 and 5 each complete a circle, so the centres are worked out even on first
    // placement. The point has to be stored before updateDistPts looks at the count.
    if (i == 2 || i == 5) {
        ObShape::setPt(i, p);
        updateDistPts();
        return;
    }
    ObShape::setPt(i, p);
    if (n == 6 && (i == 0 || i == 1 || i == 3 || i == 4)) updateDistPts();
}

QList<QRectF> Ob3PtTwoCircles::getResizeRects() {
    ObShape::getResizeRects();
    // With six points the centres land at indices 6 and 7, which setPt takes as whole-circle
    // drags. With three to five points there is one centre, and its handle follows the rim handles
    // placed so far.
    for (const QPointF& c : m_distPts) m_handles.append(handleRect(c));
    return m_handles;
}

QRectF Ob3PtTwoCircles::getDrawRect() const {
    if (m_pts.size() != 6) return QRectF(0, 0, 0, 0);
    const QPointF c1 = getCenter1(), c2 = getCenter2();
    // This rectangle spans the two centres, not the circles, and is not normalized: centres (100,
    // 50) and (40, 90) give a width of -60 and a height of 40.
    return QRectF(c1.x(), c1.y(), c2.x() - c1.x(), c2.y() - c1.y());
}

QRectF Ob3PtTwoCircles::getLabelUpdateRect() const {
    return labelBounds(*this, twoCircleLines(*this, 6));
}

QPointF Ob3PtTwoCircles::getLabelRoot() const {
    return (getCenter1() + getCenter2()) / 2;
}

QRegion Ob3PtTwoCircles::getUpdateRegion(int margin) const {
    const int n = m_pts.size();
    QRectF s1, s2;
    if (n >= 3) {
        const double r = dist(getCenter1(), m_pts[0]);
        // A radius of 0 means collinear points, which have no circle to repaint.
        if (r > 0) s1 = square(getCenter1(), r);
    }
    if (n >= 6) {
        const double r = dist(getCenter2(), m_pts[3]);
        if (r > 0) s2 = square(getCenter2(), r);
    }
    QRegion region = ring(s1, margin).united(ring(s2, margin));
    if (n == 6) region = region.united(lineRegion(getDistPt(0), getDistPt(1), margin));
    return region;
}

// Rebuilds the list from scratch, so it holds one centre from three points on and two with all
// six. getDiameter, getDiameter2 and getDistance read this list, so a change to m_pts that skips
// this step would leave them measuring from old centres.
void Ob3PtTwoCircles::updateDistPts() {
    if (m_pts.size() < 3) return;
    m_distPts.clear();
    m_distPts.append(getCenter1());
    if (m_pts.size() == 6) m_distPts.append(getCenter2());
}

double Ob3PtTwoCircles::getDiameter() const {
    // The stored centre is paired with a current rim point, which is right as long as
    // updateDistPts ran after the last change.
    return m_pts.size() != 6 ? -1 : 2 * dist(getDistPt(0), m_pts[0]);
}

double Ob3PtTwoCircles::getDiameter2() const {
    return m_pts.size() != 6 ? -1 : 2 * dist(getDistPt(1), m_pts[3]);
}

double Ob3PtTwoCircles::getDistance() const {
    return m_pts.size() != 6 ? -1 : dist(getDistPt(0), getDistPt(1));
}

void Ob3PtTwoCircles::paintShapePrivate(QPainter& painter) const {
    const int n = m_pts.size();
    if (n < 3) return;
    const double r1 = dist(getCenter1(), m_pts[0]);
    if (r1 > 0) drawCircle(painter, getCenter1(), r1);
    if (n != 6) return;
    // The line uses the stored centres, so their number is checked separately from the number of
    // points; the circles use freshly computed ones.
    if (m_distPts.size() >= 2) dashedLine(painter, m_distPts[0], m_distPts[1]);
    const double r2 = dist(getCenter2(), m_pts[3]);
    if (r2 > 0) drawCircle(painter, getCenter2(), r2);
    finishWithLabels(*this, painter, twoCircleLines(*this, 6));
}
