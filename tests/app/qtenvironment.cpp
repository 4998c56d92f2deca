// The widget tests' environment: one QApplication for the whole test program, on the offscreen
// platform, with the translation table loaded from the English file, the language and zoom tables
// counted as the start-up does, and the settings store moved into a temporary folder.
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "tests/app/support/testpaths.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// The compiled-in images live in the static application library: registered by hand, as start-up does.
static void initResources() {
    Q_INIT_RESOURCE(lumora);
}

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication::setOrganizationName(QString::fromUtf8(get__APP_ORG_NAME()));
        QCoreApplication::setApplicationName(QString::fromUtf8(get__APP_NAME()));
        app = std::make_unique<QApplication>(argc, argv);
        initResources();
        g_langcnt = 21;
        g_zoomcnt = 13;
        settingsDir = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir->path());
        ml = std::make_unique<MapLoader>();
        const QString english = testsupport::sourcePath(QStringLiteral("app/resources/i18n/en.xml"));
        ASSERT_FALSE(english.isEmpty()) << "ZECAM_SOURCE_DIR is not set: run the test with ctest";
        ml->loadXML(english, false);
    }
    void TearDown() override {
        ml.reset();
        app.reset();
        settingsDir.reset();
    }

private:
    int argc = 1;
    char name[16] = "lumora_test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<QTemporaryDir> settingsDir;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
