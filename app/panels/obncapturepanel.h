#pragma once

#include "panels/obcapturepanel.h"

// unfinished (APP-PANELS): the ObNCapturePanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObNCapturePanel : public ObCapturePanel {
    Q_OBJECT
public:
    explicit ObNCapturePanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget* m_pParent;
};
