#pragma once

#include "panels/obcorrpanel.h"

// The panel of the flat-field correction: calibrated by the camera from the frames asked.
class ObFfcPanel : public ObCorrPanel {
    Q_OBJECT
public:
    explicit ObFfcPanel(QWidget* parent);

signals:
    void clickedFfcCapture(int frames);
    void ffcStatusChanged(bool on);

public slots:
    void onClickedFfcCapture(bool checked = false);

protected:
    void emitStatus(bool checked) override { emit ffcStatusChanged(checked); }
};
