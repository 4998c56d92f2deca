// The help action says so when no viewer takes the help file, and the help it opens is the built one.
// And the control hub's wiring against the real classes: every row of the table names a signal that one of
// the camera classes (or its panel) declares and a method its receiver has, with matching arguments. A
// row that does not resolve would be skipped at run time and its panel would act on nothing.
#include "camera/obncamera.h"
#include "camera/obscamera.h"
#include "camera/obucamera.h"
#include "measure/obshapesetpanel.h"
#include "mwtestsupport.h"
#include "panels/obctrlpanel.h"
#include "panels/obmiscpanel.h"
#include "shell/core/maploader.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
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

// A window whose desktop has no viewer: every document it is asked to open stays unopened.
class NoViewerWindow : public TestWindow {
public:
    QList<QUrl> asked;

protected:
    bool openWithDesktop(const QUrl& url) override {
        asked << url;
        return false;
    }
};

TEST(MainWindowHelp, NoViewerIsReportedWithTheFilesPlace) {
    clearSettings();
    NoViewerWindow w;
    ASSERT_NE(w.helpAction(), nullptr) << "no help file next to the program";
    w.helpAction()->trigger();
    ASSERT_EQ(w.asked.size(), 1);
    const QString path = w.asked.first().toLocalFile();
    ASSERT_EQ(w.boxTexts.size(), 1);
    EXPECT_TRUE(w.boxTexts.first().contains(QDir::toNativeSeparators(path)))
        << w.boxTexts.first().toStdString();
    // It says what went wrong: no viewer started, and the file is there to be opened by hand.
    EXPECT_TRUE(w.boxTexts.first().startsWith(g_ml->value("ids_helpnoviewer")))
        << w.boxTexts.first().toStdString();
    EXPECT_FALSE(w.boxTexts.first().contains(g_ml->value("ids_errgeneric")));
    // The help describes the program: every panel of the control dock has its section.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    for (const char* word :
         {"Exposure", "White balance", "Black balance", "Colour", "Flip", "Histogram", "Dark field",
          "Flat field", "Time-lapse", "Measur", "Calibrat", "Stitch", "Trigger"})
        EXPECT_TRUE(text.contains(QLatin1String(word), Qt::CaseInsensitive)) << word;
}

// Texts a user reads: each option of snapping to edges names the snapping apart from the option, and
// the tone-mapping list starts with its own word, not the measurement word for a distance.
TEST(MainWindowTexts, SnappingOptionsAndToneMappingReadRight) {
    clearSettings();
    TestWindow w;
    ObShapeSetPanel page;
    QStringList labels;
    for (QLabel* l : page.findChildren<QLabel*>()) labels << l->text();
    const QString edge = g_ml->value("ids_autoedge");
    for (const char* key : {"ids_targetdisplay", "ids_radius"}) {
        EXPECT_FALSE(labels.contains(edge + g_ml->value(key))) << labels.join('|').toStdString();
        EXPECT_TRUE(labels.contains(edge + ": " + g_ml->value(key))) << labels.join('|').toStdString();
    }
    QComboBox* tone = w.ctrlPanel()->miscPanel()->toneMappingBox();
    ASSERT_EQ(tone->count(), 3);
    EXPECT_EQ(tone->itemText(0), "Disabled");
}

} // namespace
