#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class ObNavBar;
class QGroupBox;
class QVBoxLayout;

// The base of every control panel of the camera dock: a header (ObNavBar) over a content box. A
// panel lives in the dock form (at most 640 pixels wide, collapsible) or in the side-bar form (at
// most 320 pixels wide, content always shown, header showing only the centred title). Each concrete
// panel creates its header and content box in initNavBar/initGroupBox and calls initPanel() as the
// last step of its constructor.
class ObPanel : public QWidget {
    Q_OBJECT
public:
    explicit ObPanel(QWidget* parent);

    virtual bool isCollapsed() const { return m_bCollapsed; }
    virtual void initNavBar() = 0;
    virtual void initGroupBox() = 0;
    // Called once after every collapse toggle.
    virtual void hideStatusChanged() {}

    void initPanel();
    void changePanelStatus();
    void reset(bool sideBar);
    void switchNavBar();
    // Enables or disables the content box only: the header keeps toggling the panel.
    void setEnable(bool enable);
    // Hides the content box whatever the collapse state, or gives it back to that state: without a
    // camera a camera panel has no values to show. The header stays and keeps toggling the panel.
    void setContentHidden(bool hidden);
    bool isContentHidden() const { return m_bContentHidden; }
    // One image for the Normal and the Disabled modes, so that the disabled title button keeps its
    // colours.
    static QIcon initIcon(const QString& path);

    ObNavBar* navBar() const { return m_pNavBar; }
    QGroupBox* groupBox() const { return m_pGroupBox; }
    const QString& iconPath() const { return m_strIcon; }
    const QString& title() const { return m_strTitle; }
    bool isSideBar() const { return m_bSideBar; }
    bool isExcluded() const { return m_bExcluded; }
    void setExcluded(bool excluded) { m_bExcluded = excluded; }

public slots:
    void hideGroupBox();

protected:
    // Builds the header from m_strIcon and m_strTitle with the given parent.
    void makeNavBar(const char* icon, const char* titleKey, QWidget* parent);

    ObNavBar* m_pNavBar = nullptr;
    QGroupBox* m_pGroupBox = nullptr;
    QVBoxLayout* m_pMainLayout = nullptr;
    QString m_strIcon;
    QString m_strTitle;
    bool m_bCollapsed = false;
    bool m_bSideBar = false;
    bool m_bExcluded = false;
    bool m_bContentHidden = false;

private:
    void applyWidth();
    // The content box is shown in the side-bar form or when expanded, unless it is hidden.
    void showContent();
};
