/*
 * Answers what shapes and dialogs ask of the main window, with neutral values wherever a host
 * overrides nothing. Callers reach it through instance(), which looks up the host last given to
 * setInstance() at each call. The run functions show a dialog and return the user's answer; a
 * cancelled one leaves the caller's data as it was.
 */
#include "obmeasurehost.h"

#include "measure/infodialog.h"
#include "measure/texteditdialog.h"
#include "shell/core/obmessagebox.h"

#include <QApplication>

namespace {
ObMeasureHost* g_installed = nullptr;
} // namespace

ObMeasureHost::ObMeasureHost() = default;
ObMeasureHost::~ObMeasureHost() = default;

ObMeasureHost& ObMeasureHost::instance() {
    // Built on first use and kept until the program ends, so setInstance(nullptr) can always lead
    // back to it.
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

QWidget* ObMeasureHost::dialogParent() {
    return QApplication::activeWindow();
}

unsigned ObMeasureHost::runMessageBox(QWidget* parent, const QString& text, unsigned buttons,
                                      unsigned defaultButton) {
    ObMessageBox box(parent, text, buttons, defaultButton);
    return box.display();
}

int ObMeasureHost::runInfoDialog(tagShapeItem& item) {
    InfoDialog dlg(dialogParent());
    dlg.setShapeItem(item);
    if (dlg.exec() != QDialog::Accepted) return 0;
    // The row number belongs to the caller: the dialog's record replaces everything else and must
    // not change it.
    const int index = item.index;
    item = dlg.curShapeItem();
    item.index = index;
    return 1;
}

int ObMeasureHost::runTextEditDialog(QString& text) {
    TextEditDialog dlg(text, dialogParent());
    if (dlg.exec() != QDialog::Accepted) return 0;
    text = dlg.getTextString();
    return 1;
}
