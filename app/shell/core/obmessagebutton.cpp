/*
 * Hands text and parent to QPushButton and keeps the bit.
 */
#include "obmessagebutton.h"

ObMessageButton::ObMessageButton(unsigned bit, const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_bit(bit) {}
