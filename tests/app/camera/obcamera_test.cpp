// The camera base: exposure-slider mapping, largest resolution, stored forms, status texts, image
// building from padded rows, time-lapse, recording and quick save.
#include "../support/filesizelimit.h"
#include "camtestsupport.h"
#include "fakesdk.h"
#include "measure/obexiv2manager.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/views/obvideoview.h"
#include "tests/app/support/endhold.h"
#include "tests/app/support/waitms.h"

#include <zenam.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>

namespace {

// The base class with its protected state reachable.
class TestCamera : public ObCamera {
public:
    using ObCamera::_expSlider2Real;
    using ObCamera::m_bAutoCapture;
    using ObCamera::m_fpsClock;
    using ObCamera::m_header;
    using ObCamera::m_param;
    using ObCamera::m_pData;
    using ObCamera::m_resList;
    float temp = -999.0f;
    int applied = 0; // setParams calls
    CameraParam lastApplied;
    float getTemp() const override { return temp; }
    void setParams(const CameraParam& p) override {
        ++applied;
        lastApplied = p;
        ObCamera::setParams(p);
    }
};

TEST(ObCameraSlider, CubicMappingWithExactEnds) {
    TestCamera cam;
    int smin = 0, smax = 0;
    cam.getExpSliderRange(100, 1000000, &smin, &smax);
    EXPECT_EQ(smin, 47);
    EXPECT_EQ(smax, 1000);
    EXPECT_EQ(cam.slider2Real(500), 125000);
    EXPECT_EQ(cam.slider2Real(47), 100); // the cubic formula would give less than the minimum
    EXPECT_EQ(cam.slider2Real(1000), 1000000);
    EXPECT_NEAR(cam.real2Slider(125000), 500, 1);
    EXPECT_EQ(cam.real2Slider(1), 47);
    EXPECT_EQ(cam.real2Slider(50000000), 1000);
}

TEST(ObCameraSlider, ShortMaximumAndLongMaximum) {
    TestCamera cam;
    int smin = 0, smax = 0;
    // A maximum below 1000 us gives a slider of zero length: no division by zero, the minimum.
    cam.getExpSliderRange(10, 500, &smin, &smax);
    EXPECT_EQ(smax, 0);
    EXPECT_EQ(cam.slider2Real(5), 10);
    EXPECT_EQ(cam.real2Slider(300), 0);
    // min x max x max beyond 64 bits (100 ms x 15 s x 15 s in microseconds).
    cam.getExpSliderRange(100000, 15000000, &smin, &smax);
    EXPECT_EQ(smin, static_cast<int>(std::cbrt(100000.0 * 15000000.0 * 15000000.0) / 1000 + 1.0));
    EXPECT_EQ(smax, 15000);
    EXPECT_GT(smin, 0);
}

TEST(ObCamera, MaxResolutionKeepsTheFirstOfEqualWidths) {
    TestCamera cam;
    EXPECT_TRUE(cam.getMaxRes().isEmpty());
    cam.m_resList = {QSize(640, 480), QSize(1280, 960), QSize(1280, 720), QSize(320, 240)};
    EXPECT_EQ(cam.getMaxRes(), QSize(1280, 960));
}

TEST(ObCamera, ProjectFormWritesSupportedRecordsAndNeverThePreviewResolution) {
    TestHost host;
    TestCamera cam;
    for (int i : {PARAM_PREVIEW_RES, PARAM_SNAP_RES, PARAM_GAMMA, PARAM_HUE}) {
        cam.m_param[i] = stParam{3, 0, 10, 1};
    }
    cam.m_param[PARAM_SATURATION] = stParam{7, 0, 255, 0}; // unsupported
    const QString path = host.dir.filePath(QStringLiteral("project.ini"));
    cam.saveConfigToIni(path);
    {
        QSettings ini(path, QSettings::IniFormat);
        EXPECT_FALSE(ini.contains(QStringLiteral("Camera/resPre")));
        EXPECT_EQ(ini.value(QStringLiteral("Camera/resSnap")).toInt(), 3);
        EXPECT_EQ(ini.value(QStringLiteral("Camera/gamma")).toInt(), 3);
        EXPECT_FALSE(ini.contains(QStringLiteral("Camera/saturation")));
        // A hand-edited preview resolution is read; a value out of range is clamped.
        ini.setValue(QStringLiteral("Camera/resPre"), 2);
        ini.setValue(QStringLiteral("Camera/hue"), 99);
    }
    cam.loadConfigFromIni(path);
    EXPECT_EQ(cam.param()[PARAM_PREVIEW_RES].val, 2);
    EXPECT_EQ(cam.param()[PARAM_HUE].val, 10);
    ASSERT_EQ(cam.applied, 1);
    EXPECT_EQ(cam.lastApplied[PARAM_PREVIEW_RES].val, 2);

    // The settings form stores unsupported records too.
    cam.saveParams("ProjCam");
    QSettings native = appSettings();
    EXPECT_EQ(native.value(QStringLiteral("ProjCam/Saturation")).toInt(), 7);
    EXPECT_EQ(native.value(QStringLiteral("ProjCam/Gamma")).toInt(), 3);
    native.setValue(QStringLiteral("ProjCam/Sharpnesss"), 5);
    CameraParam p;
    p[PARAM_SHARPNESS] = stParam{1, 0, 3, 0};
    cam.loadParams("ProjCam", &p);
    EXPECT_EQ(p[PARAM_SHARPNESS].val, 3); // clamped to its range, support flag untouched
    EXPECT_EQ(p[PARAM_SHARPNESS].flag, 0);
}

// Every key of the settings form with its record: each record written under its own key and read back
// from it, so that a key swapped, misspelt or dropped shows.
TEST(ObCamera, SettingsFormWritesAndReadsEveryKeyOfItsRecord) {
    struct Key {
        int index;
        const char* key;
    };
    const Key keys[] = {
        {PARAM_AUTO_EXP, "AutoExposureEnable"},
        {PARAM_AUTO_EXP_TARGET, "AutoExposureTarget"},
        {PARAM_EXP_TIME, "ExposureTime"},
        {PARAM_EXP_GAIN, "ExposureAGain"},
        {PARAM_EXP_COMP, "ExposureComp"},
        {PARAM_HUE, "Hue"},
        {PARAM_SATURATION, "Saturation"},
        {PARAM_BRIGHTNESS, "Brightness"},
        {PARAM_CONTRAST, "Contrast"},
        {PARAM_GAMMA, "Gamma"},
        {PARAM_MONO, "MonochromeEnable"},
        {PARAM_FRAME_SPEED, "FrameSpeed"},
        {PARAM_POWER_FREQ, "PowerFrequency"},
        {PARAM_VFLIP, "VFlip"},
        {PARAM_HFLIP, "HFlip"},
        {PARAM_BIN_SKIP, "BinSkip"},
        {PARAM_WB_TEMP, "WhiteBalanceTemp"},
        {PARAM_WB_TINT, "WhiteBalanceTint"},
        {PARAM_WB_R, "WhiteBalanceR"},
        {PARAM_WB_G, "WhiteBalanceG"},
        {PARAM_WB_B, "WhiteBalanceB"},
        {PARAM_BIT_DEPTH, "BitDepth"},
        {PARAM_PIXEL_FORMAT, "PixelFormat"},
        {PARAM_PREVIEW_RES, "PreviewResolution"},
        {PARAM_SNAP_RES, "SnapResolution"},
        {PARAM_AWB, "AutoWhiteBalance"},
        {PARAM_DENOISE, "Denoise"},
        {PARAM_SHARPNESS, "Sharpnesss"},
        {PARAM_TEC_ON, "TecSwitch"},
        {PARAM_TEC_TARGET, "TargetTempture"},
        {PARAM_FAN_SPEED, "FanSpeedValue"},
        {PARAM_HEAT, "HeatValue"},
        {PARAM_ANTI_SHUTTER, "Antishutter"},
        {PARAM_DEBAYER, "Debayer"},
        {PARAM_TONE_MAPPING, "ToneMapping"},
        {PARAM_TRIGGER_EXP, "TriggerSwitch"},
        {PARAM_TRIGGER_SOURCE, "TriggerSource"},
        {PARAM_TRIGGER_NUM, "TriggerNumber"},
        {PARAM_CONV_GAIN, "ConversionGain"},
        {PARAM_HBIN_VALUE, "HBinningValue"},
        {PARAM_HBIN_METHOD, "HBinningMethod"},
        {PARAM_ZOOM, "Zoom"},
        {PARAM_BB_R, "BlackBalanceR"},
        {PARAM_BB_G, "BlackBalanceG"},
        {PARAM_BB_B, "BlackBalanceB"},
        {PARAM_BANDWIDTH, "BandWidth"},
        {PARAM_PRECISE_FPS, "PreciseFrameRate"},
    };
    ASSERT_EQ(std::size(keys), 47u);
    TestHost host;
    TestCamera cam;
    // A value of its own for every record, so that two records on one key cannot both come back.
    for (int i = 0; i < PARAM_COUNT; ++i) cam.m_param[i] = stParam{1000 + i, 0, 100000, 1};
    cam.saveParams("KeyTable");
    QSettings native = appSettings();
    native.beginGroup(QStringLiteral("KeyTable"));
    EXPECT_EQ(native.childKeys().size(), 47) << "a key the table does not name";
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(native.value(QString::fromLatin1(k.key)).toLongLong(), 1000 + k.index);
        native.setValue(QString::fromLatin1(k.key), 5000 + k.index); // as another run of Lumora left it
    }
    native.endGroup();
    native.sync();

