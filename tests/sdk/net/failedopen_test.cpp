// A network camera whose open fails saves nothing (tests/sdk/settings/failedopen.h): the camera held by
// another program's session, or silent, with its settings in a file named by the id, the library's
// per-model INI or its own flash. One manager per process: this program has one test.
#include "netfixture.h"

#include "tests/sdk/settings/failedopen.h"

#include <zecam.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace zecam {
namespace {

constexpr const char* kModelName = "GSIMKEEP";

TEST(NetworkFailedOpen, NothingIsSaved) {
    sim::SimNetCameraConfig config;
    config.sn = "KEEP0001";
    config.description.model = kModelName;
    sim::SimNetCamera cam(config);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam.discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);

    char dirTemplate[] = "/tmp/zecam-net-failedopen-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const failedopen::Opener open = [](const std::string& options) {
        return test::OpenWhenFound(("~KEEP0001~1" + options).c_str());
    };
    const std::vector<failedopen::Source> sources = {
        {"id option ini=", ";ini=" + dir + "/user.ini", dir + "/user.ini", ""},
        {"id option json=", ";json=" + dir + "/user.json", dir + "/user.json", ""},
        {"per-model INI", "", dir + "/" + kModelName + ".ini", dir},
        {"record in the camera", ";eeprom=0x400", "", ""},
    };
    const std::vector<failedopen::Failure> failures = {
        {"held by another program's session", [&] { cam.setBusy(true); }, [&] { cam.setBusy(false); },
         ZECAM_E_BUSY},
        {"silent", [&] { cam.setSilent(true); }, [&] { cam.setSilent(false); }, ZECAM_E_TIMEOUT},
    };
    failedopen::NothingIsSavedAfterAFailedOpen(
        open, sources, failures, [&] { return cam.flash(sim::kSimPlainFlash, 0, sim::kSimPlainFlashBytes); },
        dir);
    std::remove((dir + "/" + kModelName + ".ini").c_str());
    rmdir(dir.c_str());
}

} // namespace
} // namespace zecam
