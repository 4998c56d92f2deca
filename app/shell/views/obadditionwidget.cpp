#include "obadditionwidget.h"

#include "shell/core/pixelops.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>

namespace {
const QColor kGrey(171, 171, 171);
} // namespace

ObAdditionWidget::ObAdditionWidget(QWidget* parent, ePOS corner) : QWidget(parent), m_corner(corner) {}

void ObAdditionWidget::resizeImage(const QSize& size) {
    if (size == m_imageSize) return;
    m_image = QImage(size, QImage::Format_RGB888);
    if (!m_image.isNull()) m_image.fill(kGrey);
    m_imageSize = size;
}

void ObAdditionWidget::present(void* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return;
    resizeImage(QSize(width, height));
    if (m_image.isNull()) return;
    // RGB888 rows of a QImage are padded to 4 bytes, as the frame's are.
    std::memcpy(m_image.bits(), pixels, static_cast<size_t>(m_image.bytesPerLine()) * height);
    update();
}

void ObAdditionWidget::present(const OrbcamImagePtr& frame) {
    if (!frame.info) return;
    const int width = static_cast<int>(frame.info->width);
    const int height = static_cast<int>(frame.info->height);
    resizeImage(QSize(width, height));
    if (frame.image8 && !m_image.isNull()) {
        // The pixels stay the SDK's only until the camera gives the frame back: they are copied.
        m_frame = frame;
        std::memcpy(m_image.bits(), frame.image8, frameStride(width, 24) * static_cast<size_t>(height));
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
    if (m_corner != POS_NONE) emit regionDidChange(m_corner);
    QWidget::mouseReleaseEvent(e);
}

void ObAdditionWidget::mouseMoveEvent(QMouseEvent* e) {
    QWidget* parent = parentWidget();
    if (!parent) return;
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
