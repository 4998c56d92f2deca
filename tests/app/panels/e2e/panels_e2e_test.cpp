// Lumora end to end on the simulated USB bus: each panel visibly acts on the camera. The real libzecam,
// loaded by name as the program loads it, streams from a simulated camera into the main window; a
// user's action in a panel reaches the camera and the picture, and the picture shows the scene the
// right way up: the band the simulated sensor carries on its top rows is at the top of the live view,
// of a snapshot and of a saved file. Without a camera the panels show no values; calibration captures
// show their progress and end; the time-lapse choices outlive a restart; the stage page's names show
// whole; 100 % is one image pixel per screen pixel. Screenshots go to $LUMORA_E2E_SHOTS when it is set.
#include "camera/oblibloader.h"
#include "camera/obucamera.h"
#include "panels/obautocapturedlg.h"
#include "panels/obbbpanel.h"
#include "panels/obblacklevelpanel.h"
#include "panels/obcamlistpanel.h"
#include "panels/obcapturepanel.h"
#include "panels/obchromapanel.h"
#include "panels/obcolorpanel.h"
#include "panels/obcorrpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/obdfcpanel.h"
#include "panels/obexppanel.h"
#include "panels/obffcpanel.h"
#include "panels/obframepanel.h"
#include "panels/oblabel.h"
#include "panels/obmiscpanel.h"
#include "panels/obnavbar.h"
#include "panels/obnexppanel.h"
#include "panels/obpanelrows.h"
#include "panels/obsharppanel.h"
#include "panels/obtwbpanel.h"
#include "panels/stage/obxycontrolpanel.h"
#include "panels/stage/obxypanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "shell/obsetdlg.h"
#include "shell/obtabwidget.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obvideoview.h"
#include "shell/views/obview.h"
#include "sim/usb/framestream.h"
#include "sim/usb/simbus.h"
#include "sim/usb/sonyfirmware.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/testpaths.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using testsupport::RecordingWindow;
using testsupport::shot;
using Rgb = std::array<double, 3>;

// The main window with one simulated camera of a model, opened from the camera list and streaming.
struct LiveCamera {
    explicit LiveCamera(const char* model, const QString& savePath = QString()) {
        sim = bus.addCamera(model, "SIM00021");
        // Brightness, contrast and gamma of a camera with an on-board processor show as its tone table.
        if (sim) sim->setIspTone(true);
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.clear();
        if (!savePath.isEmpty()) {
            s.setValue("SavePath_Image", savePath);
            s.setValue("SaveType_Image", 1); // png
        }
    }
    // Opens the camera in a main window that make builds once the SDK is loaded (a recording one by
    // default) and waits for its first frame; false (with the reason in why) when it fails.
    bool open(std::string& why, const std::function<std::unique_ptr<RecordingWindow>()>& make = nullptr) {
        if (!sim || !loader.initLoader(testsupport::binDir())) return why = "no camera or no SDK", false;
        mw = make ? make() : std::make_unique<RecordingWindow>();
        mw->resize(1280, 860);
        mw->show();
        hub = mw->ctrlPanel();
        return openFromList(why);
    }
    // Clicks the camera's entry in the camera list and waits for its first frame.
    bool openFromList(std::string& why) {
        ObLabel* label = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (ObLabel* l : hub->camListPanel()->findChildren<ObLabel*>())
                    if (l->kind() == 1 && l->isVisibleTo(hub)) label = l;
                return label != nullptr;
            },
            testsupport::waitMs(30000));
        if (!label) return why = "the camera was not listed", false;
        QTest::mouseClick(label, Qt::LeftButton);
        cam = static_cast<ObUCamera*>(hub->camera());
        if (!cam) return why = "libzecam could not open it: " + mw->boxes.join('|').toStdString(), false;
        if (!QTest::qWaitFor([&] { return cam->currentImage().id != 0; }, testsupport::waitMs(30000)))
            return why = "no frame arrived", false;
        return true;
    }
    // A copy of the newest frame as Lumora holds it (8 bits per channel).
    QImage frame() const {
        const OrbcamImagePtr& f = cam->currentImage();
        if (!f.image8 || !f.info) return QImage();
        const int w = int(f.info->width), h = int(f.info->height);
        return QImage(static_cast<const uchar*>(f.image8), w, h, ((w * 24 + 31) / 32) * 4,
                      QImage::Format_RGB888)
            .copy();
    }
    // The frame after the next one: one that the camera took after whatever the test just changed.
    QImage nextFrame() const {
        for (int i = 0; i < 3; ++i) {
            const unsigned seen = cam->currentImage().id;
            (void)QTest::qWaitFor([&] { return cam->currentImage().id != seen; }, testsupport::waitMs(30000));
        }
        return frame();
    }

    zecam::sim::SimBus bus;
    zecam::sim::CameraFirmware* sim = nullptr;
    OBLibLoader loader{};
    std::unique_ptr<RecordingWindow> mw;
    ObCtrlPanel* hub = nullptr;
    ObUCamera* cam = nullptr;
};

int maxDiff(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The runs of at least 24 pixels without texture along row y, left to right, as [start, end): the
// scene's patches (its background is fine detail). The flat test looks two pixels to each side, so a run
// found is its patch less two pixels at each end.
std::vector<std::pair<int, int>> flatRuns(const QImage& image, int y) {
    std::vector<std::pair<int, int>> runs;
    if (y < 0 || y >= image.height()) return runs;
    auto flat = [&](int x) {
        for (int d = -2; d <= 2; ++d)
            if (x + d < 0 || x + d >= image.width() || maxDiff(image.pixel(x, y), image.pixel(x + d, y)) > 12)
                return false;
        return true;
    };
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool f = x < image.width() && flat(x);
        if (f && start < 0) start = x;
        if (!f && start >= 0) {
            if (x - start >= 24) runs.emplace_back(start, x);
            start = -1;
        }
    }
    return runs;
}

