#include "obcamerahost.h"

#include "shell/core/hpictalstitchwrapper.h"

#include <QRect>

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

ObCameraHost* ObCameraHost::installed() {
    return g_installed;
}

bool ObCameraHost::hasLiveView() {
    return false;
}

QString ObCameraHost::liveWatermark() {
    return QString();
}

QList<ObShape*> ObCameraHost::liveShapes() {
    return QList<ObShape*>();
}

void ObCameraHost::setLiveAuxRect(eAuxRectType, const QRect&) {}

void ObCameraHost::hideLiveAuxRect(eAuxRectType, bool) {}

// Without a main window there are no save options (no quick-save name) and no calibration; shapes are
// kept as a layer, the main window's default.
QString ObCameraHost::getSaveFileName(bool) {
    return QString();
}

void ObCameraHost::giveBackSaveFileName(bool, const QString&) {}

double ObCameraHost::getResolution() {
    return 0.0;
}

bool ObCameraHost::measureWithLayer() {
    return true;
}

// Without a main window there is no time-lapse dialog: interval 0 (every frame), no count or total
// limit, no light switching.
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
    return IOParam{};
}

// Without a main window there is no tab to process into: nothing starts.
bool ObCameraHost::openProcessingTab(eAdvMode, int, int) {
    return false;
}
void ObCameraHost::installStitchProcessor(std::shared_ptr<HPictalStitchWrapper>) {}
bool ObCameraHost::isProcessingView(eAdvMode) {
    return false;
}
void ObCameraHost::presentStitch(void*, int, int, int, int, int, int, int, float, int, int) {}
void ObCameraHost::setStitchExpandHint(bool) {}
void ObCameraHost::presentEdfResult(void*, int, int) {}
void ObCameraHost::endProcessing() {}
void ObCameraHost::resetAdvStatus(bool) {}
StitchParam ObCameraHost::stitchParam() {
    return StitchParam{};
}
bool ObCameraHost::isHaveXY() {
    return false;
}
void ObCameraHost::showError(const QString&) {}
