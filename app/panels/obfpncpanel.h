#pragma once

#include "panels/obcorrpanel.h"

// The panel of the fixed-pattern-noise correction: calibrated by the camera from the frames asked.
class ObFpncPanel : public ObCorrPanel {
    Q_OBJECT
public:
    explicit ObFpncPanel(QWidget* parent);

signals:
    void clickedFpncCapture(int frames);
    void fpncStatusChanged(bool on);

public slots:
    void onClickedFpncCapture(bool checked = false);

protected:
    void emitStatus(bool checked) override { emit fpncStatusChanged(checked); }
};
