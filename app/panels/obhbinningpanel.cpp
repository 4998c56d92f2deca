/*
 * Fills two combo boxes with names and reports the selection as a pair of indexes, value first. A
 * change in either box is joined with the other box's current index, so one signal carries both.
 * The boxes are connected as soon as they are built, so clearing, filling and selecting from code
 * can also emit curHBinningChanged(), with -1 for a box without a selection.
 */
#include "obhbinningpanel.h"

#include "panels/paneltext.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstring>

namespace {
// Method names the camera reports, compared exactly, and the keys of their translated texts.
const struct {
    const char* name;
    const char* key;
} kMethodTexts[] = {
    {"Skip", "ids_skip"},
    {"Average", "ids_avg"},
    {"Add", "ids_sk"},
};
} // namespace

ObHBinningPanel::ObHBinningPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObHBinningPanel::initNavBar() {
    makeNavBar(":/images/binning.png", "ids_hwbin", m_pParent);
}

void ObHBinningPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    auto* methodRow = new QHBoxLayout;
    m_pMethodBox = new QComboBox;
    methodRow->addWidget(new QLabel(panelText("IDD_CAMERABIN.m")));
    methodRow->addWidget(m_pMethodBox);
    auto* valueRow = new QHBoxLayout;
    m_pValueBox = new QComboBox;
    valueRow->addWidget(new QLabel(panelText("ids_number") + ":"));
    valueRow->addWidget(m_pValueBox);
    layout->addLayout(methodRow);
    layout->addLayout(valueRow);
    m_pGroupBox->setLayout(layout);
    // QOverload picks the int form, as QComboBox in Qt 5 also has a currentIndexChanged taking a
    // QString.
    connect(m_pValueBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObHBinningPanel::curValueChanged);
    connect(m_pMethodBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObHBinningPanel::curMethodChanged);
}

void ObHBinningPanel::clearComBox() {
    m_pValueBox->clear();
    m_pMethodBox->clear();
}

void ObHBinningPanel::addValueList(const char* name) {
    if (!name) return;
    m_pValueBox->addItem(QString::fromUtf8(name));
}

void ObHBinningPanel::addMethodList(const char* name) {
    if (!name) return;
    for (const auto& m : kMethodTexts) {
        // The comparison is case-sensitive: "Add" gets the text of ids_sk, while "add" falls
        // through and is shown unchanged.
        if (std::strcmp(name, m.name) == 0) {
            m_pMethodBox->addItem(panelText(m.key));
            return;
        }
    }
    m_pMethodBox->addItem(QString::fromUtf8(name));
}

void ObHBinningPanel::initComBox() {
    m_pValueBox->setCurrentIndex(-1);
    m_pMethodBox->setCurrentIndex(-1);
}

void ObHBinningPanel::setHBinning(int valueIndex, int methodIndex) {
    // Each box reports on its own: going from (0, 0) to (1, 2) emits (1, 0) and then (1, 2), so a
    // listener sees an intermediate pair.
    m_pValueBox->setCurrentIndex(valueIndex);
    m_pMethodBox->setCurrentIndex(methodIndex);
}

void ObHBinningPanel::curValueChanged(int index) {
    emit curHBinningChanged(index, m_pMethodBox->currentIndex());
}

void ObHBinningPanel::curMethodChanged(int index) {
    emit curHBinningChanged(m_pValueBox->currentIndex(), index);
}
