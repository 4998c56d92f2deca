#pragma once

// Shared pieces of the hub tests: enumerators that answer from plain lists, a camera whose open
// result and export status are chosen by the test, and a host that records what the hub asks of the
// main window and the dialogs.

#include "camera/obcamera.h"
#include "camera/oblibloader.h"
#include "camera/uvc/obscmos.h"
#include "camera/uvc/obscmoscamera.h"
#include "panels/obhubhost.h"
#include "shell/core/buildconst.h"
#include "shell/views/obimageview.h"
#include "shell/views/obvideoview.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A UVC device list the test fills, with its receivers counted; it makes no camera objects.
class FakeUvcList : public OBSCMOSCAMERA {
public:
    QVector<tagOBSCMOSDev> enumSCMOSDevice() override { return devices; }
    std::unique_ptr<ObSCMOS> createSCMOSCamera(const QString&) override { return nullptr; }
    void onUVCCamHotplug(const QVector<QString>& ids, const QVector<QString>& names) override {
        devices.clear();
        for (int i = 0; i < ids.size(); ++i) devices.append({ids[i], names[i]});
        emit scmosHotPlug(QString());
    }
    void setDevices(const QVector<tagOBSCMOSDev>& list) {
        QVector<QString> ids, names;
        for (const tagOBSCMOSDev& d : list) ids << d.id, names << d.name;
        onUVCCamHotplug(ids, names);
    }
    int hotPlugReceivers() const { return receivers(SIGNAL(scmosHotPlug(QString))); }
    QVector<tagOBSCMOSDev> devices;
};

