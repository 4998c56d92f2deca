#pragma once

#include "shell/core/mwtypes.h"

#include <QWidget>

class QButtonGroup;
class QListWidget;
class QListWidgetItem;

// The side-bar page of the options dialog: which side the camera dock takes (1 left, 2 right, from
// the next start) and which control panels the side bar leaves out.
class ObCamSidePanel : public QWidget {
    Q_OBJECT
public:
    // titles: the control hub's side-panel titles, one row each, in the hub's order.
    explicit ObCamSidePanel(const QStringList& titles, QWidget* parent = nullptr);

    void setArea(int area);
    int getArea() const;
    // Applied only when there is one entry per row.
    void setStates(const QList<panelParam>& states);
    QList<panelParam> getStates() const;

    QListWidget* list() const { return m_list; }

public slots:
    void onItemClicked(QListWidgetItem* item);

private:
    QListWidget* m_list;
    QButtonGroup* m_sideGroup;
    QList<panelParam> m_states;
};
