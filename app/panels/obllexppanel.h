#pragma once

#include "panels/obexppanel.h"

// The exposure panel of cameras with low-light compensation: automatic exposure, the compensation
// switch, exposure time and gain (shown as given, one decimal). Times are always microseconds.
class ObLLExpPanel : public ObExpPanel {
    Q_OBJECT
public:
    explicit ObLLExpPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    void enableLLC(bool enable) override;
    // Checks or unchecks the box; a change is reported.
    void setLLC(bool on) override;
    void setExpTimeLabel(unsigned int time) override;
    void setGainLabel(int gain) override;

    QCheckBox* llcBox() const { return m_pLLCBox; }

private:
    QCheckBox* m_pLLCBox = nullptr;
    QWidget* m_pParent;
};
