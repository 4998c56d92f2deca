#pragma once

#include <QString>
#include <QToolBar>

class ObToolButton;
class QHBoxLayout;
class QPushButton;

// The header of a control panel: the title button (icon and title) and, in the dock form, the
// collapse/expand button at the right end. A click anywhere on it asks the panel to toggle; in the
// side-bar form it shows only the centred title and ignores the mouse.
class ObNavBar : public QToolBar {
    Q_OBJECT
public:
    ObNavBar(const QIcon& icon, const QString& title, QWidget* parent);
    ~ObNavBar() override;

    void setBarStyle(bool sideBar);
    void reset(bool sideBar);
    void switchNavBar();
    void swithIcon(bool collapsed);

    bool isSideBar() const { return m_bSideBar; }
    ObToolButton* titleButton() const { return m_pTitleButton; }
    QPushButton* collapseButton() const { return m_pCollapseButton; }
    // The resource path of the collapse button's current image.
    const QString& collapseIconPath() const { return m_collapseIcon; }

signals:
    void switchHideStatus();

public slots:
    void initBar(QIcon icon, QString label);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void applyForm();
    void popCursor();

    ObToolButton* m_pTitleButton = nullptr;
    QPushButton* m_pCollapseButton = nullptr;
    QWidget* m_pContainer = nullptr;
    QHBoxLayout* m_pBarLayout = nullptr;
    bool m_bSideBar = false;
    QString m_collapseIcon;
    // A release on the title button is toggled there; the same release then travels up from the
    // disabled button to the header, where it must not toggle a second time. The mark lasts only
    // while that one event is delivered (it is cleared from the event loop).
    bool m_bReleaseTaken = false;
    // The pointing-hand override cursor pushed on Enter; popped on Leave, on a change of form and at
    // destruction, so that no pushed cursor outlives the hover.
    bool m_bCursorPushed = false;
};