    CameraParam p;
    for (int i = 0; i < PARAM_COUNT; ++i) p[i] = stParam{7, 0, 100000, 0};
    cam.loadParams("KeyTable", &p);
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(p[k.index].val, 5000 + k.index);
    }
}

TEST(ObCamera, StatusTexts) {
    TestHost host;
    TestCamera cam;
    EXPECT_TRUE(cam.tempInfo(true).isEmpty()); // -999: no temperature
    cam.temp = 21.54f;
    EXPECT_TRUE(cam.tempInfo(false).startsWith(QStringLiteral("21.5")));
    EXPECT_TRUE(cam.tempInfo(true).contains(QStringLiteral(": 21.5")));
    EXPECT_TRUE(cam.fpsInfo().contains(QStringLiteral(": 0.0, "))); // no frames yet
    EXPECT_TRUE(cam.recordInfo().isEmpty());
    EXPECT_TRUE(cam.autoCapInfo().isEmpty());
    cam.m_bAutoCapture = true;
    host.count = 5;
    EXPECT_TRUE(cam.autoCapInfo().endsWith(QStringLiteral(": 0/5; 00:00:00")));
    host.total = 3700;
    EXPECT_TRUE(cam.autoCapInfo().endsWith(QStringLiteral(": 0; 00:00:00/01:01")));
}

