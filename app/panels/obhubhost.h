#pragma once

// What the control hub needs of the main window and of the desktop: the live view and its tab, the
// tool-bar switches, the current calibration, the camera objects it opens, and the dialogs of the
// configuration export. The default host answers as when there is no main window (no live view, no
// tool bar) and runs Qt's own dialogs; the main window installs its own while it lives, unless a host
// is installed already (tests install their own).

#include <zecam.h>
#include <zenam.h>

#include <QImage>
#include <QString>

class ObCamera;
class ObImageView;
class ObVideoView;
class ObView;
class QMenu;
class QObject;
class QAction;
class QPoint;
class QWidget;
struct tagOBSCMOSDev;

class ObHubHost {
public:
    ObHubHost() = default;
    virtual ~ObHubHost() = default;
    ObHubHost(const ObHubHost&) = delete;
    ObHubHost& operator=(const ObHubHost&) = delete;

    // The installed host, or the process-wide default one. GUI thread only.
    static ObHubHost& instance();
    // Installs a host (null restores the default); the caller keeps ownership.
    static void setInstance(ObHubHost* host);
    // The installed host; null while the default one answers.
    static ObHubHost* installed();

    // A new live view, not yet in a tab; null without a main window.
    virtual ObVideoView* createVideoView();
    virtual void addViewTab(ObView* view, const QString& title, int width, int height, double resolution,
                            bool select, QImage::Format format);
    virtual void resetAdvStatus(bool enable);
    virtual void enableAutoCap(bool enable);
    virtual void resetCamStatus(bool enable);
    // Pixels per metre of the calibration chosen in the tool bar; 0 when none is chosen.
    virtual double curCalibrationResolution();

    // Closes the view's tab as the user's close does (the view reports its closing, then is deleted);
    // false when the view is in no tab.
    virtual bool closeViewTab(ObView* view);
    // A new image view (measurement allowed when measure is set), not yet in a tab; null without a main
    // window.
    virtual ObImageView* createImageView(bool measure);
    // The first live view tab, current or not; null when there is none.
    virtual ObView* videoView();
    // The name of the next automatically captured image; empty when its folder cannot be made.
    virtual QString getCaptureName();
    // While set, the main window's capture getters read the OEM capture panel.
    virtual void setCapOem(bool on);
    // Shapes are saved as a layer (else burnt into the pixels).
    virtual bool measureWithLayer();
    // A text in the status bar's message item (no time-out).
    virtual void showStatusMessage(const QString& text);
    // The main window's current view; null without one.
    virtual ObView* currentView();
    virtual void updateStatusBar();
    // Rebuilds the side dock bar from the hub's shown panels.
    virtual void reLayoutActions();
    // Whether the options dialog carries the XY stage page.
    virtual bool isHaveXY();
    // The receiver of a software-trigger run's images (its slot onMultiTrigger(QImage)); null when
    // there is none.
    virtual QObject* multiTriggerReceiver();

    // The camera object of a USB camera entry (no parent; the hub owns it).
    virtual ObCamera* createUCamera(const OrbcamDeviceV2& device);
    // The camera object of a network camera entry (no parent; the hub owns it).
    virtual ObCamera* createNCamera(const OrbnamDevice& device);
    // The camera object of a UVC camera entry (no parent; the hub owns it).
    virtual ObCamera* createSCamera(const tagOBSCMOSDev& device);

    // Runs the menu at a global point; the action chosen, or null.
    virtual QAction* execMenu(QMenu& menu, const QPoint& pos);
    // The platform's save dialog; the name chosen (empty when cancelled) and the filter it was
    // chosen with.
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                    QString* selectedFilter);
    // Runs the address dialog; true with the address when it was accepted.
    virtual bool getAddress(QWidget* parent, quint64& address);
    // The critical box of a failed export.
    virtual void showExportFailure(QWidget* parent);
    // An ObMessageBox over the main window; the bit of the button pressed (Cancel when it was closed).
    virtual unsigned runMessageBox(const QString& text, unsigned buttons, unsigned defaultButton);
};
