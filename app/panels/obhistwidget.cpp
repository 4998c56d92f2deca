/*
 * Draws a normalised histogram with two draggable level lines and reports level changes. Pixel
 * positions and levels are converted both ways on a scale where 255 lies at the widget's full
 * width. m_channel picks what is drawn and, through levelRow(), which level pair the mouse edits.
 * A press near a line sets a grab flag, moves change the pair while a flag is set, and the release
 * clears it. In the combined view row 2 is the working pair, and a drag copies it to rows 0 and 1
 * before reporting.
 */
#include "obhistwidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kNear = 3; // pixels within which a line can be grabbed
} // namespace

ObHistWidget::ObHistWidget(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    // Delivers moves with no button held, which the cursor change near a line needs.
    setMouseTracking(true);
}

void ObHistWidget::setHistogram(const float (*hist)[256]) {
    // Reads all four rows, so hist must point to at least 4 x 256 floats.
    std::memcpy(m_hist, hist, sizeof m_hist);
    float colourMax = 0.f, grayMax = 0.f;
    for (int r = 0; r < 3; ++r)
        for (float v : m_hist[r]) colourMax = std::max(colourMax, v);
    for (float v : m_hist[3]) grayMax = std::max(grayMax, v);
    // Keeps the division defined for empty data: all-zero rows stay 0. With peaks of red 50, green
    // 200 and blue 100, the divisor is 200 and red peaks at 0.25.
    colourMax = std::max(colourMax, FLT_MIN);
    grayMax = std::max(grayMax, FLT_MIN);
    for (int r = 0; r < 3; ++r)
        for (float& v : m_hist[r]) v /= colourMax;
    for (float& v : m_hist[3]) v /= grayMax;
    update();
}

void ObHistWidget::setHistogramChannel(unsigned char channel) {
    if (channel > 4) return;
    m_channel = channel;
    if (channel == 3) {
        // Lows 10, 20, 30 and highs 200, 220, 240 become 10 and 240 in all three rows.
        const unsigned short lo = std::min({m_low[0], m_low[1], m_low[2]});
        const unsigned short hi = std::max({m_high[0], m_high[1], m_high[2]});
        for (int r = 0; r < 3; ++r) {
            m_low[r] = lo;
            m_high[r] = hi;
        }
        emitLevels();
    }
    update();
}

void ObHistWidget::setLevel(const unsigned short* low, const unsigned short* high) {
    std::memcpy(m_low, low, sizeof m_low);
    std::memcpy(m_high, high, sizeof m_high);
    update();
}

int ObHistWidget::levelRow() const {
    return m_channel < 3 ? m_channel : m_channel == 3 ? 2 : 3;
}

bool ObHistWidget::isNear(unsigned short level, int x) const {
    // At width 510, level 100 lies at x = 200, so x from 198 to 202 is near.
    return std::abs(level * width() / 255 - x) < kNear;
}

void ObHistWidget::emitLevels() {
    // The signal hands out non-const pointers; copies keep a slot from writing into the widget's
    // levels, and let it pass them back to setLevel() without an overlapping memcpy.
    ushort low[4], high[4];
    std::memcpy(low, m_low, sizeof low);
    std::memcpy(high, m_high, sizeof high);
    emit levelChanged(low, high);
}

void ObHistWidget::copyColourPair() {
    if (m_channel != 3) return;
    for (int r = 0; r < 2; ++r) {
        m_low[r] = m_low[2];
        m_high[r] = m_high[2];
    }
}

void ObHistWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int x = qRound(event->localPos().x());
        const int k = levelRow();
        // Low wins when both lines are in reach; mouseMoveEvent() swaps the roles if the drag then
        // takes it past high.
        if (isNear(m_low[k], x))
            m_bLowGrabbed = true;
        else if (isNear(m_high[k], x))
            m_bHighGrabbed = true;
    }
    QWidget::mousePressEvent(event);
}

void ObHistWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_bLowGrabbed = m_bHighGrabbed = false;
    QWidget::mouseReleaseEvent(event);
}