// The mean colours of the scene's patches met along row y, left to right. The picture drifts sideways
// from frame to frame, so the patches are found where they are.
std::vector<Rgb> patchRuns(const QImage& image, int y) {
    std::vector<Rgb> runs;
    for (const auto& [start, end] : flatRuns(image, y)) {
        Rgb m{0, 0, 0};
        for (int i = start + 4; i < end - 4; ++i) {
            const QRgb p = image.pixel(i, y);
            m[0] += qRed(p), m[1] += qGreen(p), m[2] += qBlue(p);
        }
        for (double& c : m) c /= (end - start - 8);
        runs.push_back(m);
    }
    return runs;
}

// The first patch of each patch row of the scene: the red one and the light grey one below it. The
// picture drifts sideways by up to a quarter cell, so the first patch may be cut at the left edge but
// is never gone; later runs come and go at the right edge, where the drift wraps.
std::vector<Rgb> patches(const QImage& image) {
    std::vector<Rgb> first;
    for (unsigned patch : {0u, 3u}) {
        uint32_t x = 0, y = 0;
        zecam::sim::ScenePatchCentre(patch, uint32_t(image.width()), uint32_t(image.height()), x, y);
        const std::vector<Rgb> runs = patchRuns(image, int(y));
        if (!runs.empty()) first.push_back(runs.front());
    }
    return first;
}

// The largest change of one channel of one patch between two pictures; a large number when a patch
// was not found in one of them.
double patchChange(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    if (a.size() != 2 || b.size() != 2) return 1000;
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[i][c] - b[i][c]));
    return d;
}

// The most colourful patch: its largest difference between two channels.
double chroma(const std::vector<Rgb>& runs) {
    double m = 0;
    for (const Rgb& c : runs)
        m = std::max(m, *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end()));
    return m;
}

// The mean difference between horizontal neighbours over rows [y0, y1): small on the sensor's ramp
// band, large on the scene's fine detail.
double texture(const QImage& image, int y0, int y1) {
    double sum = 0;
    long n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
        for (int x = 1; x < image.width(); ++x, ++n) sum += maxDiff(image.pixel(x, y), image.pixel(x - 1, y));
    return n ? sum / n : 0;
}

// The top of a picture of the camera's frame size shows the band of the sensor's top rows: smooth,
// where the rows just below the band show the scene's fine detail.
void expectBandOnTop(const QImage& image, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(image.isNull());
    const int band = int(zecam::sim::SceneBandRows(uint32_t(image.height())));
    const double top = texture(image, 2, band / 2);
    const double below = texture(image, band + 4, band + 12);
    const double bottom = texture(image, image.height() - band / 2, image.height() - 2);
    EXPECT_LT(top, 12) << "the top rows are not the band";
    EXPECT_GT(below, 30) << "the rows below the band are not the scene";
    EXPECT_GT(bottom, 30) << "the bottom rows are the band: the picture is upside down";
}

// The black-balance button's one-shot result comes back from the SDK into the panel's sliders, where
// the defaults can undo it.
TEST(PanelsEndToEnd, OneShotBlackBalanceShowsTheCamerasValuesInTheSliders) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    // A black balance is measured over a dark scene (a lit one is refused): black with the sensor's
    // offsets of a few counts, as the camera sends it.
    ASSERT_NE(live.sim, nullptr);
    live.sim->setIspTone(false);
    live.sim->setFlatScene(0, 0, 15);
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    ObBBPanel* bb = live.hub->bbPanel();
    QPushButton* once = nullptr;
    for (QPushButton* b : bb->findChildren<QPushButton*>())
        if (b->text() == g_ml->value("ids_blackbalance")) once = b;
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(bb->slider(0)->value(), 0);
    once->click();
    unsigned short sdk[3] = {};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return g_lib->zecam_get_BlackBalance(live.cam->handle(), sdk) >= 0 &&
                   (sdk[0] || sdk[1] || sdk[2]) && bb->slider(0)->value() == sdk[0];
        },
        testsupport::waitMs(30000)))
        << "sliders " << bb->slider(0)->value() << ", " << bb->slider(1)->value() << ", "
        << bb->slider(2)->value() << "; camera " << sdk[0] << ", " << sdk[1] << ", " << sdk[2];
    EXPECT_EQ(bb->slider(1)->value(), sdk[1]);
    EXPECT_EQ(bb->slider(2)->value(), sdk[2]);
}

// Hue, saturation, brightness, contrast and gamma and the grey mode change the picture, on a camera
// whose on-board processor does the colour work (RVA01) and on one whose colours the SDK makes (RVC02).
class ColourAdjustment : public ::testing::TestWithParam<const char*> {};

TEST_P(ColourAdjustment, EachControlChangesThePicture) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live(GetParam());
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    ObColorPanel* colour = live.hub->colorPanel();
    const std::vector<Rgb> neutral = patches(live.nextFrame());
    ASSERT_EQ(neutral.size(), 2u) << "the scene's patches were not found";
    ASSERT_GT(chroma(neutral), 60) << "the picture shows no colour";
    shot(*live.mw, (std::string(GetParam()) + "-colour-before").c_str());

    struct Case {
        const char* name;
        QSlider* slider;
        int value;
    };
    const Case cases[] = {
        {"hue", colour->hueSlider(), 90},        {"saturation", colour->satSlider(), 0},
        {"brightness", colour->briSlider(), 96}, {"contrast", colour->conSlider(), 128},
        {"gamma", colour->gamSlider(), 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.slider->isEnabled());
        const int old = c.slider->value();
        c.slider->setValue(c.value);
        double change = 0;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (change = patchChange(neutral, patches(live.nextFrame()))) > 15; },
                            testsupport::waitMs(30000)))
            << "the largest change of a patch was " << change;
        if (std::string(c.name) == "hue")
            shot(*live.mw, (std::string(GetParam()) + "-colour-after-hue").c_str());
        c.slider->setValue(old);
        EXPECT_TRUE(QTest::qWaitFor([&] { return patchChange(neutral, patches(live.nextFrame())) < 6; },
                                    testsupport::waitMs(30000)))
            << "the picture did not come back";
    }

    // Grey: no colour is left.
    ObChromaPanel* chromaPanel = live.hub->chromaPanel();
    ASSERT_NE(chromaPanel, nullptr);
    chromaPanel->button(1)->click();
    double left = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<Rgb> p = patches(live.nextFrame());
            return p.size() == 2 && (left = chroma(p)) < 8;
        },
        testsupport::waitMs(30000)))
        << "colour left in grey mode: " << left;
    shot(*live.mw, (std::string(GetParam()) + "-colour-after-grey").c_str());
    chromaPanel->button(0)->click();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return chroma(patches(live.nextFrame())) > 60; }, testsupport::waitMs(30000)));
}

