/*
 * Computes the measurements, handles, grab regions and painting of the box, outline and mark
 * shapes directly from their points in m_pts. For the labelled shapes, a small helper turns the
 * m_showLabels flags into a list of lines, and that same list goes to labelBounds() and
 * paintLabels(), so the measured label area matches what is painted. Rectangle, ellipse and
 * polygon measurements return -1 while there are fewer than two points. Painting adds m_offset to
 * the coordinates and leaves the stored points unchanged.
 */
#include "obareashapes.h"

#include "measure/obshapelabels.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {
constexpr double kPi = 3.1415926; // the measured values are defined with this value of pi
constexpr int kPointSide = 12;    // a point's cross: 12 pixels plus the pen width

double distance(const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

// The eight resize handles of a box, in the order the manager's box resize numbers them.
QList<QRectF> boxHandles(const ObShape& s) {
    QList<QRectF> out;
    if (s.ptCount() != 2) return out;
    const QPointF p0 = s.getPt(0), p1 = s.getPt(1);
    const double xm = (p0.x() + p1.x()) / 2, ym = (p0.y() + p1.y()) / 2;
    // The order follows p0 and p1 as stored, not top-left and bottom-right. For (0,0) and (10,20)
    // it is (0,0), (0,10), (0,20), (5,0), (5,20), (10,0), (10,10), (10,20). Reordering the list
    // would break the numbering that the box resize relies on.
    for (const QPointF& p :
         {QPointF(p0.x(), p0.y()), QPointF(p0.x(), ym), QPointF(p0.x(), p1.y()), QPointF(xm, p0.y()),
          QPointF(xm, p1.y()), QPointF(p1.x(), p0.y()), QPointF(p1.x(), ym), QPointF(p1.x(), p1.y())})
        out.append(s.handleRect(p));
    return out;
}

QList<LabelLine> rectLines(const ObShape& s) {
    QList<LabelLine> l;
    if (s.ptCount() != 2) return l;
    if (s.m_showLabels & SL_AREA) l << LabelLine{LB_AREA, 0};
    if (s.m_showLabels & SL_PERIMETER) l << LabelLine{LB_PERIMETER, 0};
    // Either flag brings up both lines, so width and length appear together.
    if (s.m_showLabels & (SL_LENGTH | SL_LENGTH_WIDTH))
        l << LabelLine{LB_WIDTH, 0} << LabelLine{LB_LENGTH, 0};
    return l;
}

QList<LabelLine> ellipseLines(const ObShape& s) {
    QList<LabelLine> l;
    if (s.ptCount() == 2 && (s.m_showLabels & SL_AXES))
        l << LabelLine{LB_SHORTAXIS, 0} << LabelLine{LB_LONGAXIS, 0};
    return l;
}

// Two points are enough for labels here, although the area is still 0 at that stage.
QList<LabelLine> polygonLines(const ObShape& s) {
    QList<LabelLine> l;
    if (s.ptCount() < 2) return l;
    if (s.m_showLabels & SL_AREA) l << LabelLine{LB_AREA, 0};
    if (s.m_showLabels & SL_PERIMETER) l << LabelLine{LB_PERIMETER, 0};
    return l;
}

QList<LabelLine> curveLines(const ObShape& s) {
    QList<LabelLine> l;
    if (s.ptCount() >= 2 && (s.m_showLabels & SL_LENGTH)) l << LabelLine{LB_LENGTH, 0};
    return l;
}

QList<LabelLine> pointLines(const ObShape& s) {
    QList<LabelLine> l;
    if (s.ptCount() == 1 && (s.m_showLabels & SL_POSITION)) l << LabelLine{LB_POSITION, 0};
    return l;
}

// The top centre of a two-point box.
QPointF boxTop(const ObShape& s) {
    // The corners may be stored in either vertical order, hence the minimum for the top edge.
    if (s.ptCount() != 2) return QPointF(0, 0);
    const QPointF p0 = s.getPt(0), p1 = s.getPt(1);
    return QPointF((p0.x() + p1.x()) / 2, std::min(p0.y(), p1.y()));
}

// The draw rectangle grown by m and widened to whole pixels, and the same moved in by 2m.
QRect outerRect(const QRectF& r, int m) {
    return r.adjusted(-m, -m, m, m).toAlignedRect();
}
// Takes the already grown rectangle, so moving in by 2m ends about m inside the original edge.
// With m = 4, a side from 0 to 100 becomes -4 to 104 outside and 4 to 96 inside.
QRect innerRect(const QRect& outer, int m) {
    return outer.adjusted(2 * m, 2 * m, -2 * m, -2 * m);
}
} // namespace