TEST(ObCamera, CreateImageHonoursPaddedRows) {
    // Width 3: RGB24 rows of 9 bytes padded to 12, 48-bit rows of 18 bytes padded to 20.
    std::vector<uchar> rgb(12 * 2, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[static_cast<size_t>(12 * y + 3 * x + c)] = static_cast<uchar>(10 * y + 3 * x + c);
    // 24-bit frames are wrapped and copied; 32-bit ones take the three bytes in their order, then 255.
    const QImage img24 = ObCamera::createImage(rgb.data(), 3, 2, QImage::Format_RGB888);
    EXPECT_EQ(img24.pixel(2, 1), qRgb(16, 17, 18));
    EXPECT_NE(img24.constBits(), rgb.data());
    const QImage img32 = ObCamera::createImage(rgb.data(), 3, 2, QImage::Format_RGB32);
    EXPECT_EQ(img32.constScanLine(1)[8], 16);
    EXPECT_EQ(img32.constScanLine(1)[10], 18);
    EXPECT_EQ(img32.constScanLine(1)[11], 255);
    std::vector<quint16> deep(10 * 2, 0xEEEE);
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c)
            deep[static_cast<size_t>(10 + 3 * x + c)] = static_cast<quint16>(1000 * x + c);
    const QImage img = ObCamera::createImage(deep.data(), 3, 2, QImage::Format_RGBX64);
    const auto* px = reinterpret_cast<const quint16*>(img.constScanLine(1));
    EXPECT_EQ(px[8], 2000);
    EXPECT_EQ(px[10], 2002);
    EXPECT_EQ(px[11], 0xFFFF);
    EXPECT_TRUE(ObCamera::createImage(nullptr, 3, 2, QImage::Format_RGB888).isNull());
}

