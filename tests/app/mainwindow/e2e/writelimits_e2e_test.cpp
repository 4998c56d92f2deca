// Writes that cannot be made, end to end on the simulated USB bus with the real libzecam loaded by name
// as the program loads it: a quick save into a full disk is told and gives its number back; a time-lapse
// whose image cannot be written waits for the user's answer; and Lumora itself, started by its own
// start-up under a file-size limit, survives a recording that reaches the limit, tells it, keeps its
// other work and a file that plays.
#include "camera/obucamera.h"
#include "panels/obautocapturedlg.h"
#include "panels/obctrlpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/obmessagebutton.h"
#include "shell/mainwindow.h"
#include "shell/obstatusbaritem.h"
#include "shell/views/obview.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/ffprobe.h"
#include "tests/app/support/filesizelimit.h"
#include "tests/app/support/simusbstart.h"
#include "tests/app/support/testpaths.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace {

// A full disk: no file of this process grows past 4 KiB; a TIFF of a camera frame is far larger.
constexpr rlim_t kWlFullDisk = 4 * 1024;

// Every entry of the folder, hidden ones included: a part of a file left behind shows here.
QStringList wlEveryFile(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The program on the simulated bus, its still images named "<prefix>NNNN.tif" in folder, the camera
// opened from the camera list and streaming; counts the pictures the camera took from the device.
// Its message boxes are shown (and answered by the test), or recorded in boxes.
struct WlSession {
    void start(const QString& folder, const QString& prefix, bool showBoxes) {
        ASSERT_NO_FATAL_FAILURE(usb.prepare());
        {
            QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
            s.setValue("SavePath_Image", folder);
            s.setValue("SavePrefix_Image", prefix);
            s.setValue("SaveType_Image", 2);
            s.sync();
        }
        ASSERT_NO_FATAL_FAILURE(usb.load());
        if (showBoxes) {
            window = std::make_unique<MainWindow>();
        } else {
            auto recording = std::make_unique<testsupport::RecordingWindow>();
            boxes = &recording->boxes;
            window = std::move(recording);
        }
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), testsupport::waitMs(30000)));
        ObCtrlPanel* hub = window->ctrlPanel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::usbCameraLabel(hub) != nullptr; },
                                    testsupport::waitMs(30000)))
            << "the camera was not listed";
        QTest::mouseClick(testsupport::usbCameraLabel(hub), Qt::LeftButton);
        cam = static_cast<ObUCamera*>(hub->camera());
        ASSERT_NE(cam, nullptr) << "libzecam could not open the simulated camera";
        QObject::connect(cam, &ObCamera::liveImage, [this](const OrbcamImagePtr&) { ++frames; });
        ASSERT_TRUE(morePictures(3)) << "no frame arrived";
    }
    // Waits for n more pictures from the camera.
    bool morePictures(int n) {
        const int until = frames + n;
        return QTest::qWaitFor([&] { return frames >= until; }, testsupport::waitMs(60000));
    }
    void clickTool(QAction* action) {
        QWidget* button = window->mainToolBar()->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString status() const { return window->messageItem()->text(); }

    testsupport::SimUsbStart usb;
    // Made once the settings are in place and the libraries loaded, as the program makes it.
    std::unique_ptr<MainWindow> window;
    const QStringList* boxes = nullptr; // the recorded boxes' texts, when they are recorded
    ObUCamera* cam = nullptr;
    int frames = 0;
};

QString wlNotSaved(const QString& path) {
    QString text = g_ml->value("ids_savefilefail2");
    return text.replace(QStringLiteral("%s"), path);
}

// Quick Save into a full disk, and what the user does next, case by case. The save writes nothing, says
// so in the status bar where a saved one says "Save" (nothing is left of the file), and does not use up
// its number.
struct WlFullDiskQuickSave {
    const char* what;
    bool savedBefore; // a quick save by its key, with room, comes first
    bool byKey;       // the save into the full disk by its key, else by its tool button
    // What follows, in the session s whose images go to folder; failed is the file that was not saved.
    std::function<void(WlSession& s, const QString& folder, const QString& failed)> then;
};

