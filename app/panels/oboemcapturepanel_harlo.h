#pragma once

#include "panels/oboemcapturepanel.h"

// unfinished (APP-PANELS): the ObOemCapturePanel_HARLO panel's content, signals and slots; until then a panel
// with its header and an empty content box, so that the hub can place, collapse and save it.
class ObOemCapturePanel_HARLO : public ObOemCapturePanel {
    Q_OBJECT
public:
    explicit ObOemCapturePanel_HARLO(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget* m_pParent;
};
