/*
 * Hit-tests, drags and draws one labelled rectangle held in image pixels. A drag runs in a fixed
 * order: hasFocus stores the handle under the pointer, mousePress stores the starting point,
 * mouseMove applies steps through updateRect, and mouseRelease reports the final area and drops
 * the handle. A step that would break the margins or the minimum size is refused as a whole. The
 * static scale and image limits are shared by the rectangles and must be current before a drag or
 * a paint, since both divide by the scale.
 */
#include "obauxrect.h"

#include "shell/views/obpresentwidget.h"

#include <QPainter>

#include <cmath>

double ObAuxRect::m_fScale = 1.0;
int ObAuxRect::m_iMaxW = 0;
int ObAuxRect::m_iMaxH = 0;

namespace {

// a is near b within 5 image pixels, whatever the zoom.
bool near(int a, int b) {
    // Both bounds are exclusive: for b = 100 the values 96 to 104 match.
    return b - 5 < a && a < b + 5;
}

} // namespace

ObAuxRect::ObAuxRect(const QString& label, const QColor& color, eAuxRectType type, QWidget* parent)
    : m_type(type), m_label(label), m_bResizable(type != AUX_FOCUS && type != AUX_CLASSIFY),
      m_pen(color, 0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin), m_parent(parent) {}

// Tests the inside first, then the corners, then the edge middles, so a handle overrides the
// inside. At the smallest size a drag allows, 26 pixels, a corner reaches to l + 4 and the middle
// handle starts at l + 9, so they do not overlap.
ePOS ObAuxRect::getPosType(QPointF point, const QRect& rect) const {
    const int x = static_cast<int>(point.x());
    const int y = static_cast<int>(point.y());
    const int l = rect.left();
    const int t = rect.top();
    const int r = rect.right();
    const int b = rect.bottom();
    const int w2 = (r - l + 1) / 2;
    const int h2 = (b - t + 1) / 2;

    int pos = (t < y && y < b && l < x && x < r) ? POS_INSIDE : POS_NONE;
    // Later matches win.
    if (near(x, l) && near(y, t)) pos = POS_TOPLEFT;
    if (near(x, r) && near(y, t)) pos = POS_TOPRIGHT;
    if (near(x, l) && near(y, b)) pos = POS_BOTTOMLEFT;
    if (near(x, r) && near(y, b)) pos = POS_BOTTOMRIGHT;
    if (near(x, l) && near(y, t + h2)) pos = POS_LEFT;
    if (near(x, r) && near(y, t + h2)) pos = POS_RIGHT;
    if (near(x, l + w2) && near(y, t)) pos = POS_TOP;
    if (near(x, l + w2) && near(y, b)) pos = POS_BOTTOM;

    // The handles still count here: a point inside but close to a corner or an edge middle gives
    // POS_NONE and does not start a move.
    if (!m_bResizable) return pos == POS_INSIDE ? POS_INSIDE : POS_NONE; // moved from inside only
    return static_cast<ePOS>(pos);
}

bool ObAuxRect::hasFocus(const QPointF& point) {
    // The handle is stored even when the rectangle is hidden; only the returned value tells the
    // caller whether a drag may start.
    m_drag = getPosType(point, m_rect);
    return m_drag != POS_NONE && !m_bHidden;
}

ePOS ObAuxRect::mouseHover(const QPointF& point) const {
    if (m_bHidden) return POS_NONE;
    return getPosType(point, m_rect);
}

void ObAuxRect::mousePress(const QPointF& point) {
    m_lastPos = point;
}

void ObAuxRect::mouseMove(const QPointF& point) {
    updateRect(point);
}

void ObAuxRect::updateRect(const QPointF& point) {
    // Only a move from inside uses these differences, which keeps the grabbed spot under the
    // pointer. The handles put their edges straight at the pointer's position.
    const int dx = static_cast<int>(std::lround(point.x() - m_lastPos.x()));
    const int dy = static_cast<int>(std::lround(point.y() - m_lastPos.y()));
    const int x = static_cast<int>(point.x());
    const int y = static_cast<int>(point.y());
    int l = m_rect.left();
    int t = m_rect.top();
    int r = m_rect.right();
    int b = m_rect.bottom();
    switch (m_drag) {
    case POS_INSIDE:
        l += dx;
        r += dx;
        t += dy;
        b += dy;
        break;
    case POS_TOPLEFT:
        l = x;
        t = y;
        break;
    case POS_TOP:
        t = y;
        break;
    case POS_TOPRIGHT:
        t = y;
        r = x;
        break;
    case POS_LEFT:
        l = x;
        break;
    case POS_RIGHT:
        r = x;
        break;
    case POS_BOTTOMLEFT:
        l = x;
        b = y;
        break;
    case POS_BOTTOM:
        b = y;
        break;
    case POS_BOTTOMRIGHT:
        r = x;
        b = y;
        break;
    default:
        // Without a handle nothing changes: no signal, and the last pointer position stays as it
        // was.
        return;
    }
    // The pointer advances even when the step is refused: a rectangle pushed against a limit stays
    // there while the pointer moves on.
    m_lastPos = point;
    // Margins of 5 image pixels, at least 26 x 26, and room for the label above the top edge.
    const bool ok = l >= 5 && b - t >= 25 && r - l >= 25 && t >= 10 / m_fScale + 5 && r <= m_iMaxW - 5 &&
                    b <= m_iMaxH - 5;
    // The step is dropped, not clamped, so a diagonal move that breaks one limit does not slide
    // along the other axis. The minimum size also keeps an edge from being dragged past its
    // opposite one. The top limit grows as the picture shrinks: at scale 1 it is 15, at scale 0.5
    // it is 25.
    if (!ok) return;
    m_rect = QRect(QPoint(l, t), QPoint(r, b));
    emit sizeChanged(m_rect, m_type);
}