// (count, total seconds, interval seconds) -> the sequence of ticks: 1 image, 0 null image.
struct TimeLapseCase {
    int count;
    int total;
    double interval;
    int ticks;
    std::vector<int> expected;
};

TEST(ObCamera, TimeLapseSeries) {
    const TimeLapseCase cases[] = {
        {3, 0, 0.0, 4, {1, 1, 1, 0, 0}},         // three images, a null right after the third, then null
        {0, 60, 10.0, 6, {1, 1, 1, 1, 1, 0, 0}}, // below 50 s elapsed: five images
        {0, 0, 0.0, 4, {1, 1, 1, 1}},            // no limit
    };
    for (const TimeLapseCase& c : cases) {
        TestHost host;
        host.count = c.count;
        host.total = c.total;
        host.interval = c.interval;
        TestCamera cam;
        std::vector<uchar> frame(12 * 2, 0);
        cam.m_pData = frame.data();
        cam.m_header.biWidth = 3;
        cam.m_header.biHeight = 2;
        std::vector<int> got;
        QObject::connect(&cam, &ObCamera::imageAutoCaptured,
                         [&](QImage img) { got.push_back(img.isNull() ? 0 : 1); });
        cam.enableAutoCapture(true);
        EXPECT_EQ(cam.autoCapTimer() != nullptr, c.interval > 0);
        for (int i = 0; i < c.ticks; ++i) cam.doImageAutoCap();
        EXPECT_EQ(got, c.expected) << c.count << "/" << c.total;
        cam.enableAutoCapture(false);
        EXPECT_EQ(cam.autoCapTimer(), nullptr);
    }
}

// A run held while the user is asked takes no image and does not end: held after its first of two
// images, ticks take nothing and letting go goes on; held from the receiver of its last image (as the
// hub holds it when that image cannot be written), the end waits and comes when it is let go. Stopping
// a held run lets go of it, so the next run takes images.
TEST(ObCamera, AHeldTimeLapseTakesNothingAndEndsWhenLetGo) {
    TestHost host;
    host.count = 2;
    TestCamera cam;
    std::vector<uchar> frame(12 * 2, 0);
    cam.m_pData = frame.data();
    cam.m_header.biWidth = 3;
    cam.m_header.biHeight = 2;
    std::vector<int> got;
    bool holdAtLast = false;
    QObject::connect(&cam, &ObCamera::imageAutoCaptured, [&](QImage img) {
        got.push_back(img.isNull() ? 0 : 1);
        if (!img.isNull() && holdAtLast && cam.autoCapCount() == host.count) cam.holdAutoCapture(true);
    });
    cam.enableAutoCapture(true);
    cam.doImageAutoCap();
    cam.holdAutoCapture(true);
    EXPECT_TRUE(cam.isAutoCaptureHeld());
    for (int i = 0; i < 3; ++i) cam.doImageAutoCap();
    EXPECT_EQ(got, std::vector<int>({1}));
    cam.holdAutoCapture(false);
    EXPECT_EQ(got, std::vector<int>({1}));

    holdAtLast = true;
    cam.doImageAutoCap();
    EXPECT_EQ(got, std::vector<int>({1, 1})) << "the run ended while held";
    cam.doImageAutoCap();
    EXPECT_EQ(got, std::vector<int>({1, 1}));
    cam.holdAutoCapture(false);
    EXPECT_EQ(got, std::vector<int>({1, 1, 0}));

    holdAtLast = false;
    cam.holdAutoCapture(true);
    cam.enableAutoCapture(false);
    EXPECT_FALSE(cam.isAutoCaptureHeld());
    got.clear();
    cam.enableAutoCapture(true);
    cam.doImageAutoCap();
    EXPECT_EQ(got, std::vector<int>({1}));
    cam.enableAutoCapture(false);
}

