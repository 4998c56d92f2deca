/*
 * Holds the points and properties common to the measurement shapes and does the work that does not
 * depend on the kind: moving, flipping, hit testing, building regions, label texts and the frame
 * of painting. The measuring getters here return a "not measured" value for kinds that do not
 * supply their own. After the points change, updateExternShape runs before updateDistPts, and a
 * move then fits the label into the image. Geometry stays in image pixels; the unit ratio is
 * applied only when labels or table items are made.
 */
#include "obshape.h"

#include "measure/obmeasurehost.h"
#include "measure/obmeasureutils.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// The size of the presented image, shared by all shapes; moves, flips, label fitting and region
// limits depend on it. It stays 0 until it is set.
double ObShape::m_fW = 0.0;
double ObShape::m_fH = 0.0;
// Added only when painting; the points, handles and regions themselves stay without it.
QPointF ObShape::m_offset;

namespace {

QString translated(const char* key) {
    return g_ml ? g_ml->value(key) : QString();
}

// The pixel that a point falls into, halves upwards.
QPoint roundedPixel(const QPointF& p) {
    // A bare cast would cut towards zero and treat negative coordinates differently: here 2.5
    // gives 3 and -2.5 gives -2.
    return QPoint(static_cast<int>(std::floor(p.x() + 0.5)), static_cast<int>(std::floor(p.y() + 0.5)));
}

// Where an outline's region can matter: the presented image (or, before one is, the largest image
// side), grown by twice the margin.
QRectF regionExtent(int m) {
    constexpr double kNoImageExtent = 1 << 15;
    const double w = ObShape::m_fW > 0 ? ObShape::m_fW : kNoImageExtent;
    const double h = ObShape::m_fH > 0 ? ObShape::m_fH : kNoImageExtent;
    // Starting at -2m with a width of w + 4m, it ends at w + 2m: for m = 5 and an image 1000 wide
    // it runs from -10 to 1010.
    return QRectF(-2.0 * m, -2.0 * m, w + 4.0 * m, h + 4.0 * m);
}

// The corners of the band of half-width m around the segment a-b, as lineRegion makes it: a rectangle
// for a horizontal, vertical or empty segment, the segment's own rotated rectangle otherwise.
std::array<QPointF, 4> bandCorners(const QPointF& a, const QPointF& b, int m) {
    // The swap and the 1e-6 tests must stay the same as in lineRegion, because pathRegion
    // estimates its cost from these corners and may build the region from them.
    QPointF pa = a, pb = b;
    if (!(b.x() > a.x())) std::swap(pa, pb);
    if (std::fabs(pa.x() - pb.x()) < 1e-6 || std::fabs(pa.y() - pb.y()) < 1e-6) {
        const double l = std::min(pa.x(), pb.x()) - m, r = std::max(pa.x(), pb.x()) + m;
        const double t = std::min(pa.y(), pb.y()) - m, btm = std::max(pa.y(), pb.y()) + m;
        return {QPointF(l, t), QPointF(r, t), QPointF(r, btm), QPointF(l, btm)};
    }
    const QPointF v = pb - pa;
    // The length cannot be 0 here, since an empty segment has returned above. With d along the
    // segment and n across it, the band reaches m beyond both ends and m to each side: for (0, 0)
    // to (30, 40) and m = 5, d is (0.6, 0.8), n is (0.8, -0.6) and the first corner is (1, -7).
    const QPointF d = v / std::sqrt(v.x() * v.x() + v.y() * v.y());
    const QPointF n(d.y(), -d.x());
    return {pa - m * d + m * n, pa - m * d - m * n, pb + m * d - m * n, pb + m * d + m * n};
}

// The least and greatest x of a convex polygon between the rows y0 and y1; false when it has none there.
bool xRangeBetween(const std::array<QPointF, 4>& poly, double y0, double y1, double* lo, double* hi) {
    // Starting with the limits reversed leaves a > b when no x is taken, which the return value
    // reports as "none".
    double a = std::numeric_limits<double>::infinity(), b = -a;
    auto take = [&](double x) {
        a = std::min(a, x);
        b = std::max(b, x);
    };
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const QPointF& p = poly[i];
        const QPointF& q = poly[(i + 1) % poly.size()];
        if (p.y() >= y0 && p.y() <= y1) take(p.x());
        // A horizontal edge would divide by zero below. Its ends are already covered by the corner
        // test.
        if (p.y() == q.y()) continue;
        // Adds the points where the edge crosses the two boundary rows; the product is at most 0
        // just when y lies between the edge's ends. An edge from (0, 0) to (10, 20) crosses y = 5
        // at x = 2.5.
        for (double y : {y0, y1})
            if ((y - p.y()) * (y - q.y()) <= 0) take(p.x() + (y - p.y()) * (q.x() - p.x()) / (q.y() - p.y()));
    }
    *lo = a;
    *hi = b;
    return a <= b;
}

