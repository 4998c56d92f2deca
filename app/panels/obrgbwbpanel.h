#pragma once

#include "panels/obwbpanel.h"

// unfinished (APP-PANELS): the ObRGBWBPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObRGBWBPanel : public ObWBPanel {
    Q_OBJECT
public:
    ObRGBWBPanel(QWidget* parent, bool redBlueOnly);

    void initNavBar() override;
    void initGroupBox() override;
    bool redBlueOnly() const { return m_bRedBlueOnly; }

private:
    QWidget* m_pParent;
    bool m_bRedBlueOnly;
};
