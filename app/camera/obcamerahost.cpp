#include "obcamerahost.h"

#include "shell/core/buildconst.h"
#include "shell/mainwindow.h"
#include "shell/views/obviewhost.h"

namespace {
ObCameraHost* g_installed = nullptr;
} // namespace

ObCameraHost& ObCameraHost::instance() {
    static ObCameraHost fallback;
    return g_installed ? *g_installed : fallback;
}

void ObCameraHost::setInstance(ObCameraHost* host) {
    g_installed = host;
}

ObView* ObCameraHost::currentView() {
    return g_mw ? g_mw->currentView() : nullptr;
}

QString ObCameraHost::getSaveFileName(bool video) {
    return ObViewHost::instance().getSaveFileName(video);
}

double ObCameraHost::getResolution() {
    return ObViewHost::instance().getResolution();
}

bool ObCameraHost::measureWithLayer() {
    return ObViewHost::instance().measureWithLayer();
}

// unfinished (APP-CAPTURE): the time-lapse settings are the main window's, set through its time-lapse
// dialog. Until it exists: interval 0 (every frame), no count or total limit, no light switching.
double ObCameraHost::getCaptureTime() {
    return 0.0;
}
int ObCameraHost::getCaptureNum() {
    return 0;
}
int ObCameraHost::getCaptureTotalTime() {
    return 0;
}
int ObCameraHost::getCaptureCompTime() {
    return 0;
}

IOParam ObCameraHost::ioParam() {
    return g_mw ? g_mw->ioParam() : IOParam{};
}