void ObAuxRect::mouseRelease() {
    // Sent on every release, even if no step was accepted, with the last accepted area.
    emit sizeChangedFini(m_rect, m_type);
    m_drag = POS_NONE;
}

void ObAuxRect::paint(QPainter& painter, const QPoint& origin) {
    if (m_bHidden || !m_rect.isValid() || m_rect.width() < 11) return;
    painter.save();
    const QRect r = m_rect.translated(-origin);
    // A status text with a colour of its own recolours the frame, the label and the text; others
    // keep the colour given at construction.
    const QColor color = m_infoColors.contains(m_info) ? m_infoColors.value(m_info) : m_pen.color();
    QPen pen(color, 0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);

    QFont font = painter.font();
    // The painter's zoom multiplies the font size, so it is divided out here: scale 0.5 asks for
    // 30 points.
    font.setPointSizeF(15 / m_fScale); // 15 points on screen at any zoom
    painter.setFont(font);
    // The rectangles start at the same place: their labels take different places so that they stay
    // apart, white balance on the first line below the bottom edge, black balance on the second.
    const QFontMetricsF metrics(font);
    QPointF at(r.left() + 10, r.top() - 10);
    if (m_type == AUX_WB) at = QPointF(r.left() + 10, r.bottom() + 10 + metrics.ascent());
    if (m_type == AUX_BB)
        at = QPointF(r.left() + 10, r.bottom() + 10 + metrics.ascent() + metrics.lineSpacing());
    painter.drawText(at, m_label);

    if (!m_info.isEmpty()) {
        painter.save();
        if (m_type == AUX_CLASSIFY) {
            QFont big = painter.font();
            big.setPointSizeF(45 / m_fScale);
            painter.setFont(big);
            painter.drawText(QPointF(r.left() + 10, r.top() + 10 + QFontMetricsF(big).height()), m_info);
        } else {
            // The width is measured so that the text ends 10 image pixels before the right edge.
            const double w = QFontMetricsF(painter.font()).horizontalAdvance(m_info);
            painter.drawText(QPointF(r.right() - w - 10, r.top() - 10), m_info);
        }
        painter.restore();
    }
    drawCornerRect(painter, r);
    painter.restore();
}

void ObAuxRect::drawCornerRect(QPainter& painter, const QRect& r) {
    if (!m_bResizable) return;
    // Half the side of a handle square in image pixels, so that it keeps its size on screen: 5 at
    // scale 1, 10 at scale 0.5.
    const int s = static_cast<int>(5 / m_fScale);
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    const int w2 = (rr - l + 1) / 2, h2 = (b - t + 1) / 2;
    const QPoint pts[8] = {{l, t},      {l, b},       {rr, t},      {rr, b},
                           {l, b - h2}, {rr - w2, t}, {rr, b - h2}, {rr - w2, b}};
    // The same point in image pixels: r is m_rect moved by -origin.
    const QPoint toImage = m_rect.topLeft() - r.topLeft();
    // The cast gives null when the parent is not a presenter; the handles are then drawn black.
    auto* canvas = qobject_cast<ObPresentWidget*>(m_parent);
    painter.setBrush(Qt::NoBrush);
    for (const QPoint& p : pts) {
        QColor grey(Qt::black);
        if (canvas) {
            const QPoint ip = p + toImage;
            const int light = QColor(canvas->getImageValue(ip.x(), ip.y())).lightness(); // HSL lightness
            // The inverse of the picture's lightness makes the handle stand out: a light of 200
            // gives a grey of 55.
            grey = QColor(255 - light, 255 - light, 255 - light);
        }
        QPen pen(grey, 0);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawRect(QRect(p.x() - s, p.y() - s, 2 * s, 2 * s));
    }
}