INSTANTIATE_TEST_SUITE_P(IspAndSoftware, ColourAdjustment, ::testing::Values("RVA01", "RVC02"));

// The sensor's top rows are the picture's top: in the live view at 100 %, in a snapshot and in a file
// saved from the live view.
TEST(PanelsEndToEnd, TheSensorsTopRowIsOnTopEverywhere) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LiveCamera live("RVA01", dir.path());
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;

    expectBandOnTop(live.frame(), "the camera's frame");

    // The live view at 100 % shows the picture's top-left part: the band on top of the scene.
    ObView* view = live.mw->videoView();
    ASSERT_NE(view, nullptr);
    auto* video = dynamic_cast<ObVideoView*>(view);
    ASSERT_NE(video, nullptr);
    view->setScale(1.0);
    for (QScrollBar* bar : view->findChildren<QScrollBar*>()) bar->setValue(bar->minimum());
    live.nextFrame();
    QTest::qWait(50);
    const QImage seen = video->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot(*live.mw, "orientation-live");
    const int band = int(zecam::sim::SceneBandRows(uint32_t(live.frame().height())));
    ASSERT_GT(seen.height(), band + 16);
    EXPECT_LT(texture(seen.copy(0, 0, std::min(seen.width(), 600), band), 2, band / 2), 12)
        << "the live view's top rows are not the band";
    EXPECT_GT(texture(seen.copy(0, 0, std::min(seen.width(), 600), band + 16), band + 4, band + 12), 30);

    // A snapshot.
    QSignalSpy snaps(live.cam, &ObCamera::imageCaptured);
    live.hub->capturePanel()->captureButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snaps.isEmpty(); }, testsupport::waitMs(30000)))
        << "no snapshot";
    expectBandOnTop(snaps.first().first().value<QImage>().convertToFormat(QImage::Format_RGB32),
                    "the snapshot");

    // The snapshot's tab is the current one; the live tab is chosen again for the quick save.
    QWidget* current = live.mw->viewTabs()->currentWidget();
    EXPECT_NE(current, static_cast<QWidget*>(view)) << "the snapshot's tab was not made current";
    shot(*live.mw, "snapshot-tab");
    live.mw->viewTabs()->setCurrentWidget(view);

    // A file saved from the live view.
    live.mw->quickSaveAction()->trigger();
    QStringList files;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(files = QDir(dir.path()).entryList(QDir::Files)).isEmpty(); },
                                testsupport::waitMs(30000)))
        << "nothing was saved";
    expectBandOnTop(QImage(dir.path() + "/" + files.first()).convertToFormat(QImage::Format_RGB32),
                    "the saved file");
}

// With the camera's own timing on, its frames come at the period the sensor is programmed for: a long
// exposure set in the exposure panel stretches the frame period to it, and the frames arrive no
// faster; a lower speed in the frame panel lengthens the period of a short exposure.
TEST(PanelsEndToEnd, TheCamerasFramePeriodFollowsExposureAndSpeed) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    ASSERT_NE(live.sim, nullptr);
    live.sim->setFrameTiming(true);
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    auto* sony = dynamic_cast<zecam::sim::SonyFirmware*>(live.sim);
    ASSERT_NE(sony, nullptr);
    ObExpPanel* exp = live.hub->expPanel();
    exp->aeBox()->setChecked(false);
    auto setExposure = [&](long us) {
        QSlider* s = exp->expTimeSlider();
        s->setSliderDown(true);
        s->setSliderPosition(live.cam->real2Slider(us));
        s->setSliderDown(false);
    };

    setExposure(2000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sony->exposureTime() > 0 && sony->exposureTime() < 4000; },
                                testsupport::waitMs(30000)));
    const double shortPeriod = live.sim->framePeriodUs();
    EXPECT_GT(shortPeriod, 0);

    // A lower speed: a longer period for the same exposure.
    QSlider* speed = live.hub->framePanel()->frameSpeedSlider();
    ASSERT_TRUE(speed->isEnabled());
    ASSERT_GT(speed->maximum(), speed->minimum());
    const int fast = speed->maximum();
    speed->setValue(fast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.sim->framePeriodUs() > 0; }, testsupport::waitMs(30000)));
    const double fastPeriod = live.sim->framePeriodUs();
    speed->setValue(speed->minimum());
    EXPECT_TRUE(QTest::qWaitFor([&] { return live.sim->framePeriodUs() > fastPeriod * 1.2; },
                                testsupport::waitMs(30000)))
        << "fast " << fastPeriod << " us, slow " << live.sim->framePeriodUs() << " us";
    speed->setValue(fast);

    // A long exposure: the period covers it, and frames still come. (That the simulated camera paces its
    // frames by the period is its own test's, on a clock of its own: on a loaded machine frames queued
    // before the change reach the view back to back, so the time between them shows nothing here.)
    setExposure(300000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sony->exposureTime() > 250000; }, testsupport::waitMs(30000)))
        << "exposure " << sony->exposureTime();
    EXPECT_GE(live.sim->framePeriodUs(), sony->exposureTime());
    const uint32_t started = live.sim->framesStarted();
    for (int i = 0; i < 3; ++i) {
        const unsigned seen = live.cam->currentImage().id;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return live.cam->currentImage().id != seen; }, testsupport::waitMs(30000)));
    }
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return live.sim->framesStarted() > started; }, testsupport::waitMs(30000)))
        << "no frame of the long period was made";
}

// Every slider the control dock shows for a camera moves by keyboard as by mouse: Right, Page Up and End
// each move it, its panel's value label shows the new value and the camera, read back through the SDK,
// takes it. No slider the dock shows is left out of the table; a row of a slider this model does not
// show says so.
// Run on a camera with speed levels and no black level (RVA01) and on one with a precise frame rate,
// bandwidth and black level (RVA04V2).
class DockSliders : public ::testing::TestWithParam<const char*> {};