const WlFullDiskQuickSave kWlFullDiskQuickSaves[] = {
    // The failure stays on screen past the time-out of a save's message; the number not used up, the next
    // quick save with room again takes it.
    {"after a saved one, by its tool button; then one with room again", true, false,
     [](WlSession& s, const QString& folder, const QString& failed) {
         // The first save's message times out after 3 s; the failure stays on screen past that.
         QTest::qWait(3500);
         EXPECT_TRUE(s.window->messageItem()->isVisible());
         EXPECT_EQ(s.status().toStdString(), wlNotSaved(failed).toStdString());
         const QString saved = g_ml->value("ids_save") + QStringLiteral(": ");
         QTest::keyClick(s.window->videoView(), Qt::Key_F4);
         ASSERT_TRUE(
             QTest::qWaitFor([&] { return s.status().startsWith(saved); }, testsupport::waitMs(60000)))
             << "the quick save with room again was not told: " << s.status().toStdString();
         EXPECT_TRUE(s.status().endsWith("qs_0002.tif")) << s.status().toStdString();
         EXPECT_EQ(wlEveryFile(folder).join(' ').toStdString(), "qs_0001.tif qs_0002.tif");
         const BitmapInfoHeader& h = s.cam->header();
         EXPECT_EQ(MainWindow::loadImageFile(failed).size(), QSize(h.biWidth, std::abs(h.biHeight)));
         EXPECT_EQ(s.window->saveParam().image.number, 3);
         EXPECT_TRUE(s.boxes->isEmpty()) << s.boxes->join('|').toStdString();
     }},
    // The camera unplugged: the removal is told, and the status bar's word that the picture could not be
    // saved goes with the camera instead of staying as if it were still news.
    {"the first one, by its key; then the camera unplugged", false, true,
     [](WlSession& s, const QString& folder, const QString&) {
         s.usb.bus.unplug(s.usb.camera);
         const QString removed = g_ml->value("ids_surpriseremoval");
         ASSERT_TRUE(
             QTest::qWaitFor([&] { return s.boxes->contains(removed) && !s.window->ctrlPanel()->camera(); },
                             testsupport::waitMs(30000)))
             << "the removal was not told: " << s.boxes->join('|').toStdString();
         EXPECT_FALSE(s.window->messageItem()->isVisible()) << s.status().toStdString();
         EXPECT_EQ(s.boxes->join('|').toStdString(), removed.toStdString());
         EXPECT_EQ(wlEveryFile(folder).join(' ').toStdString(), "") << "a part of a file was left";
     }},
};

void wlFullDiskQuickSave(const WlFullDiskQuickSave& c) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WlSession s;
    ASSERT_NO_FATAL_FAILURE(s.start(dir.path(), QStringLiteral("qs_"), false));
    std::string files;
    if (c.savedBefore) {
        const QString saved = g_ml->value("ids_save") + QStringLiteral(": ");
        QTest::keyClick(s.window->videoView(), Qt::Key_F4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.status().startsWith(saved); }, testsupport::waitMs(60000)))
            << "the first quick save was not told: " << s.status().toStdString();
        EXPECT_TRUE(s.status().endsWith("qs_0001.tif")) << s.status().toStdString();
        files = "qs_0001.tif";
        EXPECT_EQ(wlEveryFile(dir.path()).join(' ').toStdString(), files);
    }
    const int number = c.savedBefore ? 2 : 1;
    const QString failed = dir.path() + QString::asprintf("/qs_%04d.tif", number);
    {
        testsupport::FileSizeLimit full(kWlFullDisk);
        ASSERT_TRUE(full.ok());
        if (c.byKey)
            QTest::keyClick(s.window->videoView(), Qt::Key_F4);
        else
            ASSERT_NO_FATAL_FAILURE(s.clickTool(s.window->quickSaveAction()));
        const bool told =
            QTest::qWaitFor([&] { return s.status() == wlNotSaved(failed); }, testsupport::waitMs(60000));
        full.release();
        ASSERT_TRUE(told) << "the failed quick save was not told: " << s.status().toStdString();
    }
    EXPECT_EQ(wlEveryFile(dir.path()).join(' ').toStdString(), files) << "a part of a file was left";
    EXPECT_EQ(s.window->saveParam().image.number, number) << "the failed quick save used up its number";
    c.then(s, dir.path(), failed);
}