TEST(ObCamera, RecordingTogglesAndStopsOnAnotherFrameSize) {
    FakeSdk sdk;
    TestHost host;
    TestCamera cam;
    QSignalSpy started(&cam, &ObCamera::startedRecVideo);
    QSignalSpy stopped(&cam, &ObCamera::stopedRecVideo);
    cam.doRecVideo(64, 48);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 0);
    EXPECT_EQ(sdk.videoOpenFps, 1); // no average measured yet: at least one frame per second
    EXPECT_NE(sdk.calls.back().find("\"libx264\""), std::string::npos);
    std::vector<uchar> frame(64 * 48 * 3);
    cam.doImageRecord(frame.data(), 64, 48);
    cam.doImageRecord(frame.data(), 64, 48);
    EXPECT_EQ(sdk.videoFrames.size(), 2u);
    cam.doImageRecord(frame.data(), 32, 24); // another size: the recording ends, telling why
    EXPECT_FALSE(cam.isRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 1; }, testsupport::waitMs(30000)))
        << "the file was not finished";
    EXPECT_EQ(stopped.at(0).at(0).toInt(), kErrorRecordResized);
    EXPECT_EQ(sdk.videoFrames.size(), 2u);

    cam.doRecVideo(64, 48);
    cam.doRecVideo(64, 48); // pressing record while recording stops it
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 2; }, testsupport::waitMs(30000)))
        << "the file was not finished";
    EXPECT_EQ(stopped.at(1).at(1).toString(), host.dir.filePath(QStringLiteral("clip.mp4")));

    sdk.openVideoFails = true;
    cam.doRecVideo(64, 48);
    EXPECT_EQ(started.last().at(0).toInt(), 1);
    EXPECT_FALSE(cam.isRecording());
    // The file could not be opened because the folder takes no file (a full disk): told by that cause,
    // and nothing is left of the look at the folder.
    {
        testsupport::FileSizeLimit full(4 * 1024);
        ASSERT_TRUE(full.ok());
        cam.doRecVideo(64, 48);
    }
    EXPECT_EQ(started.last().at(0).toInt(), kErrorRecordEmptyWrite);
    EXPECT_FALSE(cam.isRecording());
    EXPECT_TRUE(QDir(host.dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    EventLog log(&cam);
    host.noName = true;
    cam.doRecVideo(64, 48);
    EXPECT_TRUE(log.has(EVT_WARNING, 0));
}

// How the writer answers becomes what the user learns: a frame it had to drop is counted in the status
// text; a file it can no longer write ends the recording at once as such; a close that found no frame in
// the file is an empty recording, never a saved one, told as a failed write when a write failed.
TEST(ObCamera, RecordingEndsTellWhatBecameOfTheFile) {
    const struct {
        int32_t write, close;
        bool endsAtWrite;
        int flag;
    } cases[] = {
        {ZENAM_S_DROPPED, 0, false, 0},
        {ZENAM_E_WRITEFAULT, ZENAM_E_WRITEFAULT, true, kErrorRecordWrite},
        {0, ZENAM_E_NODATA, false, kErrorRecordEmpty},
        {0, ZENAM_E_WRITEFAULT, false, kErrorRecordWrite},
        // The write failed before a frame reached the file: the file is gone for that cause.
        {ZENAM_E_WRITEFAULT, ZENAM_E_NODATA, true, kErrorRecordEmptyWrite},
    };
    for (const auto& c : cases) {
        FakeSdk sdk;
        TestHost host;
        TestCamera cam;
        QSignalSpy stopped(&cam, &ObCamera::stopedRecVideo);
        sdk.writeVideoStatus = c.write;
        sdk.closeVideoStatus = c.close;
        cam.doRecVideo(64, 48);
        std::vector<uchar> frame(64 * 48 * 3);
        for (int i = 0; i < 3; ++i) cam.doImageRecord(frame.data(), 64, 48);
        if (c.endsAtWrite) {
            EXPECT_FALSE(cam.isRecording()) << c.write;
            EXPECT_EQ(sdk.videoFrames.size(), 1u) << c.write;
        } else {
            EXPECT_EQ(
                cam.recordInfo().contains(QStringLiteral("3 ") + (g_ml ? g_ml->value("ids_recdropped")
                                                                       : QStringLiteral("ids_recdropped"))),
                c.write == ZENAM_S_DROPPED)
                << cam.recordInfo().toStdString();
            cam.stopRec();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 1; }, testsupport::waitMs(30000)))
            << c.write;
        EXPECT_EQ(stopped.at(0).at(0).toInt(), c.flag) << c.write << " " << c.close;
        EXPECT_EQ(stopped.at(0).at(1).toString(), host.dir.filePath(QStringLiteral("clip.mp4")));
        EXPECT_EQ(sdk.videoCloses, 1);
    }
}

