#pragma once

#include <QDialog>

class QLineEdit;

// Asks for an address inside the camera: decimal, or hexadecimal, binary or octal with the prefixes
// 0x, 0b and 0o. The dialog stays open until the text is a valid unsigned 64-bit number.
class AddressDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddressDialog(QWidget* parent);

    quint64 address() const { return m_address; }
    QLineEdit* edit() const { return m_edit; }

    // The whole text, blanks at both ends stripped, must be one number of its base that fits in 64
    // bits; value is not to be trusted on failure.
    static bool parse(const QString& text, quint64& value);

public slots:
    void onAccept();

private:
    QLineEdit* m_edit;
    quint64 m_address = 0;
};
