#include "obtoolbutton.h"

ObToolButton::ObToolButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QToolButton(parent), m_icon(icon) {
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setIcon(m_icon);
    // A title is plain text: "Capture & Resolution" keeps its "&" instead of making a shortcut of it.
    setText(QString(text).replace('&', QLatin1String("&&")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setEnabled(false);
}

void ObToolButton::hideIcon(bool hide) {
    setIcon(hide ? QIcon() : m_icon);
}
