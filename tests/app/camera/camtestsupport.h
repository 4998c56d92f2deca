#pragma once

// Shared pieces of the camera tests: a host standing in for the main window (with its routing of the
// frames to the live view), and a recorder of the camera events.

#include "camera/obcamera.h"
#include "camera/obcamerahost.h"
#include "measure/obmeasuremanager.h"
#include "shell/core/buildconst.h"
#include "shell/views/obvideoview.h"
#include "tests/app/support/waitms.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

// The application settings store that cfgRead and cfgWrite use.
inline QSettings appSettings() {
    return QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
}

class TestHost : public ObCameraHost {
public:
    TestHost() { setInstance(this); }
    ~TestHost() override { setInstance(nullptr); }

    // Shows the camera's frames in view, as the main window shows them in its current tab.
    void route(ObCamera* cam) {
        QObject::connect(cam, &ObCamera::liveFrame, [this](void* d, int w, int h) {
            if (view) view->present(d, w, h);
        });
        QObject::connect(cam, &ObCamera::liveImage, [this](const OrbcamImagePtr& f) {
            if (view) view->present(f);
        });
        QObject::connect(cam, &ObCamera::liveBlank, [this](const QImage& image) {
            if (!view) return;
            view->present(image);
            view->fitWindow();
        });
    }
    bool hasLiveView() override { return view != nullptr; }
    QString liveWatermark() override { return view ? view->getWatermark() : QString(); }
    QList<ObShape*> liveShapes() override {
        ObMeasureManager* mm = view ? view->getMManager() : nullptr;
        return mm ? mm->getShapeListRef() : QList<ObShape*>();
    }
    void setLiveAuxRect(eAuxRectType type, const QRect& rect) override {
        if (view) view->setAuxRect(type, rect);
    }
    void hideLiveAuxRect(eAuxRectType type, bool hide) override {
        if (view) view->hideAuxRect(type, hide);
    }
    QString getSaveFileName(bool video) override {
        if (noName) return QString();
        return dir.filePath(video ? QStringLiteral("clip.mp4") : imageName);
    }
    void giveBackSaveFileName(bool video, const QString& name) override {
        givenBack << (video ? QStringLiteral("video ") : QStringLiteral("image ")) + name;
    }
    double getResolution() override { return 1000.0; }
    bool measureWithLayer() override { return withLayer; }
    double getCaptureTime() override { return interval; }
    int getCaptureNum() override { return count; }
    int getCaptureTotalTime() override { return total; }
    int getCaptureCompTime() override { return comp; }
    IOParam ioParam() override { return io; }
    // A job's tab opens when allowJobs is set; the errors the camera shows are kept.
    bool openProcessingTab(eAdvMode, int, int) override { return allowJobs; }
    void showError(const QString& text) override { errors << text; }

    ObVideoView* view = nullptr; // the live view
    QTemporaryDir dir;
    QString imageName = QStringLiteral("shot.png");
    bool noName = false;
    bool withLayer = false;
    double interval = 0.0;
    int count = 0;
    int total = 0;
    int comp = 0;
    IOParam io;
    bool allowJobs = false;
    QStringList errors;
    QStringList givenBack; // "image <path>" or "video <path>" of each name given back
};

// Collects (event, value) pairs sent by a camera.
struct EventLog {
    explicit EventLog(ObCamera* cam) {
        m_connection = QObject::connect(cam, &ObCamera::sendEvent,
                                        [this](eEvent e, int v) { events.emplace_back(e, v); });
    }
    // The camera may outlive the log and still send (closing stops any processing job and says so).
    ~EventLog() { QObject::disconnect(m_connection); }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    bool has(int e, int v) const {
        for (const auto& p : events)
            if (p.first == e && p.second == v) return true;
        return false;
    }
    std::vector<std::pair<int, int>> events;

private:
    QMetaObject::Connection m_connection;
};

// Counts the GUI thread's turns of its event loop: a timer of no interval fires once per turn.
// answeredMeanwhile, called inside a library call that a fake makes last, tells whether the GUI thread
// went on with its event loop meanwhile: it waits there until the loop has turned twenty times, which
// it could never see were the call made on the GUI thread itself (it gives up at a deadline far past
// any loaded host).
class LoopTurns {
public:
    LoopTurns() {
        QObject::connect(&m_beat, &QTimer::timeout, [this] { ++m_ticks; });
        m_beat.start(0);
    }
    bool answeredMeanwhile() const {
        const int from = m_ticks;
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::waitMs(20000));
        while (m_ticks < from + 20 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_ticks >= from + 20;
    }

private:
    QTimer m_beat;
    std::atomic<int> m_ticks{0};
};
