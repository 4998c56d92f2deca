// The USB hot-plug watcher and the UVC device list over a simulated sysfs tree: the accepted table, ids
// and names, arrival and removal through the GUI thread's event loop, and the factory.
#include "camera/uvc/obhotplug.h"
#include "camera/uvc/obscmos.h"
#include "camera/uvc/obscmoscamera.h"
#include "sim/uvc/uvcsimcamera.h"
#include "sim/uvc/uvcsimsysfs.h"
#include "sim/uvc/uvcsimusbsource.h"
#include "tests/app/support/waitms.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Both sides of several range edges are tried: product 0xAB1F is accepted and 0xAB20 refused,
// 0x002F and 0x0030 likewise under 0xA547. The pair decides, not the product alone: 0x0547 passes
// under vendor 0x5001 and fails under 0x0547.
TEST(ObHotplug, AcceptedTable) {
    const struct {
        unsigned short vid, pid;
        bool accepted;
    } cases[] = {
        {0x0547, 0x0547, false}, {0x5001, 0x0547, true},  {0x0547, 0xAB01, true}, {0x0547, 0xAB1F, true},
        {0x0547, 0xAB20, false}, {0x0547, 0xABCD, true},  {0x0547, 0xDB01, true}, {0xA547, 0x0000, false},
        {0xA547, 0x002F, true},  {0xA547, 0x0030, false}, {0xAA47, 0x830F, true}, {0xAA47, 0x8310, false},
        {0xAA47, 0x092B, true},  {0x1E4E, 0x0101, false}, {0x0AC8, 0x3420, true}, {0x0BDA, 0x3038, true},
    };
    // The vendor id is passed first, whatever order the function's name suggests; both are
    // unsigned short, so a swap would still compile.
    for (const auto& c : cases)
        EXPECT_EQ(ObHotplug::match_pid_vid(c.vid, c.pid), c.accepted) << std::hex << c.vid << ":" << c.pid;
}

// Member order matters: the source is built from the root of sysfs, and src is read from source.
struct UvcListTest : ::testing::Test {
    UvcSimSysfs sysfs;
    UvcSimCamera cam;
    std::unique_ptr<UvcSimUsbSource> source = std::make_unique<UvcSimUsbSource>(sysfs.root());
    UvcSimUsbSource* src = source.get();
    // Call this once per test, since it moves source away and a second call would hand over a null
    // pointer. src still points to the same object, now owned through the list.
    std::unique_ptr<OBSCMOSCAMERAMAC> make() {
        return std::make_unique<OBSCMOSCAMERAMAC>(std::move(source), cam, sysfs.root());
    }
};

TEST_F(UvcListTest, IdsAreLowerCaseHexAndThreeProductsAreRenamed) {
    sysfs.addDevice("1-1", 0x5001, 0x0547, "Own name");
    sysfs.addDevice("1-2", 0x0547, 0x0547, "Not accepted");
    sysfs.addDevice("1-3", 0x0547, 0xABCE, "");
    sysfs.addDevice("1-4", 0x0AC8, 0x3420, "Plain Cam");
    sysfs.addDevice("1-5", 0x0AC8, 0x3420, "Plain Cam"); // the same ids twice: both listed
    sysfs.addDevice("1-6", 0x0547, 0xABCD, "x");
    auto list = make();
    const QVector<tagOBSCMOSDev> devices = list->enumSCMOSDevice();
    // Six devices less the refused 1-2. A wrong size must stop the test here, because the loop
    // below indexes want by it.
    ASSERT_EQ(devices.size(), 5);
    const QStringList want = {"50010547:MURIX480PHA", "0547abce:KELDA480B", "0ac83420:Plain Cam",
                              "0ac83420:Plain Cam", "0547abcd:KELDA480A"};
    for (int i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].id + ":" + devices[i].name, want[i]);
        EXPECT_EQ(devices[i].id, devices[i].id.toLower());
        EXPECT_EQ(devices[i].id.size(), 8);
    }
}

TEST_F(UvcListTest, ArrivalAndRemovalReachTheListThroughTheEventLoop) {
    auto list = make();
    EXPECT_TRUE(list->enumSCMOSDevice().isEmpty());
    QSignalSpy spy(list.get(), &OBSCMOSCAMERA::scmosHotPlug);

    sysfs.addDevice("2-1", 0x0547, 0xAB05, "Scope");
    // The tree changes first, then the source is told. The wait counts only signals emitted after
    // it starts, so a report made inside notify() itself would time out.
    src->notify();
    ASSERT_TRUE(spy.wait(testsupport::waitMs(30000))) << "the arrival was not reported";
    ASSERT_EQ(list->enumSCMOSDevice().size(), 1);
    EXPECT_EQ(list->enumSCMOSDevice()[0].id, "0547ab05");
    // Taking the entry out leaves the spy empty, so the removal's signal is again the first.
    EXPECT_EQ(spy.takeFirst().at(0).toString(), QString());

    // The last device leaves: an empty list, still reported.
    sysfs.removeDevice("2-1");
    src->notify();
    ASSERT_TRUE(spy.wait(testsupport::waitMs(30000))) << "the removal was not reported";
    EXPECT_TRUE(list->enumSCMOSDevice().isEmpty());
    EXPECT_EQ(spy.takeFirst().at(0).toString(), QString());
}

TEST_F(UvcListTest, WatcherReportsEmptyVectorsWhenNothingIsAccepted) {
    sysfs.addDevice("1-1", 0x1234, 0x5678, "Keyboard");
    // The spy needs the argument type registered before it is built to record the vectors.
    qRegisterMetaType<QVector<QString>>();
    ObHotplug watcher(std::make_unique<UvcSimUsbSource>(sysfs.root()));
    QSignalSpy spy(&watcher, &ObHotplug::devicePlug);
    watcher.enumCam();
    // No event loop runs in between, so enumCam() must emit exactly once before it returns.
    ASSERT_EQ(spy.size(), 1);
    EXPECT_TRUE(spy[0][0].value<QVector<QString>>().isEmpty());
    EXPECT_TRUE(spy[0][1].value<QVector<QString>>().isEmpty());
}

TEST_F(UvcListTest, AnyIdMakesACameraThatFailsToStartWithoutItsDevice) {
    auto list = make();
    // The tree is empty here, so the id matches nothing; creation still succeeds and the failure
    // appears only at the start.
    std::unique_ptr<ObSCMOS> camera = list->createSCMOSCamera("deadbeef");
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->startSCMOSCamera());
    EXPECT_TRUE(camera->getSupportResolution().isEmpty());
}

} // namespace
