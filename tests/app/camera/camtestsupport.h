#pragma once

// Shared pieces of the camera tests: a host standing in for the main window, and a recorder of the
// camera events.

#include "camera/obcamera.h"
#include "camera/obcamerahost.h"
#include "shell/core/buildconst.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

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

    ObView* currentView() override { return view; }
    QString getSaveFileName(bool video) override {
        if (noName) return QString();
        return dir.filePath(video ? QStringLiteral("clip.mp4") : imageName);
    }
    double getResolution() override { return 1000.0; }
    bool measureWithLayer() override { return withLayer; }
    double getCaptureTime() override { return interval; }
    int getCaptureNum() override { return count; }
    int getCaptureTotalTime() override { return total; }
    int getCaptureCompTime() override { return comp; }
    IOParam ioParam() override { return io; }

    ObView* view = nullptr;
    QTemporaryDir dir;
    QString imageName = QStringLiteral("shot.png");
    bool noName = false;
    bool withLayer = false;
    double interval = 0.0;
    int count = 0;
    int total = 0;
    int comp = 0;
    IOParam io;
};

// Collects (event, value) pairs sent by a camera.
struct EventLog {
    explicit EventLog(ObCamera* cam) {
        QObject::connect(cam, &ObCamera::sendEvent, [this](eEvent e, int v) { events.emplace_back(e, v); });
    }
    bool has(int e, int v) const {
        for (const auto& p : events)
            if (p.first == e && p.second == v) return true;
        return false;
    }
    std::vector<std::pair<int, int>> events;
};
