/*
 * Reads an address from a line edit and accepts the dialog only when parse takes the whole text:
 * the prefix picks the base, the characters are checked against it, and the conversion catches
 * overflow.
 */
#include "addressdialog.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddressDialog::AddressDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(g_ml ? g_ml->value("ids_addr") : QString());
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText((g_ml ? g_ml->value("ids_allsupported") : QString()) +
                               ": 123 / 0x123 / 0o123 / 0b1010");
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    connect(ok, &QPushButton::clicked, this, &AddressDialog::onAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
    resize(300, 100);
}

void AddressDialog::onAccept() {
    quint64 value = 0;
    // On bad text the dialog stays open and m_address keeps its earlier value.
    if (!parse(m_edit->text(), value)) return;
    m_address = value;
    accept();
}

bool AddressDialog::parse(const QString& text, quint64& value) {
    QString t = text.trimmed();
    int base = 10;
    const QString prefix = t.left(2).toLower();
    if (prefix == "0x")
        base = 16;
    else if (prefix == "0b")
        base = 2;
    else if (prefix == "0o")
        base = 8;
    // A bare 0x leaves nothing here and fails below. With no prefix the base stays 10, so 010 is
    // ten.
    if (base != 10) t = t.mid(2);
    // toULongLong alone would accept a sign, inner blanks or a second prefix.
    if (t.isEmpty()) return false;
    for (const QChar c : qAsConst(t)) {
        // Letters count from 10, so f is 15 and passes in base 16 while g is 16 and fails; 99
        // exceeds all four bases.
        const int d =
            c.isDigit() ? c.digitValue()
                        : (c.toLower() >= 'a' && c.toLower() <= 'z' ? c.toLower().unicode() - 'a' + 10 : 99);
        // isDigit also accepts digits of other scripts, hence the ASCII limit.
        if (c.unicode() > 127 || d >= base) return false;
    }
    bool ok = false;
    value = t.toULongLong(&ok, base);
    return ok;
}
