#pragma once

#include "panels/obcorrpanel.h"

// The panel of the dark-frame correction (also repairs dead pixels): the application averages the frames
// asked; the hub reads their number with getCurrentNums.
class ObDfcPanel : public ObCorrPanel {
    Q_OBJECT
public:
    explicit ObDfcPanel(QWidget* parent);
    int getCurrentNums() const;
    void setBtnText(const QString& text);

signals:
    void clickedDfcCapture();
    void dfcStatusChanged(bool on);

public slots:
    void onClickedDfcCapture(bool checked = false);

protected:
    void emitStatus(bool checked) override { emit dfcStatusChanged(checked); }
};
