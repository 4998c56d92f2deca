#pragma once

#include "panels/obexppanel.h"

// unfinished (APP-PANELS): the ObNExpPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObNExpPanel : public ObExpPanel {
    Q_OBJECT
public:
    explicit ObNExpPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget* m_pParent;
};
