// The main window: settings round trip and rules, the side of the camera dock, closing, the transient
// status message, view tabs with their titles and zoom, messages, help lookup and the SDK callbacks.
#include "measure/obmeasurebar.h"
#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "mwtestsupport.h"
#include "panels/obctrlpanel.h"
#include "shell/camerabar.h"
#include "shell/core/maploader.h"
#include "shell/obadvbar.h"
#include "shell/obdockbar.h"
#include "shell/obstatusbaritem.h"
#include "shell/obtabwidget.h"
#include "shell/views/obimageview.h"

#include "shell/obcamsidepanel.h"
#include "shell/oblangpanel.h"
#include "shell/obsetdlg.h"
#include "tests/app/support/waitms.h"
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Opens the store under the same organisation and program names on each call. The caller owns the
// returned object and should let it go out of scope before anything else reads the file, because
// QSettings writes its pending changes at the latest when it is destroyed.
QSettings* store() {
    return new QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
}

// Pins the value each setting takes when its key is absent. The 25 shape entries do not share one
// line colour: index 0 is blue, 20 is medium blue and 24 is red, so a change to the order of the
// defaults shows here. The calibration index is 1 even though the calibration list is empty.
TEST(MainWindowSettings, EmptyStoreGivesDefaults) {
    clearSettings();
    TestWindow w;
    EXPECT_EQ(w.defaultWorkDir(), QDir::homePath());
    EXPECT_EQ(w.defaultImgFmt(), "*.jpg");
    EXPECT_EQ(w.triggerShowMode(), TRIGGER_SHOW_LIVE);
    EXPECT_EQ(w.calibrationIndex(), 1);
    EXPECT_TRUE(w.measureWithLayer());
    EXPECT_EQ(w.panelWidth(), 320);
    EXPECT_EQ(w.saveParam().image.path, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(w.saveParam().video.path, QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    EXPECT_EQ(w.saveParam().image.rules, 4);
    EXPECT_EQ(w.saveParam().video.number, 1);
    EXPECT_EQ(w.saveParam().video.inc, 1);
    EXPECT_EQ(w.stitchParam().precision, 2);
    EXPECT_EQ(w.stitchParam().threshold, 2);
    EXPECT_FALSE(w.autoEdgeEnable());
    EXPECT_EQ(w.autoEdgeRadius(), 30);
    EXPECT_FALSE(w.isRealtime());
    EXPECT_EQ(w.getLanguage(), "def");
    EXPECT_EQ(w.panelArea(), 1);
    // The expected list is built by appending twenty true values, so a column added or removed
    // fails here as well as a column hidden by default.
    EXPECT_EQ(w.columnStates(), QList<bool>() << QVector<bool>(20, true).toList());
    ASSERT_EQ(w.shapeProperties().size(), 25);
    EXPECT_EQ(w.shapeProperties()[0].lineColor, QColor("blue"));
    EXPECT_EQ(w.shapeProperties()[20].lineColor, QColor("mediumblue"));
    EXPECT_EQ(w.shapeProperties()[24].lineColor, QColor("red"));
    EXPECT_EQ(w.shapeProperties()[3].fontColor, QColor("red"));
    EXPECT_TRUE(w.calibrations().isEmpty());
}

// A crafted serialised value in the settings file (a list claiming 2^31 - 1 entries, which Qt's decoder
// allocates up front) aborted the program when the window read its settings; it is dropped, and what
// Lumora wrote beside it, colours included, still reads.
TEST(MainWindowSettings, ACraftedSerialisedValueDoesNotStopTheWindow) {
    // The good values are written through QSettings and the bad one is appended to the file as raw
    // text, because setValue could only store a well-formed value. Width 500 and the colour at
    // index 4 then show that dropping one entry leaves its neighbours readable.
    clearSettings();
    QString path;
    {
        std::unique_ptr<QSettings> s(store());
        s->setValue("PanelWidth", 500);
        s->beginWriteArray("Default_Property");
        s->setArrayIndex(4);
        s->setValue("DefaultColor", QColor(1, 2, 3));
        s->endArray();
        path = s->fileName();
    }
    // The file is opened only after the block above has destroyed its QSettings. Opened earlier,
    // the append could come before the pending values were written and be overwritten by them.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The doubled backslashes put the escapes into the file as text, which the settings reader
    // later turns into bytes. Keys under the General section are addressed without a prefix, which
    // is why the last check asks for the bare name.
    file.write("[General]\nCrafted=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n");
    file.close();
    TestWindow w;
    EXPECT_EQ(w.panelWidth(), 500);
    EXPECT_EQ(w.shapeProperties()[4].lineColor, QColor(1, 2, 3));
    w.saveSettings();
    // Skipping the value while reading is not enough: after a save the key must be gone from the
    // file too, or the next start would meet it again.
    EXPECT_FALSE(std::unique_ptr<QSettings>(store())->contains("Crafted"));
}

// Every key the window keeps: written by hand, read, saved again, and found unchanged.
TEST(MainWindowSettings, EveryKeySurvivesLoadAndSave) {
    clearSettings();
    // Many of these values differ from the defaults checked in the first test, for instance width
    // 500 against 320 and radius 44 against 30, so a key the window ignores comes back as its
    // default and fails. The key names must match the stored spelling exactly, "SaveNumber_Vudeo"
    // included: that is the one the window reads the video number from, and renaming it would lose
    // the number users have stored.
    const QList<QPair<QString, QVariant>> keys = {
        {"DefaultWorkDir", "/data/work"},
        {"DefaultImgFmt", "*.png"},
        {"Trigger_ShowMode", 2},
        {"CalibrationIndex", 2},
        {"MeasureWithLayer", false},
        {"PanelWidth", 500},
        {"SavePath_Image", "/data/img"},
        {"SaveSubPath_Image", 1},
        {"SavePrefix_Image", "im"},
        {"SaveRules_Image", 2},
        {"SaveNumber_Image", 17},
        {"SaveInc_Image", 3},
        {"SaveType_Image", 1},
        {"SavePath_Video", "/data/vid"},
        {"SaveSubPath_Video", 2},
        {"SavePrefix_Video", "vi"},
        {"SaveRules_Video", 1},
        {"SaveNumber_Vudeo", 9},
        {"SaveInc_Video", 2},
        {"SaveType_Video", 3},
        {"DebouncerTime_ISO", 11},
        {"DebouncerTime_G0", 12},
        {"TriggerDelay", 13},
        {"StrobeDelayTime", 14},
        {"StrobeDuration", 15},
        {"CounterValue", 16},
        {"UserValue", 17},
        {"StitchPrecision", 4},
        {"StitchThreshold", 5},
        {"Autoedge_enable", true},
        {"Autoedge_prediction", true},
        {"Autoedge_radius", 44},
        {"Realtime", true},
        {"SettingLang", "ptbr"},
        {"PanelArea", 2},
        {"MeasureState_Lock", false},
        {"MeasureState_LabelColor", false},
        {"MeasureState_Perimeter", false},
        {"MeasureState_Visible", true},
    };
    {
        std::unique_ptr<QSettings> s(store());
        for (const auto& k : keys) s->setValue(k.first, k.second);
        // No size is passed, so QSettings derives it from the highest index written: index 4 gives
        // a size of 5. Indexes 0 to 3 have no keys at all, which lets the end of the test check
        // that such gaps are filled with defaults.
        s->beginWriteArray("Default_Property");
        s->setArrayIndex(4);
        s->setValue("DefaultColor", QColor(1, 2, 3));
        s->setValue("DefaultWidth", 5);
        s->setValue("DefaultStyle", 2);
        s->setValue("DefaultFontColor", QColor(4, 5, 6));
        s->endArray();
        s->beginWriteArray("Calibration");
        for (int i = 0; i < 2; ++i) {
            s->setArrayIndex(i);
            s->setValue("Magnification", QString("%1x").arg(10 * (i + 1)));
            s->setValue("Resolution", 1234.5 * (i + 1));
            // The units written are 2 and 3, so the second calibration must load as millimetres.
            s->setValue("Unit", i + 2);
        }
        s->endArray();
    }
    {
        TestWindow w;
        EXPECT_EQ(w.ioParam().p[IO_STROBE_DURATION], 15);
        EXPECT_EQ(w.saveParam().video.number, 9);
        EXPECT_EQ(w.getLanguage(), "ptbr");
        EXPECT_FALSE(w.columnStates()[1]);
        EXPECT_FALSE(w.columnStates()[10]); // the perimeter column has a key of its own
        EXPECT_EQ(w.shapeProperties()[4].width, 5);
        ASSERT_EQ(w.calibrations().size(), 2);
        EXPECT_EQ(w.calibrations()[1].unit, UNIT_MM);
        // The store is emptied between loading and saving. What is found afterwards can then only
        // have come from the window's own memory, not from keys left over from the setup.
        clearSettings();
        w.saveSettings();
    }
    std::unique_ptr<QSettings> s(store());
    // Values are compared as strings because the settings file holds text: a number or a boolean
    // read back is no longer a variant of the type that was written.
    for (const auto& k : keys)
        EXPECT_EQ(s->value(k.first).toString(), k.second.toString()) << k.first.toStdString();
    EXPECT_TRUE(s->contains("geometry"));
    EXPECT_TRUE(s->contains("windowState"));
    // The regular spelling must not appear beside the stored one, or the two could hold different
    // numbers.
    EXPECT_FALSE(s->contains("SaveNumber_Video"));
    // Only four of these keys were written by hand, but the window saves one for each of its
    // twenty columns.
    QStringList states = s->childKeys().filter("MeasureState_");
    EXPECT_EQ(states.size(), 20);
    // The stored array had a size of 5 and one filled entry. The save writes all 25, with index 0,
    // which was missing, written out as its default blue.
    EXPECT_EQ(s->beginReadArray("Default_Property"), 25);
    s->setArrayIndex(4);
    EXPECT_EQ(s->value("DefaultColor").value<QColor>(), QColor(1, 2, 3));
    EXPECT_EQ(s->value("DefaultStyle").toInt(), 2);
    EXPECT_EQ(s->value("DefaultFontColor").value<QColor>(), QColor(4, 5, 6));
    s->setArrayIndex(0);
    EXPECT_EQ(s->value("DefaultColor").value<QColor>(), QColor("blue"));
    s->endArray();
    EXPECT_EQ(s->beginReadArray("Calibration"), 2);
    s->setArrayIndex(1);
    EXPECT_EQ(s->value("Magnification").toString(), "20x");
    EXPECT_DOUBLE_EQ(s->value("Resolution").toDouble(), 2469.0);
    s->endArray();
}

// Feeds values outside the accepted range and arrays of unexpected length, then checks both what
// the window holds and what it writes back, so a bad value is corrected in the file by the first
// save.
TEST(MainWindowSettings, ClampsValidatesAndRewritesArraysWhole) {
    struct Case {
        QVariant width;
        int expectWidth;
        QString lang, expectLang;
    };
    // The panel width is held between 320 and 640: 100 rises to 320, 1000 falls to 640, and the
    // upper bound itself is accepted. Text that is no number ends at 320. Language codes must
    // match exactly, so "EN" in capitals falls back to "def" just as the unknown "xx" does.
    const Case cases[] = {{100, 320, "EN", "def"},
                          {1000, 640, "xx", "def"},
                          {640, 640, "hant", "hant"},
                          {"abc", 320, "", "def"}};
    for (const Case& c : cases) {
        clearSettings();
        {
            std::unique_ptr<QSettings> s(store());
            s->setValue("PanelWidth", c.width);
            s->setValue("SettingLang", c.lang);
            // Thirty entries are stored, five more than the window keeps. Each width equals its
            // index, so the last one kept, index 24, must have width 24, which shows that the
            // surplus is cut from the end.
            s->beginWriteArray("Default_Property", 30);
            for (int i = 0; i < 30; ++i) {
                s->setArrayIndex(i);
                s->setValue("DefaultWidth", i);
            }
            s->endArray();
            s->beginWriteArray("Calibration", 5);
            for (int i = 0; i < 5; ++i) {
                s->setArrayIndex(i);
                s->setValue("Magnification", QString::number(i));
            }
            s->endArray();
        }
        TestWindow w;
        EXPECT_EQ(w.panelWidth(), c.expectWidth);
        EXPECT_EQ(w.getLanguage(), c.expectLang);
        ASSERT_EQ(w.shapeProperties().size(), 25);
        EXPECT_EQ(w.shapeProperties()[24].width, 24);
        ASSERT_EQ(w.calibrations().size(), 5);
        w.saveSettings();
        std::unique_ptr<QSettings> s(store());
        EXPECT_EQ(s->value("PanelWidth").toInt(), c.expectWidth);
        EXPECT_EQ(s->beginReadArray("Default_Property"), 25);
        // An array index only selects a group of keys, so it may point past the stored size.
        // Writing a shorter array does not by itself remove the old groups, and this looks for
        // such leftovers.
        s->setArrayIndex(27);
        EXPECT_FALSE(s->contains("DefaultWidth")); // entries past 25 are gone
        s->endArray();
    }
}

// Shortens the stored list without removing its entries. The window must respect the smaller size
// when loading, and its save must clear out what lies beyond it.
TEST(MainWindowSettings, CalibrationArrayShrinksWithTheList) {
    clearSettings();
    {
        std::unique_ptr<QSettings> s(store());
        s->beginWriteArray("Calibration", 5);
        for (int i = 0; i < 5; ++i) {
            s->setArrayIndex(i);
            s->setValue("Magnification", QString::number(i));
        }
        s->endArray();
    }
    {
        // A window of this run keeps three: the first window loads five, the store then holds three.
        std::unique_ptr<QSettings> s(store());
        // With an explicit size and no entries, this changes the size key alone. Indexes 3 and 4
        // still hold their names in the file, so five entries now lie under a size of three.
        s->beginWriteArray("Calibration", 3);
        s->endArray();
    }
    TestWindow w;
    ASSERT_EQ(w.calibrations().size(), 3);
    w.saveSettings();
    std::unique_ptr<QSettings> s(store());
    EXPECT_EQ(s->beginReadArray("Calibration"), 3);
    // Index 4 belonged to the fifth of the original entries. It was outside the list the window
    // loaded, so it can only be gone if the save removed the whole array before writing the three.
    s->setArrayIndex(4);
    EXPECT_FALSE(s->contains("Magnification"));
    s->endArray();
}

// The stored array size is not trusted: size=100000 over one entry gives one calibration, nothing to
// report, and one entry written back; entries that are there are read wherever the size says.
TEST(MainWindowSettings, CalibrationCountIsBoundByTheEntriesPresent) {
    clearSettings();
    {
        std::unique_ptr<QSettings> s(store());
        s->beginWriteArray("Calibration", 1);
        s->setArrayIndex(0);
        s->setValue("Magnification", "10X");
        s->setValue("Resolution", 1e7);
        s->setValue("Unit", int(UNIT_UM));
        s->endArray();
        // This has to follow endArray and name the key in full: the array was begun with size 1,
        // and the false count replaces that number after the one real entry is in place.
        s->setValue("Calibration/size", 100000);
    }
    {
        TestWindow w;
        ASSERT_EQ(w.calibrations().size(), 1);
        EXPECT_EQ(w.calibrations()[0].name, "10X");
        QCoreApplication::processEvents(); // the damaged-entry report would come now
        EXPECT_TRUE(w.boxTexts.isEmpty());
        // The magnification box shows one item more than there are calibrations, so a single
        // calibration makes two.
        EXPECT_EQ(w.measureBar()->magnifyBox()->count(), 2);
        w.saveSettings();
    }
    std::unique_ptr<QSettings> s(store());
    EXPECT_EQ(s->beginReadArray("Calibration"), 1);
    s->endArray();
}

// Runs the options dialog through the window's own handler, once rejected and once accepted with
// the same choices, so the only difference between the two runs is the way the dialog was closed.
TEST(MainWindowSettings, OptionsDialogChangesOnlyWhenAccepted) {
    clearSettings();
    TestWindow w;
    auto run = [&](const QString& lang, int area, bool accept) {
        // The timer is set before onSetting because that call does not return until the dialog is
        // closed. A zero delay makes the lambda run from the dialog's own event loop, when the
        // pages exist and can be filled in. Queued after the call, it would never get to close the
        // dialog.
        QTimer::singleShot(0, [&, lang, area, accept] {
            w.setDlg()->langPage->setLanguage(lang);
            w.setDlg()->camSidePage->setArea(area);
            accept ? w.setDlg()->accept() : w.setDlg()->reject();
        });
        w.onSetting();
    };
    run("de", 2, false);
    EXPECT_EQ(w.getLanguage(), "def");
    EXPECT_EQ(w.panelArea(), 1);
    run("de", 2, true);
    EXPECT_EQ(w.getLanguage(), "de");
    EXPECT_EQ(w.panelArea(), 2);
    // Both take effect at the next start: the dock stays where it was built.
    EXPECT_EQ(w.dockWidgetArea(w.cameraDock()), Qt::LeftDockWidgetArea);
}

// Only the value 2 selects the right-hand side. The value 5, which names no side, must behave like
// 1 and not leave the dock or the side bar unplaced.
TEST(MainWindowLayout, PanelAreaTwoPutsSideBarAndDockOnTheRight) {
    for (int area : {1, 2, 5}) {
        clearSettings();
        {
            std::unique_ptr<QSettings> s(store());
            s->setValue("PanelArea", area);
        }
        TestWindow w;
        w.show();
        const bool right = area == 2;
        EXPECT_EQ(w.toolBarArea(w.sideBar()), right ? Qt::RightToolBarArea : Qt::LeftToolBarArea) << area;
        EXPECT_EQ(w.dockWidgetArea(w.cameraDock()), right ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea);
        EXPECT_TRUE(w.cameraDock()->isVisible());
        EXPECT_FALSE(w.sideBar()->isVisible());
        EXPECT_EQ(w.dockWidgetArea(w.measureDock()), Qt::BottomDockWidgetArea);
        EXPECT_FALSE(w.measureDock()->isVisible());
        // Besides the area Qt reports, the real positions are compared, so the dock must also be
        // laid out on the proper side of the central widget.
        if (right)
            EXPECT_GT(w.cameraDock()->x(), w.centralWidget()->x());
        else
            EXPECT_LT(w.cameraDock()->x(), w.centralWidget()->x());

        // The dock and the side bar take turns.
        w.onHideSideDocks();
        EXPECT_FALSE(w.cameraDock()->isVisible());
        EXPECT_TRUE(w.sideBar()->isVisible());
        w.sideBar()->onHide();
        EXPECT_TRUE(w.cameraDock()->isVisible());
        EXPECT_FALSE(w.sideBar()->isVisible());

        w.onInfoBtnClicked();
        EXPECT_TRUE(w.measureDock()->isVisible());
        // The arrow tells what a click will do next: it points down while the measure dock is open
        // and up while it is closed, so it has to change together with the dock.
        EXPECT_EQ(w.infoButton()->arrowType(), Qt::DownArrow);
        w.onInfoBtnClicked();
        EXPECT_FALSE(w.measureDock()->isVisible());
        EXPECT_EQ(w.infoButton()->arrowType(), Qt::UpArrow);
    }
}

// Checks the tool bar of a window without any view: opening a file is possible, while the four
// actions that need a view, and the zoom box, are disabled.
TEST(MainWindowLayout, ToolBarActionsInOrderWithTheirStates) {
    clearSettings();
    TestWindow w;
    const QList<QAction*> acts = w.mainToolBar()->actions();
    // A fatal check, since the lines below index up to 7 and would read past the end of a shorter
    // list.
    ASSERT_GE(acts.size(), 8);
    EXPECT_EQ(acts[0], w.openAction());
    EXPECT_EQ(acts[1], w.saveAction());
    EXPECT_EQ(acts[2], w.batchSaveAction());
    EXPECT_EQ(acts[3], w.quickSaveAction());
    EXPECT_EQ(acts[4], w.timeLapseAction());
    // The zoom box is a widget placed in the bar, so its action is one the tool bar holds for it.
    // The comparison therefore goes through the widget behind the action.
    EXPECT_EQ(w.mainToolBar()->widgetForAction(acts[5]), w.zoomBox());
    EXPECT_EQ(acts[6], w.settingAction());
    EXPECT_EQ(acts[7], w.aboutAction());
    EXPECT_TRUE(w.openAction()->isEnabled());
    EXPECT_FALSE(w.saveAction()->isEnabled());
    EXPECT_FALSE(w.quickSaveAction()->isEnabled());
    EXPECT_FALSE(w.batchSaveAction()->isEnabled());
    EXPECT_FALSE(w.timeLapseAction()->isEnabled());
    EXPECT_FALSE(w.settingAction()->icon().isNull());
    EXPECT_EQ(w.quickSaveAction()->shortcut(), QKeySequence(Qt::Key_F4));
    EXPECT_FALSE(w.zoomBox()->isEnabled());
    EXPECT_EQ(w.zoomBox()->count(), 0);
    EXPECT_FALSE(w.cameraBar()->realtimeAction()->isVisible());
    EXPECT_EQ(w.sizeHint(), QSize(1000, 800));
}

// Depth of field started and stopped by two clicks at one place of the window's tool bar, as a camera's
// opening offers it: the stitching button stays where it is, unavailable while the job runs, so the
// button clicked stays under the pointer.
TEST(MainWindowLayout, TheDepthOfFieldButtonStaysUnderThePointer) {
    clearSettings();
    TestWindow w;
    w.resize(1600, 1000); // wide enough for every tool bar to show all its buttons
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, testsupport::waitMs(30000)));
    ObAdvBar* bar = w.advBar();
    ASSERT_NE(bar, nullptr);
    w.resetAdvStatus(true);
    QWidget* stitch = bar->widgetForAction(bar->stitchAction());
    QWidget* edf = bar->widgetForAction(bar->edfAction());
    ASSERT_TRUE(stitch && edf);
    // Showing the window does not mean that the bar has finished its layout, so the test waits for
    // both buttons before it records any position.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return stitch->isVisible() && edf->isVisible(); }, testsupport::waitMs(30000)));
    const QRect stitchAt = stitch->geometry();
    // The click point is kept in window coordinates and never recalculated. If the bar shifted its
    // buttons, the same point would land on something else.
    const QPoint at = edf->mapTo(&w, edf->rect().center());
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "started" : "stopped");
        // The widget is looked up afresh at the fixed point in each pass, as a real pointer would
        // find it. Clicking the button through its pointer would succeed even after it had moved
        // away.
        QWidget* under = w.childAt(at);
        ASSERT_EQ(under, edf) << "the depth-of-field button is not under the pointer";
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&w, at));
        // The tool bar lays its buttons out again when the events posted by the click are handled.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        EXPECT_EQ(bar->isEdf(), running);
        EXPECT_TRUE(stitch->isVisible());
        // The stitching button is disabled during the job but not hidden, because hiding it would
        // pull the depth-of-field button towards its place.
        EXPECT_EQ(stitch->isEnabled(), !running);
        EXPECT_EQ(stitch->geometry(), stitchAt);
    }
}

