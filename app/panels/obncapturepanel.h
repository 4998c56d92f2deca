#pragma once

#include "panels/obcapturepanel.h"

// The standard capture panel: the snapshot and record buttons and the two resolution lists.
class ObNCapturePanel : public ObCapturePanel {
    Q_OBJECT
public:
    explicit ObNCapturePanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;
};
