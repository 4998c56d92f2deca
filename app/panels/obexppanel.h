#pragma once

#include "panels/obpanel.h"

// The exposure panels' base: a toggle tells the camera that the exposure panel was collapsed or
// expanded (panel number 1).
// unfinished (APP-PANELS): the exposure controls shared by both forms.
class ObExpPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObExpPanel(QWidget* parent) : ObPanel(parent) {}

    void hideStatusChanged() override { emit expPanelHideStatusChanged(1); }

signals:
    void expPanelHideStatusChanged(int number);
};