// Closes the same window twice, first with the prompt cancelled and then with the save declined. A
// refused close must leave the tab, the settings file and the network SDK as they were; the
// accepted one saves the settings and stops the SDK once.
TEST(MainWindowClose, RefusedCloseSavesNothingAndKeepsNetworkSdk) {
    clearSettings();
    // The fake library is created before the window so that the window's start-up calls reach it,
    // and, being destroyed in reverse order, it also outlives the window's shutdown calls.
    FakeLib lib;
    TestWindow w;
    EXPECT_EQ(FakeLib::initCalls(), 1);
    QList<bool> closes;
    auto* view = new FakeView(eImageView, true);
    view->closes = &closes;
    w.addViewTab(view, "img", 800, 600, 0, true, QImage::Format_RGB888);
    w.answers = {0x40}; // cancel at the save prompt
    // A setting is changed before the first attempt so that the later check has something to find:
    // the store stays empty after the refusal and holds this path after the accepted close.
    w.setDefaultWorkDir("/changed");
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.viewTabs()->count(), 1);
    EXPECT_EQ(FakeLib::finiCalls(), 0);
    {
        std::unique_ptr<QSettings> s(store());
        EXPECT_TRUE(s->allKeys().isEmpty());
    }

    w.answers = {0x01}; // no: close without saving the image
    w.show();
    EXPECT_TRUE(w.close());
    // One entry means that the refused attempt never reached the view, and its false value means
    // that the view was closed without saving.
    EXPECT_EQ(closes, QList<bool>{false});
    EXPECT_EQ(FakeLib::finiCalls(), 1);
    std::unique_ptr<QSettings> s(store());
    EXPECT_EQ(s->value("DefaultWorkDir").toString(), "/changed");
}

