// Lumora under a file-size limit, started by its own start-up (exe_main) on the simulated USB bus with
// an RVA01 camera. The signal of the limit (SIGXFSZ) is left at its default before the start-up, so
// whatever becomes of it is the start-up's doing. Driven from inside, as the user does it: the camera
// opened from the camera list, a snapshot taken (an unsaved tab), Record pressed; once the recording has
// written a part of its file (with $LUMORA_LIMIT_EARLY=1: at once, before its first fragment), the limit
// is set a few bytes past the file's size (RLIMIT_FSIZE), so that the next write is cut in the middle;
// the message is answered with OK and the limit lifted.
// The folder of the recording is $LUMORA_RECORD_DIR. Prints "key=value" lines for the caller:
//   whole (the pictures in whole fragments when the limit was set), limit, file, frame (width x
//   height), told (the message's text), expected (the text the message
//   should have), tabs, unsaved (the snapshot tab still unsaved), camera (still open), recording, exit.
#include "camera/obcamera.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/exemain.h"
#include "shell/mainwindow.h"
#include "shell/obtabwidget.h"
#include "shell/views/obview.h"
#include "sim/usb/simbus.h"
#include "tests/app/support/dialoguser.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/waitms.h"

#include <sys/resource.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

QString g_folder;
bool g_early = false; // $LUMORA_LIMIT_EARLY=1: the limit comes before the first fragment is written

void say(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}

// The one file in the folder; empty while there is none.
QString recordedFile() {
    const QStringList files = QDir(g_folder).entryList(QDir::Files);
    return files.size() == 1 ? QDir(g_folder).filePath(files[0]) : QString();
}

quint32 childBe32(const QByteArray& b, int at) {
    return (quint32(uchar(b[at])) << 24) | (quint32(uchar(b[at + 1])) << 16) |
           (quint32(uchar(b[at + 2])) << 8) | quint32(uchar(b[at + 3]));
}

// The pictures in the whole fragments of a growing MP4 file: each fragment is a "moof" box (whose
// "traf" boxes hold "trun" boxes with their sample counts) followed by its "mdat" box; a fragment whose
// "mdat" is not yet on disk whole is not counted. Boxes of 32-bit sizes only, as the writer makes them.
int childWholePictures(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray file = f.readAll();
    auto boxes = [&file](int from, int to, const std::function<void(const char*, int, int)>& each) {
        for (int at = from; at + 8 <= to;) {
            const quint32 size = childBe32(file, at);
            if (size < 8 || at + qint64(size) > to) return;
            each(file.constData() + at + 4, at + 8, at + int(size));
            at += int(size);
        }
    };
    int whole = 0;
    int pending = 0; // the pictures of the last "moof", counted once its "mdat" is whole
    boxes(0, file.size(), [&](const char* type, int body, int end) {
        if (std::strncmp(type, "moof", 4) == 0) {
            pending = 0;
            boxes(body, end, [&](const char* t, int b, int e) {
                if (std::strncmp(t, "traf", 4) != 0) return;
                boxes(b, e, [&](const char* tt, int bb, int ee) {
                    if (std::strncmp(tt, "trun", 4) == 0 && bb + 8 <= ee)
                        pending += int(childBe32(file, bb + 4));
                });
            });
        } else if (std::strncmp(type, "mdat", 4) == 0) {
            whole += pending;
            pending = 0;
        }
    });
    return whole;
}

