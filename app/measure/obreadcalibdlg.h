#pragma once

#include "measure/measuretypes.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLineEdit;

// Chooses the resolution of the current view: a custom value (entry 0, starting at the view's own) or
// one of the stored calibrations. Stores nothing.
class ObReadCalibDlg : public QDialog {
    Q_OBJECT
public:
    ObReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget* parent = nullptr);

    // The resolution of the chosen entry (pixels per metre).
    double getResolution() const;

    QComboBox* magnificationBox() const { return m_magBox; }
    QLineEdit* resolutionEdit() const { return m_resEdit; }

public slots:
    void onMagnificationIndexChanged(int index);
    void onAccept();

private:
    QList<double> m_resolutions;
    QComboBox* m_magBox;
    QLineEdit* m_resEdit;
};
