/*
 * White balance by mode and by one gain slider per colour, laid out in a red-and-blue or a full
 * variant. All the widgets are built in both variants and merely hidden where unused, so the other
 * methods can use them without null checks. User input leaves as signals, while the owner writes
 * state back through the set and enable methods. A mode change does not touch the enabled states,
 * which have to be requested again afterwards.
 */
#include "obrgbwbpanel.h"

#include "panels/obpanelrows.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ObRGBWBPanel::ObRGBWBPanel(QWidget* parent, bool redBlueOnly)
    : ObWBPanel(parent), m_pParent(parent), m_bRedBlueOnly(redBlueOnly) {
    // initGroupBox() reads m_bRedBlueOnly, so the set-up starts in the constructor body, after the
    // members are initialised.
    initPanel();
}

void ObRGBWBPanel::initNavBar() {
    makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent);
}

void ObRGBWBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);

    // Buttons and rows that are placed nowhere belong to the content box and stay hidden.
    m_pGlobal = new QRadioButton(panelText("IDD_CAMERAWB.gl"), m_pGroupBox);
    m_pManual = new QRadioButton(panelText("IDD_CAMERAWB.m"), m_pGroupBox);
    m_pRoi = new QRadioButton(panelText("IDD_CAMERAWB.roi"), m_pGroupBox);
    m_pModeGroup = new QButtonGroup(this);
    m_pModeGroup->setExclusive(true);
    m_pModeGroup->addButton(m_pGlobal, 0);
    m_pModeGroup->addButton(m_pManual, 1);
    m_pModeGroup->addButton(m_pRoi, 2);
    m_pGlobal->setChecked(true);

    if (m_bRedBlueOnly) {
        grid->addWidget(m_pGlobal, 1, 0, Qt::AlignLeft);
        grid->addWidget(m_pManual, 2, 0, Qt::AlignLeft);
        m_pRoi->hide();
        m_pRSlider = addRow(grid, 3, "ids_red", -127, 127, -101, &m_pRValue);
        m_pBSlider = addRow(grid, 5, "ids_blue", -127, 127, -95, &m_pBValue);
        QGridLayout hidden; // the green row, built for the operations but never shown
        m_pGSlider = addRow(&hidden, 0, "ids_green", -127, 127, -112, &m_pGValue);
        // Counts down because removeWidget() shifts the later indexes. The widgets move to the
        // content box, which then owns them, since hidden is destroyed at the end of this block.
        // Each item has to be a plain widget: a nested layout would give a null w.
        for (int i = hidden.count() - 1; i >= 0; --i) {
            QWidget* w = hidden.itemAt(i)->widget();
            hidden.removeWidget(w);
            w->setParent(m_pGroupBox);
            w->hide();
        }
    } else {
        for (QRadioButton* b : {m_pGlobal, m_pManual, m_pRoi}) b->hide();
        m_pRSlider = addRow(grid, 1, "ids_red", -127, 127, -101, &m_pRValue);
        m_pGSlider = addRow(grid, 3, "ids_green", -127, 127, -112, &m_pGValue);
        m_pBSlider = addRow(grid, 5, "ids_blue", -127, 127, -95, &m_pBValue);
    }
    vbox->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    m_pPushBtn = new QPushButton(panelText("ids_whitebalance"));
    m_pDftBtn = new QPushButton(panelText("ids_defaults"));
    buttons->addWidget(m_pPushBtn);
    buttons->addWidget(m_pDftBtn);
    vbox->addLayout(buttons);
    m_pGroupBox->setLayout(vbox);

    for (QRadioButton* b : {m_pGlobal, m_pManual, m_pRoi})
        connect(b, &QRadioButton::clicked, this, &ObRGBWBPanel::onRadioClickedWB);
    // Connected after the rows are built, so nothing addRow() does to the sliders is reported as a
    // gain change.
    connect(m_pRSlider, &QSlider::valueChanged, this, &ObRGBWBPanel::onValueChangedWBR);
    connect(m_pGSlider, &QSlider::valueChanged, this, &ObRGBWBPanel::onValueChangedWBG);
    connect(m_pBSlider, &QSlider::valueChanged, this, &ObRGBWBPanel::onValueChangedWBB);
    connect(m_pPushBtn, &QPushButton::clicked, this, &ObWBPanel::clickedWB);
    connect(m_pDftBtn, &QPushButton::clicked, this, &ObWBPanel::clickedWBDft);
}

