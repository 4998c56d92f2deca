#pragma once

#include "panels/obpanel.h"

// unfinished (APP-PANELS): the ObChromaPanel panel's content, signals and slots; until then a panel with
// its header and an empty content box, so that the hub can place, collapse and save it.
class ObChromaPanel : public ObPanel {
    Q_OBJECT
public:
    ObChromaPanel(QWidget* parent, bool withNegative);

    void initNavBar() override;
    void initGroupBox() override;
    bool withNegative() const { return m_bWithNegative; }

private:
    QWidget* m_pParent;
    bool m_bWithNegative;
};
