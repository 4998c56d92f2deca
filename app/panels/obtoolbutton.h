#pragma once

#include <QIcon>
#include <QToolButton>

// The title button of a panel header: icon and title side by side. It is disabled, so it never takes
// clicks or focus itself; the header's event filter handles them. The icon keeps its colours while
// disabled because the panel gives it the same image for the Disabled mode.
class ObToolButton : public QToolButton {
public:
    ObToolButton(const QIcon& icon, const QString& text, QWidget* parent);

    // No icon in the side-bar form; the stored one again in the dock form.
    void hideIcon(bool hide);

private:
    QIcon m_icon;
};