TEST_P(DockSliders, EveryOneMovedByKeysActsOnTheCamera) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    const std::string model = GetParam();
    LiveCamera live(GetParam());
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    ObCtrlPanel* hub = live.hub;
    HZecam h = live.cam->handle();
    // The exposure time and gain act with automatic exposure off, its target with it on: the user clicks
    // the box.
    ObExpPanel* exp = hub->expPanel();
    auto setAutoExposure = [exp](bool on) {
        if (exp->aeBox()->isChecked() != on)
            QTest::mouseClick(exp->aeBox(), Qt::LeftButton, {}, QPoint(4, 4));
        return exp->aeBox()->isChecked() == on;
    };
    auto option = [h](unsigned id) {
        int v = -1;
        return g_lib->zecam_get_Option(h, id, &v) >= 0 ? static_cast<long long>(v) : -1LL;
    };
    auto number = [](long long v) { return QString::number(v); };
    auto tempTint = [h](bool tint) {
        int temp = 0, t = 0;
        return g_lib->zecam_get_TempTint(h, &temp, &t) >= 0 ? static_cast<long long>(tint ? t : temp) : -1LL;
    };
    auto colour = [h](auto get) {
        int v = 0;
        return get(h, &v) >= 0 ? static_cast<long long>(v) : -1LL;
    };
    auto blackBalance = [h](int channel) {
        unsigned short v[3] = {};
        return g_lib->zecam_get_BlackBalance(h, v) >= 0 ? static_cast<long long>(v[channel]) : -1LL;
    };
    // The strength, radius or threshold field of the camera's packed sharpening value.
    auto sharpen = [h](int shift, unsigned mask) {
        int v = 0;
        if (g_lib->zecam_get_Option(h, ZECAM_OPTION_Sharpen, &v) < 0) return -1LL;
        return static_cast<long long>((static_cast<unsigned>(v) >> shift) & mask);
    };
    ObNExpPanel* nexp = hub->nExpPanel();
    ObTWBPanel* wb = hub->twbPanel();
    ObColorPanel* col = hub->colorPanel();
    ObBBPanel* bb = hub->bbPanel();
    ObFramePanel* frame = hub->framePanel();
    ObSharpPanel* sharp = hub->sharpPanel();
    ObMiscPanel* misc = hub->miscPanel();
    struct Row {
        const char* name;
        QSlider* slider;
        // The value label, or null for a slider without one (the camera alone is checked).
        QWidget* label;
        // The camera's value, through the SDK.
        std::function<long long()> camera;
        // The label's text for the camera's value; for a slider without label, the camera's value for the
        // slider's.
        std::function<QString(long long)> text;
        std::function<long long(int)> fromSlider;
        // Automatic exposure on (1) or off (0) for this slider; -1: either.
        int autoExposure = -1;
    };
    const std::vector<Row> rows = {
        {"exposure time", exp->expTimeSlider(), exp->expTimeButton(),
         [h] {
             unsigned us = 0;
             return g_lib->zecam_get_ExpoTime(h, &us) >= 0 ? static_cast<long long>(us) : -1LL;
         },
         [](long long us) { return expTimeText(static_cast<unsigned long long>(us)); }, nullptr, 0},
        {"gain", exp->gainSlider(), exp->gainLabel(),
         [h] {
             unsigned short g = 0;
             return g_lib->zecam_get_ExpoAGain(h, &g) >= 0 ? static_cast<long long>(g) : -1LL;
         },
         [](long long g) { return QStringLiteral("%1").arg(g / 100.0, 2, 'f', 2); }, nullptr, 0},
        {"exposure target", nexp->targetSlider(), nexp->targetLabel(),
         [h] {
             unsigned short t = 0;
             return g_lib->zecam_get_AutoExpoTarget(h, &t) >= 0 ? static_cast<long long>(t) : -1LL;
         },
         number, nullptr, 1},
        {"temperature", wb->tempSlider(), wb->tempLabel(), [tempTint] { return tempTint(false); }, number,
         nullptr},
        {"tint", wb->tintSlider(), wb->tintLabel(), [tempTint] { return tempTint(true); }, number, nullptr},
        {"hue", col->hueSlider(), col->hueLabel(), [colour] { return colour(g_lib->zecam_get_Hue); }, number,
         nullptr},
        {"saturation", col->satSlider(), col->satLabel(),
         [colour] { return colour(g_lib->zecam_get_Saturation); }, number, nullptr},
        {"brightness", col->briSlider(), col->briLabel(),
         [colour] { return colour(g_lib->zecam_get_Brightness); }, number, nullptr},
        {"contrast", col->conSlider(), col->conLabel(),
         [colour] { return colour(g_lib->zecam_get_Contrast); }, number, nullptr},
        {"gamma", col->gamSlider(), col->gamLabel(), [colour] { return colour(g_lib->zecam_get_Gamma); },
         [](long long g) { return QString::number(g / 100.0, 'f', 2); }, nullptr},
        {"black balance red", bb->slider(0), bb->valueLabel(0), [blackBalance] { return blackBalance(0); },
         number, nullptr},
        {"black balance green", bb->slider(1), bb->valueLabel(1), [blackBalance] { return blackBalance(1); },
         number, nullptr},
        {"black balance blue", bb->slider(2), bb->valueLabel(2), [blackBalance] { return blackBalance(2); },
         number, nullptr},
        {"frame speed", frame->frameSpeedSlider(), nullptr,
         [h] {
             unsigned short v = 0;
             return g_lib->zecam_get_Speed(h, &v) >= 0 ? static_cast<long long>(v) : -1LL;
         },
         nullptr, [](int v) { return static_cast<long long>(v); }},
        {"precise frame rate", frame->m_pPreciseSlider, frame->m_pPreciseValueLabel,
         [option] { return option(ZECAM_OPTION_PreciseFramerate); },
         [](long long v) { return QString::number(v / 10.0, 'g', 6); }, nullptr},
        {"bandwidth", frame->m_pBandwidthSlider, frame->m_pBandwidthValueLabel,
         [option] { return option(ZECAM_OPTION_Bandwidth); }, number, nullptr},
        {"sharpen strength", sharp->strengthSlider(), sharp->strengthLabel(),
         [sharpen] { return sharpen(0, 0xffff); }, number, nullptr},
        {"sharpen radius", sharp->radiusSlider(), sharp->radiusLabel(),
         [sharpen] { return sharpen(16, 0xff); }, number, nullptr},
        {"sharpen threshold", sharp->thresholdSlider(), sharp->thresholdLabel(),
         [sharpen] { return sharpen(24, 0xff); }, number, nullptr},
        {"denoise", misc->denoiseSlider(), misc->denoiseLabel(),
         [option] { return option(ZECAM_OPTION_Denoise); }, number, nullptr},
        {"black level", hub->blackLevelPanel()->m_pLevelSlider, hub->blackLevelPanel()->m_pValueLabel,
         [option] { return option(ZECAM_OPTION_BlackLevel); }, number, nullptr},
    };
    // Every panel of the dock opened, as the user opens one: a click on its header's collapse button.
    for (ObPanel* panel : hub->findChildren<ObPanel*>()) {
        if (!panel->isVisibleTo(hub) || !panel->isCollapsed() || !panel->navBar()) continue;
        QTest::mouseClick(panel->navBar()->collapseButton(), Qt::LeftButton);
        EXPECT_FALSE(panel->isCollapsed()) << panel->metaObject()->className();
    }
    // The sliders a model's dock does not show, or shows disabled, for the camera has no such control: a
    // USB camera's sharpening is the Sharpen panel's (its misc panel comes without the sharpness slider);
    // a camera with speed levels has no precise frame rate or bandwidth, one with a precise frame rate no
    // speed levels; RVA01 has no black level and no denoising.
    std::vector<std::string> absentNames = {"misc sharpness"};
    if (model == "RVA01") {
        for (const char* n : {"bandwidth", "precise frame rate", "black level", "denoise"})
            absentNames.emplace_back(n);
    } else {
        absentNames.emplace_back("frame speed");
    }
    std::vector<std::pair<std::string, QSlider*>> absent = {{"misc sharpness", misc->sharpnessSlider()}};
    for (const Row& r : rows)
        if (std::find(absentNames.begin(), absentNames.end(), r.name) != absentNames.end())
            absent.emplace_back(r.name, r.slider);
    for (const auto& [name, slider] : absent)
        EXPECT_TRUE(!slider || !slider->isVisibleTo(hub) || !slider->isEnabled()) << name << " is offered";

    // Every slider the dock shows has its row.
    for (QSlider* s : hub->findChildren<QSlider*>()) {
        if (!s->isVisibleTo(hub)) continue;
        if (std::any_of(absent.begin(), absent.end(), [s](const auto& a) { return a.second == s; })) continue;
        const bool covered =
            std::any_of(rows.begin(), rows.end(), [s](const Row& r) { return r.slider == s; });
        QWidget* panel = s->parentWidget();
        while (panel && !qobject_cast<ObPanel*>(panel)) panel = panel->parentWidget();
        EXPECT_TRUE(covered) << "no row for a slider of " << (panel ? panel->metaObject()->className() : "?");
    }

    // In the table's order: the precise frame rate before the bandwidth, whose change sends the camera's
    // frame-rate range again.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.slider, nullptr);
        if (std::find(absentNames.begin(), absentNames.end(), r.name) != absentNames.end()) continue;
        EXPECT_TRUE(r.slider->isVisibleTo(hub)) << "not shown";
        if (r.autoExposure >= 0) {
            ASSERT_TRUE(setAutoExposure(r.autoExposure == 1));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.slider->isEnabled(); }, testsupport::waitMs(30000)));
        ASSERT_GT(r.slider->maximum(), r.slider->minimum());
        r.slider->setFocus();
        // Room to move: from the minimum when the slider stands at its maximum.
        if (r.slider->value() == r.slider->maximum()) QTest::keyClick(r.slider, Qt::Key_Home);
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_PageUp, Qt::Key_End}) {
            SCOPED_TRACE(QTest::toString(key));
            const int before = r.slider->value();
            const long long cameraBefore = r.camera();
            QTest::keyClick(r.slider, key);
            QApplication::processEvents();
            if (r.slider->value() == before) {
                EXPECT_EQ(before, r.slider->maximum()) << "the key did not move the slider";
                continue;
            }
            long long now = -1;
            QString label;
            const bool follows = QTest::qWaitFor(
                [&] {
                    now = r.camera();
                    if (r.label) {
                        label = r.label->property("text").toString();
                        return now >= 0 && label == r.text(now) && now != cameraBefore;
                    }
                    return now == r.fromSlider(r.slider->value());
                },
                testsupport::waitMs(30000));
            EXPECT_TRUE(follows) << "slider " << before << " -> " << r.slider->value() << "; camera "
                                 << cameraBefore << " -> " << now << "; label \"" << label.toStdString()
                                 << "\"";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SpeedAndPreciseRate, DockSliders, ::testing::Values("RVA01", "RVA04V2"));

