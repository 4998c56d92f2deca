#pragma once

#include <QToolBar>

class ObPanel;
class QAction;
class QActionGroup;
class QVBoxLayout;

// The vertical side bar that stands in for the camera dock while it is hidden: one button per control
// panel; a button unfolds its panel in a popup beside the bar, a second click folds it again, and the
// fold button at the top gives the panels back to the dock.
class ObDockBar : public QToolBar {
    Q_OBJECT
public:
    // panelArea 2 puts the bar on the right (mirrored icons); anything else on the left.
    explicit ObDockBar(int panelArea, QWidget* parent = nullptr);

    // One checkable button with the panel's icon file and title; nothing for null.
    void addItem(ObPanel* panel);
    void resetBar();

    QWidget* popup() const { return m_popup; }
    QWidget* unfoldedPanel() const { return m_curPanel; }
    QList<QAction*> panelActions() const;

signals:
    void sideBarHidden(bool hidden);

public slots:
    void onActionTriggered(QAction* action);
    void onHide();

private:
    void createToolBar(int panelArea);

    QAction* m_placeholder = nullptr;
    QWidget* m_popup = nullptr;
    QWidget* m_curPanel = nullptr;
    QActionGroup* m_group = nullptr;
    QVBoxLayout* m_popupLayout = nullptr;
    QList<QWidget*> m_panels;
    bool m_bRight = false; // the bar stands at the right edge: panels unfold to its left
};