TEST(WriteLimitsEndToEnd, AQuickSaveIntoAFullDiskIsToldAndGivesItsNumberBack) {
    for (const WlFullDiskQuickSave& c : kWlFullDiskQuickSaves) {
        SCOPED_TRACE(c.what);
        wlFullDiskQuickSave(c);
    }
}

// The run and what the user sees while a question of the time-lapse is open.
struct WlAsked {
    QString text;   // the question
    QString status; // the status bar when it opened and after the wait
    QString statusLater;
    int number = 0; // the save rules' next number when it opened and after the wait
    int numberLater = 0;
    bool running = false; // the run after the wait
};

// Answers the time-lapse's questions in turn: at each, waits until the camera has taken 20 more
// pictures (each of which the run would have taken as an image of every frame), notes what the run
// did meanwhile, then clicks the answer's button.
class WlAnswerer {
public:
    WlAnswerer(WlSession& s, QList<unsigned> answers) : m_s(s), m_answers(answers) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool done() const { return m_answers.isEmpty(); }
    // The run took an image or ended while a question was open.
    bool wentOnWhileAsked() const {
        for (const WlAsked& a : asked)
            if (a.numberLater != a.number || !a.running) return true;
        return false;
    }
    QList<WlAsked> asked;
    QStringList unexpected; // boxes that came with no answer left

private:
    void poll() {
        auto* box = qobject_cast<ObMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_answered) return;
        m_answered = box;
        WlAsked a;
        for (QLabel* l : box->findChildren<QLabel*>()) a.text += l->text();
        // A box with no answer left is closed, so that the test never hangs on it.
        if (m_answers.isEmpty()) {
            unexpected << a.text;
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        m_timer.stop();
        a.status = m_s.status();
        a.number = m_s.window->saveParam().image.number;
        m_s.morePictures(20);
        a.statusLater = m_s.status();
        a.numberLater = m_s.window->saveParam().image.number;
        a.running = m_s.cam->isAutoCapture();
        asked << a;
        const unsigned answer = m_answers.takeFirst();
        m_timer.start();
        for (ObMessageButton* b : box->findChildren<ObMessageButton*>())
            if (b->bit() == answer) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        QTest::keyClick(box, Qt::Key_Escape);
    }

    WlSession& m_s;
    QList<unsigned> m_answers;
    QTimer m_timer;
    QPointer<QWidget> m_answered;
};

