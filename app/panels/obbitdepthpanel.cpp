/*
 * Offers the output depth either as two radio buttons or as a pixel-format list, with both sets of
 * widgets in one layout and one set hidden at a time. A user's click is turned into mode 0 or 1
 * and emitted. setBitdepthMode goes the other way, setting the buttons from the camera's values.
 */
#include "obbitdepthpanel.h"

#include "panels/paneltext.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

ObBitdepthPanel::ObBitdepthPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObBitdepthPanel::initNavBar() {
    makeNavBar(":/images/bitdepth.png", "ids_bitdepth", m_pParent);
}

void ObBitdepthPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    m_pLowButton = new QRadioButton(bitsText(8));
    m_pHighButton = new QRadioButton(bitsText(16));
    m_pPixelFormatBox = new QComboBox;
    m_pPixelFormatBox->hide();
    layout->addWidget(m_pLowButton);
    layout->addWidget(m_pHighButton);
    layout->addWidget(m_pPixelFormatBox);
    m_pGroupBox->setLayout(layout);
    // The clicked signal comes from user action and not from setChecked, which is why
    // setBitdepthMode can move the selection without an emit.
    connect(m_pLowButton, &QRadioButton::clicked, this, &ObBitdepthPanel::onClickedBitdepth);
    connect(m_pHighButton, &QRadioButton::clicked, this, &ObBitdepthPanel::onClickedBitdepth);
}

// Copies the pattern character by character instead of handing it to a formatting function. For 8
// bits, "%d bits (%d)%%" gives "8 bits (%d)%": the first "%d" becomes the number, the second is
// copied as it stands, and "%%" shrinks to "%". A lone "%" at the end is copied too.
QString ObBitdepthPanel::bitsText(int bits) {
    const QString pattern = panelText("ids_bits");
    QString out;
    bool substituted = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == '%' && i + 1 < pattern.size()) {
            const QChar next = pattern.at(i + 1);
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next == 'd' && !substituted) {
                out += QString::number(bits);
                substituted = true;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void ObBitdepthPanel::onClickedBitdepth(bool checked) {
    emit clickedBitdepth(m_pLowButton->isChecked() ? 0 : 1, checked);
}

void ObBitdepthPanel::setBitdepthMode(int maxBits, int current, bool checked) {
    // An 8-bit camera still shows 16 on the high button, which is then disabled.
    const QString text = bitsText(maxBits == 8 ? 16 : maxBits);
    switch (maxBits) {
    case 8:
        m_pLowButton->setEnabled(true);
        m_pHighButton->setEnabled(false);
        m_pHighButton->setText(text);
        break;
    case 10:
    case 12:
    case 14:
    case 16:
        m_pLowButton->setEnabled(true);
        m_pHighButton->setEnabled(true);
        m_pHighButton->setText(text);
        break;
    default:
        break;
    }
    // Sibling radio buttons are exclusive, and Qt ignores unchecking the one that is checked. The
    // pair of calls works for either value of checked, because whichever call passes true clears
    // the other button.
    if (current == 1) {
        m_pHighButton->setChecked(checked);
        m_pLowButton->setChecked(!checked);
    } else if (current == 0) {
        m_pLowButton->setChecked(checked);
        m_pHighButton->setChecked(!checked);
    } else {
        setEnable(false);
    }
}

void ObBitdepthPanel::ShowSupportPixelFormat() {
    m_pLowButton->hide();
    m_pHighButton->hide();
    m_pPixelFormatBox->show();
    // The list is emptied before the signal goes out, so directly connected receivers fill it from
    // scratch.
    m_pPixelFormatBox->clear();
    emit showPixelFormatName();
}

void ObBitdepthPanel::ShowBitDepth() {
    m_pLowButton->show();
    m_pHighButton->show();
    m_pPixelFormatBox->hide();
}