// The rows of the image extent a band's corners reach, 0 when none.
double bandRows(const std::array<QPointF, 4>& band, const QRectF& extent) {
    double t = std::numeric_limits<double>::infinity(), b = -t;
    for (const QPointF& c : band) {
        t = std::min(t, c.y());
        b = std::max(b, c.y());
    }
    // Clipping first keeps the parts of a far-reaching band outside the extent from counting.
    // Corners between the rows 12 and 40 count as 29 rows.
    t = std::max(t, extent.top());
    b = std::min(b, extent.bottom());
    return b >= t ? b - t + 1 : 0;
}

} // namespace

ObShape::ObShape(eShapeType type) : m_type(type), m_font(QApplication::font()) {
    m_font.setPixelSize(20);
    tagShapeProperty prop;
    // The cross lines have no record of their own; they keep a thin solid red line.
    if (type >= ST_RECT && type <= ST_CALIBRATION && ObMeasureHost::instance().shapeProperty(type, &prop)) {
        m_width = prop.width;
        m_style = prop.style;
        m_lineColor = prop.lineColor;
        m_fontColor = prop.fontColor;
    } else {
        m_lineColor = QColor(Qt::red);
        m_fontColor = QColor(Qt::red);
    }
}

// The state is copied field by field, so a new field that belongs to a copy needs its own line
// here.
ObShape::ObShape(const ObShape* other) : m_type(other->m_type), m_font(QApplication::font()) {
    m_bVisible = other->m_bVisible;
    m_bLocked = other->m_bLocked;
    m_bSelected = other->m_bSelected;
    m_bRegionStale = other->m_bRegionStale;
    m_labelOffset = other->m_labelOffset;
    m_availLabels = other->m_availLabels;
    m_showLabels = other->m_showLabels;
    m_region = other->m_region;
    m_name = other->m_name;
    m_width = other->m_width;
    m_style = other->m_style;
    m_lineColor = other->m_lineColor;
    m_fontColor = other->m_fontColor;
    m_pts = other->m_pts;
    m_distPts = other->m_distPts;
    m_externPts = other->m_externPts;
    m_handles = other->m_handles;
}

ObShape::~ObShape() = default;

bool ObShape::isMoved(const QPointF& p) {
    if (!m_bVisible || m_bLocked) return false;
    // The region is rebuilt only at the first test after it was marked stale, and reused for the
    // pointer positions that follow. The margin of 5 lets a thin line be caught from a few pixels
    // away.
    if (m_bRegionStale) {
        m_region = getUpdateRegion(5);
        m_bRegionStale = false;
    }
    return m_region.contains(roundedPixel(p));
}

bool ObShape::isResized(const QPointF& p) const {
    if (!m_bVisible || m_bLocked) return false;
    return getResizeHandleIndex(p) >= 0;
}