// A time-lapse of every frame into a full disk: at each image that cannot be written the run asks
// whether it goes on and waits for the answer, taking no image meanwhile and not ending. With a count
// of 2 and Continue twice, the run ends by its count right after the second answer; without a count,
// Continue then Stop ends it at the Stop.
TEST(WriteLimitsEndToEnd, ATimeLapseWaitsForTheAnswerToItsQuestion) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WlSession s;
    ASSERT_NO_FATAL_FAILURE(s.start(dir.path(), QStringLiteral("tl_"), true));
    ObAutoCaptureDlg* dlg = s.window->autoCaptureDlg();
    const struct {
        const char* name;
        int count; // 0: no count
        QList<unsigned> answers;
    } runs[] = {
        {"count 2, Continue twice", 2, {ObMessageBox::Continue, ObMessageBox::Continue}},
        {"no count, Continue then Stop", 0, {ObMessageBox::Continue, ObMessageBox::Stop}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        // The dialog as the user fills it in: every frame, the count typed in or unticked, OK.
        bool accepted = false;
        QTimer fill;
        fill.setInterval(20);
        QObject::connect(&fill, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() != dlg || !dlg->isVisible()) return;
            fill.stop();
            QTest::mouseClick(dlg->everyFrameButton(), Qt::LeftButton);
            if (dlg->countCheck()->isChecked() != (run.count > 0))
                QTest::mouseClick(dlg->countCheck(), Qt::LeftButton);
            if (run.count > 0) {
                dlg->countBox()->setFocus();
                QTest::keyClick(dlg->countBox(), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(dlg->countBox(), QString::number(run.count));
            }
            accepted = dlg->captureInterval() == 0 && dlg->captureCount() == run.count;
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->text() == g_ml->value(accepted ? "ids_ok" : "ids_cancel")) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
        });
        fill.start();
        const int number = s.window->saveParam().image.number;
        testsupport::FileSizeLimit full(kWlFullDisk);
        ASSERT_TRUE(full.ok());
        ASSERT_NO_FATAL_FAILURE(s.clickTool(s.window->timeLapseAction()));
        ASSERT_TRUE(accepted) << "the time-lapse dialog did not take the run";
        ASSERT_TRUE(s.cam->isAutoCapture());

        WlAnswerer user(s, run.answers);
        const bool ended = QTest::qWaitFor(
            [&] { return (user.done() && !s.cam->isAutoCapture()) || user.wentOnWhileAsked(); },
            testsupport::waitMs(150000));
        full.release();
        ASSERT_TRUE(ended) << "the run did not end; questions: " << user.asked.size();

        for (int i = 0; i < user.asked.size(); ++i) {
            SCOPED_TRACE(i);
            const WlAsked& a = user.asked[i];
            const QString file = dir.path() + QString::asprintf("/tl_%04d.tif", number + i);
            EXPECT_EQ(a.text.toStdString(), wlNotSaved(file).toStdString());
            EXPECT_EQ(a.status.toStdString(), wlNotSaved(file).toStdString());
            // Nothing was taken while the question was open, and the run had not ended.
            EXPECT_EQ(a.statusLater.toStdString(), a.status.toStdString());
            EXPECT_EQ(a.number, number + i + 1);
            EXPECT_EQ(a.numberLater, a.number) << "the run took images while it asked";
            EXPECT_TRUE(a.running) << "the run ended while it asked";
        }
        ASSERT_EQ(user.asked.size(), 2);
        ASSERT_FALSE(s.cam->isAutoCapture());
        EXPECT_EQ(s.window->saveParam().image.number, number + 2);
        EXPECT_EQ(s.window->timeLapseAction()->text(), g_ml->value("ids_videostarttimelapse"));
        EXPECT_EQ(wlEveryFile(dir.path()).join(' ').toStdString(), "") << "broken files were left";
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
    }
}

// Fills in the time-lapse dialog as the user does when it opens: every frame, no count, OK. True once it
// took the run.
void wlAcceptEveryFrame(WlSession& s, bool* accepted) {
    ObAutoCaptureDlg* dlg = s.window->autoCaptureDlg();
    auto* fill = new QTimer(s.window.get());
    fill->setInterval(20);
    QObject::connect(fill, &QTimer::timeout, [=] {
        if (QApplication::activeModalWidget() != dlg || !dlg->isVisible()) return;
        fill->stop();
        fill->deleteLater();
        QTest::mouseClick(dlg->everyFrameButton(), Qt::LeftButton);
        if (dlg->countCheck()->isChecked()) QTest::mouseClick(dlg->countCheck(), Qt::LeftButton);
        *accepted = dlg->captureInterval() == 0 && dlg->captureCount() == 0;
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == g_ml->value(*accepted ? "ids_ok" : "ids_cancel")) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
    });
    fill->start();
}

// The message boxes of the program that show now.
QList<ObMessageBox*> wlShownBoxes() {
    QList<ObMessageBox*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<ObMessageBox*>(w))
            if (box->isVisible()) shown << box;
    return shown;
}

QString wlBoxText(ObMessageBox* box) {
    QString text;
    for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
    return text;
}

