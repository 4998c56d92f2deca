/*
 * Wraps the plot with a channel list and two buttons, and relays their events as signals. Picking
 * a channel does not change the plot directly: currentIndexChanged goes out, and the plot follows
 * when setHistogramChannel() is called. Histogram and level data go to the plot widget unchanged.
 */
#include "obhistpanel.h"

#include "panels/obhistwidget.h"
#include "panels/obpanelrows.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

ObHistPanel::ObHistPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObHistPanel::initNavBar() {
    makeNavBar(":/images/histogram.png", "ids_histogram", m_pParent);
}

void ObHistPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* grid = new QGridLayout;
    m_pHistWidget = new ObHistWidget(nullptr);
    m_pHistWidget->setFixedHeight(120);
    grid->addWidget(m_pHistWidget, 0, 0, 7, 8);
    m_pChannelBox = new QComboBox;
    m_pDftBtn = new QPushButton(panelText("ids_defaults"));
    m_pAutoBtn = new QPushButton(panelText("ids_auto"));
    // The last row splits the plot's eight columns as 2 + 3 + 3.
    grid->addWidget(m_pChannelBox, 7, 0, 1, 2);
    grid->addWidget(m_pDftBtn, 7, 2, 1, 3);
    grid->addWidget(m_pAutoBtn, 7, 5, 1, 3);
    m_pGroupBox->setLayout(grid);

    connect(m_pHistWidget, &ObHistWidget::levelChanged, this, &ObHistPanel::levelChanged);
    // The list is filled and the plot set to RGB before the list is connected: nothing is reported.
    fillColourChannels();
    connect(m_pChannelBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObHistPanel::currentIndexChanged);
    connect(m_pDftBtn, &QPushButton::clicked, this, &ObHistPanel::clickedHisDft);
    connect(m_pAutoBtn, &QPushButton::clicked, this, &ObHistPanel::clickedHisAuto);
}

void ObHistPanel::fillColourChannels() {
    // The order matters: list indexes 0 to 3 are the plot's channel numbers.
    for (const char* key : {"ids_red", "ids_green", "ids_blue", "ids_rgb"})
        m_pChannelBox->addItem(panelText(key));
    m_pChannelBox->setCurrentIndex(3);
    m_pHistWidget->setHistogramChannel(3);
}

void ObHistPanel::hideStatusChanged() {
    emit histPanelHideStatusChanged(9);
}

void ObHistPanel::setHistogramChannel(unsigned char channel) {
    m_pHistWidget->setHistogramChannel(channel);
}

void ObHistPanel::setHistogram(const float (*hist)[256]) {
    m_pHistWidget->setHistogram(hist);
}

void ObHistPanel::setLevel(const unsigned short* low, const unsigned short* high) {
    m_pHistWidget->setLevel(low, high);
}

void ObHistPanel::setHistMode(int mode) {
    // The list is connected by now, so refilling it reports: a switch from colour to monochrome
    // sends -1 for the clear and 0 for the added item, and a switch back sends -1, 0 and then 3.
    // Index 0 means red in one mode and grey in the other.
    m_pChannelBox->clear();
    if (mode == 0) {
        fillColourChannels();
    } else if (mode == 1) {
        m_pChannelBox->addItem(panelText("ids_gray"));
        m_pHistWidget->setHistogramChannel(4);
    }
}