// Rectangle.

ObRect::ObRect() : ObShape(ST_RECT) {
    m_availLabels = SL_PERIMETER | SL_AREA | SL_LENGTH_WIDTH;
    m_showLabels = SL_LENGTH_WIDTH;
}

// A box with a single corner cannot be grabbed; the base class decides once both corners exist.
bool ObRect::isMoved(const QPointF& p) {
    return m_pts.size() >= 2 && ObShape::isMoved(p);
}

// Rebuilds m_handles from the current corners on every call, so the stored handles are as fresh as
// the last call.
QList<QRectF> ObRect::getResizeRects() {
    m_handles = boxHandles(*this);
    return m_handles;
}

// Length is the horizontal side and width the vertical one, whichever is longer. Corners (10,50)
// and (40,10) give length 30 and width 40.
double ObRect::getLength() const {
    if (m_pts.size() < 2) return -1;
    return std::fabs(m_pts.first().x() - m_pts.last().x());
}

double ObRect::getWidth() const {
    if (m_pts.size() < 2) return -1;
    return std::fabs(m_pts.first().y() - m_pts.last().y());
}

double ObRect::getPerimeter() const {
    if (m_pts.size() < 2) return -1;
    return 2 * (getLength() + getWidth());
}

double ObRect::getArea() const {
    if (m_pts.size() < 2) return -1;
    return getLength() * getWidth();
}

QPointF ObRect::getStartPt() const {
    return getPt(0);
}

QPointF ObRect::getEndPt() const {
    return getPt(1);
}

QRectF ObRect::getLabelUpdateRect() const {
    return labelBounds(*this, rectLines(*this));
}

QPointF ObRect::getLabelRoot() const {
    return boxTop(*this);
}

QRegion ObRect::getUpdateRegion(int margin) const {
    const QRect outer = outerRect(getDrawRect(), margin);
    // Leaves a band around the outline, so the interior does not grab. If a side is shorter than
    // about twice the margin, the inner rectangle is empty and the whole outer one grabs.
    return QRegion(outer).subtracted(QRegion(innerRect(outer, margin)));
}

void ObRect::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() != 2) return;
    painter.drawRect(getDrawRect().translated(m_offset));
    // The outline is drawn first with the painter's own setting; from here on the labels are drawn
    // without antialiasing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, rectLines(*this));
}

// Ellipse.

ObEllipse::ObEllipse() : ObShape(ST_ELLIPSE) {
    m_availLabels = SL_AXES;
    m_showLabels = SL_AXES;
}

bool ObEllipse::isMoved(const QPointF& p) {
    return m_pts.size() >= 2 && ObShape::isMoved(p);
}

QList<QRectF> ObEllipse::getResizeRects() {
    m_handles = boxHandles(*this);
    return m_handles;
}

// The axes are the sides of the bounding box, sorted by size, so the long axis may be horizontal
// or vertical.
double ObEllipse::getLongAxis() const {
    if (m_pts.size() < 2) return -1;
    return std::max(std::fabs(m_pts[0].x() - m_pts[1].x()), std::fabs(m_pts[0].y() - m_pts[1].y()));
}

double ObEllipse::getShortAxis() const {
    if (m_pts.size() < 2) return -1;
    return std::min(std::fabs(m_pts[0].x() - m_pts[1].x()), std::fabs(m_pts[0].y() - m_pts[1].y()));
}

double ObEllipse::getArea() const {
    if (m_pts.size() < 2) return -1;
    // Half axes times pi: a box of 200 by 100 gives 100 * pi * 50, about 15708.
    return getLongAxis() / 2 * kPi * (getShortAxis() / 2);
}

// Ramanujan's second approximation with a correction factor that reaches its largest value for a
// box of zero height.
double ObEllipse::getPerimeter() const {
    if (m_pts.size() < 2) return -1;
    const double a = getLongAxis() / 2, b = getShortAxis() / 2;
    // Two equal corners: no ellipse, and every ratio below would be 0/0.
    if (a <= 0) return 0;
    // For a circle a equals b, so q is 0 and both factors below become 1, which leaves 2 * pi * a.
    // Half axes of 50 give about 314.16.
    const double q = (a - b) / (a + b);
    const double h = q * q;
    const double r = 1 + 3 * h / (std::sqrt(4 - 3 * h) + 10);
    const double c = 1 + 8.873576742857143 * std::pow((a - b) / a, 33.697);
    return c * r * (a + b) * kPi;
}