// A box about the open camera is showing (the time-lapse's question whether it goes on, with the run's
// count in the status bar; the camera's word that it stopped sending pictures) when the camera is
// unplugged: the box goes with the camera, the box that tells of the removal shows alone, nothing is
// left behind it once it is answered, and the status bar no longer shows the run.
TEST(WriteLimitsEndToEnd, ABoxAboutTheCameraGoesWhenTheCameraIsUnplugged) {
    enum class About { TimeLapseQuestion, Stalled };
    for (const About about : {About::TimeLapseQuestion, About::Stalled}) {
        SCOPED_TRACE(int(about));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        WlSession s;
        ASSERT_NO_FATAL_FAILURE(s.start(dir.path(), QStringLiteral("tl_"), true));
        ObCtrlPanel* hub = s.window->ctrlPanel();
        std::unique_ptr<testsupport::FileSizeLimit> full;
        QString question;
        if (about == About::TimeLapseQuestion) {
            bool accepted = false;
            wlAcceptEveryFrame(s, &accepted);
            full = std::make_unique<testsupport::FileSizeLimit>(kWlFullDisk);
            ASSERT_TRUE(full->ok());
            question = wlNotSaved(dir.path() +
                                  QString::asprintf("/tl_%04d.tif", s.window->saveParam().image.number));
            ASSERT_NO_FATAL_FAILURE(s.clickTool(s.window->timeLapseAction()));
            ASSERT_TRUE(accepted) << "the time-lapse dialog did not take the run";
        } else {
            question = g_ml->value("ids_netstalled");
            // The camera's report, as the USB camera gives it when the library's no-frame time-out
            // fires; from the event loop, as the camera's events come.
            ObCamera* cam = s.cam;
            QTimer::singleShot(0, cam, [cam] { emit cam->sendEvent(EVT_ERROR, kErrorNetStalled); });
        }
        // The user's side, inside the boxes' own event loops: the box about the camera shows; the camera
        // is unplugged; the removal box shows, and is answered.
        // Boxes still there after that are recorded and closed, so that the test never hangs on them.
        const QString removed = g_ml->value("ids_surpriseremoval");
        const QString running = g_ml->value("ids_dspz");
        int step = 0;
        QString alongRemoval, leftAfter;
        QTimer user;
        user.setInterval(20);
        QObject::connect(&user, &QTimer::timeout, [&] {
            const QList<ObMessageBox*> shown = wlShownBoxes();
            const bool runShown = s.window->autoCapItem()->text().startsWith(running);
            if (step == 0 && shown.size() == 1 && wlBoxText(shown[0]) == question &&
                (about != About::TimeLapseQuestion || runShown)) {
                step = 1;
                s.usb.bus.unplug(s.usb.camera);
            } else if (step == 2) {
                for (ObMessageBox* box : shown) {
                    leftAfter += wlBoxText(box) + "|";
                    QTest::keyClick(box, Qt::Key_Escape);
                }
            } else if (step == 1) {
                for (ObMessageBox* box : shown) {
                    if (wlBoxText(box) != removed) continue;
                    for (ObMessageBox* other : shown)
                        if (other != box) alongRemoval += wlBoxText(other) + "|";
                    step = 2;
                    for (ObMessageButton* b : box->findChildren<ObMessageButton*>())
                        if (b->bit() == ObMessageBox::Ok) QTest::mouseClick(b, Qt::LeftButton);
                }
            }
        });
        user.start();
        const bool answered = QTest::qWaitFor([&] { return step == 2 && wlShownBoxes().isEmpty(); },
                                              testsupport::waitMs(120000));
        user.stop();
        full.reset();
        ASSERT_TRUE(answered) << "step " << step << "; showing: " << wlShownBoxes().size();
        EXPECT_EQ(alongRemoval.toStdString(), "") << "a box about the camera stayed behind the removal's";
        EXPECT_EQ(leftAfter.toStdString(), "") << "a box about the camera stayed after it closed";
        EXPECT_EQ(hub->camera(), nullptr);
        EXPECT_EQ(s.window->autoCapItem()->text().toStdString(), "") << "the run's count stayed";
        EXPECT_EQ(wlEveryFile(dir.path()).join(' ').toStdString(), "");
    }
}

