/*
 * Builds one radio button for each row of g_langarr and translates between the checked button and
 * that row's language code. A button's position in m_buttons equals its row in the table, so both
 * lookups walk the two in step.
 */
#include "oblangpanel.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

ObLangPanel::ObLangPanel(QWidget* parent) : QWidget(parent) {
    auto* box = new QGroupBox(this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 5, 10, 5);
    // The buttons share the group box as parent and are therefore mutually exclusive.
    for (int i = 0; i < g_langcnt; ++i) {
        const QString code = QLatin1String(g_langarr[i].code);
        // The row with code "def" takes its label from the string map, the others from the
        // wide-character name in the table.
        const QString text = code == QLatin1String("def") ? g_ml->value("ids_default")
                                                          : QString::fromWCharArray(g_langarr[i].name);
        auto* button = new QRadioButton(text, box);
        boxLayout->addWidget(button);
        m_buttons.append(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(g_ml->value("ids_miscte"), this));
    layout->addWidget(box);
    layout->setSpacing(10);
    layout->addStretch();
}

void ObLangPanel::setLanguage(const QString& code) {
    for (int i = 0; i < m_buttons.size() && i < g_langcnt; ++i) {
        // The comparison is exact and case-sensitive. Checking one button unchecks its siblings.
        if (code == QLatin1String(g_langarr[i].code)) {
            m_buttons[i]->setChecked(true);
            return;
        }
    }
}

QString ObLangPanel::getLanguage() const {
    for (int i = 0; i < m_buttons.size() && i < g_langcnt; ++i) {
        // With the third button checked, i is 2 and the code of g_langarr[2] is returned.
        if (m_buttons[i]->isChecked()) return QLatin1String(g_langarr[i].code);
    }
    return QString();
}
