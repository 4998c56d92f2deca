#pragma once

#include "panels/obwbpanel.h"

// unfinished (APP-PANELS): the ObROIWBPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObROIWBPanel : public ObWBPanel {
    Q_OBJECT
public:
    explicit ObROIWBPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget* m_pParent;
};
