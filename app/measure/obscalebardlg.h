#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

// Asks for the length of a new scale bar and, when the view is calibrated, its unit.
class ObScaleBarDlg : public QDialog {
    Q_OBJECT
public:
    ObScaleBarDlg(bool calibrated, int unit, QWidget* parent = nullptr);

    // The typed length as a float; 0 when it is not a finite number in the float range.
    float getLength() const;
    // The chosen eUnit; pixels when not calibrated.
    int getUnit() const;

    QLineEdit* lengthEdit() const { return m_edit; }
    QComboBox* unitBox() const { return m_unitBox; }

public slots:
    void onAccept();

private:
    bool m_bCalibrated;
    QLineEdit* m_edit;
    QComboBox* m_unitBox = nullptr;
};
