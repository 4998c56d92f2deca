#pragma once

#include "panels/obpanel.h"

class QRadioButton;

// Whether a reduced resolution is made by binning (code 0) or by skipping (code 1).
class ObSamplePanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObSamplePanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // mode 0 or 1 checks that button (the other takes the opposite); any other mode disables the
    // content. Emits nothing.
    void setSubSampleMode(int mode, bool checked);

    QRadioButton* binButton() const { return m_pBinButton; }
    QRadioButton* skipButton() const { return m_pSkipButton; }

signals:
    void clickedSubSample(int mode, bool checked);

public slots:
    void onClickedSubsample(bool checked = false);

private:
    QWidget* m_pParent;
    QRadioButton* m_pBinButton = nullptr;
    QRadioButton* m_pSkipButton = nullptr;
};
