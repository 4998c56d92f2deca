// The hub of the Harlo variant (this program links the organisation name "Harlo"): the OEM capture panel
// is made, sits fourth and is the current capture panel, also for a trigger camera; it takes the light
// source in place of the light panel; its start button drives the hub's timed capture and the light.
#include "hubsupport.h"

#include "panels/obcamlistpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/obexppanel.h"
#include "panels/oblightpanel.h"
#include "panels/obncapturepanel.h"
#include "panels/oboemcapturepanel_harlo.h"
#include "panels/obtriggerpanel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

QStringList classNames(const QVector<ObPanel*>& panels) {
    QStringList names;
    for (const ObPanel* p : panels) names << p->metaObject()->className();
    return names;
}

void support(CameraParam& p, int index, long long val, long long min, long long max) {
    p[index] = stParam{val, min, max, 1};
}

// A USB camera with a light source (and a trigger, whose panel the OEM panel still displaces); it
// records the light switched on and off and the light levels it is given.
class LightCamera : public ObCamera {
public:
    LightCamera(const CameraParam& param, QList<bool>* light, QList<int>* levels)
        : m_light(light), m_levels(levels) {
        m_param = param;
        m_refParam = param;
        m_resList = {QSize(640, 480)};
        m_header.biWidth = 640;
        m_header.biHeight = 480;
    }
    int openDevice() override { return 0; }
    int camType() const override { return 1; }
    void setLightStatus(const bool& on) override { *m_light << on; }
    void onLightValueChanged(int level) override { *m_levels << level; }

private:
    QList<bool>* m_light;
    QList<int>* m_levels;
};

class OemHost : public FakeHost {
public:
    void setCapOem(bool on) override { capOem << on; }
    QList<bool> capOem;
};

TEST(OemHub, TheOemPanelIsFourthAndTheCapturePanel) {
    ASSERT_STREQ(get__APP_ORG_NAME(), "Harlo") << "this program must link the Harlo variant";
    clearSettings();
    FakeHost host;
    FakeEnumerators fakes;
    ObCtrlPanel hub(nullptr);
    const QStringList expected = {
        "ObCamListPanel",  "ObNCapturePanel",   "ObTriggerPanel", "ObOemCapturePanel_HARLO",
        "ObNExpPanel",     "ObLLExpPanel",      "ObAfPanel",      "ObTWBPanel",
        "ObAWBPanel",      "ObRGBWBPanel",      "ObRGBWBPanel",   "ObROIWBPanel",
        "ObHBinningPanel", "ObBlackLevelPanel", "ObBBPanel",      "ObColorPanel",
        "ObPowerPanel",    "ObBpsPanel",        "ObLightPanel",   "ObFramePanel",
        "ObChromaPanel",   "ObChromaPanel",     "ObFlipPanel",    "ObSamplePanel",
        "ObBitdepthPanel", "ObHistPanel",       "ObDfcPanel",     "ObFfcPanel",
        "ObFpncPanel",     "ObGainPanel",       "ObTecPanel",     "ObHeatPanel",
        "ObSharpPanel",    "ObMiscPanel",       "ObMiscPanel"};
    EXPECT_EQ(classNames(hub.panels()), expected);
    ASSERT_NE(hub.oemCapturePanel(), nullptr);
    EXPECT_EQ(hub.capturePanel(), hub.oemCapturePanel());
    EXPECT_TRUE(hub.nCapturePanel()->isHidden());
    const QStringList shown = classNames(hub.showPanels());
    EXPECT_TRUE(shown.contains("ObOemCapturePanel_HARLO"));
    EXPECT_FALSE(shown.contains("ObNCapturePanel"));
    // No camera yet: the timed capture cannot start.
    EXPECT_FALSE(hub.oemCapturePanel()->startButton()->isEnabled());
}

struct OemHubOpen : ::testing::Test {
    void SetUp() override {
        clearSettings();
        support(param, PARAM_AUTO_EXP, 1, 0, 1);
        support(param, PARAM_EXP_TIME, 20000, 100, 1000000);
        support(param, PARAM_LIGHT_SOURCE, 40, 0, 255);
        support(param, PARAM_TRIGGER_EXP, 20000, 100, 1000000);
        FakeEnumerators::usb() = {{"Cam", "id-1"}};
        host.makeCamera = [this] { return new LightCamera(param, &light, &levels); };
    }
    void open() {
        hub = std::make_unique<ObCtrlPanel>(nullptr);
        hub->onCamClicked(hub->camListPanel()->getCamList().first());
        ASSERT_NE(hub->camera(), nullptr);
    }
    void TearDown() override {
        if (hub) hub->closeDevice();
        hub.reset();
    }

    OemHost host;
    FakeEnumerators fakes;
    CameraParam param;
    QList<bool> light;
    QList<int> levels;
    std::unique_ptr<ObCtrlPanel> hub;
};

// The light source belongs to the OEM panel: the light panel stays hidden though the camera has one,
// and the level saved in the panel's settings is brought into the camera's range and sent to it.
TEST_F(OemHubOpen, TheOemPanelTakesTheLightSource) {
    {
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.setValue("OemCaptureLightVal", 300);
    }
    open();
    ObOemCapturePanel_HARLO* oem = hub->oemCapturePanel();
    EXPECT_EQ(hub->capturePanel(), oem) << "a trigger camera keeps the OEM panel";
    EXPECT_FALSE(oem->isHidden());
    EXPECT_TRUE(hub->triggerPanel()->isHidden());
    EXPECT_TRUE(hub->nCapturePanel()->isHidden());
    EXPECT_TRUE(hub->lightPanel()->isHidden());
    EXPECT_FALSE(classNames(hub->showPanels()).contains("ObLightPanel"));
    EXPECT_EQ(oem->lightSlider()->maximum(), 255);
    EXPECT_EQ(oem->lightSlider()->value(), 255);
    EXPECT_EQ(levels, QList<int>({255}));
    EXPECT_TRUE(oem->startButton()->isEnabled());
}

// The start button: automatic exposure off, the OEM flag, the light (off only when the run compensates
// it), the camera's automatic capture; the second click stops it, the light on, the flag cleared.
TEST_F(OemHubOpen, StartButtonDrivesTheTimedCaptureAndTheLight) {
    struct Case {
        const char* name;
        bool compensate;
        bool lightAtStart;
    };
    for (const Case& c : {Case{"no compensation", false, true}, Case{"compensation 3 s", true, false}}) {
        SCOPED_TRACE(c.name);
        light.clear();
        host.capOem.clear();
        open();
        ObOemCapturePanel_HARLO* oem = hub->oemCapturePanel();
        oem->intervalMinBox()->setValue(0);
        oem->intervalSecBox()->setValue(10);
        if (oem->lightCompCheck()->isChecked() != c.compensate) oem->lightCompCheck()->click();
        oem->lightCompBox()->setValue(3);
        hub->expPanel()->setAutoExp(true);

        oem->startButton()->click();
        EXPECT_TRUE(hub->camera()->isAutoCapture());
        EXPECT_FALSE(hub->expPanel()->isAutoExp());
        EXPECT_EQ(host.capOem, QList<bool>({true}));
        EXPECT_EQ(light, QList<bool>({c.lightAtStart}));

        oem->startButton()->click();
        EXPECT_FALSE(hub->camera()->isAutoCapture());
        EXPECT_EQ(light.last(), true);
        ASSERT_FALSE(host.capOem.isEmpty());
        EXPECT_FALSE(host.capOem.last());
        hub->closeDevice();
        hub.reset();
    }
}

} // namespace
