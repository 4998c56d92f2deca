/*
 * Stacks the button row above a grid of resolution rows. Both come from helpers of ObCapturePanel,
 * so this class settles only the header, the order, the margins and the spacing.
 */
#include "obncapturepanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

ObNCapturePanel::ObNCapturePanel(QWidget* parent) : ObCapturePanel(parent) {
    initPanel();
}

void ObNCapturePanel::initNavBar() {
    makeNavBar(":/images/res.png", "ids_capres", m_pHubWidget);
}

void ObNCapturePanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    vbox->setContentsMargins(5, 5, 5, 5);
    vbox->setSpacing(0);
    vbox->addLayout(makeButtonRow());
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    addResolutionRows(grid, 5);
    vbox->addLayout(grid);
    m_pGroupBox->setLayout(vbox);
}
