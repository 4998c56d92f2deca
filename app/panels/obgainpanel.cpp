/*
 * Maps four radio buttons onto three gain codes, with HDR and MCG sharing code 2 because
 * setGainMode() shows at most one of them. A click is turned into a code by reading which button
 * is checked, and setGainMode() goes the other way, from a code to button states. Radio buttons
 * with one parent are mutually exclusive, which the click path relies on.
 */
#include "obgainpanel.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
constexpr int kLcg = 0;
constexpr int kHcg = 1;
constexpr int kThird = 2; // HDR or MCG

constexpr int kKindPlain = 0;
constexpr int kKindMcg = 1;
constexpr int kKindHdr = 2;
} // namespace

ObGainPanel::ObGainPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObGainPanel::initNavBar() {
    makeNavBar(":/images/cg.png", "ids_cvtgain", m_pParent);
}

void ObGainPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    // The gain names are not translated.
    m_pHcgButton = new QRadioButton(QStringLiteral("HCG"));
    m_pMcgButton = new QRadioButton(QStringLiteral("MCG"));
    m_pLcgButton = new QRadioButton(QStringLiteral("LCG"));
    m_pHdrButton = new QRadioButton(QStringLiteral("HDR"));
    for (QRadioButton* b : {m_pHcgButton, m_pMcgButton, m_pLcgButton, m_pHdrButton}) {
        layout->addWidget(b);
        connect(b, &QRadioButton::clicked, this, &ObGainPanel::onClickedGain);
    }
    m_pGroupBox->setLayout(layout);
}

void ObGainPanel::onClickedGain(bool checked) {
    // The clicked button is already checked when the signal arrives and its siblings are cleared,
    // so with neither LCG nor HCG checked the choice is HDR or MCG.
    int code = kThird;
    if (m_pLcgButton->isChecked())
        code = kLcg;
    else if (m_pHcgButton->isChecked())
        code = kHcg;
    emit clickedGain(code, checked);
}

void ObGainPanel::setGainMode(int kind, int value, bool checked) {
    QRadioButton* third;
    switch (kind) {
    case kKindPlain:
        m_pHdrButton->hide();
        m_pMcgButton->hide();
        third = nullptr;
        break;
    case kKindMcg:
        m_pHdrButton->hide();
        m_pMcgButton->show();
        third = m_pMcgButton;
        break;
    case kKindHdr:
        m_pHdrButton->show();
        m_pMcgButton->hide();
        third = m_pHdrButton;
        break;
    default:
        return;
    }
    QRadioButton* target = nullptr;
    if (value == kLcg)
        target = m_pLcgButton;
    else if (value == kHcg)
        target = m_pHcgButton;
    else if (value == kThird)
        target = third;
    // Reached by a value outside 0..2, or by value 2 with kind 0, where there is no third button.
    if (!target) {
        setEnable(false);
        return;
    }
    for (QRadioButton* b : {m_pLcgButton, m_pHcgButton, third}) {
        // Kind 1, value 2 and checked true give false to LCG and HCG and true to MCG.
        if (b) b->setChecked(b == target ? checked : !checked);
    }
}
