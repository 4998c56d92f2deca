#pragma once

#include <QList>
#include <QWidget>

class QRadioButton;

// The language page of the options dialog: one radio button per entry of the language table.
class ObLangPanel : public QWidget {
    Q_OBJECT
public:
    explicit ObLangPanel(QWidget* parent = nullptr);

    // Checks the button of the first table entry with this code; an unknown code changes nothing.
    void setLanguage(const QString& code);
    // The code of the checked button; empty when none is checked.
    QString getLanguage() const;

    const QList<QRadioButton*>& buttons() const { return m_buttons; }

private:
    QList<QRadioButton*> m_buttons;
};
