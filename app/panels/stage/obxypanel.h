#pragma once

#include "panels/obpanel.h"

// unfinished (APP-PANELS): the ObXYPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObXYPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObXYPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

signals:
    void btnOptionClicked();
    void stepMove(int, int);

private:
    QWidget* m_pParent;
};
