// The hub inside the main window: the camera dock holds it, the side bar offers its shown panels,
// the camera library's hot-plug callback reaches it from another thread, and the callback is taken
// back before the hub is destroyed.
#include "hubsupport.h"

#include "panels/obcamlistpanel.h"
#include "panels/obctrlpanel.h"
#include "shell/mainwindow.h"
#include "shell/obdockbar.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QPointer>
#include <gtest/gtest.h>

#include <thread>

namespace {

QPointer<ObCtrlPanel>& watchedHub() {
    static QPointer<ObCtrlPanel> hub;
    return hub;
}
int& registrations() {
    static int n = 0;
    return n;
}
bool& hubAliveAtUnregister() {
    static bool alive = false;
    return alive;
}

TEST(MainWindowHub, DockSideBarAndHotPlugCallback) {
    clearSettings();
    FakeHost host;
    FakeEnumerators fakes;
    registrations() = 0;
    hubAliveAtUnregister() = false;
    fakes.lib.zecam_HotPlug = [](OrbcamHotplugProc callback, void*) {
        if (callback)
            ++registrations();
        else
            hubAliveAtUnregister() = !watchedHub().isNull();
    };
    {
        MainWindow mw;
        ObCtrlPanel* hub = mw.ctrlPanel();
        ASSERT_NE(hub, nullptr);
        watchedHub() = hub;
        EXPECT_EQ(mw.cameraDock()->widget(), hub);
        EXPECT_EQ(registrations(), 1);

        FakeEnumerators::usb() = {{"Cam", "usb-1"}};
        std::thread sdk([&mw] { MainWindow::OrbcamHotPlugCallback(&mw); });
        sdk.join();
        QCoreApplication::processEvents();
        ASSERT_EQ(hub->camListPanel()->getCamList().size(), 1);
        EXPECT_EQ(hub->camListPanel()->getCamList().first().name, "Cam");

        // Hiding the dock hands the shown panels to the side bar's form; showing it brings them back.
        mw.onHideSideDocks();
        for (ObPanel* p : hub->showPanels()) EXPECT_TRUE(p->isSideBar());
        mw.onShowSideDocks(true);
        for (ObPanel* p : hub->showPanels()) EXPECT_FALSE(p->isSideBar());
    }
    EXPECT_TRUE(hubAliveAtUnregister());
    EXPECT_TRUE(watchedHub().isNull());
}

} // namespace
