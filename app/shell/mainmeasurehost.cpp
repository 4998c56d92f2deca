/*
 * Gives the measuring shapes the main window's resolution, unit, message box and default
 * properties, and the scale and visible part of its current view. Without a view the answers are
 * neutral (scale 1, centre 0, width 0), and hasView tells that case apart.
 */
#include "mainmeasurehost.h"

#include "shell/mainwindow.h"
#include "shell/views/obview.h"

MainMeasureHost::MainMeasureHost(MainWindow& window) : m_window(window) {}

double MainMeasureHost::getResolution() {
    return m_window.getResolution();
}

eUnit MainMeasureHost::getUnit() {
    return m_window.getUnit();
}

QWidget* MainMeasureHost::dialogParent() {
    return &m_window;
}

unsigned MainMeasureHost::runMessageBox(QWidget* parent, const QString& text, unsigned buttons,
                                        unsigned defaultButton) {
    return m_window.runMessageBox(parent, text, buttons, defaultButton);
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

// The type is the position in the list; out stays untouched when the answer is false.
bool MainMeasureHost::shapeProperty(int type, tagShapeProperty* out) {
    const QList<tagShapeProperty>& props = m_window.shapeProperties();
    if (!out || type < 0 || type >= props.size()) return false;
    *out = props[type];
    return true;
}
