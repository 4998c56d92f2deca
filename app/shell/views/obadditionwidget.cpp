/*
 * Shrinks incoming camera frames to roughly the inset's size, keeps the small copy and paints it
 * stretched over the whole widget. A frame that cannot be shrunk leaves the previous picture up.
 * The mouse handlers do not move the widget: a drag tests the pointer against four corner zones of
 * the parent, proposes the matching one by signal, and the release announces the choice. m_corner
 * carries that choice from the move to the release.
 */
#include "obadditionwidget.h"

#include "shell/core/pixelops.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

ObAdditionWidget::ObAdditionWidget(QWidget* parent, ePOS corner) : QWidget(parent), m_corner(corner) {}

QImage ObAdditionWidget::shrunk(const uchar* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return QImage();
    // Integer division keeps the copy at least as wide as the inset for frames of 300 pixels or
    // more: a width of 3100 gives k = 10 and 310 columns, 599 gives k = 1 and stays 599.
    const int k = std::max(1, width / kWidth);
    QImage out((width + k - 1) / k, (height + k - 1) / k, QImage::Format_RGB888);
    if (out.isNull()) return out;
    sampleRgb24(pixels, width, height, k, out);
    return out;
}

void ObAdditionWidget::present(void* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return;
    const QImage shown = shrunk(static_cast<const uchar*>(pixels), width, height);
    if (shown.isNull()) return;
    m_image = shown;
    update();
}

void ObAdditionWidget::present(const OrbcamImagePtr& frame) {
    if (!frame.info) return;
    const int width = static_cast<int>(frame.info->width);
    const int height = static_cast<int>(frame.info->height);
    if (frame.image8) {
        // The pixels stay the SDK's only until the camera gives the frame back: they are copied.
        const QImage shown = shrunk(static_cast<const uchar*>(frame.image8), width, height);
        if (!shown.isNull()) {
            m_frame = frame;
            m_image = shown;
        }
    }
    update();
}

void ObAdditionWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // The canvas gave the inset the frame's aspect ratio: no correction here.
    if (!m_image.isNull()) p.drawImage(rect(), m_image);
    p.end();
    QWidget::paintEvent(e);
}

void ObAdditionWidget::enterEvent(QEvent* e) {
    setCursor(Qt::OpenHandCursor);
    QWidget::enterEvent(e);
}

void ObAdditionWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) setCursor(Qt::ClosedHandCursor);
    QWidget::mousePressEvent(e);
}

void ObAdditionWidget::mouseReleaseEvent(QMouseEvent* e) {
    setCursor(Qt::OpenHandCursor);
    // POS_NONE means the drag ended outside the zones, so nothing is announced; a click without a
    // move repeats the corner already held.
    if (m_corner != POS_NONE) emit regionDidChange(m_corner);
    QWidget::mouseReleaseEvent(e);
}

void ObAdditionWidget::mouseMoveEvent(QMouseEvent* e) {
    QWidget* parent = parentWidget();
    if (!parent) return;
    // The zones below are in the parent's coordinates, so the pointer is mapped there first.
    const QPoint p = mapToParent(e->localPos().toPoint());
    const int w = width() - 1, h = height() - 1;
    const int pw = parent->width(), ph = parent->height();
    // Zones in priority order: bottom-left, top-left, top-right, bottom-right (edges included).
    const struct {
        QRect zone;
        ePOS corner;
    } zones[] = {
        {QRect(QPoint(0, ph - h), QPoint(w, ph)), POS_BOTTOMLEFT},
        {QRect(QPoint(0, 0), QPoint(w, h)), POS_TOPLEFT},
        {QRect(QPoint(pw - w, 0), QPoint(pw, h)), POS_TOPRIGHT},
        {QRect(QPoint(pw - w, ph - h), QPoint(pw, ph)), POS_BOTTOMRIGHT},
    };
    m_corner = POS_NONE;
    for (const auto& z : zones) {
        if (z.zone.contains(p)) {
            m_corner = z.corner;
            emit regionWillChange(z.zone);
            break;
        }
    }
    QWidget::mouseMoveEvent(e);
}
