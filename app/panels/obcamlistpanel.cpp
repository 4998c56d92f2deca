#include "obcamlistpanel.h"

#include "panels/oblabel.h"

#include <QFrame>
#include <QGroupBox>
#include <QLayoutItem>
#include <QVBoxLayout>

namespace {

// Takes every item out of a layout, descending into nested layouts, and deletes widgets and items.
// The widgets go from the event loop, a camera's label only once it has left its own mouse handler: a
// list may be rebuilt while one of its labels is inside it (the open, box or menu a click starts turns
// the event loop and lets a hot plug or a refresh of the list through).
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* inner = item->layout()) clearLayout(inner);
        if (auto* label = qobject_cast<ObLabel*>(item->widget())) {
            label->discard();
        } else if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

ObCamListPanel::ObCamListPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    qRegisterMetaType<OBCamList>("OBCamList");
    initPanel();
}

void ObCamListPanel::initNavBar() {
    makeNavBar(":/images/camera.png", "ids_cameralist", m_pParent);
}

void ObCamListPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_listLayout = new QVBoxLayout;
    addLine();
    m_pGroupBox->setLayout(m_listLayout);
}

void ObCamListPanel::addLine() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_listLayout->addWidget(line);
}

void ObCamListPanel::addCam(const QString& name, int kind, int index) {
    for (const OBCamList& e : qAsConst(m_camList)) {
        if (e.kind == kind && e.name == name) return;
    }
    OBCamList entry;
    entry.kind = kind;
    entry.name = name;
    entry.index = index;
    m_camList.append(entry);
    auto* label = new ObLabel(name, kind, m_camList.size() - 1, nullptr);
    m_listLayout->addWidget(label);
    addLine();
    connect(label, &ObLabel::onCamClicked, this, &ObCamListPanel::onCamClicked);
    connect(label, &ObLabel::onRightClicked, this, &ObCamListPanel::onRightClicked);
}

void ObCamListPanel::clearCamList() {
    clearLayout(m_listLayout);
    addLine();
    m_camList.clear();
}

void ObCamListPanel::onCamClicked(int index) {
    if (index < 0 || index >= m_camList.size()) return;
    emit camClicked(m_camList.at(index));
}

void ObCamListPanel::onRightClicked(QPoint pos, int index) {
    if (index < 0 || index >= m_camList.size()) return;
    emit rightClicked(pos, m_camList.at(index));
}
