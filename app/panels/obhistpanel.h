#pragma once

#include "panels/obpanel.h"

// unfinished (APP-PANELS): the ObHistPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObHistPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObHistPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;
    void hideStatusChanged() override;

signals:
    void histPanelHideStatusChanged(int);

private:
    QWidget* m_pParent;
};