void ObHistWidget::mouseMoveEvent(QMouseEvent* event) {
    const int x = qRound(event->localPos().x());
    const int w = width();
    // A widget without width has no scale to map a position onto.
    if (w > 0 && x >= 0 && x <= w) {
        const int k = levelRow();
        setCursor(isNear(m_low[k], x) || isNear(m_high[k], x) ? Qt::SizeHorCursor : Qt::ArrowCursor);
        // x is within 0..w here, so the result fits 0..255; at width 510, x = 200 gives 100.
        const auto value = static_cast<unsigned short>(x * 255 / w);
        if (m_bLowGrabbed) {
            m_low[k] = value;
            // Dragging low past high swaps them and the grab: low dragged to 120 over a high of
            // 100 leaves 100 and 120 with high now held. The block below then runs in the same
            // event and reports the pair again.
            if (m_high[k] < value) {
                m_low[k] = m_high[k];
                m_high[k] = value;
                m_bLowGrabbed = false;
                m_bHighGrabbed = true;
            }
            copyColourPair();
            update();
            emitLevels();
        }
        if (m_bHighGrabbed) {
            m_high[k] = value;
            if (m_low[k] > value) {
                m_high[k] = m_low[k];
                m_low[k] = value;
                m_bHighGrabbed = false;
                m_bLowGrabbed = true;
            }
            copyColourPair();
            update();
            emitLevels();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void ObHistWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width(), h = height();
    const int fh = fontMetrics().height();
    painter.fillRect(rect(), Qt::white);
    painter.drawLine(0, h - fh, w, h - fh);
    for (int v : {0, 50, 100, 150, 200, 255}) {
        const int x = v * w / 255;
        painter.drawLine(x, h - fh, x, h - 2 * fh / 3);
        const QString text = QString::number(v);
        const int tw = fontMetrics().horizontalAdvance(text);
        // The end labels are aligned inward so that 0 and 255 are not cut off at the edges.
        const int left = v == 0 ? 0 : v == 255 ? w - tw : x - tw / 2;
        painter.drawText(QRect(left, h - fh, tw, fh), Qt::AlignCenter, text);
    }
    drawHistogram(painter, w, h);
    drawLevel(painter, w, h);
}

void ObHistWidget::drawHistogram(QPainter& painter, int w, int h) {
    const QColor colours[4] = {QColor(255, 0, 0, 100), QColor(0, 255, 0, 100), QColor(0, 0, 255, 100),
                               QColor(192, 192, 192, 100)};
    if (m_channel < 3) {
        drawHistogramChannel(painter, m_channel, colours[m_channel], w, h);
    } else if (m_channel == 3) {
        for (int r = 0; r < 3; ++r) drawHistogramChannel(painter, r, colours[r], w, h);
    } else if (m_channel == 4) {
        drawHistogramChannel(painter, 3, colours[3], w, h);
    }
}

void ObHistWidget::drawHistogramChannel(QPainter& painter, int row, const QColor& colour, int w, int h) {
    const int fh = fontMetrics().height();
    QPolygonF poly;
    for (int i = 0; i < 256; ++i)
        poly << QPointF(static_cast<double>(i) * w / 255, (1.0 - m_hist[row][i]) * (h - fh));
    // Two corners on the base line close the area. A bin of 1 reaches the top and a bin of 0 lies
    // on the base line.
    poly << QPointF(w, h - fh) << QPointF(0, h - fh);
    painter.save();
    painter.setPen(colour);
    painter.setBrush(QBrush(colour, Qt::SolidPattern));
    painter.drawPolygon(poly, Qt::OddEvenFill);
    painter.restore();
}

void ObHistWidget::drawLevel(QPainter& painter, int w, int h) {
    const int fh = fontMetrics().height();
    const int k = levelRow();
    painter.save();
    const int lx = m_low[k] * w / 255;
    painter.setPen(QPen(QColor(255, 0, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(lx, 0, lx, h - fh / 2);
    const QString lowText = QString::number(m_low[k]);
    painter.drawText(QRect(lx + 2, (h - fh) / 2, fontMetrics().horizontalAdvance(lowText), fh), Qt::AlignLeft,
                     lowText);
    const int hx = m_high[k] * w / 255;
    painter.setPen(QPen(QColor(0, 255, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(hx, 0, hx, h - fh / 2);
    const QString highText = QString::number(m_high[k]);
    const int tw = fontMetrics().horizontalAdvance(highText);
    painter.drawText(QRect(hx - tw - 2, (h - fh) / 2, tw, fh), Qt::AlignRight, highText);
    painter.restore();
}
