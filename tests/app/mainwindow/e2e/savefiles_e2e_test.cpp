// Writing the images of a session end to end on the simulated USB bus, the real libzecam loaded by name
// as the program loads it, everything driven as the user does it (tool buttons, Qt's own dialogs
// filled in with the keyboard, the program's message boxes answered by click): Batch Save's dialog
// with the rules it writes by, deep snapshots kept deep; a still and a time-lapse written into a full
// disk (a file-size limit), which leave no broken file; quitting with an unsaved image in the middle
// of the tabs.
#include "camera/oblibloader.h"
#include "camera/obucamera.h"
#include "measure/obaction.h"
#include "measure/obmeasurebar.h"
#include "measure/obmeasuremanager.h"
#include "panels/obautocapturedlg.h"
#include "panels/obbitdepthpanel.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "panels/obsavepanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/mainwindow.h"
#include "shell/obstatusbaritem.h"
#include "shell/obtabwidget.h"
#include "shell/views/obimageview.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obview.h"
#include "sim/usb/simbus.h"
#include "tests/app/support/dialoguser.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/filesizelimit.h"
#include "tests/app/support/testpaths.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using testsupport::DialogUser;

// The program on the simulated bus with one camera of the model, the settings emptied, its camera
// opened from the camera list and streaming.
struct Session {
    explicit Session(const char* cameraModel) : model(cameraModel) {}
    void start() {
        ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
        ASSERT_NE(bus.addCamera(model, "SIM00042"), nullptr);
        {
            QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
            s.clear();
        }
        ASSERT_TRUE(loader.initLoader(testsupport::binDir()));
        mw = std::make_unique<MainWindow>();
        mw->resize(1280, 860);
        mw->show();
        ASSERT_NO_FATAL_FAILURE(openCamera());
    }
    // Clicks the camera's entry in the camera list and waits for its first frame.
    void openCamera() {
        ObCtrlPanel* hub = mw->ctrlPanel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::usbCameraLabel(hub) != nullptr; },
                                    testsupport::waitMs(30000)))
            << "the camera was not listed";
        QTest::mouseClick(testsupport::usbCameraLabel(hub), Qt::LeftButton);
        ASSERT_NE(hub->camera(), nullptr) << "libzecam could not open the simulated camera";
        cam = static_cast<ObUCamera*>(hub->camera());
        ASSERT_TRUE(QTest::qWaitFor([&] { return cam->currentImage().id != 0; }, testsupport::waitMs(30000)))
            << "no frame arrived";
    }
    // Clicks the capture button; the snapshot's tab is shown. The user goes back to the live tab.
    void snapshot() {
        const int before = mw->viewTabs()->count();
        mw->ctrlPanel()->capturePanel()->captureButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return mw->viewTabs()->count() == before + 1; },
                                    testsupport::waitMs(60000)))
            << "no snapshot";
        clickTab(mw->viewTabs()->indexOf(mw->videoView()));
    }
    // The start of a test on a snapshot: the camera open, one snapshot taken, and its tab (the second of
    // the two) clicked.
    void startOnASnapshot() {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(snapshot());
        ASSERT_EQ(mw->viewTabs()->count(), 2);
        clickTab(1);
    }
    void clickTab(int index) {
        QTabBar* bar = mw->viewTabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    }
    void clickTool(QAction* action) {
        QWidget* button = mw->mainToolBar()->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    const char* model;
    zecam::sim::SimBus bus;
    OBLibLoader loader{};
    std::unique_ptr<MainWindow> mw;
    ObUCamera* cam = nullptr;
};

// Runs act on the next modal dialog that is shown and that isMine takes, from within the event loop
// that dialog runs (the click that opened it returns only once it closed).
void onNextDialog(std::function<bool(QWidget*)> isMine, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, isMine, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !isMine(modal)) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

