/*
 * Shows a checkable list with one entry per title of getInfoList and carries the check states in
 * and out as a list of flags. Flag i belongs to entry i, so the order of the titles is also the
 * order of the flags.
 */
#include "oboptionpanel.h"

#include "measure/obmeasureutils.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QHBoxLayout>
#include <QListWidget>

ObOptionPanel::ObOptionPanel(QWidget* parent) : QWidget(parent) {
    m_list = new QListWidget(this);
    m_list->setAlternatingRowColors(true);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_list);
    // The fixed entries are recognised by their translated text and get no item flags, which makes
    // onItemClicked ignore them.
    const QStringList fixed = {g_ml->value("ids_layer0"), g_ml->value("ids_lock"), g_ml->value("ids_type")};
    for (const QString& title : getInfoList(true)) {
        auto* item = new QListWidgetItem(title, m_list);
        item->setCheckState(Qt::Checked);
        // Neither selectable nor checkable by the list: a click anywhere on the entry toggles it.
        item->setFlags(fixed.contains(title) ? Qt::NoItemFlags : Qt::ItemIsEnabled);
    }
    connect(m_list, &QListWidget::itemClicked, this, &ObOptionPanel::onItemClicked);
}

void ObOptionPanel::onItemClicked(QListWidgetItem* item) {
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void ObOptionPanel::setStates(const QList<bool>& states) {
    // With another count the flags could not be matched to the entries.
    if (states.size() != m_list->count()) return;
    for (int i = 0; i < states.size(); ++i)
        m_list->item(i)->setCheckState(states[i] ? Qt::Checked : Qt::Unchecked);
}

QList<bool> ObOptionPanel::getStates() const {
    QList<bool> states;
    for (int i = 0; i < m_list->count(); ++i) states << (m_list->item(i)->checkState() == Qt::Checked);
    return states;
}
