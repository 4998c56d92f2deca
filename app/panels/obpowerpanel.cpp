/*
 * Each change of the checked light-frequency button goes out as two signals: the frequency code,
 * then the exposure-time step that belongs to it. Clicks and setChecked() take the same way,
 * through the toggled handler, so a receiver cannot tell them apart. An unknown code passed to
 * setChecked() changes nothing.
 */
#include "obpowerpanel.h"

#include "panels/paneltext.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Light-frequency codes and the exposure-time step each gives, in milliseconds.
constexpr int kAc60 = 0;
constexpr int kAc50 = 1;
constexpr int kDc = 2;
// Lamps flicker at twice the mains frequency, so a step is one flicker period: 1000 / (2 * 50) =
// 10 ms, and 1000 / (2 * 60) = 8.333333 ms.
constexpr float kAc50Step = 10.0f;
constexpr float kAc60Step = 8.333333f;
constexpr float kDcStep = 0.001f;
} // namespace

ObPowerPanel::ObPowerPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObPowerPanel::initNavBar() {
    makeNavBar(":/images/light.png", "ids_power", m_pParent);
}

void ObPowerPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    m_pAc50Button = new QRadioButton(panelText("IDD_CAMERALS.ac50"));
    m_pAc60Button = new QRadioButton(panelText("IDD_CAMERALS.ac60"));
    m_pDcButton = new QRadioButton(panelText("IDD_CAMERALS.dc"));
    auto* desc = new QLabel(panelText("IDD_CAMERALS.desc"));
    desc->setWordWrap(true);
    for (QRadioButton* b : {m_pAc50Button, m_pAc60Button, m_pDcButton}) {
        layout->addWidget(b);
        connect(b, &QRadioButton::toggled, this, &ObPowerPanel::onClickedLightFrequency);
    }
    layout->addWidget(desc);
    m_pGroupBox->setLayout(layout);
}

void ObPowerPanel::onClickedLightFrequency(bool checked) {
    // A switch toggles two buttons, one off and one on; without this check it would be reported
    // twice.
    if (!checked) return;
    int code;
    float step;
    if (m_pAc50Button->isChecked()) {
        code = kAc50;
        step = kAc50Step;
    } else if (m_pAc60Button->isChecked()) {
        code = kAc60;
        step = kAc60Step;
    } else if (m_pDcButton->isChecked()) {
        code = kDc;
        step = kDcStep;
    } else {
        return;
    }
    emit clickedLightFrequency(code, true);
    emit expTimeStepChanged(step);
}

void ObPowerPanel::setChecked(int type, bool checked) {
    switch (type) {
    case kAc60:
        m_pAc60Button->setChecked(checked);
        break;
    case kAc50:
        m_pAc50Button->setChecked(checked);
        break;
    case kDc:
        m_pDcButton->setChecked(checked);
        break;
    default:
        break;
    }
}
