/*
 * Offers a two-box panel whose clicks go out as signals and whose setters write state in without
 * an echo.
 */
#pragma once

#include "panels/obpanel.h"

class QCheckBox;

// Horizontal and vertical flip.
class ObFlipPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObFlipPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // Emit nothing.
    void setHFlipChecked(bool checked);
    void setVFlipChecked(bool checked);
    void enabledHFlip(bool enable);
    void enabledVFlip(bool enable);

    QCheckBox* hFlipBox() const { return m_pHFlipBox; }
    QCheckBox* vFlipBox() const { return m_pVFlipBox; }

signals:
    void clickedHFlip(bool checked);
    void clickedVFlip(bool checked);

private:
    QWidget* m_pParent;
    // Null until initGroupBox() creates the boxes, so the setters and accessors above are for use
    // after that.
    QCheckBox* m_pHFlipBox = nullptr;
    QCheckBox* m_pVFlipBox = nullptr;
};