QRectF ObEllipse::getLabelUpdateRect() const {
    return labelBounds(*this, ellipseLines(*this));
}

QPointF ObEllipse::getLabelRoot() const {
    return boxTop(*this);
}

QRegion ObEllipse::getUpdateRegion(int margin) const {
    const QRect outer = outerRect(getDrawRect(), margin);
    // Uses the same outer and inner boxes as the rectangle to bound the ring.
    return boundedEllipseRing(outer, innerRect(outer, margin), margin);
}

void ObEllipse::drawAxis(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    const QPointF p0 = m_pts[0], p1 = m_pts[1];
    // The dashed pen is set between save() and restore(), so the labels painted afterwards get the
    // original pen back.
    painter.save();
    QPen pen = painter.pen();
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    const double xm = (p0.x() + p1.x()) / 2, ym = (p0.y() + p1.y()) / 2;
    painter.drawLine(QPointF(xm, p0.y()) + m_offset, QPointF(xm, p1.y()) + m_offset);
    painter.drawLine(QPointF(p0.x(), ym) + m_offset, QPointF(p1.x(), ym) + m_offset);
    painter.restore();
}

void ObEllipse::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() != 2) return;
    painter.drawEllipse(getDrawRect().translated(m_offset));
    // One flag controls the dashed axes and their two labels, so they appear and disappear
    // together.
    if (m_showLabels & SL_AXES) drawAxis(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, ellipseLines(*this));
}

// Polygon.

ObPolygon::ObPolygon() : ObShape(ST_POLYGON) {
    m_availLabels = SL_PERIMETER | SL_AREA;
    m_showLabels = SL_PERIMETER | SL_AREA;
}

bool ObPolygon::isMoved(const QPointF& p) {
    return m_pts.size() >= 2 && ObShape::isMoved(p);
}

double ObPolygon::getPerimeter() const {
    const int n = m_pts.size();
    if (n < 2) return -1;
    // Starts with the closing edge from the last point to the first, then adds the drawn edges.
    // With two points the single segment counts in both directions: (0,0) and (3,4) give 10.
    double sum = distance(m_pts[0], m_pts[n - 1]);
    for (int i = 0; i + 1 < n; ++i) sum += distance(m_pts[i], m_pts[i + 1]);
    return sum;
}

double ObPolygon::getArea() const {
    const int n = m_pts.size();
    if (n < 2) return -1;
    // The shoelace sum over all edges, where the modulo joins the last point to the first. For
    // (0,0), (4,0), (0,3) the terms are 0, 12 and 0, so the area is 6.
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF& a = m_pts[i];
        const QPointF& b = m_pts[(i + 1) % n];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    // The sign of the sum depends on the drawing direction, so it is dropped. Where an outline
    // crosses itself, loops running in opposite directions subtract from each other.
    return std::fabs(sum) / 2;
}

QRectF ObPolygon::getLabelUpdateRect() const {
    return labelBounds(*this, polygonLines(*this));
}

QPointF ObPolygon::getLabelRoot() const {
    return m_pts.size() >= 2 ? m_pts[0] : QPointF(0, 0);
}

QRegion ObPolygon::getUpdateRegion(int margin) const {
    // Passing true includes the closing edge, matching the closed outline that is painted.
    return pathRegion(true, margin);
}

void ObPolygon::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    QPolygonF poly;
    for (const QPointF& p : m_pts) poly << p + m_offset;
    painter.drawPolygon(poly, Qt::OddEvenFill);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, polygonLines(*this));
}

// Curve.

ObCurve::ObCurve() : ObShape(ST_CURVE) {
    m_availLabels = SL_LENGTH;
    m_showLabels = SL_LENGTH;
}

bool ObCurve::isMoved(const QPointF& p) {
    return m_pts.size() >= 2 && ObShape::isMoved(p);
}

// Only the two ends get a handle, however many points lie between them. A curve with one point has
// one handle.
QList<QRectF> ObCurve::getResizeRects() {
    m_handles.clear();
    if (!m_pts.isEmpty()) m_handles.append(handleRect(m_pts.first()));
    if (m_pts.size() >= 2) m_handles.append(handleRect(m_pts.last()));
    return m_handles;
}

