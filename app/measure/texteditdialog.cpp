/*
 * Shows a plain text editor, filled with the starting text, above a Cancel and OK row, and turns
 * OK into a rejection when the editor is empty; the result is read back through getTextString.
 */
#include "texteditdialog.h"

#include "shell/core/buildconst.h"
#include "shell/core/dialogbuttons.h"
#include "shell/core/maploader.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

TextEditDialog::TextEditDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle(g_ml->value("ids_text"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);

    auto* group = new QGroupBox(this);
    auto* groupLayout = new QVBoxLayout(group);
    m_edit = new QTextEdit(group);
    m_edit->setMaximumHeight(80);
    m_edit->setMinimumWidth(120);
    m_edit->setLineWrapMode(QTextEdit::NoWrap);
    // Set as plain text so that markup characters show literally, matching toPlainText on the way
    // out.
    m_edit->setPlainText(text);
    groupLayout->addWidget(m_edit);

    QPushButton* ok = nullptr;
    QHBoxLayout* buttons = cancelOkRow(this, ok);
    connect(ok, &QPushButton::released, this, &TextEditDialog::onAccept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(sizeHint());
    m_edit->setFocus();
}

QString TextEditDialog::getTextString() const {
    return m_edit->toPlainText();
}

void TextEditDialog::onAccept() {
    // Only a zero-length text rejects: a single blank or line break is accepted.
    if (m_edit->toPlainText().isEmpty())
        reject();
    else
        accept();
}