// The window lives in a scope of its own so that its destructor has finished before the count is
// read. The destructor has to stop the SDK when no close did it earlier.
TEST(MainWindowClose, WindowDestroyedWithoutCloseStillStopsTheNetworkSdk) {
    clearSettings();
    FakeLib lib;
    { TestWindow w; }
    EXPECT_EQ(FakeLib::finiCalls(), 1);
}

TEST(MainWindowStatus, SaveMessageHidesAfterItsTimeOutAndRestarts) {
    clearSettings();
    TestWindow w;
    w.show();
    EXPECT_FALSE(w.messageItem()->isVisible());
    // The 200 repeated letters make the path far too wide for the status bar. The message must
    // keep its prefix and the file name at the end and shorten what lies between, with at most 300
    // pixels for the path.
    w.onSaveDone("/a/very/long/path/" + QString(200, 'x') + "/picture.png");
    EXPECT_TRUE(w.messageItem()->isVisible());
    EXPECT_TRUE(w.messageItem()->text().startsWith(g_ml->value("ids_save") + ": "));
    EXPECT_TRUE(w.messageItem()->text().endsWith("picture.png"));
    EXPECT_LE(w.messageItem()->fontMetrics().horizontalAdvance(w.messageItem()->text()),
              300 + w.messageItem()->fontMetrics().horizontalAdvance(g_ml->value("ids_save") + ": "));
    EXPECT_TRUE(w.messageTimer()->isSingleShot());
    EXPECT_EQ(w.messageTimer()->interval(), 3000);

    QTest::qWait(1500);
    QElapsedTimer sinceRestart;
    // The clock starts just before the restart, so it never shows less than the timer has used up.
    // Added to the time left, it gives at least the full interval of a restarted timer.
    sinceRestart.start();
    w.onSaveDone("/b.png"); // restarts the time-out
    EXPECT_TRUE(w.messageItem()->isVisible());
    // Restarted, the time left and the time since make the whole 3 s; the first time-out, at least
    // 1.5 s old, would leave 1.5 s at most, however long a loaded machine took in between.
    const int left = w.messageTimer()->remainingTime();
    // The limit of 2250 lies halfway between the 3000 ms of a restarted timer and the 1500 ms an
    // old one could give, which leaves room for timer rounding on either side.
    EXPECT_GT(left + sinceRestart.elapsed(), 2250) << left << " ms left";
    // The time-out hides it, however late a loaded machine lets the timer run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.messageItem()->isVisible(); }, testsupport::waitMs(30000)));
}

