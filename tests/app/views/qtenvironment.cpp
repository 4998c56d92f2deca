// One QApplication for the whole test program, on the offscreen platform, with the translation table
// loaded from the English file and the zoom table counted as the start-up does.
#include "shell/buildconst.h"
#include "shell/maploader.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        g_zoomcnt = 13;
        ml = std::make_unique<MapLoader>();
        ml->loadXML(QStringLiteral(LUMORA_APP_DIR "/resources/i18n/en.xml"), false);
    }
    void TearDown() override {
        ml.reset();
        app.reset();
    }

private:
    int argc = 1;
    char name[16] = "test_app_views";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<MapLoader> ml;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