QPushButton* buttonWithText(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// Fills a save page as the user does: the folder chosen through its "..." button in Qt's directory
// dialog (its name field typed over, Enter), the prefix typed over the old one, the file type picked
// with the arrow keys.
void fillSavePage(ObSavePanel* page, const QString& folder, const QString& prefix, const QString& type) {
    QPushButton* browse = buttonWithText(page, QStringLiteral("..."));
    ASSERT_NE(browse, nullptr) << "the folder's button is not shown";
    bool chosen = false;
    onNextDialog([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                 [&](QWidget* d) {
                     auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                     if (!name) {
                         QTest::keyClick(d, Qt::Key_Escape);
                         return;
                     }
                     name->setFocus();
                     QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                     QTest::keyClicks(name, folder);
                     QTest::keyClick(name, Qt::Key_Return);
                     chosen = true;
                 });
    QTest::mouseClick(browse, Qt::LeftButton);
    ASSERT_TRUE(chosen) << "no directory dialog";
    ASSERT_EQ(page->folderField()->text(), QDir::toNativeSeparators(folder));
    QLineEdit* field = page->prefixField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, prefix);
    QComboBox* types = page->typeBox();
    const int want = types->findText(type);
    ASSERT_GE(want, 0) << "no file type " << type.toStdString();
    types->setFocus();
    while (types->currentIndex() != want)
        QTest::keyClick(types, types->currentIndex() < want ? Qt::Key_Down : Qt::Key_Up);
}

// Every entry of the folder, hidden ones included: a part of a file left behind shows here.
QStringList everyFile(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A key as the user presses it: a moment after the last step, to the widget with the keyboard focus in
// the main window, which a person expects to be the window taking the keys. When no window takes them
// (none is active), the key goes to the main window all the same and its shortcuts do not act.
void pressKey(MainWindow* mw, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    const bool active =
        QTest::qWaitFor([&] { return QApplication::activeWindow() == mw; }, testsupport::waitMs(5000));
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(active && focus && focus->window() == mw ? focus : mw, key, modifiers);
}

// Batch Save shows its rules (folder, name rule, prefix, numbers, type and the name they give), twice
// in a row; the user picks the folder, the prefix and PNG, and the two 12-bit snapshots are written
// under the names shown, with every 16-bit sample as the tab holds it.
TEST(SaveFilesEndToEnd, BatchSaveShowsItsRulesAndKeepsDeepSnapshotsDeep) {
    Session s("RVA05");
    ASSERT_NO_FATAL_FAILURE(s.start());
    ObCtrlPanel* hub = s.mw->ctrlPanel();
    ObCapturePanel* capture = hub->capturePanel();
    ASSERT_GE(capture->previewBox()->count(), 2);
    capture->previewBox()->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.cam->header().biWidth == 1920; }, testsupport::waitMs(30000)));
    hub->bitdepthPanel()->highButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const OrbcamImagePtr& f = s.cam->currentImage();
            return f.image16 && f.info && f.info->width == 1920;
        },
        testsupport::waitMs(30000)))
        << "no 12-bit frame arrived";
    capture->snapBox()->setCurrentIndex(1); // snapshots from the live frames
    ASSERT_NO_FATAL_FAILURE(s.snapshot());
    ASSERT_NO_FATAL_FAILURE(s.snapshot());
    ObTabWidget* tabs = s.mw->viewTabs();
    ASSERT_EQ(tabs->count(), 3);
    QList<QImage> held;
    for (int i = 1; i < 3; ++i) {
        auto* view = qobject_cast<ObView*>(tabs->widget(i));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->saveEnabled());
        held << view->getImage();
        ASSERT_EQ(held.last().depth(), 64) << "the snapshot is not deep";
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto isBatch = [&](QWidget* w) { return w->findChild<ObSavePanel*>() == s.mw->batchSavePanel(); };
    // What the dialog shows: every row of the rules, the name they make. Cancel, then OK.
    QStringList examples;
    auto shows = [&](QWidget* dlg) {
        ObSavePanel* page = s.mw->batchSavePanel();
        EXPECT_TRUE(page->isVisible()) << "the dialog shows no rules";
        for (QWidget* row : std::initializer_list<QWidget*>{
                 page->folderField(), page->subPathBox(), page->rulesBox(), page->prefixField(),
                 page->numberBox(), page->incBox(), page->typeBox(), page->exampleLabel()})
            EXPECT_TRUE(row->isVisible());
        EXPECT_EQ(dlg->windowTitle(), g_ml->value("IDD_BATCHSAVE.tl"));
        EXPECT_EQ(page->typeBox()->count(), 4);
        return page->isVisible();
    };
    onNextDialog(isBatch, [&](QWidget* dlg) {
        shows(dlg);
        examples << s.mw->batchSavePanel()->exampleLabel()->text();
        QTest::mouseClick(buttonWithText(dlg, g_ml->value("ids_cancel")), Qt::LeftButton);
    });
    ASSERT_NO_FATAL_FAILURE(s.clickTool(s.mw->batchSaveAction()));
    ASSERT_EQ(examples.size(), 1) << "no Batch Save dialog";
    EXPECT_TRUE(everyFile(dir.path()).isEmpty());
    EXPECT_TRUE(tabs->tabText(1).endsWith('*'));

    onNextDialog(isBatch, [&](QWidget* dlg) {
        QPushButton* ok = buttonWithText(dlg, g_ml->value("ids_ok"));
        if (!shows(dlg) || !ok) {
            QTest::mouseClick(buttonWithText(dlg, g_ml->value("ids_cancel")), Qt::LeftButton);
            return;
        }
        fillSavePage(s.mw->batchSavePanel(), dir.path(), QStringLiteral("deep_"), QStringLiteral("png"));
        examples << s.mw->batchSavePanel()->exampleLabel()->text();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    ASSERT_NO_FATAL_FAILURE(s.clickTool(s.mw->batchSaveAction()));
    ASSERT_EQ(examples.size(), 2);
    EXPECT_EQ(examples[1], QDir::toNativeSeparators(dir.path() + "/deep_0001.png"));

    EXPECT_EQ(everyFile(dir.path()), QStringList({"deep_0001.png", "deep_0002.png"}));
    for (int i = 0; i < 2; ++i) {
        const QString name = QString::asprintf("deep_%04d.png", i + 1);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(tabs->tabText(i + 1), name);
        const QImage written = MainWindow::loadImageFile(dir.path() + "/" + name);
        ASSERT_EQ(written.depth(), 64) << "written with fewer than 16 bits per sample";
        EXPECT_EQ(written.convertToFormat(QImage::Format_RGBX64),
                  held[i].convertToFormat(QImage::Format_RGBX64));
    }
    EXPECT_FALSE(s.mw->batchSaveAction()->isEnabled());
}

// A full disk: no file of this process grows past 64 KiB (the system's file-size limit).
constexpr rlim_t kFullDisk = 64 * 1024;

// A snapshot saved as TIFF into a full disk: the failure is told, the tab keeps the image as unsaved
// and no part of a file is left; with room again the same save writes the whole still.
TEST(SaveFilesEndToEnd, AStillIntoAFullDiskLeavesNoFileAndKeepsItsTab) {
    Session s("RVA01");
    ASSERT_NO_FATAL_FAILURE(s.startOnASnapshot());
    ObTabWidget* tabs = s.mw->viewTabs();
    ASSERT_EQ(tabs->currentIndex(), 1);
    const QString title = tabs->tabText(1);
    const QSize size = qobject_cast<ObView*>(tabs->widget(1))->getImage().size();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString still = dir.path() + "/still.tif";
    DialogUser user;
    user.saveAs(still);
    user.pressButton(ObMessageBox::Ok);
    {
        testsupport::FileSizeLimit full(kFullDisk);
        ASSERT_TRUE(full.ok());
        ASSERT_NO_FATAL_FAILURE(s.clickTool(s.mw->saveAction()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return user.done(); }, testsupport::waitMs(30000)));
    }
    ASSERT_EQ(user.seen.size(), 2);
    EXPECT_TRUE(user.seen[1].text.contains("could not be saved")) << user.seen[1].text.toStdString();
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), title);
    EXPECT_TRUE(qobject_cast<ObView*>(tabs->widget(1))->saveEnabled());
    // The test ends here when a file was left: the save below would then meet a question to replace it.
    ASSERT_EQ(everyFile(dir.path()), QStringList()) << "a broken file was left";

    user.saveAs(still);
    ASSERT_NO_FATAL_FAILURE(s.clickTool(s.mw->saveAction()));
    EXPECT_EQ(everyFile(dir.path()), QStringList({"still.tif"}));
    EXPECT_GT(QFileInfo(still).size(), qint64(kFullDisk)) << "the still would have fitted the full disk";
    EXPECT_EQ(MainWindow::loadImageFile(still).size(), size);
    EXPECT_EQ(tabs->tabText(1), "still.tif");
    EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
}

