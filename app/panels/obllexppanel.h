#pragma once

#include "panels/obexppanel.h"

// unfinished (APP-PANELS): the ObLLExpPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObLLExpPanel : public ObExpPanel {
    Q_OBJECT
public:
    explicit ObLLExpPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget* m_pParent;
};
