#include "mainmeasurehost.h"

#include "shell/mainwindow.h"
#include "shell/views/obview.h"

MainMeasureHost::MainMeasureHost(MainWindow& window) : m_window(window) {}

double MainMeasureHost::getResolution() {
    return m_window.getResolution();
}

// unfinished (later issue: the measurement tool bar, with its unit box): the unit of the chosen
// calibration stands in for it.
eUnit MainMeasureHost::getUnit() {
    return getResolution() > 0 ? m_window.getCurCalibration().unit : UNIT_PX;
}

bool MainMeasureHost::hasView() {
    return m_window.currentView() != nullptr;
}

double MainMeasureHost::viewScale() {
    ObView* v = m_window.currentView();
    return v ? v->getScale() : 1.0;
}

QPointF MainMeasureHost::center2Image() {
    ObView* v = m_window.currentView();
    return v ? v->getCenter2Image() : QPointF(0, 0);
}

double MainMeasureHost::width2Image() {
    ObView* v = m_window.currentView();
    return v ? v->getWidth2Image() : 0.0;
}

bool MainMeasureHost::shapeProperty(int type, tagShapeProperty* out) {
    const QList<tagShapeProperty>& props = m_window.shapeProperties();
    if (!out || type < 0 || type >= props.size()) return false;
    *out = props[type];
    return true;
}