// Shifts the whole shape, shortening the step so that its bounding box stops at the image border.
// In an image 100 wide, a shape from x = 10 to 30 moved by 80 goes only 70, and moved by -15 goes
// only -10. Because the points share one step, the form is kept.
void ObShape::moveDiff(const QPointF& d) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!m_pts.isEmpty()) {
        const QRectF r = getDrawRect();
        x0 = r.left();
        y0 = r.top();
        x1 = r.left() + r.width();
        y1 = r.top() + r.height();
    }
    double dx = d.x();
    if (x0 + d.x() < 0) dx = -x0;
    if (x1 + d.x() > m_fW) dx = m_fW - x1;
    double dy = d.y();
    if (y0 + d.y() < 0) dy = -y0;
    if (y1 + d.y() > m_fH) dy = m_fH - y1;
    for (QPointF& p : m_pts) p += QPointF(dx, dy);
    // The derived points are refreshed before the label is fitted, as the label's place may depend
    // on them.
    updateExternShape();
    updateDistPts();
    adjustLabel();
}

// An index equal to the count appends, which lets a shape be built point by point. With two
// points, index 2 adds a third, while index 3 or a negative one changes nothing.
void ObShape::setPt(int i, const QPointF& p) {
    if (i >= 0 && i < m_pts.size())
        m_pts[i] = p;
    else if (i == m_pts.size())
        m_pts.append(p);
}

