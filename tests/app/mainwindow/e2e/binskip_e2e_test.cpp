// The bin/skip switch end to end on the simulated USB bus: the real libzecam, loaded by name as the program
// loads it, streams a simulated RVC02 (a sensor that bins or skips at its reduced resolutions) into the main
// window, live at its second resolution. A Snap or Quick Save waiting for a picture when the user switches
// between bin and skip is told as failed and is never taken by a later frame; the next Snap is taken.
#include "camera/obucamera.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "panels/obnavbar.h"
#include "panels/obsamplepanel.h"
#include "panels/obtoolbutton.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/mainwindow.h"
#include "shell/obtabwidget.h"
#include "shell/views/obview.h"
#include "tests/app/support/e2ewindow.h"

#include "camera/oblibloader.h"
#include "sim/usb/simbus.h"
#include "tests/app/support/testpaths.h"
#include "tests/app/support/waitms.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The main window with its message boxes recorded; a snapshot's tab closes unsaved.
class Window : public testsupport::RecordingWindow {
public:
    unsigned runMessageBox(QWidget* parent, const QString& text, unsigned buttons, unsigned def) override {
        if (buttons & ObMessageBox::No) return ObMessageBox::No;
        return RecordingWindow::runMessageBox(parent, text, buttons, def);
    }
};

// A key as the user presses it: to the widget with the focus in the active main window.
void pressKey(QWidget& mw, Qt::Key key) {
    const bool active =
        QTest::qWaitFor([&] { return QApplication::activeWindow() == &mw; }, testsupport::waitMs(5000));
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(active && focus && focus->window() == &mw ? focus : &mw, key);
}

TEST(BinSkipEndToEnd, ACaptureWaitingAtTheBinSkipSwitchIsToldAndNeverTakenLater) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    zecam::sim::SimBus bus;
    ASSERT_NE(bus.addCamera("RVC02", "SIM00C02"), nullptr);
    {
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.clear();
    }
    OBLibLoader loader{};
    ASSERT_TRUE(loader.initLoader(testsupport::binDir()));
    Window mw;
    mw.resize(1280, 860);
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::usbCameraLabel(hub) != nullptr; },
                                testsupport::waitMs(30000)))
        << "the camera was not listed";
    QTest::mouseClick(testsupport::usbCameraLabel(hub), Qt::LeftButton);
    ASSERT_NE(hub->camera(), nullptr)
        << "libzecam could not open the simulated camera: " << mw.boxes.join('|').toStdString();
    auto* cam = static_cast<ObUCamera*>(hub->camera());
    int shown = 0;
    QObject::connect(cam, &ObCamera::liveImage, &mw, [&shown] { ++shown; });
    const int deadline = testsupport::waitMs(60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown >= 2; }, deadline)) << "no frame arrived";

    // Live at a reduced resolution (the second, where the camera does not start there), the Snap taken
    // from the live frames.
    ObCapturePanel* capture = hub->capturePanel();
    ASSERT_GE(capture->previewBox()->count(), 2);
    if (capture->previewBox()->currentIndex() == 0) {
        const int fullWidth = cam->header().biWidth;
        capture->previewBox()->setCurrentIndex(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cam->header().biWidth < fullWidth; }, deadline))
            << "the live size did not change: " << mw.boxes.join('|').toStdString();
    }
    ASSERT_NE(cam->param()[PARAM_PREVIEW_RES].val, 0);
    capture->snapBox()->setCurrentIndex(capture->previewBox()->currentIndex());
    ASSERT_EQ(cam->param()[PARAM_SNAP_RES].val, cam->param()[PARAM_PREVIEW_RES].val);
    int from = shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown >= from + 2; }, deadline)) << "no frame of the live size";

    ObSamplePanel* sample = hub->samplePanel();
    ASSERT_NE(sample, nullptr);
    if (sample->isCollapsed())
        QTest::mouseClick(sample->navBar()->titleButton(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(sample->skipButton()->isVisibleTo(&mw) && sample->skipButton()->isEnabled())
        << "the bin/skip choice is not offered";
    // The panel shows the camera's mode; the user switches to the other one, then back.
    const int start = static_cast<int>(cam->param()[PARAM_BIN_SKIP].val);
    ASSERT_TRUE(start == 0 || start == 1);
    ASSERT_TRUE((start == 0 ? sample->binButton() : sample->skipButton())->isChecked())
        << "the panel shows another mode than the camera's " << start << ": bin "
        << sample->binButton()->isChecked() << ", skip " << sample->skipButton()->isChecked();
    QRadioButton* other = start == 0 ? sample->skipButton() : sample->binButton();
    QRadioButton* first = start == 0 ? sample->binButton() : sample->skipButton();

    const QString failed = g_ml->value("ids_captureerror");
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mw, testsupport::waitMs(30000)));
    const struct {
        const char* name;
        std::function<void()> ask;    // the user asks for a picture
        std::function<void()> change; // and at once switches the mode
        QRadioButton* now;            // the mode chosen
        int mode;
    } cases[] = {
        {"the Snap button, then the other mode with the keyboard",
         [&] { QTest::mouseClick(capture->captureButton(), Qt::LeftButton); },
         [&] {
             other->setFocus();
             QTest::keyClick(other, Qt::Key_Space);
         },
         other, 1 - start},
        {"Quick Save (F4), then a click on the first mode", [&] { pressKey(mw, Qt::Key_F4); },
         [&] { QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(4, 4)); }, first, start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy captured(cam, &ObCamera::imageCaptured);
        QSignalSpy saved(cam, &ObCamera::saveDone);
        const int boxes = mw.boxes.size();
        const int tabs = mw.viewTabs()->count();
        // No turn of the event loop between the two: the Snap still waits for its frame at the switch.
        c.ask();
        c.change();
        ASSERT_TRUE(c.now->isChecked());
        EXPECT_EQ(cam->param()[PARAM_BIN_SKIP].val, c.mode);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mw.boxes.size() > boxes; }, deadline))
            << "the capture was lost without a word";
        EXPECT_EQ(mw.boxes.mid(boxes), QStringList{failed});
        from = shown;
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown >= from + 3; }, deadline))
            << "no frame after the switch";
        EXPECT_EQ(captured.count() + saved.count(), 0) << "the capture was taken unasked by a later frame";
        EXPECT_EQ(mw.viewTabs()->count(), tabs) << "a Snap tab opened";

        // A Snap asked now (F8) is taken, in a tab of its own; the user goes back to the live tab.
        pressKey(mw, Qt::Key_F8);
        ASSERT_TRUE(QTest::qWaitFor([&] { return captured.count() == 1; }, deadline)) << "no snapshot";
        EXPECT_EQ(captured.at(0).at(0).value<QImage>().width(), cam->header().biWidth);
        EXPECT_EQ(mw.boxes.size(), boxes + 1);
        QTabBar* bar = mw.viewTabs()->tabBar();
        mw.viewTabs()->closeWidgetAt(mw.viewTabs()->currentIndex());
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          bar->tabRect(mw.viewTabs()->indexOf(mw.videoView())).center());
        ASSERT_EQ(mw.currentView(), mw.videoView());
    }
}

} // namespace
