/*
 * Creates both buttons as children of the dialog, which owns them, and returns a row that has no
 * parent until the caller adds it to a layout.
 */
#include "shell/core/dialogbuttons.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout* cancelOkRow(QDialog* dialog, QPushButton*& ok) {
    const auto text = [](const char* key) { return g_ml ? g_ml->value(key) : QString(); };
    auto* cancel = new QPushButton(text("ids_cancel"), dialog);
    cancel->setObjectName("cancelButton");
    // Push buttons inside a dialog start as auto-default, so Enter could press Cancel.
    cancel->setAutoDefault(false);
    ok = new QPushButton(text("ids_ok"), dialog);
    ok->setObjectName("okButton");
    QObject::connect(cancel, &QPushButton::released, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(ok);
    return row;
}
