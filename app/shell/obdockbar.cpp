#include "obdockbar.h"

#include "panels/obpanel.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QVBoxLayout>

ObDockBar::ObDockBar(int panelArea, QWidget* parent) : QToolBar(parent), m_bRight(panelArea == 2) {
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    connect(m_group, &QActionGroup::triggered, this, &ObDockBar::onActionTriggered);
    createToolBar(panelArea);

    // The popup is a sibling of the bar so that it can lie over the display area beside it.
    m_popup = new QWidget(parent);
    m_popup->setObjectName("dockBarPopup");
    m_popupLayout = new QVBoxLayout(m_popup);
    m_popupLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_popupLayout->setContentsMargins(1, 1, 1, 1);
    m_popup->hide();
}

void ObDockBar::createToolBar(int panelArea) {
    setIconSize(QSize(20, 20));
    setFloatable(false);
    setMovable(false);
    setAllowedAreas(Qt::LeftToolBarArea);
    setOrientation(Qt::Vertical);
    QAction* fold = addAction(QIcon(panelArea == 2 ? ":/images/show_r.png" : ":/images/show.png"), QString());
    fold->setObjectName("dockBarFold");
    connect(fold, &QAction::triggered, this, &ObDockBar::onHide);
    addSeparator();
    m_placeholder = addAction(QString());
    m_placeholder->setVisible(false);
}

QList<QAction*> ObDockBar::panelActions() const {
    return m_group->actions();
}

void ObDockBar::addItem(ObPanel* panel) {
    if (!panel) return;
    auto* action = new QAction(QIcon(panel->iconPath()), panel->title(), this);
    action->setCheckable(true);
    action->setChecked(false);
    m_group->addAction(action);
    insertAction(m_placeholder, action);
    m_panels.append(panel);
}

void ObDockBar::resetBar() {
    m_popup->hide();
    for (QAction* action : m_group->actions()) {
        m_group->removeAction(action);
        removeAction(action);
        delete action;
    }
    m_panels.clear();
    m_curPanel = nullptr;
}

void ObDockBar::onActionTriggered(QAction* action) {
    const QList<QAction*> actions = m_group->actions();
    const int i = actions.indexOf(action);
    for (QWidget* panel : m_panels) panel->setVisible(false);
    if (i >= 0) actions[i]->setChecked(false);
    m_popup->hide();
    if (i < 0 || i >= m_panels.size()) {
        m_curPanel = nullptr;
        return;
    }
    QWidget* panel = m_panels[i];
    if (panel == m_curPanel) { // a second click folds the panel
        m_curPanel = nullptr;
        return;
    }

    action->setChecked(true);
    m_popup->show();
    m_popupLayout->addWidget(panel);
    panel->show();
    m_popupLayout->activate();
    m_popup->adjustSize();

    int y = widgetForAction(action) ? widgetForAction(action)->geometry().top() : 0;
    const int popupHeight = m_popup->height();
    if (y + popupHeight > height()) y = height() - popupHeight; // aligned with the bar's bottom
    // Beside the bar, on the side of the display area (a popup right of a bar at the window's right edge
    // would lie outside the window and never be seen).
    const QPoint topLeft(m_bRight ? -m_popup->width() - 2 : width() + 2, y);
    m_popup->move(parentWidget() ? mapTo(parentWidget(), topLeft) : mapToGlobal(topLeft));
    m_popup->raise();
    m_curPanel = panel;

    // The histogram panel computes its histogram only while it is shown.
    if (panel->metaObject()->indexOfSignal("histPanelHideStatusChanged(int)") >= 0)
        QMetaObject::invokeMethod(panel, "histPanelHideStatusChanged", Qt::DirectConnection, Q_ARG(int, 9));
}

void ObDockBar::onHide() {
    for (QAction* action : m_group->actions()) action->setChecked(false);
    m_popup->hide();
    m_curPanel = nullptr;
    emit sideBarHidden(false);
}
