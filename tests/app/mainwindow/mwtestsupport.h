#pragma once

// Shared pieces of the main-window tests: a view with plain members in place of a canvas, a main
// window whose message boxes answer from a script, and a fake binding table that counts the calls of
// the network camera SDK.

#include "camera/oblibloader.h"
#include "measure/obaction.h"
#include "measure/obmeasurebar.h"
#include "shell/core/buildconst.h"
#include "shell/mainwindow.h"
#include "shell/obtabwidget.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obview.h"

#include <QApplication>
#include <QList>
#include <QMouseEvent>
#include <QSettings>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

// A view over a pretend canvas: kind, unsaved state, sizes and scale are plain members; closeView
// records whether it was asked to save.
class FakeView : public ObView {
public:
    explicit FakeView(eViewType type_ = eImageView, bool unsaved_ = false, QWidget* parent = nullptr)
        : ObView(parent), type(type_), unsaved(unsaved_) {}

    eViewType type;
    bool unsaved;
    QSize canvas{800, 600};
    QSize widget{400, 300};
    double scale = 1.0;
    QList<bool>* closes = nullptr; // where closeView records its argument
    bool saveFails = false;        // closeView(true) fails, as a cancelled or failed save does
    int presented = 0;             // frames shown

    void present(void*, int, int) override { ++presented; }
    void present(const OrbcamImagePtr&) override { ++presented; }
    eViewType viewType() const override { return type; }
    bool saveEnabled() const override { return unsaved; }
    bool closeView(bool save) override {
        if (closes) closes->append(save);
        return !(save && saveFails);
    }
    double getScale() const override { return scale; }
    void setScale(const double& s) override { scale = s; }
    QSize getWidgetSize() const override { return widget; }
    QSize getCanvSize() const override { return canvas; }
    QString getCanvSizeInfo() const override {
        return QString("%1 x %2").arg(canvas.width()).arg(canvas.height());
    }
};

// The main window with scripted message boxes (each answer in turn; Cancel when the script is empty).
class TestWindow : public MainWindow {
public:
    unsigned runMessageBox(QWidget*, const QString& text, unsigned buttons, unsigned) override {
        boxTexts << text;
        boxButtons << buttons;
        return answers.isEmpty() ? 0x40u : answers.takeFirst();
    }
    // The save-file dialog answers with saveAnswer (empty: cancelled).
    QString runSaveDialog(QWidget*, const QString&, const QString& filters, QString*,
                          const QString&) override {
        saveFilters << filters;
        return saveAnswer;
    }
    QList<unsigned> answers;
    QString saveAnswer;
    QStringList saveFilters;
    QStringList boxTexts;
    QList<unsigned> boxButtons;
};

// A binding table whose network SDK entries count their calls; everything else stays null.
struct FakeLib {
    static int& finiCalls() {
        static int n = 0;
        return n;
    }
    static int& initCalls() {
        static int n = 0;
        return n;
    }
    FakeLib() {
        lib.zenam_Init = [](OrbnamEventCallback, void*) -> int32_t {
            ++initCalls();
            return 0;
        };
        lib.zenam_Fini = [] { ++finiCalls(); };
        finiCalls() = 0;
        initCalls() = 0;
        g_lib = &lib;
    }
    ~FakeLib() { g_lib = nullptr; }
    OBLibLoader lib{};
};

// Empties the application's settings store (inside the test's temporary folder).
inline void clearSettings() {
    QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
    s.clear();
    s.sync();
}

// Empties the settings store as it is made: the member of a fixture declared before its window, so that
// the window reads an empty store rather than what the test before it left there.
struct ClearedSettings {
    ClearedSettings() { clearSettings(); }
};

// The canvas position that shows the given image pixel, or (-1, -1) when none does.
inline QPoint widgetPosOf(const ObPresentWidget* canvas, QPointF image) {
    for (int y = 0; y < canvas->height(); ++y)
        for (int x = 0; x < canvas->width(); ++x)
            if (canvas->mapToImageCoord(QPointF(x, y)) == image) return QPoint(x, y);
    return QPoint(-1, -1);
}

// Moves the pointer over w to pos, as a real pointer's move does.
inline void moveTo(QWidget* w, QPoint pos) {
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Chooses a tool of the tool bar as the user does (a drop-down entry when the tool has variants).
inline void chooseTool(MainWindow& w, eActType type) {
    ObAction* action = w.measureBar()->toolAction(type);
    ASSERT_NE(action, nullptr);
    if (action->type() != type && action->variants()) {
        for (QAction* v : action->variants()->actions())
            if (qobject_cast<ObAction*>(v)->type() == type) v->trigger();
    } else {
        action->trigger();
    }
}

// The close button of the view's tab, clicked as the user does.
inline void clickTabClose(MainWindow& w, ObView* view) {
    QTabBar* bar = w.viewTabs()->tabBar();
    const int index = w.viewTabs()->indexOf(view);
    ASSERT_GE(index, 0);
    QWidget* button = bar->tabButton(index, QTabBar::RightSide);
    if (!button) button = bar->tabButton(index, QTabBar::LeftSide);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}
