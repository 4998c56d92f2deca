// Lumora's settings store as it reads it back: any bytes as the INI text of the store (QSettings'
// own INI reader, with its @Variant, @ByteArray and array forms), read by the main window's settings
// reader and by the clamped one-value reads of the camera and panel settings. Nothing may crash; every
// clamped value is inside its range, and the window's bounded settings stay in their bounds.
#include "fuzzcheck.h"

#include "shell/core/maploader.h"
#include "shell/core/utils.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Qt's own keepers, named by library or function, never by a frame of ours: fontconfig keeps the fonts
// it found for the process; Qt's font cache of the main thread (its engines and their tables) is not freed
// when the application goes at exit, after Qt's own statics; the offscreen platform keeps its screen.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:QFontCache\n"
           "leak:QFontDatabase::load\n"
           "leak:libqoffscreen.so\n";
}

namespace {

struct Store {
    std::string dir; // the scratch files' prefix
    MainWindow* window;
};

// The application, its translation table and one main window, made once (under a sanitizer on a busy
// machine that takes seconds: libFuzzer makes them before its first timed input).
const Store& store() {
    static int argc = 1;
    static char name[] = "fuzz_settings_store";
    static char* argv[] = {name, nullptr};
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_settings_" + std::to_string(getpid());
        // The window's native store, read once when it is made: kept away from the user's own.
        setenv("XDG_CONFIG_HOME", d.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return d;
    }();
    static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(argc, argv);
    // The window's texts come from the current translation table, as in the application.
    static MapLoader translations;
    static std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    static const Store made{dir, window.get()};
    return made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    store();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = store().dir;
    MainWindow* const window = store().window;
    // A file of its own per input: the INI reader keeps what it read of a path and reads it again
    // only when the file's size or time changes, which two inputs in one millisecond need not do.
    static unsigned serial = 0;
    const std::string path = dir + "-" + std::to_string(++serial) + ".ini";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        // As Lumora opens its store: the values Qt's data-stream decoder would read (and may abort
        // on) are dropped from the file first.
        dropUndecodableSettings(QString::fromStdString(path));
        QSettings store(QString::fromStdString(path), QSettings::IniFormat);
        window->loadSettings(store);
        FUZZ_CHECK(window->panelWidth() >= 320 && window->panelWidth() <= 640);
    }
    static const stParam kParams[] = {
        {5, 0, 7, 1}, {-3, -100, 100, 1}, {0, 0, 0, 1}, {1LL << 40, 0, 1LL << 50, 1}};
    static const char* const kKeys[][2] = {
        {"Camera", "Brightness"}, {"Camera", "Exposure"}, {"General", "PanelWidth"}, {"WB", "WBRectLeftP"}};
    for (const stParam& p : kParams) {
        for (const auto& k : kKeys) {
            const long long v = cfgRead(path.c_str(), k[0], k[1], &p);
            FUZZ_CHECK(v >= p.min && v <= p.max);
        }
    }
    std::remove(path.c_str());
    return 0;
}
