#pragma once

#include "panels/obpanel.h"

// The capture panel's base: the panel the hub drives for snapshots and recording, whichever of its
// forms (standard, trigger, OEM) is current.
// unfinished (APP-PANELS): the buttons, the resolution lists, the signals and the rest of the row of
// operations; the ones the hub already calls are here with the base's answers.
class ObCapturePanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObCapturePanel(QWidget* parent) : ObPanel(parent) {}

    // Enables one group of the panel's items (mode numbers as the hub passes them).
    virtual void enableUI(int mode, bool enable) {
        Q_UNUSED(mode);
        Q_UNUSED(enable);
    }
    virtual bool isTriggerMode() const { return false; }
    // A trigger run started from the panel is over.
    virtual void triggerDone() {}

signals:
    void expPanelHideStatusChanged(int number);
};
