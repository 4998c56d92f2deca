// The control hub's wiring against the real classes: every row of the table names a signal that one of
// the camera classes (or its panel) declares and a method its receiver has, with matching arguments. A
// row that does not resolve would be skipped at run time and its panel would act on nothing.
#include "camera/obncamera.h"
#include "camera/obscamera.h"
#include "camera/obucamera.h"
#include "mwtestsupport.h"
#include "panels/obctrlpanel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(HubWiringTable, EveryRowResolvesAgainstTheCameraClassesAndTheMainWindow) {
    clearSettings();
    TestWindow w;
    const QStringList faults = w.ctrlPanel()->wiringFaults(
        {&ObUCamera::staticMetaObject, &ObNCamera::staticMetaObject, &ObSCamera::staticMetaObject});
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The walk finds a row that names a signal no camera class declares (the USB camera's alone is not
// enough when it is left out) and so does not pass every table by construction.
TEST(HubWiringTable, ARowWithoutItsSignalIsReported) {
    clearSettings();
    TestWindow w;
    const QStringList faults =
        w.ctrlPanel()->wiringFaults({&ObNCamera::staticMetaObject, &ObSCamera::staticMetaObject});
    EXPECT_FALSE(faults.filter("setBbVal(ushort*)").isEmpty()) << faults.join('\n').toStdString();
}

} // namespace
