#include "obcamsidepanel.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

ObCamSidePanel::ObCamSidePanel(const QStringList& titles, QWidget* parent) : QWidget(parent) {
    auto* box = new QGroupBox(g_ml->value("ids_camsidebar") + " (" + g_ml->value("ids_miscte") + ")", this);
    auto* boxLayout = new QHBoxLayout(box);
    m_sideGroup = new QButtonGroup(this);
    auto* left = new QRadioButton(g_ml->value("ids_leftside"), box);
    auto* right = new QRadioButton(g_ml->value("ids_rightside"), box);
    m_sideGroup->addButton(left, 1);
    m_sideGroup->addButton(right, 2);
    boxLayout->addWidget(left);
    boxLayout->addWidget(right);

    auto* label = new QLabel(g_ml->value("ids_shsidebar") + " (" + g_ml->value("ids_tecam") + ")", this);

    // The camera list, resolution, gain and the end marker are always shown: their rows are disabled.
    const QStringList fixed = {g_ml->value("ids_cameralist"), g_ml->value("ids_capres"),
                               g_ml->value("ids_expandgain"), g_ml->value("ids_nosep")};
    m_list = new QListWidget(this);
    for (const QString& title : titles) {
        auto* item = new QListWidgetItem(title, m_list);
        item->setCheckState(Qt::Checked);
        // Only the enabled flag: the mark changes through onItemClicked alone.
        item->setFlags(fixed.contains(title) ? Qt::NoItemFlags : Qt::ItemIsEnabled);
    }
    connect(m_list, &QListWidget::itemClicked, this, &ObCamSidePanel::onItemClicked);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->setSpacing(10);
}

void ObCamSidePanel::setArea(int area) {
    if (QAbstractButton* button = m_sideGroup->button(area)) button->click();
}

int ObCamSidePanel::getArea() const {
    return m_sideGroup->checkedId();
}

void ObCamSidePanel::setStates(const QList<panelParam>& states) {
    if (states.size() != m_list->count()) return;
    m_states = states;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (item->text() != states[i].title) continue;
        item->setCheckState((states[i].state & 4) ? Qt::Unchecked : Qt::Checked);
    }
}

QList<panelParam> ObCamSidePanel::getStates() const {
    // Without a list from setStates there is nothing to describe: the result is empty.
    QList<panelParam> result;
    if (m_states.size() != m_list->count()) return result;
    for (int i = 0; i < m_list->count(); ++i) {
        // Bit 2 follows the mark both ways, so that a panel can also be taken back into the side bar.
        panelParam entry = m_states[i];
        entry.state = (entry.state & 3) | (m_list->item(i)->checkState() == Qt::Checked ? 0 : 4);
        result.append(entry);
    }
    return result;
}

void ObCamSidePanel::onItemClicked(QListWidgetItem* item) {
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
