#pragma once

#include "panels/obpanel.h"

// The white-balance panels' base: a toggle tells the camera that the white-balance panel was
// collapsed or expanded (panel number 2).
// unfinished (APP-PANELS): the white-balance controls shared by the four forms.
class ObWBPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObWBPanel(QWidget* parent) : ObPanel(parent) {}

    void hideStatusChanged() override { emit wbPanelHideStatusChanged(2); }

signals:
    void wbPanelHideStatusChanged(int number);
};