// The walk; every step that fails says why and ends the program with 3.
void walk() {
    auto fail = [](const char* why) {
        say("failed", QString::fromUtf8(why));
        QCoreApplication::exit(3);
    };
    MainWindow* mw = g_mw;
    if (!mw) return fail("no main window");
    ObCtrlPanel* hub = mw->ctrlPanel();
    if (!QTest::qWaitFor([&] { return testsupport::usbCameraLabel(hub) != nullptr; },
                         testsupport::waitMs(30000)))
        return fail("the camera was not listed");
    QTest::mouseClick(testsupport::usbCameraLabel(hub), Qt::LeftButton);
    ObCamera* cam = hub->camera();
    if (!cam) return fail("the camera did not open");
    int frames = 0;
    QObject::connect(cam, &ObCamera::liveImage, [&frames](const OrbcamImagePtr&) { ++frames; });
    if (!QTest::qWaitFor([&] { return frames >= 3; }, testsupport::waitMs(30000))) return fail("no frames");

    // A snapshot: the work that must not be lost. Back to the live tab for the recording.
    ObTabWidget* tabs = mw->viewTabs();
    QTest::mouseClick(hub->capturePanel()->captureButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return tabs->count() == 2; }, testsupport::waitMs(60000)))
        return fail("no snapshot");
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->tabRect(tabs->indexOf(mw->videoView())).center());

    QTest::mouseClick(hub->capturePanel()->recordButton(), Qt::LeftButton);
    if (!cam->isRecording()) return fail("the recording did not start");
    // Ten pictures at least are on disk in whole fragments; more may be on their way. Early: the file
    // has only its start (its first fragment is written a second after its first picture).
    QString file;
    if (!QTest::qWaitFor(
            [&] {
                file = recordedFile();
                return !file.isEmpty() && (g_early || childWholePictures(file) >= 10);
            },
            testsupport::waitMs(120000)))
        return fail("the recording wrote no whole fragment of ten pictures");
    // The limit a few bytes past the file's size. The recording writes on meanwhile, on a thread of its
    // own: a size read before the limit holds may be passed by the time it is set. Read again once it
    // holds, a size within the limit stays within it (every write from then on stops there); a size
    // past it was written before it held, and the limit is set again past that.
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    const rlimit lifted = lim;
    for (qint64 size = QFileInfo(file).size();;) {
        lim.rlim_cur = static_cast<rlim_t>(size + 1001);
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return fail("no file-size limit");
        size = QFileInfo(file).size();
        if (size <= static_cast<qint64>(lim.rlim_cur)) break;
    }
    say("limit", QString::number(lim.rlim_cur));
    // Counted under the limit: every fragment counted whole is on disk within it.
    say("whole", QString::number(childWholePictures(file)));

    testsupport::DialogUser user;
    user.pressButton(ObMessageBox::Ok);
    const bool told = QTest::qWaitFor([&] { return user.done(); }, testsupport::waitMs(120000));
    setrlimit(RLIMIT_FSIZE, &lifted);
    if (!told) return fail("nothing was told");

    QString kept = g_ml->value("ids_recordkept");
    kept.replace(QStringLiteral("%s"), QDir::toNativeSeparators(file));
    say("file", file);
    say("frame", QStringLiteral("%1x%2").arg(cam->header().biWidth).arg(std::abs(cam->header().biHeight)));
    say("told", user.seen.isEmpty() ? QString() : user.seen[0].text);
    say("expected", g_early ? g_ml->value("ids_recordemptywrite")
                            : g_ml->value("ids_recordwritefail") + QLatin1Char(' ') + kept);
    say("tabs", QString::number(tabs->count()));
    say("unsaved", QString::number(tabs->count() == 2 && tabs->tabText(1).endsWith('*') ? 1 : 0));
    say("camera", QString::number(hub->camera() == cam ? 1 : 0));
    say("recording", QString::number(hub->camera() && hub->camera()->isRecording() ? 1 : 0));
    // The camera still streams.
    const int before = frames;
    say("streams",
        QString::number(
            QTest::qWaitFor([&] { return frames > before + 3; }, testsupport::waitMs(30000)) ? 1 : 0));
    QCoreApplication::exit(0);
}

// Runs when the application object is made: the walk starts once the event loop runs.
void startWalk() {
    QTimer::singleShot(0, [] { walk(); });
}

} // namespace

int main(int, char** argv) {
    // Line by line, so that what was printed survives an end by a signal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!zecam::sim::SimBus::InMockEnvironment()) return zecam::sim::SimBus::RestartUnderWrapper(argv);
    std::signal(SIGXFSZ, SIG_DFL);
    g_folder = QString::fromLocal8Bit(qgetenv("LUMORA_RECORD_DIR"));
    g_early = qgetenv("LUMORA_LIMIT_EARLY") == "1";
    if (g_folder.isEmpty()) {
        std::fprintf(stderr, "LUMORA_RECORD_DIR names no folder\n");
        return 2;
    }
    zecam::sim::SimBus bus;
    if (!bus.addCamera("RVA01", "SIM00001")) return 2;
    {
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.clear();
        s.setValue("SavePath_Video", g_folder);
        s.sync();
    }
    qAddPreRoutine(startWalk);
    int args = 1;
    const int result = exe_main(args, argv);
    std::printf("exit=%d\n", result);
    return 0;
}