// The size field takes its text from the size given with the tab. Closing the last tab leaves no
// current view, and fields that describe a view must then disappear and not keep their old text.
TEST(MainWindowStatus, FieldsOrderedAndFollowTheCurrentView) {
    clearSettings();
    TestWindow w;
    w.show();
    auto* view = new FakeView(eImageView);
    w.addViewTab(view, "a", 800, 600, 0, true, QImage::Format_RGB888);
    EXPECT_EQ(w.canvasSizeItem()->text(), "800 x 600");
    EXPECT_TRUE(w.canvasSizeItem()->isVisible());
    w.viewTabs()->closeWidgetAt(0);
    EXPECT_EQ(w.currentView(), nullptr);
    EXPECT_FALSE(w.canvasSizeItem()->isVisible());
    EXPECT_FALSE(w.fpsItem()->isVisible());
}

// An empty title becomes a running number, while the depth-of-field and stitching titles are
// prefixes with counters of their own. That is why "1" and "2" stand beside a first and second
// depth-of-field tab and a first stitching tab. Views built with true hold unsaved changes and get
// the star.
TEST(MainWindowTabs, TitlesCountersDuplicatesAndUnsavedMarker) {
    clearSettings();
    TestWindow w;
    const QString edf = g_ml->value("ids_edf");
    const QString stitch = g_ml->value("ids_stitch");
    w.addViewTab(new FakeView(eImageView, true), "", 100, 100, 0, true, QImage::Format_RGB888);
    w.addViewTab(new FakeView(eImageView, false), "", 100, 100, 0, true, QImage::Format_RGB888);
    w.addViewTab(new FakeView(eProView, true), edf, 100, 100, 0, true, QImage::Format_RGB888);
    w.addViewTab(new FakeView(eProView, false), edf, 100, 100, 0, true, QImage::Format_RGB888);
    // The false passed here asks for the tab to be added without being selected, so the current
    // index stays at 3 although the new tab has index 4.
    w.addViewTab(new FakeView(eProView, false), stitch, 100, 100, 0, false, QImage::Format_RGB888);
    ObTabWidget* tabs = w.viewTabs();
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(0), "1*");
    EXPECT_EQ(tabs->tabText(1), "2");
    EXPECT_EQ(tabs->tabText(2), edf + "1*");
    EXPECT_EQ(tabs->tabText(3), edf + "2");
    EXPECT_EQ(tabs->tabText(4), stitch + "1");
    EXPECT_EQ(tabs->currentIndex(), 3); // not selected: stays where it was
    EXPECT_TRUE(w.batchSaveAction()->isEnabled());

    // A duplicate title only selects the existing tab; the caller keeps its view.
    FakeView dup;
    // This view lives on the stack, so the window must not take it over: deleting it with the tabs
    // would destroy it twice. The title "2" is matched against the existing tab at index 1.
    w.addViewTab(&dup, "2", 100, 100, 0, true, QImage::Format_RGB888);
    EXPECT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_FALSE(w.isViewExist("missing"));
    w.addViewTab(nullptr, "x", 1, 1, 0, true, QImage::Format_RGB888);
    EXPECT_EQ(tabs->count(), 5);

    // Closed numbers are never reused.
    tabs->closeWidgetAt(1);
    // The tab titled "2" has just been closed, yet the next untitled view gets "3": the number
    // comes from a counter and not from the tabs still open.
    w.addViewTab(new FakeView(eImageView, false), "", 100, 100, 0, true, QImage::Format_RGB888);
    EXPECT_EQ(tabs->tabText(tabs->count() - 1), "3");
}

