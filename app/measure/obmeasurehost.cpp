#include "obmeasurehost.h"

namespace {
ObMeasureHost* g_installed = nullptr;
} // namespace

ObMeasureHost::ObMeasureHost() = default;
ObMeasureHost::~ObMeasureHost() = default;

ObMeasureHost& ObMeasureHost::instance() {
    static ObMeasureHost fallback;
    return g_installed ? *g_installed : fallback;
}

void ObMeasureHost::setInstance(ObMeasureHost* host) {
    g_installed = host;
}

double ObMeasureHost::getResolution() {
    return 0.0;
}

eUnit ObMeasureHost::getUnit() {
    return UNIT_PX;
}

bool ObMeasureHost::hasView() {
    return false;
}

double ObMeasureHost::viewScale() {
    return 1.0;
}

QPointF ObMeasureHost::center2Image() {
    return QPointF(0, 0);
}

double ObMeasureHost::width2Image() {
    return 0.0;
}

bool ObMeasureHost::shapeProperty(int, tagShapeProperty*) {
    return false;
}

// unfinished (later issue: the measurement interface, with the shape information dialog InfoDialog):
// nothing is edited until it exists.
int ObMeasureHost::runInfoDialog(tagShapeItem&) {
    return 0;
}

// unfinished (later issue: the measurement interface, with the text editor TextEditDialog): until it
// exists the text stays as it is and the box stays (a result other than 0 and 1).
int ObMeasureHost::runTextEditDialog(QString&) {
    return -1;
}
