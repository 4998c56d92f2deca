#pragma once

#include "panels/obpanel.h"

// unfinished (APP-PANELS): the ObGainPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObGainPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObGainPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget* m_pParent;
};