// Runs the child (writelimit_child.cpp), the limit set early or once the recording has written a part
// of its file, and gives its "key=value" lines; fails when it did not end of itself.
QMap<QString, QString> wlRunChild(const QTemporaryDir& dir, bool early) {
    QMap<QString, QString> out;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.filePath("config")); // never the user's own settings
    env.insert("LUMORA_RECORD_DIR", dir.filePath("videos"));
    if (early) env.insert("LUMORA_LIMIT_EARLY", "1");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(testsupport::binDir() + QStringLiteral("/lumora_writelimit_child"), QStringList());
    EXPECT_TRUE(p.waitForStarted(testsupport::waitMs(60000)));
    EXPECT_TRUE(p.waitForFinished(testsupport::waitMs(150000))) << "Lumora did not end";
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit)
        << "Lumora was ended by signal " << p.exitCode() << (p.exitCode() == SIGXFSZ ? " (SIGXFSZ)" : "")
        << " at the file-size limit " << out.value("limit").toStdString();
    return out;
}

// Lumora started by its own start-up, with a file-size limit set while it records (a program of its
// own, which leaves the limit's signal at its default): it is not ended by the limit; it tells that
// the recording could not be written further and where its file is kept, keeps its unsaved snapshot
// and its camera, and the file, no longer than the limit, plays with the camera's picture size.
TEST(WriteLimitsEndToEnd, LumoraUnderAFileSizeLimitTellsTheRecordingsEndAndKeepsItsWork) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("videos"));
    const QMap<QString, QString> out = wlRunChild(dir, false);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(out.value("failed"), QString());
    ASSERT_EQ(out.value("exit"), "0");
    EXPECT_EQ(out.value("told"), out.value("expected"));
    EXPECT_EQ(out.value("tabs"), "2");
    EXPECT_EQ(out.value("unsaved"), "1") << "the unsaved snapshot was lost";
    EXPECT_EQ(out.value("camera"), "1");
    EXPECT_EQ(out.value("recording"), "0");
    EXPECT_EQ(out.value("streams"), "1");

    const QString file = out.value("file");
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_LE(QFileInfo(file).size(), out.value("limit").toLongLong());
    const QStringList clip = testsupport::probeStream(file).split(QLatin1Char(','));
    ASSERT_EQ(clip.size(), 3) << clip.join(',').toStdString();
    EXPECT_EQ(clip[0] + "x" + clip[1], out.value("frame"));
    // Every picture written whole before the limit plays; the write that the limit cut is not in it.
    EXPECT_GE(clip[2].toInt(), out.value("whole").toInt());
    EXPECT_GE(out.value("whole").toInt(), 10);
}

// The same with the limit set as the recording starts, before its first fragment is written: no frame
// reaches the file, so there is none, and Lumora tells that nothing was recorded because the file could
// not be written (not that what was recorded is kept, nor that no picture came), keeping its snapshot
// and its camera.
TEST(WriteLimitsEndToEnd, LumoraTellsARecordingThatTheLimitLeftEmptyAsNothingRecorded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("videos"));
    const QMap<QString, QString> out = wlRunChild(dir, true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(out.value("failed"), QString());
    ASSERT_EQ(out.value("exit"), "0");
    EXPECT_EQ(out.value("told"), out.value("expected"));
    EXPECT_EQ(out.value("expected"), g_ml->value("ids_recordemptywrite"));
    EXPECT_EQ(out.value("tabs"), "2");
    EXPECT_EQ(out.value("unsaved"), "1") << "the unsaved snapshot was lost";
    EXPECT_EQ(out.value("camera"), "1");
    EXPECT_EQ(out.value("recording"), "0");
    EXPECT_EQ(out.value("streams"), "1");
    EXPECT_EQ(QDir(dir.filePath("videos")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), "")
        << "a file without a frame was left";
}

} // namespace
