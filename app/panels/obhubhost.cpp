/*
 * Gives panel code one access point to the surrounding program: views, status, cameras and modal
 * dialogs. instance() returns the installed host or, without one, a built-in default. The bodies
 * here are what that default does: the view and status calls do nothing or return a fixed value,
 * while the camera and dialog calls do real work.
 */
#include "obhubhost.h"

#include "camera/obncamera.h"
#include "camera/obscamera.h"
#include "camera/obucamera.h"
#include "panels/addressdialog.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/views/obvideoview.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

namespace {
// Not owned: the installed host has to stay alive until setInstance() replaces or clears it.
ObHubHost* g_hubHost = nullptr;
} // namespace

ObHubHost& ObHubHost::instance() {
    // Built at the first call, so instance() has a host to return even with none installed.
    static ObHubHost defaultHost;
    return g_hubHost ? *g_hubHost : defaultHost;
}

void ObHubHost::setInstance(ObHubHost* host) {
    g_hubHost = host;
}

ObHubHost* ObHubHost::installed() {
    // Null when none is installed, which lets a caller tell an installed host from the default.
    return g_hubHost;
}

ObVideoView* ObHubHost::createVideoView() {
    return nullptr;
}

void ObHubHost::addViewTab(ObView*, const QString&, int, int, double, bool, QImage::Format) {}

void ObHubHost::resetAdvStatus(bool) {}

void ObHubHost::enableAutoCap(bool) {}

void ObHubHost::resetCamStatus(bool) {}

double ObHubHost::curCalibrationResolution() {
    return 0.0;
}

ObImageView* ObHubHost::createImageView(bool) {
    return nullptr;
}

ObView* ObHubHost::videoView() {
    return nullptr;
}

QString ObHubHost::getCaptureName() {
    return QString();
}

void ObHubHost::setCapOem(bool) {}

bool ObHubHost::measureWithLayer() {
    return true;
}

void ObHubHost::showStatusMessage(const QString&) {}

bool ObHubHost::closeViewTab(ObView*) {
    return false;
}

ObView* ObHubHost::currentView() {
    return nullptr;
}

void ObHubHost::updateStatusBar() {}

void ObHubHost::reLayoutActions() {}

bool ObHubHost::isHaveXY() {
    return false;
}

QObject* ObHubHost::multiTriggerReceiver() {
    return nullptr;
}

ObCamera* ObHubHost::createUCamera(const OrbcamDeviceV2& device) {
    return new ObUCamera(device);
}

ObCamera* ObHubHost::createNCamera(const OrbnamDevice& device) {
    return new ObNCamera(device);
}

ObCamera* ObHubHost::createSCamera(const tagOBSCMOSDev& device) {
    return new ObSCamera(device);
}

QAction* ObHubHost::execMenu(QMenu& menu, const QPoint& pos) {
    // Blocks until the menu closes and gives null when nothing was chosen.
    return menu.exec(pos);
}

QString ObHubHost::getSaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                   QString* selectedFilter) {
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter, selectedFilter);
}

bool ObHubHost::getAddress(QWidget* parent, quint64& address) {
    AddressDialog dialog(parent);
    // On cancel, address keeps the caller's value.
    if (dialog.exec() != QDialog::Accepted) return false;
    address = dialog.address();
    return true;
}

unsigned ObHubHost::runMessageBox(const QString& text, unsigned buttons, unsigned defaultButton) {
    ObMessageBox box(nullptr, text, buttons, defaultButton);
    return box.display();
}

void ObHubHost::showExportFailure(QWidget* parent) {
    // g_ml is dereferenced for both texts, so it must be set before this is called.
    QMessageBox::critical(parent, g_ml->value("ids_error"), g_ml->value("ids_dfcexportfail"),
                          QMessageBox::Ok);
}