// Adds up the straight segments between neighbouring points. An empty or single-point curve yields
// 0, not the -1 of the closed shapes.
double ObCurve::getLength() const {
    double sum = 0;
    for (int i = 1; i < m_pts.size(); ++i) sum += distance(m_pts[i - 1], m_pts[i]);
    return sum;
}

QRectF ObCurve::getLabelUpdateRect() const {
    return labelBounds(*this, curveLines(*this));
}

QPointF ObCurve::getLabelRoot() const {
    return m_pts.size() >= 2 ? m_pts[0] : QPointF(0, 0);
}

// The drawn segments only: the curve is an open path, so the chord back to its start does not grab.
QRegion ObCurve::getUpdateRegion(int margin) const {
    return pathRegion(false, margin);
}

void ObCurve::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() < 2) return;
    // Each segment is drawn on its own and no line returns to the start, in keeping with the open
    // grab region.
    for (int i = 0; i + 1 < m_pts.size(); ++i) painter.drawLine(m_pts[i] + m_offset, m_pts[i + 1] + m_offset);
    paintLabels(*this, painter, curveLines(*this));
}

// Point.

ObPoint::ObPoint() : ObShape(ST_POINT) {
    m_availLabels = SL_POSITION;
    m_showLabels = SL_POSITION;
}

// The cross answers whatever its visible and locked flags.
bool ObPoint::isMoved(const QPointF& p) {
    const QRectF r = getDrawRect();
    // Without this test the null rectangle of an empty shape would accept the position (0,0),
    // because the comparison below includes the edges.
    if (m_pts.isEmpty()) return false;
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

QRectF ObPoint::getDrawRect() const {
    if (m_pts.isEmpty()) return QRectF();
    // The square grows with the pen: a width of 2 gives a side of 14, reaching 7 pixels from the
    // point in each direction.
    const double s = m_width + kPointSide;
    return QRectF(m_pts[0].x() - s / 2, m_pts[0].y() - s / 2, s, s);
}

QPointF ObPoint::getPosition() const {
    return getPt(0);
}

QRectF ObPoint::getLabelUpdateRect() const {
    return labelBounds(*this, pointLines(*this));
}

QPointF ObPoint::getLabelRoot() const {
    return m_pts.size() == 1 ? m_pts[0] : QPointF(0, 0);
}

QRegion ObPoint::getUpdateRegion(int margin) const {
    if (m_pts.isEmpty()) return QRegion();
    // The whole square grabs, including the empty corners between the arms of the cross.
    return QRegion(getDrawRect().adjusted(-margin, -margin, margin, margin).toRect());
}

void ObPoint::paintShapePrivate(QPainter& painter) const {
    if (m_pts.size() != 1) return;
    const QRectF r = getDrawRect().translated(m_offset);
    // The arms run through the centre of the draw rectangle and span its full width and height.
    painter.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    painter.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabels(*this, painter, pointLines(*this));
}

// Text box.

bool ObText::isMoved(const QPointF& p) {
    return m_pts.size() >= 2 && ObShape::isMoved(p);
}

QList<QRectF> ObText::getResizeRects() {
    m_handles = boxHandles(*this);
    return m_handles;
}

QRegion ObText::getUpdateRegion(int margin) const {
    if (m_pts.isEmpty()) return QRegion();
    // Unlike the rectangle, no inner part is cut out, so a text box can be grabbed anywhere
    // inside.
    return QRegion(outerRect(getDrawRect(), margin));
}

void ObText::paintShapePrivate(QPainter& painter) const {
    // Nothing is drawn for an empty text, not even a frame, though the box still has its region.
    if (m_pts.size() != 2 || m_text.isEmpty()) return;
    const QRectF box = getDrawRect();
    // The text is shortened with an ellipsis to fit the box width, measured in the painter's
    // current font, so that font must be set before this call. m_text keeps the full string.
    const QString shown = painter.fontMetrics().elidedText(
        m_text, Qt::ElideRight, static_cast<int>(box.width()), Qt::TextShowMnemonic);
    // Only horizontal centring is requested, so the text sits at the top of the box.
    painter.drawText(box.translated(m_offset), Qt::AlignHCenter, shown);
}
