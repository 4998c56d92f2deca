#pragma once

#include "panels/obpanel.h"

class QComboBox;
class QRadioButton;

// The output bit depth: a low (8-bit) and a high radio button, or, for cameras with a list of pixel
// formats, that list (filled and wired by the hub through m_pPixelFormatBox).
class ObBitdepthPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObBitdepthPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // maxBits: the camera's deepest output; current: 0 low, 1 high, other values for a camera
    // without the choice (the content is then disabled); checked: the state the current choice takes.
    // Emits nothing.
    void setBitdepthMode(int maxBits, int current, bool checked);
    // Shows the (emptied) pixel-format list in place of the buttons and asks for the names.
    void ShowSupportPixelFormat();
    void ShowBitDepth();

    // The "ids_bits" text for a bit count. The translation is a printf-style pattern; only its first
    // "%d" is replaced (and "%%" read as "%"), so a malformed translation cannot misread arguments.
    static QString bitsText(int bits);

    QRadioButton* lowButton() const { return m_pLowButton; }
    QRadioButton* highButton() const { return m_pHighButton; }

    QComboBox* m_pPixelFormatBox = nullptr;

signals:
    void clickedBitdepth(int mode, bool checked);
    void showPixelFormatName();
    void pixelFormatChanged(int index);

public slots:
    void onClickedBitdepth(bool checked = false);

private:
    QWidget* m_pParent;
    QRadioButton* m_pLowButton = nullptr;
    QRadioButton* m_pHighButton = nullptr;
};
