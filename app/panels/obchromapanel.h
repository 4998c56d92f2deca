#pragma once

#include "panels/obpanel.h"

class QButtonGroup;
class QRadioButton;

// Colour, grey or (in the variant with it) negative output. A click reports the chosen id (0 colour,
// 1 grey, 2 negative) and whether colour is checked.
class ObChromaPanel : public ObPanel {
    Q_OBJECT
public:
    ObChromaPanel(QWidget* parent, bool withNegative);

    void initNavBar() override;
    void initGroupBox() override;
    bool withNegative() const { return m_bWithNegative; }
    // true: colour checked; false: grey checked, whatever was checked before. Reports nothing.
    void setColorModeChecked(bool colour);

    QRadioButton* button(int id) const;

signals:
    void clickedColorMode(int id, bool colourChecked);

private slots:
    void onClickedColorMode();

private:
    QWidget* m_pParent;
    bool m_bWithNegative;
    QButtonGroup* m_pGroup = nullptr;
    QRadioButton* m_pColor = nullptr;
    QRadioButton* m_pGray = nullptr;
    QRadioButton* m_pNeg = nullptr;
};
