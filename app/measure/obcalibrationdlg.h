#pragma once

// Turns the calibration line drawn on the image into a calibration: the user names the
// magnification and types the physical length of the line with its unit; the dialog computes pixels
// per metre. Modeless and on top, so the line can still be moved; it reports its end exactly once
// (calibrationComplete: the record when accepted, an unnamed one otherwise) and deletes itself.

#include "measure/measuretypes.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

class ObCalibrationDlg : public QDialog {
    Q_OBJECT
public:
    ObCalibrationDlg(const QList<Calibration>& calibrations, bool apply, QWidget* parent = nullptr);

    // Pixels per metre of a pixel length over an actual length in the unit box's entry unitIndex
    // (0 nanometre ... 5 inch).
    static double resolutionOf(double pixels, double actual, int unitIndex);

    double resolution() const { return m_resolution; }
    QComboBox* magnificationBox() const { return m_magBox; }
    QComboBox* unitBox() const { return m_unitBox; }
    QLineEdit* actualEdit() const { return m_actualEdit; }
    QLineEdit* pixelEdit() const { return m_pixelEdit; }
    QLineEdit* resolutionEdit() const { return m_resEdit; }
    QPushButton* okButton() const { return m_okBtn; }
    QPushButton* applyButton() const { return m_applyBtn; }

signals:
    void calibrationComplete(Calibration calibration);
    void calibrationApply(const double& resolution);

public slots:
    void onLengthChanged(double length);
    void onOk(bool check = false);
    void onFinished(int result);
    void onApply();
    void onActualLengthEditTextChanged(QString text);
    void onCurUnitIndexChanged(int index);
    void onMagnificationEditChanged(QString text);

private:
    void initPanel(bool apply);
    void updateRes(double actual);
    void updateOk();

    QString m_magnification;
    QString m_actual;
    double m_resolution = 0.0;
    double m_pixels = 0.0;
    bool m_finished = false; // the end was reported: OK and Apply do nothing more
    QStringList m_names;
    QComboBox* m_magBox = nullptr;
    QComboBox* m_unitBox = nullptr;
    QLineEdit* m_actualEdit = nullptr;
    QLineEdit* m_pixelEdit = nullptr;
    QLineEdit* m_resEdit = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QPushButton* m_applyBtn = nullptr;
};
