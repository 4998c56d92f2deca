// The stored options of a network camera through the public interface: every option the simulated
// camera offers is set, saved at close to the camera's settings file, and read back after a reopen;
// every key the open reads was written (tests/sdk/settings/savedoptions.h); every value a setter
// accepts reads back as given, and the ends of what it keeps come back after a reopen (valueranges.h);
// the setters of the camera-side options that are not stored either refuse a value or keep it.
// The camera lists the parameters of the camera-side options in its self-description, which gives it
// their features, and offers two lanes. One manager per process: this program has one test.
#include "netfixture.h"

#include "net/gpara.h"
#include "tests/sdk/settings/savedoptions.h"
#include "tests/sdk/settings/valueranges.h"

#include <zecam.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zecam {
namespace {

TEST(NetworkStoredOptions, EveryStoredOptionComesBackAfterReopen) {
    sim::SimNetCameraConfig config;
    config.sn = "OPT0001";
    config.description.model = "GSIMOPT";
    for (const sim::SimNetPara& p : std::initializer_list<sim::SimNetPara>{
             {kGParaDenoise, 0, 100, 0},
             {kGParaUsm, 0, 500, 0},
             {kGParaGlobalReset, 0, 1, 0},
             {kGParaTaillight, 0, 1, 1},
             {kGParaCDS, 0, 2, 0},
             {kGParaBitRange, 0, 8, 0},
             {kGParaLowPower, 0, 1, 0},
             {kGParaReadout, 0, 1, 0},
             {kGParaHdrK, 1, 25500, 100},
             {kGParaHdrB, 0, 65535, 10},
             {kGParaHdrThreshold, 0, 4094, 2000},
             {kGParaTriggerCancel, 0, 255, 0},
             {kGParaMechanicalShutter, 0, 3, 0},
         })
        config.description.params.push_back(p);
    config.description.lanes = {2, 4};
    config.description.resolutions.resize(2);
    config.description.resolutions[0].width = 1280;
    config.description.resolutions[0].height = 960;
    config.description.resolutions[1].width = 800;
    config.description.resolutions[1].height = 600;
    sim::SimNetCamera cam(config);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam.discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);

    char dir[] = "/tmp/zecam-net-options-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const savedoptions::Opener open = [](const std::string& options) {
        return test::OpenWhenFound(("~OPT0001~1" + options).c_str());
    };
    savedoptions::EveryStoredOptionComesBack(
        open, dir, {{"ToneMapping", "read with the pipeline's settings; this camera has no tone curve"}});
    // The reopened camera was told the lane the saved index names, not the index.
    EXPECT_EQ(cam.value(kGParaLane), 4u);
    // What each setter accepts reads back as given, and the ends of what it keeps come back.
    valueranges::EveryValueKeptAtBothEnds(open, dir);
    // The camera-side options that are not stored: every value their setters accept, by option and by
    // name, reads back as given.
    {
        HZecam h = open("");
        ASSERT_NE(h, nullptr);
        valueranges::EveryValueKeptOrRefused(
            h, {savedoptions::Option("TriggerCancelMode", ZECAM_OPTION_TriggerCancelMode, 1),
                savedoptions::ByName("TriggerCancelMode", ZECAM_OPTION_TriggerCancelMode, 2),
                savedoptions::Option("MechanicalShutter", ZECAM_OPTION_MechanicalShutter, 1),
                savedoptions::ByName("MechanicalShutter", ZECAM_OPTION_MechanicalShutter, 0)});
        Zecam_Close(h);
    }

    // Values a preset brings are saved as well: set, kept in a preset, changed, the preset loaded.
    const std::string file = std::string(dir) + "/preset.ini";
    struct Case {
        unsigned option;
        int kept, changed;
    } const cases[] = {
        {ZECAM_OPTION_Taillight, 0, 1}, {ZECAM_OPTION_GlobalReset, 1, 0}, {ZECAM_OPTION_Denoise, 37, 5}};
    HZecam h = open(";ini=" + file);
    ASSERT_NE(h, nullptr);
    for (const Case& c : cases) ASSERT_GE(Zecam_put_Option(h, c.option, c.kept), 0) << c.option;
    ASSERT_EQ(Zecam_put_Str(h, "PresetSave", "kept"), ZECAM_S_OK);
    for (const Case& c : cases) ASSERT_GE(Zecam_put_Option(h, c.option, c.changed), 0) << c.option;
    ASSERT_EQ(Zecam_put_Str(h, "PresetLoad", "kept"), ZECAM_S_OK);
    Zecam_Close(h);
    h = open(";ini=" + file);
    ASSERT_NE(h, nullptr);
    for (const Case& c : cases) {
        int v = -1;
        EXPECT_GE(Zecam_get_Option(h, c.option, &v), 0);
        EXPECT_EQ(v, c.kept) << "option " << c.option << " after the preset, close and reopen";
    }
    Zecam_Close(h);
    std::remove(file.c_str());
    rmdir(dir);
}

} // namespace
} // namespace zecam