// The writer's close, held while the test holds it (see EndHold), and counted when done.
namespace closehold {
testsupport::EndHold hold;
std::atomic<int> closed{0};

void CloseVideo(ZenamVideoHandle v) {
    hold.waitWhileHeld();
    Zenam_CloseVideo(v);
    ++closed;
}
int32_t CloseVideoEx(ZenamVideoHandle v) {
    hold.waitWhileHeld();
    const int32_t rc = Zenam_CloseVideoEx(v);
    ++closed;
    return rc;
}
} // namespace closehold

// Closing a recording's file encodes what the writer still holds: with large frames of noise (the real
// writer, libx264) that takes a while. Whatever ends the recording (Record again, a frame of another
// size), the call returns at once, the window goes on handling events while the file is finished, the
// status says so, Record starts nothing meanwhile, and the end is told once the file is done.
TEST(ObCamera, FinishingARecordingLeavesTheWindowAnswering) {
    constexpr int kW = 1920, kH = 1080;
    FakeSdk sdk;
    sdk.table.zenam_OpenVideo = &Zenam_OpenVideo;
    sdk.table.zenam_WriteVideo = &Zenam_WriteVideo;
    sdk.table.zenam_CloseVideo = &closehold::CloseVideo;
    sdk.table.zenam_CloseVideoEx = &closehold::CloseVideoEx;
    TestHost host;
    const QString finishing = g_ml ? g_ml->value("ids_recfinishing") : QStringLiteral("ids_recfinishing");
    enum Route { RecordAgain, OtherSize };
    const struct {
        Route route;
        const char* name;
        int flag; // the end told
    } routes[] = {{RecordAgain, "Record again", 0},
                  {OtherSize, "a frame of another size", kErrorRecordResized}};
    std::mt19937 gen(7);
    std::vector<uchar> frame(((kW * 24 + 31) / 32) * 4 * static_cast<size_t>(kH));
    for (const auto& r : routes) {
        SCOPED_TRACE(r.name);
        TestCamera cam;
        QSignalSpy started(&cam, &ObCamera::startedRecVideo);
        QSignalSpy stopped(&cam, &ObCamera::stopedRecVideo);
        cam.doRecVideo(kW, kH);
        ASSERT_TRUE(cam.isRecording());
        for (int i = 0; i < 12; ++i) {
            for (auto& b : frame) b = static_cast<uchar>(gen() >> 24);
            cam.doImageRecord(frame.data(), kW, kH);
        }
        int ticks = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
        beat.start(0);
        const int closedBefore = closehold::closed;
        auto hold = std::make_unique<testsupport::EndHold::Scope>(closehold::hold);
        QElapsedTimer clock;
        clock.start();
        if (r.route == RecordAgain)
            cam.doRecVideo(kW, kH);
        else
            cam.doImageRecord(frame.data(), kW / 2, kH / 2);
        const qint64 guiMs = clock.elapsed();
        const int atReturn = ticks;
        EXPECT_FALSE(cam.isRecording());
        EXPECT_TRUE(cam.recordInfo().contains(finishing)) << cam.recordInfo().toStdString();
        cam.doRecVideo(kW, kH); // Record while the file is being finished: nothing starts
        EXPECT_EQ(started.count(), 1);
        // While the close is held: the route returned before it, the window handles events, and no
        // handler of what the route posted waits for it.
        EXPECT_EQ(closehold::closed, closedBefore) << "the route returned only after the file was finished";
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= atReturn + 20; }, testsupport::waitMs(30000)))
            << "the window handled no event while the file was finished";
        EXPECT_EQ(closehold::closed, closedBefore)
            << "a handler on the GUI thread waited for the file's close";
        EXPECT_EQ(stopped.count(), 0) << "the end was told before the file was done";
        hold.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 1; }, testsupport::waitMs(120000)))
            << "the file was not finished";
        std::cout << "[ record   ] " << r.name << ": " << guiMs << " ms on the GUI thread, then "
                  << clock.elapsed() - guiMs << " ms until the file was done once let go" << std::endl;
        EXPECT_EQ(stopped.at(0).at(0).toInt(), r.flag);
        EXPECT_TRUE(cam.recordInfo().isEmpty()) << cam.recordInfo().toStdString();
        EXPECT_GT(QFileInfo(stopped.at(0).at(1).toString()).size(), 0);
        QFile::remove(stopped.at(0).at(1).toString());
    }
}