// The status bar's "Frame Rate: r, Frames: n" as numbers.
std::pair<double, long> statusRate(const QString& text) {
    bool okRate = false, okCount = false;
    const double rate = text.section(':', 1, 1).section(',', 0, 0).trimmed().toDouble(&okRate);
    const long count = text.section(':', 2, 2).trimmed().toLong(&okCount);
    return okRate && okCount ? std::make_pair(rate, count) : std::make_pair(-1.0, -1L);
}

// The status bar's frame rate and frame count are of the frames that reach the live view: with the
// SDK's frame-rate limit at its lowest, 1 frame per second, they show no more, while the camera grabs
// more. How much more depends on the host's speed, so the test waits until the camera's own count of
// grabbed frames has run ahead of the frames that reached Lumora, however long a loaded host takes, and
// then holds the status to the frames delivered.
TEST(PanelsEndToEnd, TheStatusFrameRateCountsTheFramesDelivered) {
    constexpr unsigned kLimit = 1; // frames per second
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    ASSERT_GE(g_lib->zecam_put_Option(live.cam->handle(), 17, kLimit), 0);
    live.nextFrame();
    long delivered = 0;
    const QMetaObject::Connection counting =
        QObject::connect(live.cam, &ObCamera::liveImage, [&](const OrbcamImagePtr&) { ++delivered; });
    auto grabbed = [&] {
        unsigned frames = 0, time = 0, total = 0;
        EXPECT_GE(g_lib->zecam_get_FrameRate(live.cam->handle(), &frames, &time, &total), 0);
        return long(total);
    };
    const long grabbedBefore = grabbed();
    const auto before = statusRate(live.cam->fpsInfo());
    ASSERT_GE(before.second, 0) << live.cam->fpsInfo().toStdString();
    // A few frames delivered, and the camera's grabbed frames ahead of them by as many.
    const bool ahead =
        QTest::qWaitFor([&] { return delivered >= 3 && grabbed() - grabbedBefore >= delivered + 3; },
                        testsupport::waitMs(120000));
    const QString text = live.cam->fpsInfo();
    const long grabbedNow = grabbed() - grabbedBefore;
    QObject::disconnect(counting);
    ASSERT_TRUE(ahead) << "the camera grabbed " << grabbedNow << " frames, " << delivered
                       << " of them delivered: the limit held none back";
    const auto [shown, count] = statusRate(text);
    ASSERT_GE(count, 0) << text.toStdString();
    EXPECT_EQ(count - before.second, delivered) << text.toStdString() << "; grabbed " << grabbedNow;
    EXPECT_LE(shown, kLimit + 1.5) << text.toStdString();
    EXPECT_GT(shown, 0) << text.toStdString();
}