// The live view is found by its kind alone, whichever tab is current. A processing view has to be
// of the right kind and also busy, so it is not reported until its flag is set.
TEST(MainWindowTabs, LiveAndProcessingViewsAreFoundByKind) {
    clearSettings();
    TestWindow w;
    EXPECT_EQ(w.videoView(), nullptr);
    auto* image = new FakeView(eImageView);
    auto* live = new FakeView(eVideoView);
    auto* pro = new FakeView(eProView);
    w.addViewTab(image, "i", 10, 10, 0, true, QImage::Format_RGB888);
    w.addViewTab(live, "l", 10, 10, 0, true, QImage::Format_RGB888);
    w.addViewTab(pro, "p", 10, 10, 0, true, QImage::Format_RGB888);
    EXPECT_EQ(w.videoView(), live);
    EXPECT_EQ(w.processingView(), nullptr);
    pro->setProcessing(true);
    EXPECT_EQ(w.processingView(), pro);
    EXPECT_TRUE(w.quickSaveAction()->isEnabled() == live->quickSaveEnabled());
}

// The open camera's frames, passed on by the hub, go to the current tab unless it shows a still image.
TEST(MainWindowTabs, CameraFramesGoToTheCurrentTabUnlessItIsAStill) {
    clearSettings();
    TestWindow w;
    auto* live = new FakeView(eVideoView);
    auto* image = new FakeView(eImageView);
    auto* pro = new FakeView(eProView);
    w.addViewTab(live, "l", 10, 10, 0, true, QImage::Format_RGB888);
    w.addViewTab(pro, "p", 10, 10, 0, true, QImage::Format_RGB888);
    w.addViewTab(image, "i", 10, 10, 0, true, QImage::Format_RGB888);
    unsigned char pixels[4] = {};
    // Sends one raw frame and one image, so each call should add exactly 2 to the view that
    // receives frames. The four bytes are enough for the single pixel announced.
    const auto frames = [&] {
        emit w.ctrlPanel()->liveFrame(pixels, 1, 1);
        emit w.ctrlPanel()->liveImage(OrbcamImagePtr{});
    };
    // The still image was added last and is therefore the current tab. The frames must be dropped
    // here and not passed on to the live tab behind it.
    frames(); // a still image is current
    EXPECT_EQ(live->presented + image->presented + pro->presented, 0);
    w.viewTabs()->setCurrentWidget(live);
    frames();
    EXPECT_EQ(live->presented, 2);
    w.viewTabs()->setCurrentWidget(pro);
    frames();
    EXPECT_EQ(pro->presented, 2);
    EXPECT_EQ(live->presented, 2);
    EXPECT_EQ(image->presented, 0);
}

