/*
 * Filters the events of the inner line edit, which receives the mouse press instead of the spin
 * box, and shows the current range, such as "0 ~ 10".
 */
#include "rangespinbox.h"

#include <QEvent>
#include <QLineEdit>
#include <QToolTip>

RangeSpinBox::RangeSpinBox(QWidget* parent) : QSpinBox(parent) {
    lineEdit()->installEventFilter(this);
}

bool RangeSpinBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        QToolTip::showText(mapToGlobal(QPoint(width() / 2, 0)),
                           QStringLiteral("%1 ~ %2").arg(minimum()).arg(maximum()), this);
    return QSpinBox::eventFilter(watched, event);
}