// At a long exposure the rate stays the rate of the frames between them, not 0.0 until the next one.
TEST(PanelsEndToEnd, TheStatusFrameRateHoldsBetweenTheFramesOfLongExposures) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    ASSERT_NE(live.sim, nullptr);
    live.sim->setFrameTiming(true);
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    ObExpPanel* exp = live.hub->expPanel();
    exp->aeBox()->setChecked(false);
    QSlider* s = exp->expTimeSlider();
    s->setSliderDown(true);
    s->setSliderPosition(live.cam->real2Slider(3000000));
    s->setSliderDown(false);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return live.sim->framePeriodUs() >= 2900000; }, testsupport::waitMs(30000)))
        << "period " << live.sim->framePeriodUs() << " us";
    // Frames of the 3 s period, then a reading most of a period after the last one.
    for (int i = 0; i < 4; ++i) {
        const unsigned seen = live.cam->currentImage().id;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return live.cam->currentImage().id != seen; }, testsupport::waitMs(30000)));
    }
    QTest::qWait(2500);
    const QString text = live.cam->fpsInfo();
    const auto [shown, count] = statusRate(text);
    EXPECT_GT(shown, 0.2) << text.toStdString(); // about 1/3
    EXPECT_LT(shown, 1.0) << text.toStdString();
    EXPECT_GE(count, 4) << text.toStdString();
}

// The widths of the scene's patches along row y, left to right; runs that touch the picture's left or
// right edge are left out, as they may be cut.
std::vector<int> wholeFlatRuns(const QImage& image, int y) {
    std::vector<int> widths;
    for (const auto& [start, end] : flatRuns(image, y))
        if (start > 2 && end < image.width() - 2) widths.push_back(end - start + 4);
    return widths;
}

// The camera panels of the hub: all but the camera list and the stage panel.
std::vector<ObPanel*> cameraPanels(ObCtrlPanel* hub) {
    std::vector<ObPanel*> panels;
    for (ObPanel* p : hub->panels())
        if (p != hub->camListPanel() && !dynamic_cast<ObXYPanel*>(p)) panels.push_back(p);
    return panels;
}

// The names of the panels whose values can be seen.
QStringList panelsShowingValues(ObCtrlPanel* hub) {
    QStringList shown;
    for (ObPanel* p : cameraPanels(hub))
        if (p->isVisible() && p->groupBox() && p->groupBox()->isVisible()) shown << p->title();
    return shown;
}

// Without a camera, closed or unplugged, the camera panels show no values and are disabled; a camera
// opened again brings them back, enabled, with its own values.
TEST(PanelsEndToEnd, PanelsShowNoValuesWithoutACamera) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(live.mw.get(), testsupport::waitMs(30000)));
    ObExpPanel* exp = live.hub->expPanel();
    if (exp->isCollapsed()) exp->changePanelStatus();
    ASSERT_TRUE(exp->groupBox()->isVisible());
    ASSERT_TRUE(exp->groupBox()->isEnabled());

    // Closed with its live view.
    live.mw->viewTabs()->closeAll(-1);
    ASSERT_EQ(live.hub->camera(), nullptr);
    EXPECT_TRUE(panelsShowingValues(live.hub).isEmpty())
        << "values of the closed camera are shown in "
        << panelsShowingValues(live.hub).join(", ").toStdString();
    EXPECT_FALSE(exp->groupBox()->isEnabled());
    shot(*live.mw, "panels-closed");

    // Opened again: enabled, the expanded panel shows the camera's values.
    ASSERT_TRUE(live.openFromList(why)) << why;
    EXPECT_TRUE(exp->groupBox()->isVisible());
    EXPECT_TRUE(exp->groupBox()->isEnabled());
    EXPECT_EQ(exp->expTimeSlider()->value(),
              live.cam->real2Slider(static_cast<long>(live.cam->param()[PARAM_EXP_TIME].val)));
    QComboBox* preview = live.hub->capturePanel()->previewBox();
    ASSERT_EQ(preview->count(), live.cam->resList().size());
    const QSize res = live.cam->resList().first();
    EXPECT_EQ(preview->itemText(0), QString("%1 x %2").arg(res.width()).arg(res.height()));

    // Unplugged: the camera closes with its live view, the removal is told once, no values stay.
    live.bus.unplug(live.sim);
    EXPECT_TRUE(QTest::qWaitFor([&] { return live.hub->camera() == nullptr; }, testsupport::waitMs(30000)))
        << "the unplugged camera stayed open";
    EXPECT_EQ(live.mw->videoView(), nullptr);
    EXPECT_TRUE(panelsShowingValues(live.hub).isEmpty())
        << "values of the unplugged camera are shown in "
        << panelsShowingValues(live.hub).join(", ").toStdString();
    EXPECT_FALSE(exp->groupBox()->isEnabled());
    QTest::qWait(500); // a second report could follow only later
    EXPECT_EQ(live.mw->boxes.count(g_ml->value("ids_surpriseremoval")), 1)
        << live.mw->boxes.join('|').toStdString();
    shot(*live.mw, "panels-unplugged");
}