// A time-lapse of every frame into a full disk: each image that cannot be written is told as a file
// that could not be saved, and leaves nothing behind; the user goes on once, and stops at the next
// question, which ends the run as the stop button does.
TEST(SaveFilesEndToEnd, ATimeLapseIntoAFullDiskAsksAndGoesOnOrStopsAsTheUserChose) {
    Session s("RVA01");
    ASSERT_NO_FATAL_FAILURE(s.start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ObAutoCaptureDlg* dlg = s.mw->autoCaptureDlg();
    bool accepted = false;
    onNextDialog([dlg](QWidget* w) { return w == dlg; },
                 [&](QWidget*) {
                     QTest::mouseClick(dlg->everyFrameButton(), Qt::LeftButton);
                     if (dlg->countCheck()->isChecked()) QTest::mouseClick(dlg->countCheck(), Qt::LeftButton);
                     fillSavePage(dlg->savePage(), dir.path(), QStringLiteral("tl_"), QStringLiteral("jpg"));
                     accepted = dlg->captureInterval() == 0 && dlg->captureCount() == 0;
                     QTest::mouseClick(buttonWithText(dlg, g_ml->value(accepted ? "ids_ok" : "ids_cancel")),
                                       Qt::LeftButton);
                 });
    testsupport::FileSizeLimit full(kFullDisk);
    ASSERT_TRUE(full.ok());
    ASSERT_NO_FATAL_FAILURE(s.clickTool(s.mw->timeLapseAction()));
    ASSERT_TRUE(accepted) << "the time-lapse dialog did not take every frame without a count";
    ASSERT_TRUE(s.cam->isAutoCapture());
    // The program's questions, answered from here on.
    DialogUser user;
    user.pressButton(ObMessageBox::Continue);
    user.pressButton(ObMessageBox::Stop);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return user.done() && !s.cam->isAutoCapture(); }, testsupport::waitMs(120000)))
        << "the run did not stop; questions: " << user.seen.size();
    full.release();

    ASSERT_EQ(user.seen.size(), 2);
    for (int i : {0, 1}) {
        EXPECT_TRUE(user.seen[i].text.contains("could not be saved")) << user.seen[i].text.toStdString();
        EXPECT_TRUE(user.seen[i].text.contains(dir.path() + "/tl_")) << user.seen[i].text.toStdString();
    }
    EXPECT_NE(user.seen[0].text, user.seen[1].text) << "the run did not go on after Continue";
    EXPECT_TRUE(s.mw->messageItem()->text().contains("could not be saved"));
    EXPECT_EQ(s.mw->timeLapseAction()->text(), g_ml->value("ids_videostarttimelapse"));
    EXPECT_EQ(everyFile(dir.path()), QStringList()) << "broken files were left";
    EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
}

