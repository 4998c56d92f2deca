#pragma once

// The measurement tool bar: the select tool and the drawing tools, the scale-bar and calibration
// commands, the layer/burn choice, delete-all and CSV export, and the unit and magnification boxes.
// It only reports the user's choices through its signals; the main window does the work.

#include "measure/measuretypes.h"

#include <QList>
#include <QToolBar>

class ObAction;
class QAction;
class QActionGroup;
class QComboBox;

class ObMeasureBar : public QToolBar {
    Q_OBJECT
public:
    explicit ObMeasureBar(QWidget* parent = nullptr);

    // Export and delete all (they need shapes; layer/burn does not).
    void setEnable(bool enable);
    // The tools, scale bar, calibration and the two boxes.
    void enableBtn(bool enable);
    // Checks the select tool without reporting it.
    void setSelectMode();
    void setUnitIndex(const int& index);
    void setMagnifyIndex(const int& index);
    // Refills the magnification box: "NA", then the calibrations; the chosen entry stays when it
    // still exists, else the last one is chosen.
    void addCalibrations(const QList<Calibration>& calibrations);
    void setWithLayer(const bool& withLayer);
    bool withLayer() const { return m_bWithLayer; }

    QComboBox* unitBox() const { return m_unitBox; }
    QComboBox* magnifyBox() const { return m_magnifyBox; }
    QActionGroup* toolGroup() const { return m_group; }
    // The tool whose action carries type (a variant counts for its action); null when none.
    ObAction* toolAction(eActType type) const;
    QAction* scaleBarAction() const { return m_scaleBarAct; }
    QAction* calibrationAction() const { return m_calibrationAct; }
    QAction* layerAction() const { return m_layerAct; }
    QAction* deleteAllAction() const { return m_deleteAct; }
    QAction* exportAction() const { return m_exportAct; }

signals:
    void clicked(eActType type);
    void scaleBarClicked();
    void calibrationClicked();
    void deleteAllClicked();
    void exportClicked();
    void saveWithLayer(bool withLayer);
    void curUnitChanged(int index);
    void curMagnifyChanged(int index);

public slots:
    void onActionClicked(QAction* action);
    void onLayerClicked();

private:
    void showLayerMode();

    QActionGroup* m_group;
    QList<ObAction*> m_tools;
    QAction* m_scaleBarAct;
    QAction* m_calibrationAct;
    QAction* m_layerAct;
    QAction* m_deleteAct;
    QAction* m_exportAct;
    QComboBox* m_unitBox;
    QComboBox* m_magnifyBox;
    bool m_bWithLayer = true;
};
