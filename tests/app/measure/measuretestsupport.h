#pragma once

// Shared pieces of the measurement tests: a host with settable resolution, unit, view and dialog
// answers, and a recorder of the manager's messages.

#include "measure/obmeasurehost.h"
#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <functional>
#include <tuple>

class FakeMeasureHost : public ObMeasureHost {
public:
    FakeMeasureHost() { ObMeasureHost::setInstance(this); }
    ~FakeMeasureHost() override { ObMeasureHost::setInstance(nullptr); }

    double getResolution() override { return resolution; }
    eUnit getUnit() override { return resolution > 0 ? unit : UNIT_PX; }
    bool hasView() override { return view; }
    double viewScale() override { return scale; }
    QPointF center2Image() override { return center; }
    double width2Image() override { return width; }
    int runInfoDialog(tagShapeItem& item) override {
        ++infoDialogs;
        if (infoEdit) infoEdit(item);
        return infoResult;
    }
    int runTextEditDialog(QString& text) override {
        ++textDialogs;
        text = textAnswer;
        return textResult;
    }

    double resolution = 0;
    eUnit unit = UNIT_PX;
    bool view = false;
    double scale = 1.0;
    QPointF center;
    double width = 0;
    int infoResult = 0;
    std::function<void(tagShapeItem&)> infoEdit;
    int infoDialogs = 0;
    QString textAnswer;
    int textResult = 1;
    int textDialogs = 0;
};

// Records (message, value1, value2) of postMeasureMsg.
class MsgLog : public QObject {
public:
    explicit MsgLog(ObMeasureManager& m) {
        QObject::connect(&m, &ObMeasureManager::postMeasureMsg, this, [this](eMMsg msg, int v1, int v2) {
            msgs.append({int(msg), v1, v2});
        });
    }
    // The messages other than cursor feedback.
    QList<std::tuple<int, int, int>> edits() const {
        QList<std::tuple<int, int, int>> out;
        for (const auto& m : msgs)
            if (std::get<0>(m) != 2) out.append(m);
        return out;
    }
    QList<std::tuple<int, int, int>> msgs;
};

// Sets the presented image size for the duration of a test.
struct ImageSize {
    ImageSize(double w, double h) : oldW(ObShape::m_fW), oldH(ObShape::m_fH) {
        ObShape::m_fW = w;
        ObShape::m_fH = h;
    }
    ~ImageSize() {
        ObShape::m_fW = oldW;
        ObShape::m_fH = oldH;
    }
    double oldW, oldH;
};