// Chooses action from the context menu of the tab at index: the right button on the tab (the window
// system turns its press into a context-menu request), then a click on the entry.
void chooseFromTabMenu(Session& s, int index, QAction* action) {
    QTabBar* bar = s.mw->viewTabs()->tabBar();
    const QPoint at = bar->tabRect(index).center();
    QTest::mousePress(bar, Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &request);
    QTest::mouseRelease(bar, Qt::RightButton, Qt::NoModifier, at);
    QMenu* menu = s.mw->viewTabs()->contextMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, testsupport::waitMs(10000)))
        << "the tab's menu did not open";
    const QRect entry = menu->actionGeometry(action);
    ASSERT_TRUE(entry.isValid()) << "the menu has no such entry";
    ASSERT_TRUE(action->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, entry.center());
}

// The keys as the user goes on right after Qt's file dialog without touching the mouse: Ctrl+S on a
// snapshot opens the save dialog, Escape closes it, and Ctrl+S at once opens it again (the window takes
// the keys without a click); a name of a type that cannot be written is asked about and cancelled, and
// Ctrl+S at once opens the dialog again, where the still is written. The same after the open dialog:
// Ctrl+O, Escape, Ctrl+O opens it again.
TEST(SaveFilesEndToEnd, TheSaveKeysActAtOnceAfterQtsFileDialog) {
    Session s("RVA01");
    ASSERT_NO_FATAL_FAILURE(s.startOnASnapshot());
    ObTabWidget* tabs = s.mw->viewTabs();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.mw.get(), testsupport::waitMs(30000)));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    DialogUser user;
    user.cancelFileDialog();
    pressKey(s.mw.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(user.done()) << "Ctrl+S opened no file dialog";
    user.saveAs(dir.path() + "/still.xyz");
    user.pressButton(ObMessageBox::Cancel);
    pressKey(s.mw.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(user.done()) << "Ctrl+S right after the file dialog did nothing";
    ASSERT_EQ(user.seen.size(), 3);
    EXPECT_TRUE(user.seen[2].text.startsWith(g_ml->value("IDD_SFT.com"))) << user.seen[2].text.toStdString();
    user.saveAs(dir.path() + "/still.png");
    pressKey(s.mw.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(user.done()) << "Ctrl+S right after the question did nothing";
    EXPECT_EQ(everyFile(dir.path()), QStringList({"still.png"}));
    EXPECT_EQ(tabs->tabText(1), "still.png");
    user.cancelFileDialog();
    pressKey(s.mw.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(user.done()) << "Ctrl+O right after the file dialog did nothing";
    user.cancelFileDialog();
    pressKey(s.mw.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(user.done()) << "Ctrl+O right after the open dialog did nothing";
    EXPECT_EQ(user.seen.size(), 6);
    EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
}

// A snapshot with a line drawn on it, saved as FITS: the FITS file keeps no measurements, so the line
// stays to be saved. Save then says so before Qt's save dialog opens, and the user's PNG keeps the line.
TEST(SaveFilesEndToEnd, SaveOnAFitsTabWithAShapeSaysWhyItAsksForAnotherFile) {
    Session s("RVA01");
    ASSERT_NO_FATAL_FAILURE(s.startOnASnapshot());
    ObTabWidget* tabs = s.mw->viewTabs();
    auto* view = qobject_cast<ObImageView*>(tabs->widget(1));
    ASSERT_NE(view, nullptr);

    // A line: its tool, then its two ends clicked on the picture.
    ObAction* line = s.mw->measureBar()->toolAction(ACT_ARBLINE);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->type(), ACT_ARBLINE);
    QWidget* tool = s.mw->measureBar()->widgetForAction(line);
    ASSERT_NE(tool, nullptr);
    QTest::mouseClick(tool, Qt::LeftButton);
    ObPresentWidget* canvas = view->canvas();
    const QPoint centre = canvas->rect().center();
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, centre + QPoint(40, 30));
    ASSERT_EQ(view->getMManager()->getShapeListRef().size(), 1) << "no line was drawn";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DialogUser user;
    user.saveAs(dir.path() + "/still.fits");
    ASSERT_NO_FATAL_FAILURE(chooseFromTabMenu(s, 1, s.mw->saveAsAction()));
    ASSERT_TRUE(user.done()) << "Save As opened no file dialog";
    ASSERT_EQ(everyFile(dir.path()), QStringList({"still.fits"}));
    EXPECT_EQ(view->filePath(), dir.path() + "/still.fits");
    ASSERT_TRUE(s.mw->saveAction()->isEnabled()) << "the line is not left to be saved";

    user.pressButton(ObMessageBox::Ok);
    user.saveAs(dir.path() + "/still.png");
    ASSERT_NO_FATAL_FAILURE(s.clickTool(s.mw->saveAction()));
    ASSERT_TRUE(user.done()) << "unexpected: " << user.unexpected.join('|').toStdString();
    ASSERT_EQ(user.seen.size(), 3);
    EXPECT_FALSE(user.seen[1].fileDialog) << "the file dialog came without a word why";
    EXPECT_EQ(user.seen[1].text.toStdString(), g_ml->value("ids_fitsnoshapes").toStdString());
    EXPECT_TRUE(user.seen[2].fileDialog);
    EXPECT_EQ(everyFile(dir.path()), QStringList({"still.fits", "still.png"}));
    EXPECT_EQ(tabs->tabText(1), "still.png");
    EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
}

// Quitting with two unsaved snapshots and the live camera to their right: the question about the one
// in the middle comes before anything is closed, and Cancel keeps the window, every tab and the
// camera streaming. Quitting again with No to all closes everything.
TEST(SaveFilesEndToEnd, QuitAsksAboutEveryUnsavedImageBeforeClosingAny) {
    Session s("RVA01");
    ASSERT_NO_FATAL_FAILURE(s.start());
    ASSERT_NO_FATAL_FAILURE(s.snapshot());
    ASSERT_NO_FATAL_FAILURE(s.snapshot());
    ObTabWidget* tabs = s.mw->viewTabs();
    ASSERT_EQ(tabs->count(), 3);
    // The live tab closed by its close button and the camera opened again: its tab comes last.
    QWidget* close = tabs->tabBar()->tabButton(0, QTabBar::RightSide);
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return s.mw->ctrlPanel()->camera() == nullptr; }, testsupport::waitMs(30000)));
    ASSERT_NO_FATAL_FAILURE(s.openCamera());
    ASSERT_EQ(tabs->count(), 3);
    ASSERT_EQ(tabs->indexOf(s.mw->videoView()), 2);
    const QString middle = tabs->tabText(1);
    ASSERT_TRUE(middle.endsWith('*'));

    DialogUser user;
    user.pressButton(ObMessageBox::Cancel);
    EXPECT_FALSE(s.mw->close());
    ASSERT_TRUE(user.done());
    ASSERT_EQ(user.seen.size(), 1);
    EXPECT_TRUE(user.seen[0].text.contains(middle.chopped(1))) << user.seen[0].text.toStdString();
    EXPECT_TRUE(s.mw->isVisible());
    ASSERT_EQ(tabs->count(), 3) << "tabs were closed before the question";
    EXPECT_EQ(tabs->indexOf(s.mw->videoView()), 2);
    ASSERT_EQ(s.mw->ctrlPanel()->camera(), s.cam);
    const auto id = s.cam->currentImage().id;
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.cam->currentImage().id != id; }, testsupport::waitMs(30000)))
        << "the camera stopped";

    user.pressButton(ObMessageBox::NoAll);
    EXPECT_TRUE(s.mw->close());
    EXPECT_TRUE(user.done());
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
}

} // namespace