TEST(MainWindowZoom, BoxItemsAndIndexMeanings) {
    clearSettings();
    TestWindow w;
    auto* view = new FakeView(eImageView);
    // Both sizes are set before the view is added, because adding selects the tab and fits the
    // picture at once. 400 of 800 and 300 of 600 both give an exact ratio of one half.
    view->widget = QSize(400, 300);
    view->canvas = QSize(800, 600);
    w.addViewTab(view, "a", 800, 600, 0, true, QImage::Format_RGB888);
    QComboBox* box = w.zoomBox();
    // Thirteen fixed percentages take indexes 0 to 12, and the three fitting modes follow at 13 to
    // 15. The box handler goes by index, so inserting a step would shift the meaning of those
    // after it.
    ASSERT_EQ(box->count(), 16);
    EXPECT_EQ(box->itemText(0), "10%");
    EXPECT_EQ(box->itemText(12), "400%");
    EXPECT_EQ(box->itemText(13), g_ml->value("ids_zoom0"));
    EXPECT_EQ(box->itemText(15), g_ml->value("ids_zoom2"));
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(view->isFitted());
    EXPECT_DOUBLE_EQ(view->scale, 0.33); // fitted on selection: the step strictly below the exact 50 %
    EXPECT_EQ(box->currentText(), "33%");

    box->setCurrentIndex(10);
    EXPECT_DOUBLE_EQ(view->scale, 2.0);
    box->setCurrentIndex(13); // width
    // Fitting to width uses the exact ratio, 400 / 800 = 0.5, and does not drop to a listed step
    // as fitting to the window does.
    EXPECT_DOUBLE_EQ(view->scale, 0.5);
    EXPECT_FALSE(view->isFitted());
    box->setCurrentIndex(14); // height
    EXPECT_DOUBLE_EQ(view->scale, 0.5);
    box->setCurrentIndex(15); // window
    EXPECT_TRUE(view->isFitted());

    box->setEditText("250");
    // Setting the text from code does not emit this signal, so it is sent by hand, as if the user
    // had pressed Enter. A number without a percent sign is accepted and shown again with one.
    emit box->lineEdit()->editingFinished();
    EXPECT_DOUBLE_EQ(view->scale, 2.5);
    EXPECT_EQ(box->currentText(), "250%");
    box->setEditText("%");
    emit box->lineEdit()->editingFinished();
    // A percent sign alone contains no number, so the view keeps its last scale.
    EXPECT_DOUBLE_EQ(view->scale, 2.5);
}

// A wheel step multiplies the percentage by 1.1 or 0.9, drops the fraction and keeps the result
// between 10 and 1600. From 100 that gives 110, 121 and 133 (133.1 cut); from 150 downwards, 135
// and 121 (121.5 cut). From 11, 9.9 is raised to 10, and from 1500, 1650 is held at 1600.
TEST(MainWindowZoom, WheelStepsByTenPercentWithinLimits) {
    clearSettings();
    TestWindow w;
    auto* view = new FakeView(eImageView);
    w.addViewTab(view, "a", 800, 600, 0, true, QImage::Format_RGB888);
    QComboBox* box = w.zoomBox();
    struct Case {
        QString start;
        int delta;
        QList<int> expect;
        QString lastText;
    };
    const Case cases[] = {
        {"100%", 120, {110, 121, 133}, "133%"},
        {"11%", -120, {10, 10}, "10%"},
        {"1500%", 120, {1600, 1600}, "1600%"},
        {"150%", -120, {135, 121}, "121%"},
    };
    for (const Case& c : cases) {
        // Only the text is set, without finishing the edit, so the step must start from what the
        // box shows and not from the scale the view last had.
        box->setEditText(c.start);
        for (int expected : c.expect) {
            view->emit zoomWheel(c.delta);
            EXPECT_DOUBLE_EQ(view->scale, expected / 100.0) << c.start.toStdString();
        }
        EXPECT_EQ(box->currentText(), c.lastText);
    }
    // A zoom that lands on a step selects its item.
    box->setEditText("91%");
    // 91 times 1.1 is 100.1, which is cut to 100 and so matches the listed step at index 8.
    view->emit zoomWheel(120);
    EXPECT_EQ(box->currentIndex(), 8);
    EXPECT_EQ(box->currentText(), "100%");
    box->setEditText("abc");
    // The scale is set directly to a value the box does not show, so any change made by the wheel
    // would be seen. With unreadable text there is no starting point, and the step must do
    // nothing.
    view->scale = 3.0;
    view->emit zoomWheel(120);
    EXPECT_DOUBLE_EQ(view->scale, 3.0);
}

// Gives three tabs different zooms, one of them between the listed steps, and returns to each.
// Switching must restore the box text as well as leave the view's scale alone, or the next wheel
// step would start from another tab's number.
TEST(MainWindowZoom, EachTabKeepsItsOwnZoomAcrossSwitchesAndCloses) {
    clearSettings();
    TestWindow w;
    auto* a = new FakeView(eImageView);
    auto* b = new FakeView(eImageView);
    auto* c = new FakeView(eImageView);
    w.addViewTab(a, "a", 800, 600, 0, true, QImage::Format_RGB888);
    w.addViewTab(b, "b", 800, 600, 0, true, QImage::Format_RGB888);
    w.addViewTab(c, "c", 800, 600, 0, true, QImage::Format_RGB888);
    QComboBox* box = w.zoomBox();
    ObTabWidget* tabs = w.viewTabs();

    tabs->setCurrentIndex(0);
    box->setCurrentIndex(11); // a: 300 %
    tabs->setCurrentIndex(1);
    box->setEditText("100%");
    a->emit zoomWheel(120); // b: 110 %, between the steps (the wheel acts on the current view)
    tabs->setCurrentIndex(2);
    box->setCurrentIndex(8); // c: 100 %

    tabs->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(a->scale, 3.0);
    EXPECT_EQ(box->currentText(), "300%");
    tabs->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(b->scale, 1.1);
    EXPECT_EQ(box->currentText(), "110%");
    EXPECT_EQ(w.currentView(), b);

    tabs->closeWidgetAt(1); // the next tab becomes current with its own zoom
    EXPECT_EQ(w.currentView(), tabs->currentWidget());
    const auto* cur = static_cast<FakeView*>(w.currentView());
    // The expected text is worked out from whichever view is now current, since either remaining
    // tab would do: 300 for one, 100 for the other.
    EXPECT_EQ(box->currentText(), QString("%1%").arg(static_cast<int>(cur->scale * 100)));
    EXPECT_DOUBLE_EQ(a->scale, 3.0);
    EXPECT_DOUBLE_EQ(c->scale, 1.0);

    tabs->closeWidgetAt(0);
    // The same index is closed twice because the remaining tab moves down to 0 after the first
    // call.
    tabs->closeWidgetAt(0);
    EXPECT_EQ(w.currentView(), nullptr);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(w.saveAction()->isEnabled());
}