// Covers the control points only, without line width or label. A single point or an upright line
// gives a box of zero width.
QRectF ObShape::getDrawRect() const {
    if (m_pts.isEmpty()) return QRectF(0, 0, 0, 0);
    double minX = m_pts[0].x(), maxX = minX, minY = m_pts[0].y(), maxY = minY;
    for (const QPointF& p : m_pts) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

// Rebuilds m_handles as well as returning it, with handle i around point i. Hit testing reads the
// stored list, so this must run again after the points or the zoom change.
QList<QRectF> ObShape::getResizeRects() {
    m_handles.clear();
    for (const QPointF& p : m_pts) m_handles.append(handleRect(p));
    return m_handles;
}

// The zero rectangle means "no label": moving, fitting and framing a label all leave such a shape
// alone.
QRectF ObShape::getLabelUpdateRect() const {
    return QRectF(0, 0, 0, 0);
}

QPointF ObShape::getLabelRoot() const {
    return QPointF(0, 0);
}

QPointF ObShape::getDistPt(int i) const {
    return i >= 0 && i < m_distPts.size() ? m_distPts[i] : QPointF(0, 0);
}

// Negative results mean "not measured". Unit ratios are positive, so the sign survives scaling and
// still shows as "--" in a label and as an empty text in double2String.
double ObShape::getLength() const {
    return -1;
}
double ObShape::getWidth() const {
    return -1;
}
QPointF ObShape::getStartPt() const {
    return QPointF(0, 0);
}
QPointF ObShape::getEndPt() const {
    return QPointF(0, 0);
}
// The middle of the bounding box, not the mean of the points: a box from (10, 20) to (30, 60)
// gives (20, 40) however many points lie on one side.
QPointF ObShape::getCenterPt() const {
    const QRectF r = getDrawRect();
    return QPointF(r.x() + r.width() / 2, r.y() + r.height() / 2);
}
QString ObShape::getText() const {
    return QString("");
}
void ObShape::setText(const QString&) {}
// Called by moveDiff and both flips once the points have changed, and before updateDistPts. A kind
// without derived points needs nothing here.
void ObShape::updateExternShape() {}
void ObShape::updateDistPts() {}
double ObShape::getAngle() const {
    return -1;
}
double ObShape::getLongAxis() const {
    return -1;
}
double ObShape::getShortAxis() const {
    return -1;
}
double ObShape::getDiameter() const {
    return -1;
}
double ObShape::getDiameter2() const {
    return -1;
}
double ObShape::getPerimeter() const {
    return -1;
}
double ObShape::getArea() const {
    return -1;
}
double ObShape::getLength2() const {
    return -1;
}
double ObShape::getDistance() const {
    return -1;
}
QPointF ObShape::getPosition() const {
    return QPointF(0, 0);
}

QPointF ObShape::getPt(int i) const {
    return i >= 0 && i < m_pts.size() ? m_pts[i] : QPointF(0, 0);
}

QPointF ObShape::getExternPt(int i) const {
    return i >= 0 && i < m_externPts.size() ? m_externPts[i] : QPointF(0, 0);
}

void ObShape::popBackPt() {
    if (!m_pts.isEmpty()) m_pts.removeLast();
}

void ObShape::backupPts() {
    m_savedPts = m_pts;
}

QRectF ObShape::handleRect(const QPointF& p) const {
    // About eight screen pixels at any zoom.
    int h = 4;
    ObMeasureHost& host = ObMeasureHost::instance();
    if (host.hasView()) h = static_cast<int>(8.0 / host.viewScale()) / 2;
    return QRectF(p.x() - h, p.y() - h, 2 * h, 2 * h);
}

// Tests the handles stored by the last getResizeRects, so it finds none before that has run. The
// edges count as inside, and where handles overlap the one with the lowest index wins.
int ObShape::getResizeHandleIndex(const QPointF& p) const {
    for (int i = 0; i < m_handles.size(); ++i) {
        const QRectF& r = m_handles[i];
        if (p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom()) return i;
    }
    return -1;
}

bool ObShape::isLabelMoved(const QPointF& p) const {
    if (!m_bVisible || m_bLocked) return false;
    const QRectF l = getLabelUpdateRect();
    if (l.isEmpty()) return false;
    // The outermost pixel rows and columns of the label do not count.
    const int px = static_cast<int>(p.x());
    const int py = static_cast<int>(p.y());
    // For a label from x = 10 with a width of 50, the columns 10 and 60 are left out.
    if (px == static_cast<int>(l.x()) || px == static_cast<int>(l.x() + l.width())) return false;
    if (py == static_cast<int>(l.y()) || py == static_cast<int>(l.y() + l.height())) return false;
    return l.contains(p);
}

// Pushes the label back inside the image by changing its offset, not the shape. In an image 100
// wide, a label from x = 80 with a width of 30 ends at 110 and is moved by -10. The right and
// lower borders are tested last, so they decide when a label crosses both sides.
void ObShape::adjustLabel() {
    const QRectF l = getLabelUpdateRect();
    if (l.width() == 0 && l.height() == 0) return;
    double ax = l.x() < 0 ? -l.x() : 0.0;
    double ay = l.y() < 0 ? -l.y() : 0.0;
    if (l.x() + l.width() > m_fW) ax = m_fW - (l.x() + l.width());
    if (l.y() + l.height() > m_fH) ay = m_fH - (l.y() + l.height());
    m_labelOffset += QPointF(ax, ay);
}

// A mirrored camera image maps column x to W - 1 - x, whatever the parity of W.
void ObShape::hFlip() {
    // For a width of 100, column 0 becomes 99 and 99 becomes 0; using W instead of W - 1 would
    // shift the mirrored shape by one pixel.
    const int w = static_cast<int>(m_fW);
    for (QPointF& p : m_pts) p.setX((w - 1) - p.x());
    updateExternShape();
    updateDistPts();
    if (m_bSelected && !m_bLocked && m_bVisible) m_bRegionStale = true;
}

void ObShape::vFlip() {
    // The same mapping for rows: with a height of 80, row 5 becomes 74.
    const int h = static_cast<int>(m_fH);
    for (QPointF& p : m_pts) p.setY((h - 1) - p.y());
    updateExternShape();
    updateDistPts();
    if (m_bSelected && !m_bLocked && m_bVisible) m_bRegionStale = true;
}

// Gives the pixels within a band around one segment. Axis-parallel segments become plain
// rectangles, and slanted ones a rotated rectangle that is limited to the image's surroundings.
QRegion ObShape::lineRegion(const QPointF& a, const QPointF& b, int m) const {
    QPointF pa = a, pb = b;
    // Puts the left point first. Points with equal x are swapped too, whatever their y, which is
    // why the vertical case below has to sort out top and bottom itself.
    if (!(b.x() > a.x())) std::swap(pa, pb);
    auto pixelRect = [](double l, double t, double r, double btm) {
        return QRegion(QRectF(QPointF(l, t), QPointF(r, btm)).toAlignedRect());
    };
    // A segment without length ends here as well and gives a square around the point, so len below
    // is not 0.
    if (std::fabs(pa.x() - pb.x()) < 1e-6) {
        if (pa.y() < pb.y()) return pixelRect(pa.x() - m, pa.y() - m, pb.x() + m, pb.y() + m);
        return pixelRect(pb.x() - m, pb.y() - m, pa.x() + m, pa.y() + m);
    }
    if (std::fabs(pa.y() - pb.y()) < 1e-6) return pixelRect(pa.x() - m, pa.y() - m, pb.x() + m, pb.y() + m);
    const QPointF v = pb - pa;
    const double len = std::sqrt(v.x() * v.x() + v.y() * v.y());
    const QPointF d = v / len;
    const QPointF n(d.y(), -d.x());
    QPolygonF poly;
    poly << pa - m * d + m * n << pa - m * d - m * n << pb + m * d - m * n << pb + m * d + m * n;
    return boundedPolygonRegion(poly, m);
}

QRegion ObShape::boundedPolygonRegion(const QPolygonF& polygon, int m) {
    const QRectF extent = regionExtent(m);
    // A polygon inside the extent is used as it is. One that reaches beyond is cut first, so that
    // points far outside the image do not produce a region with a huge number of rows.
    if (extent.contains(polygon.boundingRect())) return QRegion(polygon.toPolygon(), Qt::OddEvenFill);
    return QRegion(polygon.intersected(QPolygonF(extent)).toPolygon(), Qt::OddEvenFill);
}

// Builds the hit region of an outline in one of two ways. While the bands together reach no more
// than kExactPathRows rows, their exact regions are united. Above that, the extent is cut into
// horizontal slabs and each band adds its x range per slab, which bounds the work at the price of
// a slightly coarser region.
QRegion ObShape::pathRegion(bool closed, int m) const {
    const int n = m_pts.size();
    if (n < 2) return QRegion();
    // A closed outline has one more segment, from the last point back to the first; the modulo in
    // the loops makes that step, and for an open outline it never wraps.
    const int segments = closed ? n : n - 1;
    const QRectF extent = regionExtent(m);
    std::vector<std::array<QPointF, 4>> bands;
    bands.reserve(static_cast<std::size_t>(segments));
    double rows = 0;
    for (int i = 0; i < segments; ++i) {
        bands.push_back(bandCorners(m_pts[i], m_pts[(i + 1) % n], m));
        rows += bandRows(bands.back(), extent);
    }
    if (rows <= kExactPathRows) {
        std::vector<QRegion> parts;
        parts.reserve(bands.size());
        for (int i = 0; i < segments; ++i) parts.push_back(lineRegion(m_pts[i], m_pts[(i + 1) % n], m));
        // Pairwise: each band takes part in about log2(n) unions instead of n.
        while (parts.size() > 1) {
            // Results are written to the front of the same list; k never passes i, so no part is
            // overwritten before it is read. An odd last part moves on unchanged: 5 parts become
            // 3, then 2, then 1.
            std::size_t k = 0;
            for (std::size_t i = 0; i < parts.size(); i += 2, ++k)
                parts[k] = i + 1 < parts.size() ? parts[i].united(parts[i + 1]) : parts[i];
            parts.resize(k);
        }
        return parts.front();
    }
    const int top = static_cast<int>(std::floor(extent.top()));
    const int bottom = static_cast<int>(std::ceil(extent.bottom()));
    const int left = static_cast<int>(std::floor(extent.left()));
    const int right = static_cast<int>(std::ceil(extent.right()));
    // The slab height grows with the excess: 2.5 times the limit gives slabs of 3 rows.
    const int slab = static_cast<int>(std::ceil(rows / kExactPathRows));
    // Rounded up so that the last rows are covered: 1000 rows in slabs of 3 need 334 slabs, the
    // last one holding a single row.
    const int slabs = (bottom - top + slab - 1) / slab;
    std::vector<std::vector<std::pair<int, int>>> spans(static_cast<std::size_t>(slabs));
    for (const auto& band : bands) {
        double t = bottom, b = top;
        for (const QPointF& c : band) {
            t = std::min(t, c.y());
            b = std::max(b, c.y());
        }
        // Limits the band to the slabs it touches. For a band wholly above the extent, last falls
        // below 0 and the loop does not run.
        const int first = std::max(0, static_cast<int>(std::floor((std::max(t, double(top)) - top) / slab)));
        const int last =
            std::min(slabs - 1, static_cast<int>(std::floor((std::min(b, double(bottom)) - top) / slab)));
        for (int k = first; k <= last; ++k) {
            double lo, hi;
            if (!xRangeBetween(band, top + k * slab, top + (k + 1) * slab, &lo, &hi)) continue;
            // Rounded outwards, so the span covers the band's full range inside the slab, and then
            // cut to the extent. A band beside the image ends up with x1 <= x0 and adds nothing.
            const int x0 = std::max(left, static_cast<int>(std::floor(lo)));
            const int x1 = std::min(right, static_cast<int>(std::ceil(hi)));
            if (x1 > x0) spans[static_cast<std::size_t>(k)].emplace_back(x0, x1);
        }
    }
    // One band of rectangles per slab, left to right and apart: the layout QRegion keeps.
    std::vector<QRect> rects;
    for (int k = 0; k < slabs; ++k) {
        auto& row = spans[static_cast<std::size_t>(k)];
        if (row.empty()) continue;
        // Sorting by the left end lets a single pass join the spans, since a later span can only
        // extend the current run or start a new one.
        std::sort(row.begin(), row.end());
        const int y = top + k * slab;
        const int h = std::min(slab, bottom - y);
        // The run that is still growing. Spans that touch are joined: (0, 5), (5, 9) and (12, 15)
        // give the runs 0 to 9 and 12 to 15.
        int x0 = row.front().first, x1 = row.front().second;
        for (const auto& span : row) {
            if (span.first > x1) {
                rects.emplace_back(x0, y, x1 - x0, h);
                x0 = span.first;
            }
            x1 = std::max(x1, span.second);
        }
        // The last run has no following gap to close it, so it is added after the loop.
        rects.emplace_back(x0, y, x1 - x0, h);
    }
    QRegion region;
    // setRects takes the rectangles as they are, which is why they were merged and ordered by slab
    // and then by x beforehand.
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

QRegion ObShape::boundedEllipseRing(const QRect& outer, const QRect& inner, int m) {
    const QRectF extent = regionExtent(m);
    // A ring inside the extent is made directly from two elliptic regions. Only a larger one takes
    // the way over paths, where it is cut to the extent before it becomes a region.
    if (extent.contains(QRectF(outer)))
        return QRegion(outer, QRegion::Ellipse).subtracted(QRegion(inner, QRegion::Ellipse));
    QPainterPath ring;
    ring.addEllipse(QRectF(outer));
    QPainterPath hole;
    // Without a valid inner rectangle the hole stays empty and the result is the full ellipse.
    if (inner.isValid()) hole.addEllipse(QRectF(inner));
    QPainterPath clip;
    clip.addRect(extent);
    const QPainterPath cut = ring.subtracted(hole).intersected(clip);
    QRegion region;
    // The outer outline and the hole come as separate polygons. Combining them with xor leaves the
    // hole open, where a union would fill it.
    for (const QPolygonF& part : cut.toSubpathPolygons()) region = region.xored(QRegion(part.toPolygon()));
    return region;
}

QRectF ObShape::getLabelRect(const QString& text, int line) const {
    const QFontMetricsF fm(m_font);
    const double w = fm.horizontalAdvance(text);
    const double h = fm.height();
    const QPointF r = getLabelRoot();
    return QRectF(m_labelOffset.x() + r.x() - w / 2, m_labelOffset.y() + r.y() - 1.2 * h * (line + 1), w,
                  1.2 * h);
}

double ObShape::currentUnitRatio() {
    ObMeasureHost& host = ObMeasureHost::instance();
    const double res = host.getResolution();
    if (res <= 0) return 1.0;
    return px2UnitRatio(res, host.getUnit());
}

QString ObShape::getLabelName(eLabel l) const {
    // These two kinds show the bare value: an empty name also makes getLabelText leave out the
    // colon.
    if (m_type == ST_SCALEBAR || m_type == ST_CALIBRATION) return QString();
    switch (l) {
    case LB_PERIMETER:
        return translated("ids_perimeter");
    case LB_AREA:
        return translated("ids_sheet4");
    case LB_LONGAXIS:
        // Both axes share the diameter title, so the letters A and B keep them apart.
        return translated("ids_sheet3") + QLatin1Char('A');
    case LB_SHORTAXIS:
        return translated("ids_sheet3") + QLatin1Char('B');
    case LB_LENGTH:
        return translated("ids_sheet5");
    case LB_ANGLE:
        return translated("ids_angle");
    case LB_DISTANCE:
        return translated("ids_sheet9");
    case LB_DIAMETER:
        return translated("ids_sheet3");
    case LB_WIDTH:
        return translated("ids_width");
    default:
        return QString();
    }
}

namespace {

// What a label shows for a value the shape did not measure (negative), as the table shows it.
const QString kNotMeasured = QStringLiteral("--");

} // namespace

// The argument n chooses between two values of the same sort: 2 takes the second length or
// diameter, and any other number the first. Other labels ignore it.
QString ObShape::getLabelValue(eLabel l, int n) const {
    const double r = currentUnitRatio();
    auto fixed2 = [](double v) { return v < 0 ? kNotMeasured : QString::number(v, 'f', 2); };
    switch (l) {
    case LB_PERIMETER:
        return fixed2(getPerimeter() * r);
    case LB_AREA:
        // An area scales with the square of the ratio: 200 square pixels at a ratio of 0.5 give
        // 50.
        return fixed2(getArea() * r * r);
    case LB_LONGAXIS:
        return fixed2(getLongAxis() * r);
    case LB_SHORTAXIS:
        return fixed2(getShortAxis() * r);
    case LB_LENGTH: {
        // The test v >= 1.0 below comes first because for smaller values std::floor gives 0, and
        // the remainder by 0 is not a number. On a scale bar 50 shows as "50" and 50.5 as "50.50".
        const double v = (n == 2 ? getLength2() : getLength()) * r;
        // A scale bar shows a whole length without decimals.
        if (m_type == ST_SCALEBAR && v >= 1.0 && std::fmod(v, std::floor(v)) == 0.0)
            return QString::number(v, 'f', 0);
        return fixed2(v);
    }
    case LB_POSITION: {
        // Coordinates are never a "not measured" marker: a point left of the image is negative.
        const QPointF p = getPosition() * r;
        return QStringLiteral("(") + QString::number(p.x(), 'f', 2) + QLatin1Char(',') +
               QString::number(p.y(), 'f', 2) + QLatin1Char(')');
    }
    case LB_ANGLE:
        return getAngle() < 0 ? kNotMeasured : fixed2(getAngle()) + QString::fromUtf8("°");
    case LB_DISTANCE:
        return fixed2(getDistance() * r);
    case LB_DIAMETER:
        return fixed2((n == 2 ? getDiameter2() : getDiameter()) * r);
    case LB_WIDTH:
        return fixed2(getWidth() * r);
    default:
        return QString();
    }
}

// Joins name, number, colon, value and unit, and ends with a blank that separates labels standing
// side by side. A second length of 12.5 in UNIT_MM gives the name followed by "2:12.50mm ".
QString ObShape::getLabelText(eLabel l, int n) const {
    QString name = getLabelName(l);
    if (n > 0) name += QString::number(n);
    QString unit = getUnitStr(ObMeasureHost::instance().getUnit());
    if (l == LB_AREA) unit += QString::fromUtf8("²");
    QString text = name;
    if (!name.isEmpty()) text += QLatin1Char(':');
    const QString value = getLabelValue(l, n);
    text += value;
    // The angle already carries its degree sign, and the mark for an unmeasured value takes no
    // unit.
    if (l != LB_ANGLE && value != kNotMeasured) text += unit;
    text += QLatin1Char(' ');
    return text;
}

QPen ObShape::getPen() const {
    QPen pen(m_lineColor);
    double w = m_width;
    ObMeasureHost& host = ObMeasureHost::instance();
    // Width 0 means one screen pixel: at a view scale of 0.5 the pen becomes 2 image pixels wide.
    // Without a view it stays 0, which Qt draws as a one-pixel line.
    if (m_width == 0 && host.hasView()) w = 1.0 / host.viewScale();
    pen.setWidthF(w);
    switch (m_style) {
    case PS_DASH:
        pen.setStyle(Qt::DashLine);
        break;
    case PS_DOT:
        pen.setStyle(Qt::DotLine);
        break;
    case PS_DASHDOT:
        pen.setStyle(Qt::DashDotLine);
        break;
    case PS_DASHDOTDOT:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
    }
    return pen;
}

void ObShape::paintShape(QPainter& painter) {
    if (!m_bVisible) return;
    ObMeasureHost& host = ObMeasureHost::instance();
    // Dividing by the view scale keeps the text equally large on screen: at a scale of 0.5 the
    // size is 40 points. This comes before the painting because getLabelRect measures with the
    // same font.
    if (host.hasView()) m_font.setPointSizeF(20.0 / host.viewScale());
    painter.setFont(m_font);
    painter.save();
    painter.setPen(getPen());
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintShapePrivate(painter);
    painter.restore();
    // Drawn after the shape, so that the handles lie on top of it, and only for a shape that can
    // be edited.
    if (m_bSelected && !m_bLocked && m_bVisible) paintFocusRect(painter);
}

void ObShape::paintFocusRect(QPainter& painter) {
    painter.save();
    QPen pen(Qt::blue);
    // A pen of width 0 stays one pixel wide at any zoom.
    pen.setWidth(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // getResizeRects also refreshes the stored handles, so painting keeps hit testing in step with
    // the current points and zoom. Only the drawn copies are shifted by m_offset.
    for (const QRectF& r : getResizeRects()) painter.drawRect(r.translated(m_offset));
    const QRectF l = getLabelUpdateRect();
    if (l.width() != 0 || l.height() != 0) {
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawRect(l.translated(m_offset));
    }
    painter.restore();
}

// Fills a table row in the current unit: lengths and points are multiplied by the ratio once, the
// area twice, the angle not at all. Unmeasured values stay negative. The length text is set only
// for a measured length; otherwise the item keeps the text it came with.
void ObShape::getInfo(const int& index, tagShapeItem* item) const {
    if (!item) return;
    const double r = currentUnitRatio();
    item->index = index;
    item->type = m_type;
    item->name = m_name;
    item->visible = m_bVisible;
    item->lock = m_bLocked;
    item->width = m_width;
    item->style = m_style;
    item->lineColor = m_lineColor;
    item->fontColor = m_fontColor;
    item->availLabels = m_availLabels;
    item->showLabels = m_showLabels;
    item->text = getText();
    item->center = getCenterPt() * r;
    item->start = getStartPt() * r;
    item->end = getEndPt() * r;
    // One number with two decimals, as every other measured value.
    if (getLength() >= 0) item->length = QString::number(getLength() * r, 'f', 2);
    item->angle = getAngle();
    item->diameter = getDiameter() * r;
    item->perimeter = getPerimeter() * r;
    item->area = getArea() * r * r;
    item->distance = getDistance() * r;
    // A shape with a second length (the four-point perpendicular: a line and a segment perpendicular
    // to it) gives it as its distance, where the three-point perpendicular gives the length of its
    // perpendicular.
    if (getLength2() >= 0 && getDistance() < 0) item->distance = getLength2() * r;
    item->fWidth = getWidth() * r;
}
