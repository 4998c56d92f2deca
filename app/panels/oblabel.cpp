/*
 * Turns mouse events on a label into signals that carry its index. Both button handlers raise
 * m_inHandler before they emit and finish in endHandler, which carries out a deletion that discard
 * had to put off. Hovering changes only the style and cursor, so it takes no part in that count.
 */
#include "oblabel.h"

#include "camera/cameratypes.h"

#include <QMouseEvent>

ObLabel::ObLabel(const QString& text, int kind, int index, QWidget* parent)
    : QLabel(text, parent), m_kind(kind), m_index(index) {}

void ObLabel::discard() {
    // Hidden at once, since the deletion itself may have to wait for a running handler.
    hide();
    m_discarded = true;
    if (m_inHandler == 0) deleteLater();
}

void ObLabel::endHandler() {
    // Handlers can nest when a slot turns the event loop: with two running, the inner one leaves
    // the count at 1 and only the outer one, reaching 0, may delete.
    if (--m_inHandler == 0 && m_discarded) deleteLater();
}

void ObLabel::mousePressEvent(QMouseEvent* event) {
    ++m_inHandler;
    if (m_kind != CAM_NONE && event->button() == Qt::LeftButton) emit onCamClicked(m_index);
    QLabel::mousePressEvent(event);
    endHandler();
}

void ObLabel::mouseReleaseEvent(QMouseEvent* event) {
    ++m_inHandler;
    if (m_kind != CAM_NONE && event->button() == Qt::RightButton)
        emit onRightClicked(event->globalPos(), m_index);
    QLabel::mouseReleaseEvent(event);
    endHandler();
}

void ObLabel::enterEvent(QEvent* event) {
    if (m_kind != CAM_NONE) {
        setStyleSheet("QLabel{color:rgb(0, 100, 255); text-decoration: underline}");
        setCursor(Qt::PointingHandCursor);
    }
    QLabel::enterEvent(event);
}

void ObLabel::leaveEvent(QEvent* event) {
    if (m_kind != CAM_NONE) {
        setStyleSheet("color:rgb(38, 38, 38);");
        setCursor(Qt::ArrowCursor);
    }
    QLabel::leaveEvent(event);
}
