// A UVC camera through the control hub, on the in-memory camera and its sysfs tree: listed, opened into
// a live view tab, frames reaching the hub's live signal, a panel's setting reaching the device, and a
// removal taken out of the list.
#include "hubsupport.h"
#include "panels/obcamlistpanel.h"
#include "panels/obcolorpanel.h"
#include "panels/obctrlpanel.h"
#include "sim/uvc/uvcsimcamera.h"
#include "sim/uvc/uvcsimsysfs.h"
#include "sim/uvc/uvcsimusbsource.h"
#include "tests/app/support/waitms.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

TEST(UvcHub, CameraIsListedOpensStreamsAndTakesSettings) {
    clearSettings();
    FakeHost host;
    FakeEnumerators fakes;
    UvcSimSysfs sysfs;
    sysfs.addCamera("video0", "1-1", 0x0AC8, 0x3370, "Scope Cam");
    UvcSimCamera cam;
    cam.addFormat(V4L2_PIX_FMT_MJPEG, 320, 240, 60);
    cam.addV4l2Control(V4L2_CID_HUE, {-64, 64, 1, 0, 0, 0});
    auto source = std::make_unique<UvcSimUsbSource>(sysfs.root());
    // The raw pointer is taken before the move below empties the unique_ptr; the test needs it
    // later to announce the removal.
    UvcSimUsbSource* src = source.get();
    OBSCMOSCAMERAMAC list(std::move(source), cam, sysfs.root());
    // The instance is a local object, so the last line of the test has to put the fake back before
    // the list goes out of scope.
    ObSCameraF::setInstance(&list);

    ObCtrlPanel hub(nullptr);
    hub.enumCamList(true);
    const QList<OBCamList> entries = hub.camListPanel()->getCamList();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].kind, 3);
    EXPECT_EQ(entries[0].name, "Scope Cam");

    std::mutex m;
    std::condition_variable cv;
    int frames = 0;
    QSize size;
    // With a direct connection the lambda runs in whichever thread emits the frame, hence the
    // mutex around the counter and size. A queued one would not be delivered while this thread
    // blocks in the wait below.
    QObject::connect(
        &hub, &ObCtrlPanel::liveFrame, &hub,
        [&](void*, int w, int h) {
            std::lock_guard<std::mutex> lock(m);
            ++frames;
            size = QSize(w, h);
            cv.notify_all();
        },
        Qt::DirectConnection);
    hub.onCamClicked(entries[0]);
    ASSERT_NE(hub.camera(), nullptr) << "the UVC camera did not open";
    EXPECT_EQ(hub.camera()->camType(), 3);
    EXPECT_EQ(host.tabs, QStringList({"Video[Scope Cam]"}));
    EXPECT_EQ(host.tabSize, QSize(320, 240));
    {
        // The predicate also counts frames that came before the wait began, so an early
        // notification is not lost.
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(testsupport::waitMs(30000)), [&] {
            return frames >= 3;
        })) << "no live frames";
        EXPECT_EQ(size, QSize(320, 240));
    }

    auto* colour = hub.findChild<ObColorPanel*>();
    ASSERT_NE(colour, nullptr);
    // Earlier writes are dropped so that the last entry can only come from the hue change.
    cam.v4l2Writes.clear();
    // The panel's signal is emitted directly, which tests the hub's wiring down to the device and
    // not the slider.
    emit colour->valueHueChanged(9);
    ASSERT_FALSE(cam.v4l2Writes.empty());
    EXPECT_EQ(cam.v4l2Writes.back(), std::make_pair(uint32_t(V4L2_CID_HUE), int32_t(9)));

    // The camera leaves: the list loses it.
    QSignalSpy hotPlug(&list, &OBSCMOSCAMERA::scmosHotPlug);
    // The device leaves the tree before the notification, so a scan prompted by it already finds
    // the camera gone. The spy is in place before both.
    sysfs.removeDevice("1-1");
    src->notify();
    ASSERT_TRUE(hotPlug.wait(testsupport::waitMs(30000)));
    EXPECT_TRUE(list.enumSCMOSDevice().isEmpty());

    hub.closeDevice();
    EXPECT_FALSE(cam.isStreaming());
    ObSCameraF::setInstance(fakes.uvc);
}

} // namespace