// Copies a text into a fixed field, cut to the field and NUL-terminated only when it fits.
template <size_t N>
void putField(char (&field)[N], const std::string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

struct FakeUsb {
    std::string name;
    std::string id;
};

// The binding table's enumerators over lists the test fills; the stage library present or not.
struct FakeEnumerators {
    static std::vector<FakeUsb>& usb() {
        static std::vector<FakeUsb> v;
        return v;
    }
    static std::vector<FakeUsb>& net() {
        static std::vector<FakeUsb> v;
        return v;
    }
    explicit FakeEnumerators(bool withStage = false) {
        usb().clear();
        net().clear();
        // As the library: a null list asks for the count only, and a list is filled with no bound.
        lib.DllEnumCamera = [](OrbcamDeviceV2* out) -> unsigned {
            if (!out) return static_cast<unsigned>(usb().size());
            unsigned n = 0;
            for (const FakeUsb& d : usb()) {
                std::memset(&out[n], 0, sizeof out[n]);
                putField(out[n].displayname, d.name);
                putField(out[n].id, d.id);
                ++n;
            }
            return n;
        };
        lib.zenam_Enum = [](OrbnamDevice* out, unsigned capacity) -> unsigned {
            unsigned n = 0;
            for (const FakeUsb& d : net()) {
                if (n == capacity) break;
                std::memset(&out[n], 0, sizeof out[n]);
                putField(out[n].displayname, d.name);
                putField(out[n].id, d.id);
                ++n;
            }
            return n;
        };
        if (withStage) lib.xyLib = reinterpret_cast<QLibrary*>(&stageHandle);
        g_lib = &lib;
        uvc = new FakeUvcList;
        previousUvc = ObSCameraF::m_pSCam;
        ObSCameraF::setInstance(uvc);
    }
    ~FakeEnumerators() {
        g_lib = nullptr;
        // The list in place before (e.g. the system's, which an earlier main window made and which lives
        // until the process ends) comes back: dropping it would lose it.
        ObSCameraF::setInstance(previousUvc);
        delete uvc;
    }
    OBLibLoader lib{};
    FakeUvcList* uvc;
    OBSCMOSCAMERA* previousUvc = nullptr;
    int stageHandle = 0; // only its address is used: a set handle
};

// A camera whose open result, name and export status the test chooses; it records what the hub did.
class FakeCamera : public ObCamera {
public:
    struct Log {
        int opens = 0;
        int closes = 0;
        int destroyed = 0;
        QStringList exports;
        int histInstalls = 0; // +1 per install, reset to -1 on removal
        bool histInstalled = false;
    };
    FakeCamera(Log* log, int openResult, QString name, int exportResult = 0)
        : m_log(log), m_open(openResult), m_name(std::move(name)), m_export(exportResult) {
        m_header.biWidth = 64;
        m_header.biHeight = 48;
    }
    ~FakeCamera() override { ++m_log->destroyed; }
    int openDevice() override {
        ++m_log->opens;
        return m_open;
    }
    void closeDevice() override { ++m_log->closes; }
    QString displayName() const override { return m_name; }
    int camType() const override { return 1; }
    HRESULT exportCfg(const char* path) override {
        m_log->exports << QString::fromUtf8(path);
        return m_export;
    }
    void installHistCb(HistogramCallback cb, void* ctx) override {
        m_log->histInstalled = cb != nullptr && ctx != nullptr;
        ++m_log->histInstalls;
    }

private:
    Log* m_log;
    int m_open;
    QString m_name;
    int m_export;
};

// The main window and the dialogs as the hub sees them.
class FakeHost : public ObHubHost {
public:
    FakeHost() { ObHubHost::setInstance(this); }
    ~FakeHost() override {
        ObHubHost::setInstance(nullptr);
        for (const QPointer<ObView>& v : ownedViews) delete v.data();
    }

    ObVideoView* createVideoView() override {
        lastView = new ObVideoView;
        return lastView;
    }
    void addViewTab(ObView* view, const QString& title, int width, int height, double resolution, bool select,
                    QImage::Format) override {
        tabResolution = resolution;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        tabCursors << (cursor ? cursor->shape() : Qt::ArrowCursor);
        tabs << title;
        tabSize = QSize(width, height);
        tabSelected = select;
        ownedViews << view; // the main window would own it
        if (viewCloseReceiver)
            QObject::connect(view, SIGNAL(close(eViewType)), viewCloseReceiver, SLOT(closeView(eViewType)));
    }
    ObImageView* createImageView(bool measure) override { return new ObImageView(measure); }
    ObView* videoView() override { return lastView.data(); }
    ObView* currentView() override { return front.data(); }
    QString getCaptureName() override {
        return captureNames.isEmpty() ? QString() : captureNames.takeFirst();
    }
    void showStatusMessage(const QString& text) override { statusMessages << text; }
    bool closeViewTab(ObView* view) override {
        if (!ownedViews.contains(view)) return false;
        ++closedTabs;
        view->closeView(false);
        delete view;
        return true;
    }
    void resetAdvStatus(bool e) override { switches << QString("adv%1").arg(e); }
    void enableAutoCap(bool e) override { switches << QString("ac%1").arg(e); }
    void resetCamStatus(bool e) override { switches << QString("cam%1").arg(e); }
    double curCalibrationResolution() override { return calibration; }
    ObCamera* createUCamera(const OrbcamDeviceV2& device) override {
        ++cameraCount;
        if (makeCamera) return makeCamera();
        return new FakeCamera(&log, openResult, QString::fromUtf8(device.displayname), exportResult);
    }
    ObCamera* createNCamera(const OrbnamDevice& device) override {
        ++netCameraCount;
        return new FakeCamera(&log, openResult, QString::fromUtf8(device.displayname), exportResult);
    }
    QAction* execMenu(QMenu& menu, const QPoint&) override {
        ++menus;
        for (QAction* a : menu.actions()) {
            menuTexts << a->text();
            if (a->menu())
                for (QAction* s : a->menu()->actions()) menuTexts << s->text();
        }
        for (QAction* a : menu.findChildren<QAction*>()) {
            if (a->text() == choose) {
                a->trigger();
                return a;
            }
        }
        return nullptr;
    }
    QString getSaveFileName(QWidget*, const QString&, const QString& filter, QString* selected) override {
        filters << filter;
        if (selected) *selected = fileFilter;
        return fileName;
    }
    bool getAddress(QWidget*, quint64& value) override {
        value = address;
        return addressAccepted;
    }
    void showExportFailure(QWidget*) override { ++failureBoxes; }
    unsigned runMessageBox(const QString& text, unsigned, unsigned) override {
        boxes << text;
        return boxAnswer;
    }

    FakeCamera::Log log;
    // Makes the camera objects in place of FakeCamera when set.
    std::function<ObCamera*()> makeCamera;
    int openResult = 0;
    int exportResult = 0;
    int cameraCount = 0;
    int netCameraCount = 0;
    int closedTabs = 0;
    double tabResolution = -1;
    QStringList captureNames;             // the names getCaptureName hands out, in order
    QStringList statusMessages;           // texts shown in the status bar
    QStringList boxes;                    // texts of the message boxes, each answered with boxAnswer
    unsigned boxAnswer = 0x40;            // Cancel
    double calibration = 0;               // pixels per metre of the chosen calibration
    QObject* viewCloseReceiver = nullptr; // the hub, told of a closed view as the main window tells it
    QPointer<ObVideoView> lastView;
    QPointer<ObView> front; // the tab in front (none unless a test sets it)
    QList<QPointer<ObView>> ownedViews;
    QStringList tabs;
    QList<Qt::CursorShape> tabCursors; // the cursor as each tab was added
    QSize tabSize;
    bool tabSelected = false;
    QStringList switches;
    int menus = 0;
    QStringList menuTexts;
    QString choose;
    QString fileName;
    QString fileFilter;
    QStringList filters;
    quint64 address = 0;
    bool addressAccepted = true;
    int failureBoxes = 0;
};

// Empties the application's settings store (inside the test's temporary folder).
inline void clearSettings() {
    QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
    s.clear();
    s.sync();
}