// The dark-frame and flat-field captures show their progress, frame by frame, as "done / asked" in
// their panel, and their end stays in view as all the frames asked for, with the correction's enable
// box ready.
TEST(PanelsEndToEnd, CalibrationCapturesShowProgressAndEnd) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    constexpr int kFrames = 20;

    struct Case {
        const char* name;
        ObCorrPanel* panel;
        void (ObUCamera::*progress)(int, int);
    };
    // The dark frame is Lumora's own (ObCamera's signal), the flat field the SDK's.
    const Case cases[] = {
        {"dark frame", live.hub->dfcPanel(), nullptr},
        {"flat field", live.hub->ffcPanel(), &ObUCamera::ffcCapture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObCorrPanel* panel = c.panel;
        panel->numBox()->setValue(kFrames);
        // Each progress report, with what the panel's label says once the hub has had it.
        std::vector<std::pair<int, QString>> seen;
        auto note = [&](int done, int total) {
            if (total > 0) seen.emplace_back(done, panel->progressLabel()->text());
        };
        const QMetaObject::Connection link =
            c.progress
                ? QObject::connect(live.cam, c.progress, note)
                : QObject::connect(live.cam, QOverload<int, int>::of(&ObCamera::dfcCaptureCallback), note);
        panel->captureButton()->click();
        const QString end = ObCtrlPanel::progressText(kFrames, kFrames);
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->progressLabel()->text() == end; },
                                    testsupport::waitMs(30000)))
            << "the label ends as \"" << panel->progressLabel()->text().toStdString() << "\"";
        QObject::disconnect(link);
        EXPECT_TRUE(panel->checkBox()->isEnabled());
        EXPECT_EQ(panel->captureButton()->text(), g_ml->value("ids_capture"));
        ASSERT_FALSE(seen.empty()) << "no progress was reported";
        for (const auto& [done, text] : seen) EXPECT_EQ(text, ObCtrlPanel::progressText(done, kFrames));
        shot(*live.mw, (std::string("calibration-") + c.name).c_str());
    }
}

// The main window whose modal dialogs are answered by a function instead of being run.
class AnsweringWindow : public RecordingWindow {
public:
    explicit AnsweringWindow(std::function<int(QDialog*)> answer) : m_answer(std::move(answer)) {}
    int runModal(QDialog* dialog) override { return m_answer(dialog); }

private:
    std::function<int(QDialog*)> m_answer;
};

// The time-lapse dialog offers the interval and number of captures of the last run again after a
// restart, every frame and no limit included, and a run takes them.
TEST(PanelsEndToEnd, TimeLapseChoicesOutliveARestart) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LiveCamera live("RVA01", dir.path());
    std::string why;
    // A run of two captures one second apart.
    ASSERT_TRUE(live.open(why, [] {
        return std::make_unique<AnsweringWindow>([](QDialog* d) {
            auto* dlg = static_cast<ObAutoCaptureDlg*>(d);
            dlg->intervalButton()->setChecked(true);
            dlg->intervalBox()->setValue(1);
            dlg->countCheck()->setChecked(true);
            dlg->countBox()->setValue(2);
            return int(QDialog::Accepted);
        });
    })) << why;
    live.mw->timeLapseAction()->trigger();
    QStringList files;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (files = QDir(dir.path()).entryList(QDir::Files)).size() >= 2; },
                                testsupport::waitMs(30000)))
        << "the run saved " << files.size() << " files";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !live.cam->isAutoCapture(); }, testsupport::waitMs(30000)))
        << "the run did not end";
    ASSERT_TRUE(live.mw->close());
    live.mw.reset();

    // Started again: the dialog offers the last choices; the next time, every frame without a limit.
    auto restart = [](std::function<int(QDialog*)> answer) {
        auto mw = std::make_unique<AnsweringWindow>(std::move(answer));
        mw->show();
        return mw;
    };
    auto mw = restart([](QDialog*) { return int(QDialog::Rejected); });
    ObAutoCaptureDlg* dlg = mw->autoCaptureDlg();
    EXPECT_TRUE(dlg->intervalButton()->isChecked());
    EXPECT_EQ(dlg->intervalBox()->value(), 1);
    EXPECT_TRUE(dlg->countCheck()->isChecked());
    EXPECT_EQ(dlg->countBox()->value(), 2);
    EXPECT_EQ(mw->getCaptureTime(), 1.0);
    EXPECT_EQ(mw->getCaptureNum(), 2);
    dlg->everyFrameButton()->setChecked(true);
    dlg->countCheck()->setChecked(false);
    ASSERT_TRUE(mw->close());
    mw = restart([](QDialog*) { return int(QDialog::Rejected); });
    dlg = mw->autoCaptureDlg();
    EXPECT_TRUE(dlg->everyFrameButton()->isChecked());
    EXPECT_FALSE(dlg->intervalBox()->isEnabled());
    EXPECT_FALSE(dlg->countCheck()->isChecked());
    EXPECT_FALSE(dlg->countBox()->isEnabled());
    EXPECT_EQ(mw->getCaptureTime(), 0.0);
    EXPECT_EQ(mw->getCaptureNum(), 0);
}

// A slider of a control the camera does not have (RVA01's denoise) looks unavailable in the dock: drawn
// disabled, it is fainter, its darkest line lighter than the same slider's drawn enabled.
TEST(PanelsEndToEnd, AnAbsentControlsSliderLooksDisabled) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    ObMiscPanel* misc = live.hub->miscPanel();
    if (misc->isCollapsed()) QTest::mouseClick(misc->navBar()->collapseButton(), Qt::LeftButton);
    QSlider* denoise = misc->denoiseSlider();
    ASSERT_TRUE(denoise->isVisibleTo(live.hub));
    ASSERT_FALSE(denoise->isEnabled());
    auto darkest = [denoise] {
        const QImage image = denoise->grab().toImage();
        int d = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) d = std::min(d, qGray(image.pixel(x, y)));
        return d;
    };
    const int disabled = darkest();
    shot(*misc, "denoise-disabled");
    denoise->setEnabled(true);
    const int enabled = darkest();
    denoise->setEnabled(false);
    EXPECT_GT(disabled, enabled);
}

