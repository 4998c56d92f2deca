#pragma once

#include "panels/obpanel.h"

// unfinished (APP-PANELS): the ObMiscPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObMiscPanel : public ObPanel {
    Q_OBJECT
public:
    ObMiscPanel(QWidget* parent, bool withoutSharpness);

    void initNavBar() override;
    void initGroupBox() override;
    bool withoutSharpness() const { return m_bWithoutSharpness; }

private:
    QWidget* m_pParent;
    bool m_bWithoutSharpness;
};
