#pragma once

#include <QPushButton>

// A push button of ObMessageBox that carries its button bit.
class ObMessageButton : public QPushButton {
    Q_OBJECT
public:
    ObMessageButton(unsigned bit, const QString& text, QWidget* parent = nullptr);
    unsigned bit() const { return m_bit; }

private:
    unsigned m_bit;
};
