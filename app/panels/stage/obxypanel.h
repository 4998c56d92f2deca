#pragma once

#include "panels/obpanel.h"
#include "xyparam.h"

class QAbstractButton;
class QCheckBox;
class QPushButton;
class ObXYJogPad;

// The stage panel of the camera dock: continuous mode, the options button and the jog pad. It moves
// the stage through the hub and the options dialog, which hold the driver.
class ObXYPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObXYPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;
    void connectDirButton(QAbstractButton* button, Axis axis, int dir);
    void enableXY(bool on);

    QCheckBox* continuousBox() const { return m_pContinuous; }
    QPushButton* optionButton() const { return m_pOption; }
    ObXYJogPad* jogPad() const { return m_pJogPad; }

signals:
    void btnOptionClicked();
    void stepMove(int axis, int dir);

public slots:
    void onJogTimeout();

private:
    QWidget* m_pParent;
    QCheckBox* m_pContinuous = nullptr;
    QPushButton* m_pOption = nullptr;
    ObXYJogPad* m_pJogPad = nullptr;
};
