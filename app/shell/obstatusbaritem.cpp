/*
 * Keeps a label's text and visibility in step through setContent, which the constructor uses too.
 */
#include "obstatusbaritem.h"

ObStatusBarItem::ObStatusBarItem(QString text, QWidget* parent) : QLabel(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setContent(text);
}

void ObStatusBarItem::setContent(const QString& text) {
    setHidden(text.isEmpty());
    setText(text);
    // Paints at once, without waiting for the event loop, so a visible field updates even during a
    // long call.
    repaint();
}

void ObStatusBarItem::mouseDoubleClickEvent(QMouseEvent*) {
    emit itemDoubleClicked();
}
