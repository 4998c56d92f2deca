#include "obucamera.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

// unfinished (APP-04): the USB camera is being filled in.

ObUCamera::ObUCamera(const OrbcamDeviceV2& dev, QObject* parent) : ObCamera(parent), m_dev(dev) {}
ObUCamera::~ObUCamera() {}
void ObUCamera::orbCamCallback(unsigned event, void* ctx) {}
void ObUCamera::whiteBalanceCallback(int temp, int tint, void* ctx) {}
int ObUCamera::pixelFormatBits(int code) {
    return 0;
}
bool ObUCamera::isHighBitDepth(int code) {
    return false;
}
int ObUCamera::frameRateCap(int width, int height) {
    return 0;
}
unsigned ObUCamera::frameByteSize(int bits, int width, int height) {
    return 0;
}
bool ObUCamera::hasIOControl() const {
    return false;
}
int ObUCamera::softwareTriggerSource() const {
    return 0;
}
int ObUCamera::pixelformatIndex(int code) const {
    return 0;
}
long ObUCamera::pFramerate() const {
    return 0;
}
QString ObUCamera::displayName() const {
    return QString();
}
QString ObUCamera::fpsInfo() {
    return QString();
}
int ObUCamera::openDevice() {
    return 0;
}
bool ObUCamera::isWBSupp() {
    return false;
}
void ObUCamera::enableQuickSave(bool on) {}
void ObUCamera::closeDevice() {}
void ObUCamera::setParams(CameraParam* param) {}
void ObUCamera::installHistCb(HistogramCallback cb, void* ctx) {}
void ObUCamera::getRects(QRect& bb, QRect& ae, QRect& wb) {}
double ObUCamera::getResolutionRatio(unsigned index) {
    return 1.0;
}
void ObUCamera::setIOControl(const IOParam& param) {}
void ObUCamera::resetCounter() {}
void ObUCamera::setLightStatus(const bool& on) {}
HRESULT ObUCamera::exportCfg(const char* path) {
    return 0;
}
float ObUCamera::getTemp() const {
    return -999.0f;
}
void ObUCamera::reCalAuxRect() {}
void ObUCamera::loadAuxRect() {}
void ObUCamera::updateFrameInfo() {}
void ObUCamera::onAuxRectChanged(QRect rect, eAuxRectType type) {}
void ObUCamera::onLevelChanged(ushort* low, ushort* high) {}
void ObUCamera::onCurHistChanneltIndexChanged(int index) {}
void ObUCamera::onHistDftClicked(bool) {}
void ObUCamera::onHistAutoClicked(bool) {}
void ObUCamera::onExpTimeValueChanged(int us) {}
void ObUCamera::onFocusValueChanged(int pos) {}
void ObUCamera::onLightValueChanged(int level) {}
void ObUCamera::onRealtimeEnable(bool on) {}
CameraParam* ObUCamera::loadParamsCfg() {
    return nullptr;
}
void ObUCamera::saveParamsCfg() {}
void ObUCamera::onCurPreviewResIndexChanged(int index) {}
void ObUCamera::onCurSnapResIndexChanged(int index) {}
void ObUCamera::onCurFormatIndexChanged(int index) {}
void ObUCamera::onRecordVideoClicked(bool) {}
void ObUCamera::onCaptureImageClicked(bool) {}
void ObUCamera::onAutoExpStateChanged(int state) {}
void ObUCamera::onExpDftClicked(bool) {}
void ObUCamera::onExpTgtValueChanged(int target) {}
void ObUCamera::onExpGainValueChanged(int gain) {}
void ObUCamera::onPanelHideStatusChanged(int panel) {}
void ObUCamera::onWBClicked(bool) {}
void ObUCamera::onWBDftClicked(bool) {}
void ObUCamera::onWBTempValueChanged(int temp) {}
void ObUCamera::onWBTintValueChanged(int tint) {}
void ObUCamera::onBBClicked(bool) {}
void ObUCamera::onBBRedValueChanged(int v) {}
void ObUCamera::onBBGreenValueChanged(int v) {}
void ObUCamera::onBBBlueValueChanged(int v) {}
void ObUCamera::onBBGrayValueChanged(int v) {}
void ObUCamera::onBlackBlanceValueChanged(int v) {}
void ObUCamera::onColorDftClicked(bool) {}
void ObUCamera::onHueValueChanged(int v) {}
void ObUCamera::onSatValueChanged(int v) {}
void ObUCamera::onBriValueChanged(int v) {}
void ObUCamera::onContrastValueChanged(int v) {}
void ObUCamera::onGammaValueChanged(int v) {}
void ObUCamera::onLightFrequencyClicked(int hz, bool) {}
void ObUCamera::onFrameSpeedLevelChanged(int level) {}
void ObUCamera::onBandWidthValueChanged(int v) {}
void ObUCamera::onPFRValueChange(int rate) {}
void ObUCamera::onColorModeClicked(int, bool on) {}
void ObUCamera::onSubsampleClicked(int mode, bool) {}
void ObUCamera::onBitdepthClicked(int bits, bool) {}
void ObUCamera::onShowPixelFormatName() {}
void ObUCamera::onSetPixelFormat(int index) {}
void ObUCamera::onGainClicked(int gain, bool) {}
void ObUCamera::onVFlipClicked(bool on) {}
void ObUCamera::onHFlipClicked(bool on) {}
void ObUCamera::onSharpnessValueChanged(int v) {}
void ObUCamera::onDenoiseValueChanged(int v) {}
void ObUCamera::onMiscDftClicked() {}
void ObUCamera::onEnableLowNoise(int v) {}
void ObUCamera::onSetAntiShutter(int v) {}
void ObUCamera::onDebayerCbbIndexChanged(int index) {}
void ObUCamera::onToneMappingCbbIndexChanged(int index) {}
void ObUCamera::onShutterCbbIndexChanged(int index) {}
void ObUCamera::onCaptureModeChanged(bool video) {}
void ObUCamera::onTecStatusChanged(bool on, int temp) {}
void ObUCamera::onTecTempChanged(int temp) {}
void ObUCamera::onFanSpeedLevelChanged(int level) {}
void ObUCamera::onHeatLevelChanged(int level) {}
void ObUCamera::onEventTrigger(eTriggerType type) {}
void ObUCamera::onTriggerTimeChanged(unsigned long long us) {}
void ObUCamera::onTriggerSourceChanged(int source) {}
void ObUCamera::onTriggerNumberChanged(int n) {}
void ObUCamera::onEventCome(uint event, uint param) {}
void ObUCamera::onCaptureFfc(int frames) {}
void ObUCamera::onFfcEnabled(bool on) {}
void ObUCamera::onCaptureFpnc(int frames) {}
void ObUCamera::onFpncEnabled(bool on) {}
void ObUCamera::onSharpDftClicked() {}
void ObUCamera::onSharpValueChanged(int v) {}
void ObUCamera::onHBinningChanged(int value, int method) {}
void ObUCamera::initResList() {}
void ObUCamera::initHBinningList() {}
void ObUCamera::timerEvent(QTimerEvent* e) {}
void ObUCamera::onWhiteBalanceDone(int temp, int tint) {}
void ObUCamera::handleVideoFrame() {}
void ObUCamera::handleStillFrame() {}
void ObUCamera::startTriggerTimer() {}
void ObUCamera::stopTriggerTimer() {}
void ObUCamera::applyFrameSize(int width, int height) {}
void ObUCamera::representAfterRestart() {}
void ObUCamera::restoreHardwareTrigger() {}
bool ObUCamera::binningFactors(int& bx, int& by) const {
    return false;
}
void ObUCamera::mirrorRect(QRect& r, int w, int h) const {}
bool ObUCamera::softwareSourceChosen() const {
    return false;
}
uint64_t ObUCamera::modelFlags() const {
    return 0;
}
bool isSameUDevice(const OrbcamDeviceV2& a, const OrbcamDeviceV2& b) {
    return &a == &b;
}
