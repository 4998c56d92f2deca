// The end-to-end tests' main window and screenshots: message boxes are recorded instead of shown, and
// a widget's picture is saved under $LUMORA_E2E_SHOTS when that is set; the camera list's entries.
#pragma once

#include "panels/obcamlistpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "shell/mainwindow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace testsupport {

// The main window with its message boxes recorded instead of shown; every box is answered with OK.
class RecordingWindow : public MainWindow {
public:
    unsigned runMessageBox(QWidget*, const QString& text, unsigned, unsigned) override {
        boxes << text;
        return 0x80;
    }
    QStringList boxes;
};

// Saves the widget's picture as <name>.png in $LUMORA_E2E_SHOTS; does nothing when it is not set.
inline void shot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("LUMORA_E2E_SHOTS");
    if (!dir.isEmpty()) w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// The camera list's entry of a camera of the SDK that shows; null while there is none.
inline ObLabel* usbCameraLabel(ObCtrlPanel* hub) {
    for (ObLabel* label : hub->camListPanel()->findChildren<ObLabel*>())
        if (label->kind() == 1 && label->isVisibleTo(hub)) return label;
    return nullptr;
}

// The camera list's entry of a network camera that shows; null while there is none.
inline ObLabel* netCameraLabel(ObCtrlPanel* hub) {
    for (ObLabel* label : hub->camListPanel()->findChildren<ObLabel*>())
        if (label->kind() == 2 && label->isVisibleTo(hub)) return label;
    return nullptr;
}

} // namespace testsupport