// Sharpening set in the Sharpen panel with a threshold of 128 or more (the top bit of the packed value)
// outlives a restart: the panel shows strength, radius and threshold again and the camera runs them.
TEST(PanelsEndToEnd, SharpeningOutlivesARestart) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    auto cameraRuns = [&live] {
        int v = 0;
        return g_lib->zecam_get_Option(live.cam->handle(), ZECAM_OPTION_Sharpen, &v) >= 0
                   ? static_cast<long long>(static_cast<uint32_t>(v))
                   : -1LL;
    };
    struct Field {
        const char* name;
        QSlider* (ObSharpPanel::*slider)() const;
        QLabel* (ObSharpPanel::*label)() const;
        std::vector<Qt::Key> keys;
        int value;
    };
    const Field fields[] = {
        {"strength", &ObSharpPanel::strengthSlider, &ObSharpPanel::strengthLabel, {Qt::Key_End}, 500},
        {"radius",
         &ObSharpPanel::radiusSlider,
         &ObSharpPanel::radiusLabel,
         {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right},
         5},
        {"threshold", &ObSharpPanel::thresholdSlider, &ObSharpPanel::thresholdLabel, {Qt::Key_End}, 255},
    };
    const long long packed = 0xFF0501F4LL; // threshold 255, radius 5, strength 500

    ObSharpPanel* sharp = live.hub->sharpPanel();
    if (sharp->isCollapsed()) QTest::mouseClick(sharp->navBar()->collapseButton(), Qt::LeftButton);
    for (const Field& f : fields) {
        QSlider* slider = (sharp->*f.slider)();
        ASSERT_TRUE(slider->isVisibleTo(live.hub) && slider->isEnabled()) << f.name;
        slider->setFocus();
        for (Qt::Key key : f.keys) QTest::keyClick(slider, key);
        ASSERT_EQ(slider->value(), f.value) << f.name;
    }
    ASSERT_EQ(cameraRuns(), packed);
    ASSERT_TRUE(live.mw->close());
    live.mw.reset();

    // Started again: the same camera opened from the list.
    live.mw = std::make_unique<RecordingWindow>();
    live.mw->resize(1280, 860);
    live.mw->show();
    live.hub = live.mw->ctrlPanel();
    ASSERT_TRUE(live.openFromList(why)) << why;
    sharp = live.hub->sharpPanel();
    for (const Field& f : fields) {
        EXPECT_EQ((sharp->*f.slider)()->value(), f.value) << f.name;
        EXPECT_EQ((sharp->*f.label)()->text(), QString::number(f.value)) << f.name;
    }
    EXPECT_EQ(cameraRuns(), packed) << std::hex << cameraRuns();
    // A slider moved next keeps the other two fields.
    QSlider* strength = sharp->strengthSlider();
    strength->setFocus();
    QTest::keyClick(strength, Qt::Key_Left);
    EXPECT_EQ(cameraRuns(), packed - 1) << std::hex << cameraRuns();
}

// The stage page of the options dialog shows every parameter's name whole ("X Firmware status",
// "Y Maximum speed"), not cut short.
TEST(PanelsEndToEnd, StageParameterNamesShowWhole) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    ObSetDlg* options = live.mw->setDlg();
    ASSERT_NE(options, nullptr);
    options->showXYPanel();
    options->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options, testsupport::waitMs(30000)));
    auto* table = options->xyPage->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    // The item's text sits between the style's text margins.
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    int names = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column : {0, 2}) {
            const QTableWidgetItem* item = table->item(row, column);
            if (!item || item->text().isEmpty()) continue;
            ++names;
            EXPECT_LE(table->fontMetrics().horizontalAdvance(item->text()) + margins,
                      table->columnWidth(column))
                << "\"" << item->text().toStdString() << "\" does not fit its column";
        }
    }
    EXPECT_EQ(names, 2 * (table->rowCount() - 3)); // the three button rows have no name
    shot(*options, "stage-names");
    options->hide();
}

// At 100 % the live view shows one image pixel per screen pixel, also on a screen of another density
// than 1 (QT_SCALE_FACTOR, as the test's second run sets it): a patch of the scene is as many screen
// pixels wide in the view as it is pixels wide in the frame.
TEST(PanelsEndToEnd, OneHundredPercentIsOneImagePixelPerScreenPixel) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    LiveCamera live("RVA01");
    std::string why;
    ASSERT_TRUE(live.open(why)) << why;
    auto* video = dynamic_cast<ObVideoView*>(live.mw->videoView());
    ASSERT_NE(video, nullptr);
    ObPresentWidget* canvas = video->canvas();
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    if (!factor.isEmpty()) {
        ASSERT_DOUBLE_EQ(canvas->devicePixelRatioF(), factor.toDouble())
            << "the screen's density was not set";
    }
    video->updateScale(100);
    for (QScrollBar* bar : video->findChildren<QScrollBar*>()) bar->setValue(bar->minimum());
    const QImage frame = live.nextFrame();
    uint32_t x = 0, y = 0;
    zecam::sim::ScenePatchCentre(0, uint32_t(frame.width()), uint32_t(frame.height()), x, y);
    const std::vector<int> inFrame = wholeFlatRuns(frame.convertToFormat(QImage::Format_RGB32), int(y));
    ASSERT_FALSE(inFrame.empty()) << "no whole patch in the frame";
    // The view in screen pixels: the picture's top left corner is at its top left. The canvas paints the
    // frame when the event loop gets to it (late on a loaded machine): it is looked at until it shows one.
    std::vector<int> inView;
    (void)QTest::qWaitFor(
        [&] {
            inView = wholeFlatRuns(canvas->grab().toImage().convertToFormat(QImage::Format_RGB32), int(y));
            return !inView.empty();
        },
        testsupport::waitMs(30000));
    shot(*live.mw, "one-to-one");
    ASSERT_FALSE(inView.empty()) << "no whole patch in the view";
    EXPECT_NEAR(inView.front(), inFrame.front(), 2)
        << "a patch " << inFrame.front() << " pixels wide is drawn " << inView.front()
        << " screen pixels wide";
}

} // namespace