// The dropped frames in the status text read as English says them: one frame, two frames.
TEST(ObCamera, DroppedFramesReadInTheRightNumber) {
    const struct {
        int dropped;
        const char* tail;
    } cases[] = {{1, ", 1 frame dropped"}, {2, ", 2 frames dropped"}};
    for (const auto& c : cases) {
        FakeSdk sdk;
        TestHost host;
        TestCamera cam;
        sdk.writeVideoStatus = ZENAM_S_DROPPED;
        cam.doRecVideo(64, 48);
        std::vector<uchar> frame(64 * 48 * 3);
        for (int i = 0; i < c.dropped; ++i) cam.doImageRecord(frame.data(), 64, 48);
        EXPECT_TRUE(cam.recordInfo().endsWith(QString::fromUtf8(c.tail))) << cam.recordInfo().toStdString();
        cam.stopRec();
    }
}

// The camera's clock runs from its opening; a recording's time stamps count from Record, so that the
// file starts at its first frame. Checked by order: the first stamp is no later than the time since
// Record as this test measures it.
TEST(ObCamera, RecordingTimesCountFromRecord) {
    FakeSdk sdk;
    TestHost host;
    TestCamera cam;
    cam.m_fpsClock.start();
    while (cam.m_fpsClock.elapsed() < 300) QThread::msleep(20);
    QElapsedTimer sinceRecord;
    sinceRecord.start();
    cam.doRecVideo(64, 48);
    std::vector<uchar> frame(64 * 48 * 3);
    cam.doImageRecord(frame.data(), 64, 48);
    cam.doImageRecord(frame.data(), 64, 48);
    const qint64 bound = sinceRecord.elapsed();
    ASSERT_EQ(sdk.videoFrames.size(), 2u);
    EXPECT_LE(sdk.videoFrames[0], sdk.videoFrames[1]);
    EXPECT_LE(sdk.videoFrames[1], bound);
    cam.stopRec();
}