// No tab is open here, so these keys count as handled even when there is no shape to move or
// delete. Other keys must be reported as not handled so that they can go elsewhere.
TEST(MainWindowKeys, BackspaceAndArrowsAreAlwaysConsumed) {
    clearSettings();
    TestWindow w;
    for (int key : {Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        EXPECT_TRUE(w.handleKeyEvent(key)) << key;
    EXPECT_FALSE(w.handleKeyEvent(Qt::Key_A));
}

TEST(MainWindowMessages, ErrorTableAndWarnings) {
    clearSettings();
    TestWindow w;
    // Several codes share one text: 0, 1 and 3 are all a failed preview, and 5 and 6 a failed
    // recording. The order follows no rule the test depends on, since each code is sent
    // separately.
    const QList<QPair<int, QString>> errors = {
        {0, "ids_previewfail"},
        {1, "ids_previewfail"},
        {3, "ids_previewfail"},
        {2, "ids_surpriseremoval"},
        {4, "ids_captureerror"},
        {5, "ids_recordfail1"},
        {6, "ids_recordfail1"},
        {kErrorNetAuth, "ids_netauth"},
        {kErrorNetNotFound, "ids_netnotfound"},
        {kErrorNetRefused, "ids_netrefused"},
        {kErrorNetNoStream, "ids_netnostream"},
        {kErrorNetTimeout, "ids_nettimeout"},
        {kErrorNetStalled, "ids_netstalled"},
        {kErrorNetLost, "ids_netlost"},
        {kErrorNetNoHost, "ids_netnohost"},
        {kErrorNetServer, "ids_netserver"},
        {kErrorRecordWrite, "ids_recordwritefail"},
        {kErrorRecordEmpty, "ids_recordempty"},
        {kErrorNetAddress, "ids_netaddress"},
        {kErrorRecordViewClosed, "ids_recordviewclosed"},
        {kErrorRecordResized, "ids_recordresized"},
        {kErrorCameraBusy, "ids_camerabusy"},
        {kErrorRecordEmptyWrite, "ids_recordemptywrite"},
    };
    for (const auto& e : errors) {
        // The window under test collects its messages, so the list is emptied before each code;
        // otherwise the check for exactly one box would fail from the second code on.
        w.boxTexts.clear();
        w.handleError(static_cast<eErrors>(e.first));
        ASSERT_EQ(w.boxTexts.size(), 1) << e.first;
        EXPECT_EQ(w.boxTexts[0], g_ml->value(e.second.toUtf8().constData()));
        EXPECT_EQ(w.boxButtons.last(), 0x80u);
    }
    // Beyond the table, and a cancelled open (-1): nothing to tell.
    w.boxTexts.clear();
    // The code used as the upper end is the last one in the table, and adding 1 gives the first
    // without a text. A new code placed after it needs a row above and a new end here.
    for (int none : {-1, kErrorRecordEmptyWrite + 1}) w.handleError(static_cast<eErrors>(none));
    EXPECT_TRUE(w.boxTexts.isEmpty());
    w.handleWarning(static_cast<eWarnings>(1));
    EXPECT_EQ(w.boxTexts, QStringList{"Failed to make path"});

    // Two plain placeholders take the lower and the upper value in turn, and a single one takes
    // the lower. When both stand inside bold markup, both take the lower value.
    EXPECT_EQ(MainWindow::fillTimeRange("from %s to %s us", "1", "9"), "from 1 to 9 us");
    EXPECT_EQ(MainWindow::fillTimeRange("at least %s us", "1", "9"), "at least 1 us");
    EXPECT_EQ(MainWindow::fillTimeRange("<b>%s</b> and <b>%s</b>", "1", "9"), "<b>1</b> and <b>1</b>");
    // The inserted value contains character sequences that a pattern replacement could read as
    // back-references. It must arrive in the text unchanged.
    EXPECT_EQ(MainWindow::fillTimeRange("%s %s", "\\1$0", "x"), "\\1$0 x");
}

TEST(MainWindowAbout, ParagraphsInOrder) {
    const QString text = MainWindow::aboutText();
    // A missing paragraph gives -1 from indexOf. As the first position must be 0 and each later
    // one greater than the one before, the checks on order also catch a paragraph that is absent.
    const int name = text.indexOf("<p>Lumora");
    const int built = text.indexOf("<p>" + g_ml->value("ids_built") + ": ");
    const int version = text.indexOf("<p>" + g_ml->value("ids_version") + ": Linux 1.2.32499.20260902");
    const int link = text.indexOf("<p><a href = www.corvantis.example >www.corvantis.example</a>");
    EXPECT_EQ(name, 0);
    EXPECT_GT(built, name);
    EXPECT_GT(version, built);
    EXPECT_GT(link, version);
    EXPECT_TRUE(text.contains("CORVANTIS"));
}

TEST(MainWindowHelp, FileFoundForLanguageThenEnglish) {
    QTemporaryDir dir;
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // With no help files in the folder even the fallback finds nothing, and the result is an empty
    // string, the same as for a folder that does not exist.
    EXPECT_EQ(MainWindow::helpFileFor(dir.path(), "de"), QString());
    EXPECT_EQ(MainWindow::helpFileFor(dir.filePath("missing"), "en"), QString());
    touch("en_lumora.html");
    // The file that sorts second is created first, so taking files in the order of their creation
    // would give the wrong answer.
    touch("de_b.html");
    touch("de_a.html");
    EXPECT_EQ(MainWindow::helpFileFor(dir.path(), "de"),
              QFileInfo(dir.filePath("de_a.html")).absoluteFilePath());
    EXPECT_EQ(MainWindow::helpFileFor(dir.path(), "fr"),
              QFileInfo(dir.filePath("en_lumora.html")).absoluteFilePath());
    QDir(dir.path()).mkdir("ja_folder"); // folders do not count
    EXPECT_EQ(MainWindow::helpFileFor(dir.path(), "ja"),
              QFileInfo(dir.filePath("en_lumora.html")).absoluteFilePath());
}

TEST(MainWindowCallbacks, NetworkEventFromAnotherThreadArrivesQueuedOnTheGuiThread) {
    clearSettings();
    TestWindow w;
    QObject receiver; // lives on the GUI thread, as the control hub does
    QList<QPair<unsigned, unsigned>> got;
    Qt::HANDLE gotOn = nullptr;
    // The receiver is passed as the context object, so Qt compares its thread with the emitting
    // one and queues the call. Without a context, the lambda would run directly on the emitting
    // thread.
    QObject::connect(&w, &MainWindow::orbnamEvent, &receiver, [&](unsigned e, unsigned p) {
        got.append({e, p});
        gotOn = QThread::currentThreadId();
    });
    std::thread sdk([&] { MainWindow::OrbnamEventCallback(1, 42, &w, nullptr); });
    // Joining first makes sure that the callback has returned and its event is posted. The GUI
    // thread has not run its event loop since, so an entry in the list at this point could only
    // come from a direct call.
    sdk.join();
    EXPECT_TRUE(got.isEmpty()); // nothing ran on the SDK's thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, testsupport::waitMs(30000)));
    EXPECT_EQ(got[0].first, 1u);
    EXPECT_EQ(got[0].second, 42u);
    EXPECT_EQ(gotOn, QThread::currentThreadId());
    MainWindow::OrbcamHotPlugCallback(&w); // the hub is not there yet: nothing happens
}

} // namespace

// The measuring tools reach the current view's shapes: a tool sets the mode, the arrow keys move the
// selection, the delete tool removes it after confirmation.
TEST(MainWindowMeasure, ToolsKeysAndDeleteReachTheCurrentView) {
    clearSettings();
    FakeLib lib;
    TestWindow w;
    // A real image view is used here instead of the fake, because the test needs its measure
    // manager and the shapes it holds.
    auto* view = new ObImageView(false);
    w.addViewTab(view, "m", 300, 200, 0, true, QImage::Format_RGB888);
    ObMeasureManager* mm = view->getMManager();
    ASSERT_NE(mm, nullptr);
    w.onShapeClicked(ACT_ARBLINE);
    EXPECT_EQ(mm->measureMode(), MM_ARBLINE);
    // The event only carries the button. The position the manager works with is passed separately,
    // which is why the same event serves for both clicks.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A line takes two presses with a move between them: the first fixes the start at (50, 60),
    // the second the end at (150, 60).
    mm->mousePress(&press, QPointF(50, 60));
    mm->mouseMove(QPointF(150, 60));
    mm->mousePress(&press, QPointF(150, 60));
    ASSERT_EQ(mm->getShapeListRef().size(), 1);
    ObShape* s = mm->getShapeListRef()[0];
    w.onShapeClicked(ACT_SELECT);
    EXPECT_EQ(mm->measureMode(), MM_SELECT);
    EXPECT_TRUE(w.handleKeyEvent(Qt::Key_Right));
    EXPECT_TRUE(w.handleKeyEvent(Qt::Key_Down));
    // Each arrow key moves the selected shape by one, so right and then down take the start from
    // (50, 60) to (51, 61). The move-left tool below uses the same step and gives (50, 61).
    EXPECT_EQ(s->getPt(0), QPointF(51, 61));
    w.onShapeClicked(ACT_MOVE_LEFT);
    EXPECT_EQ(s->getPt(0), QPointF(50, 61));
    w.answers = {0x40}; // cancel
    // Backspace takes the same path as the delete tool and asks first, so a cancelled prompt
    // leaves the shape in the list while the key still counts as handled.
    EXPECT_TRUE(w.handleKeyEvent(Qt::Key_Backspace));
    EXPECT_EQ(mm->getShapeListRef().size(), 1);
    w.answers = {0x80}; // OK
    w.onShapeClicked(ACT_DELETE);
    EXPECT_TRUE(mm->getShapeListRef().isEmpty());
    // Deletion goes through the undo stack, so a confirmed delete can still be taken back.
    mm->undoStack()->undo();
    EXPECT_EQ(mm->getShapeListRef().size(), 1);
}

// The network manager keeps the first discovery callback it is given for good, like the SDK's.
namespace {
OrbcamHotplugProc g_keptDiscovery = nullptr;
void* g_keptDiscoveryCtx = nullptr;
// Keeps the first callback together with its context and ignores later ones, but returns 0 in both
// cases, so a caller cannot tell from the result that its callback was not taken.
HRESULT keepFirstDiscovery(OrbcamHotplugProc cb, void* ctx) {
    if (!g_keptDiscovery) {
        g_keptDiscovery = cb;
        g_keptDiscoveryCtx = ctx;
    }
    return 0;
}
} // namespace

TEST(MainWindowClose, NetworkDiscoveryAfterTheFirstWindowIsGoneReachesOnlyLiveWindows) {
    clearSettings();
    FakeLib lib;
    // The replacement must be in place before the first window is built, because the window
    // registers its callback during construction, as the check right after it shows.
    lib.lib.zecam_GigeEnable = &keepFirstDiscovery;
    // This variable outlives a single test. Left set from an earlier window, it would make the
    // function ignore the one created next.
    g_keptDiscovery = nullptr;
    // Held by a pointer so that it can be destroyed while the second window, created later, is
    // still alive.
    auto first = std::make_unique<TestWindow>();
    ASSERT_NE(g_keptDiscovery, nullptr);
    TestWindow second; // its own callback is refused: the first one stays
    QSignalSpy arrivals(second.ctrlPanel(), SIGNAL(eventHotPlug(QString)));
    // The signal is named by a string that is only resolved at run time, so a misspelt or changed
    // signature would leave a spy that counts nothing.
    ASSERT_TRUE(arrivals.isValid());
    first.reset();
    // The kept context was handed over by a window that no longer exists. The callback must
    // therefore find the live windows without going through the first one, and reach the second
    // exactly once; the count is read without running the event loop in between, so the signal has
    // to be sent during the call.
    g_keptDiscovery(g_keptDiscoveryCtx); // a network camera appears
    EXPECT_EQ(arrivals.count(), 1);
}
