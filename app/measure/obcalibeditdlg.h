#pragma once

#include "measure/measuretypes.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;

// Edits one stored calibration: name, resolution (pixels per metre) and unit. Refuses an empty name,
// a resolution that is not a finite number above 0, and the name of another record.
class ObCalibEditDlg : public QDialog {
    Q_OBJECT
public:
    ObCalibEditDlg(Calibration calibration, const QList<Calibration>& calibrations,
                   QWidget* parent = nullptr);

    Calibration getCalibration();

    QComboBox* magnificationBox() const { return m_magBox; }
    QLineEdit* resolutionEdit() const { return m_resEdit; }
    QComboBox* unitBox() const { return m_unitBox; }

public slots:
    void onAccept();

private:
    Calibration m_calibration;
    QString m_openedName;
    QStringList m_names;
    QComboBox* m_magBox;
    QLineEdit* m_resEdit;
    QComboBox* m_unitBox;
};
