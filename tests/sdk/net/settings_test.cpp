// A network camera's HDR settings through the public interface as an application keeps them: set, saved
// at close to the settings file the camera was opened with (the id's "ini=" and "json=", the library's
// per-model INI of a plain open), read back after a reopen. The simulated camera lists the three HDR
// parameters in its self-description, which gives it the HDR feature. One manager per process: this
// program has one test.
#include "netfixture.h"

#include "api/core/dllcfg.h"
#include "net/gpara.h"

#include <zecam.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zecam {
namespace {

constexpr const char* kModelName = "GSIMHDR";
constexpr const char* kCameraId = "~HDR0001~1";
constexpr int kHdrK = 300, kHdrB = 40, kHdrThreshold = 1234;

TEST(NetworkSavedSettings, HdrSettingsSurviveSaveCloseAndReopen) {
    sim::SimNetCameraConfig config;
    config.sn = "HDR0001";
    config.description.model = kModelName;
    config.description.params.push_back({kGParaHdrK, 1, 25500, 100});
    config.description.params.push_back({kGParaHdrB, 0, 65535, 10});
    config.description.params.push_back({kGParaHdrThreshold, 0, 4094, 2000});
    sim::SimNetCamera cam(config);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam.discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);

    char dirTemplate[] = "/tmp/zecam-net-settings-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    struct Path {
        const char* what;
        std::string options; // appended to the camera's id
        std::string file;
        bool perModel;
    };
    const Path paths[] = {
        {"id option ini=", ";ini=" + dir + "/hdr.ini", dir + "/hdr.ini", false},
        {"id option json=", ";json=" + dir + "/hdr.json", dir + "/hdr.json", false},
        {"per-model INI", "", dir + "/" + kModelName + ".ini", true},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.what);
        const std::string id = kCameraId + p.options;
        if (p.perModel) g_dllcfg.CfgIni = dir;

        HZecam h = test::OpenWhenFound(id.c_str());
        ASSERT_NE(h, nullptr) << "the simulated camera was not found or not opened";
        int value = 0;
        ASSERT_EQ(Zecam_get_Option(h, ZECAM_OPTION_HdrThreshold, &value), ZECAM_S_OK);
        EXPECT_EQ(value, 2000) << "the camera's own default";
        EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_HdrThreshold, kHdrThreshold), 0);
        EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_HdrKB, kHdrK << 16 | kHdrB), 0);
        Zecam_Close(h);
        struct stat st {};
        EXPECT_EQ(stat(p.file.c_str(), &st), 0) << p.file << " was not written at close";

        h = test::OpenWhenFound(id.c_str());
        ASSERT_NE(h, nullptr) << "the simulated camera did not open again";
        value = 0;
        EXPECT_EQ(Zecam_get_Option(h, ZECAM_OPTION_HdrThreshold, &value), ZECAM_S_OK);
        EXPECT_EQ(value, kHdrThreshold) << "the saved threshold did not come back";
        value = 0;
        EXPECT_EQ(Zecam_get_Option(h, ZECAM_OPTION_HdrKB, &value), ZECAM_S_OK);
        EXPECT_EQ(value, kHdrK << 16 | kHdrB) << "the saved gain and offset did not come back";
        Zecam_Close(h);

        g_dllcfg.CfgIni.clear();
        std::remove(p.file.c_str());
    }
    rmdir(dir.c_str());
}

} // namespace
} // namespace zecam
