// The binding test's probe, run from a folder that holds the libraries of one case.
//   probe bind   binds the libraries beside itself and prints what it found
//   probe start  runs Lumora's start-up and prints its exit code and whether a window was shown
#include "camera/oblibloader.h"
#include "shell/core/buildconst.h"
#include "shell/exemain.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

bool g_sawWindow = false;
bool g_sawTables = false;

// Runs when the application object is created: looks at the screen once start-up had time to show
// its window, then ends the event loop.
void watchStartup() {
    QTimer::singleShot(300, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) g_sawWindow = g_sawWindow || w->isVisible();
        g_sawTables = g_ml != nullptr && g_mw != nullptr;
        QCoreApplication::exit(7);
    });
}

int bind(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    OBLibLoader loader;
    const bool ok = loader.initLoader();
    std::printf("result=%d\n", ok ? 1 : 0);
    if (!ok) return 0;
    int nulls = 0;
#define PROBE_COUNT(field, ...) nulls += loader.field == nullptr;
#define PROBE_COUNT_PLAIN(field, ...) nulls += loader.field == nullptr;
    OBLIB_CAM_ENTRIES(PROBE_COUNT, PROBE_COUNT_PLAIN)
    OBLIB_NAM_ENTRIES(PROBE_COUNT, PROBE_COUNT_PLAIN)
    if (loader.xyLib) {
        OBLIB_XY_ENTRIES(PROBE_COUNT_PLAIN)
    }
    std::printf("xy=%d\nnulls=%d\nmissing=%s\nglobal=%d\n", loader.xyLib ? 1 : 0, nulls,
                qPrintable(loader.missing.join(',')), g_lib == &loader ? 1 : 0);
    int gamma = 0;
    std::printf("gamma=%08x\n", static_cast<unsigned>(loader.zecam_get_Gamma(nullptr, &gamma)));
    std::printf("enum=%u\n", loader.DllEnumCamera(nullptr));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Line by line, so that what was printed survives an exit that skips the stdio flush.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && std::strcmp(argv[1], "bind") == 0) return bind(argc, argv);
    qAddPreRoutine(watchStartup);
    const int result = exe_main(argc, argv);
    std::printf("exit=%d\nwindow=%d\ntables=%d\nglobals_after=%d\ncounts=%d,%d\n", result,
                g_sawWindow ? 1 : 0, g_sawTables ? 1 : 0, (g_ml != nullptr || g_mw != nullptr) ? 1 : 0,
                g_langcnt, g_zoomcnt);
    return 0;
}
