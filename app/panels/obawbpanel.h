#pragma once

#include "panels/obwbpanel.h"

// unfinished (APP-PANELS): the ObAWBPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObAWBPanel : public ObWBPanel {
    Q_OBJECT
public:
    explicit ObAWBPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget* m_pParent;
};