TEST(ObCamera, QuickSaveToTheLiveView) {
    FakeSdk sdk;
    TestHost host;
    ObVideoView view;
    host.view = &view;
    TestCamera cam;
    QSignalSpy done(&cam, &ObCamera::saveDone);
    QImage img(8, 6, QImage::Format_RGB888);
    img.fill(Qt::red);

    cam.quickSaveFrame(img); // equal preview and snap resolutions: saved with the view's shapes
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(QFile::exists(host.dir.filePath(QStringLiteral("shot.png"))));

    cam.m_param[PARAM_SNAP_RES].val = 1; // another still resolution: saved, no shapes
    host.imageName = QStringLiteral("other.png");
    cam.quickSaveFrame(img);
    EXPECT_EQ(done.count(), 2);
    EXPECT_TRUE(QFile::exists(host.dir.filePath(QStringLiteral("other.png"))));

    host.view = nullptr; // no live view: nothing
    host.imageName = QStringLiteral("none.png");
    cam.quickSaveFrame(img);
    EXPECT_FALSE(QFile::exists(host.dir.filePath(QStringLiteral("none.png"))));
}

// A quick save whose picture fits on the disk but whose metadata does not (a file-size limit between
// the two): no file is left, cut or whole, no save is reported but a failure, and the name is given
// back; with room the same save is made with its metadata. With the view's measurements as a layer,
// and at another still resolution.
TEST(ObCamera, AQuickSaveIntoAFullDiskLeavesNoFile) {
    FakeSdk sdk;
    TestHost host;
    ObVideoView view;
    host.view = &view;
    TestCamera cam;
    QSignalSpy done(&cam, &ObCamera::saveDone);
    QSignalSpy failed(&cam, &ObCamera::saveFailed);
    QImage img(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x, y, (x * y) % 256));
    QByteArray picture;
    QBuffer buffer(&picture);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(img.save(&buffer, "jpg", 100));
    const struct {
        const char* name;
        bool withLayer;
        int snapRes;
    } cases[] = {{"layer.jpg", true, 0}, {"other.jpg", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.imageName = QString::fromUtf8(c.name);
        host.withLayer = c.withLayer;
        cam.m_param[PARAM_SNAP_RES].val = c.snapRes;
        done.clear();
        failed.clear();
        host.givenBack.clear();
        {
            testsupport::FileSizeLimit full(picture.size() + 16);
            ASSERT_TRUE(full.ok());
            cam.quickSaveFrame(img);
        }
        EXPECT_EQ(done.count(), 0);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed[0][0].toString(), host.dir.filePath(host.imageName));
        EXPECT_EQ(host.givenBack, QStringList("image " + host.dir.filePath(host.imageName)));
        EXPECT_EQ(QDir(host.dir.path())
                      .entryList(QDir::Files | QDir::Hidden | QDir::System)
                      .join(' ')
                      .toStdString(),
                  "");

        cam.quickSaveFrame(img);
        EXPECT_EQ(done.count(), 1);
        EXPECT_EQ(failed.count(), 1);
        EXPECT_EQ(host.givenBack.size(), 1);
        double resolution = -1;
        ObExiv2Manager::eLoadStatus status = ObExiv2Manager::LOAD_NO_BLOCK;
        qDeleteAll(
            ObExiv2Manager::sharedInstance()->load(host.dir.filePath(host.imageName), resolution, &status));
        EXPECT_EQ(status, ObExiv2Manager::LOAD_OK);
        EXPECT_GT(resolution, 0.0);
        QFile::remove(host.dir.filePath(host.imageName));
    }
}

} // namespace
