#pragma once

#include "panels/obcapturepanel.h"

// The OEM capture panels' common base; it adds nothing of its own.
class ObOemCapturePanel : public ObCapturePanel {
    Q_OBJECT
public:
    explicit ObOemCapturePanel(QWidget* parent) : ObCapturePanel(parent) {}
};