// Null for an id other than 0, 1 or 2.
QRadioButton* ObRGBWBPanel::modeButton(int id) const {
    return qobject_cast<QRadioButton*>(m_pModeGroup->button(id));
}

// The mode is read at the time of the call. In the red-and-blue variant enableWBR(true) in global
// mode leaves the slider disabled, and a later switch to manual needs another call.
void ObRGBWBPanel::enableGain(QSlider* slider, bool enable) {
    slider->setEnabled(enable && (!m_bRedBlueOnly || m_pManual->isChecked()));
}

void ObRGBWBPanel::enableBtnPush(bool enable) {
    m_pPushBtn->setEnabled(enable && (!m_bRedBlueOnly || m_pRoi->isChecked()));
}

void ObRGBWBPanel::enableBtns(bool enable) {
    m_pDftBtn->setEnabled(enable);
    enableBtnPush(enable);
}

void ObRGBWBPanel::enableBtnDft(bool enable) {
    m_pDftBtn->setEnabled(enable);
}

void ObRGBWBPanel::enableWBR(bool enable) {
    enableGain(m_pRSlider, enable);
}

void ObRGBWBPanel::enableWBG(bool enable) {
    enableGain(m_pGSlider, enable);
}

void ObRGBWBPanel::enableWBB(bool enable) {
    enableGain(m_pBSlider, enable);
}

void ObRGBWBPanel::enableWBMode(bool enable) {
    for (QRadioButton* b : {m_pGlobal, m_pManual, m_pRoi}) b->setEnabled(enable);
}

void ObRGBWBPanel::setWBRValue(unsigned position, unsigned min, unsigned max) {
    setSlider(m_pRSlider, position, min, max);
}

void ObRGBWBPanel::setWBGValue(unsigned position, unsigned min, unsigned max) {
    setSlider(m_pGSlider, position, min, max);
}

void ObRGBWBPanel::setWBBValue(unsigned position, unsigned min, unsigned max) {
    setSlider(m_pBSlider, position, min, max);
}

bool ObRGBWBPanel::isManual() {
    return m_pManual->isChecked();
}

// The numbers differ from the button ids: mode 0 checks the button with id 1, mode 1 the one with
// id 0. setChecked() does not raise clicked, so wbMode is not sent back to the caller.
void ObRGBWBPanel::setWBMode(int mode) {
    switch (mode) {
    case 0:
        m_pManual->setChecked(true);
        break;
    case 1:
        m_pGlobal->setChecked(true);
        break;
    case 2:
        m_pRoi->setChecked(true);
        break;
    default:
        break;
    }
}

// The handle's place, which can run ahead of value() during a drag when the slider's tracking is
// off.
int ObRGBWBPanel::getWBRSliderPos() {
    return m_pRSlider->sliderPosition();
}

int ObRGBWBPanel::getWBGSliderPos() {
    return m_pGSlider->sliderPosition();
}

int ObRGBWBPanel::getWBBSliderPos() {
    return m_pBSlider->sliderPosition();
}

void ObRGBWBPanel::setWBRLabel(int value) {
    m_pRValue->setText(QString::number(value));
}

void ObRGBWBPanel::setWBGLabel(int value) {
    m_pGValue->setText(QString::number(value));
}

void ObRGBWBPanel::setWBBLabel(int value) {
    m_pBValue->setText(QString::number(value));
}

void ObRGBWBPanel::onRadioClickedWB() {
    // Button ids (global 0, manual 1, region 2) to mode values (manual 0, global 1, region 2).
    const int id = m_pModeGroup->checkedId();
    emit wbMode(id == 2 ? 2 : id == 1 ? 0 : 1);
}

// Runs for a change made by the program too, unless the slider's signals are blocked. The label is
// written last, so this number replaces any text a directly connected receiver put there.
void ObRGBWBPanel::onValueChangedWBR(int value) {
    emit valueWBRChanged(value);
    setWBRLabel(value);
}

void ObRGBWBPanel::onValueChangedWBG(int value) {
    emit valueWBGChanged(value);
    setWBGLabel(value);
}

void ObRGBWBPanel::onValueChangedWBB(int value) {
    emit valueWBBChanged(value);
    setWBBLabel(value);
}
