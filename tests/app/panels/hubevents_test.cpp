// What the hub does with the open camera's reports and around the exposure time: the event table, an
// error of a camera that must close (not inside its own emission), the histogram handed from the
// SDK's thread, the stage offsets, the exact exposure-time entry and the wait countdown.
#include "hubsupport.h"

#include "panels/obcamlistpanel.h"
#include "panels/obcapturepanel.h"
#include "panels/obcolorpanel.h"
#include "panels/obcorrpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/obdfcpanel.h"
#include "panels/obexptimeeditdialog.h"
#include "panels/obffcpanel.h"
#include "panels/obfpncpanel.h"
#include "panels/obframepanel.h"
#include "panels/obhbinningpanel.h"
#include "panels/obhistpanel.h"
#include "panels/obhistwidget.h"
#include "panels/obnexppanel.h"
#include "panels/obpowerpanel.h"
#include "panels/obroiwbpanel.h"
#include "panels/obtimerdialog.h"
#include "panels/obtriggerpanel.h"
#include "panels/obtwbpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/cfits.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/views/obviewhost.h"
#include "tests/app/support/waitms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// A camera of a chosen kind that can report an error the way a camera does (and notices when it is
// deleted while its own report is still being emitted).
class ReportingCamera : public ObCamera {
public:
    ReportingCamera(int kind, bool* deletedInEmit) : m_kind(kind), m_deletedInEmit(deletedInEmit) {
        CameraParam& p = m_param;
        p[PARAM_EXP_TIME] = {};
        p[PARAM_EXP_TIME].flag = 1;
        p[PARAM_EXP_TIME].val = 5000;
        p[PARAM_EXP_TIME].min = 100;
        p[PARAM_EXP_TIME].max = 2000000;
        p[PARAM_POWER_FREQ].flag = 1;
        p[PARAM_POWER_FREQ].val = 2;
        m_refParam = m_param;
    }
    ~ReportingCamera() override {
        if (m_inEmit) *m_deletedInEmit = true;
    }
    int openDevice() override { return 0; }
    int camType() const override { return m_kind; }
    // A frame size, without which a dark-frame sum does not start.
    void setFrameSize(int width, int height) {
        m_header.biWidth = width;
        m_header.biHeight = height;
    }
    void report(eEvent event, int value) {
        m_inEmit = true;
        emit sendEvent(event, value);
        m_inEmit = false;
    }
    // Two Live sizes and two binning values and methods, the first of each in use.
    void withSizes() {
        m_resList = {QSize(640, 480), QSize(320, 240)};
        for (int p : {PARAM_PREVIEW_RES, PARAM_SNAP_RES, PARAM_HBIN_VALUE, PARAM_HBIN_METHOD}) {
            m_param[p] = {};
            m_param[p].flag = 1;
            m_param[p].max = 1;
        }
        m_hbinValueList = {"1x1", "2x2"};
        m_hbinMethodList = {"sum", "average"};
        m_refParam = m_param;
    }
    // What the size controls asked of the camera.
    void onCurPreviewResIndexChanged(int index) override { sizeAsks << QString("res %1").arg(index); }
    void onHBinningChanged(int value, int method) override {
        sizeAsks << QString("bin %1 %2").arg(value).arg(method);
    }
    QStringList sizeAsks;
    // A stitching or depth-of-field job takes the frames.
    void setProcessing(bool on) { m_processing = on; }

private:
    int m_kind;
    bool* m_deletedInEmit;
    bool m_inEmit = false;
};

struct HubEventsTest : ::testing::Test {
    void SetUp() override {
        clearSettings();
        FakeEnumerators::usb() = {{"Cam", "id-1"}};
        host.makeCamera = [this] { return new ReportingCamera(kind, &deletedInEmit); };
        hub = std::make_unique<ObCtrlPanel>(nullptr);
        QObject::connect(hub.get(), &ObCtrlPanel::errorOccured, [this](eErrors e) {
            errors << QString("%1 %2").arg(static_cast<int>(e)).arg(hub->camera() ? "open" : "closed");
        });
    }
    void open() {
        hub->onCamClicked(hub->camListPanel()->getCamList().first());
        ASSERT_NE(hub->camera(), nullptr);
    }
    ReportingCamera* cam() const { return static_cast<ReportingCamera*>(hub->camera()); }

    FakeHost host;
    std::unique_ptr<FakeEnumerators> fakes = std::make_unique<FakeEnumerators>();
    int kind = 1;
    bool deletedInEmit = false;
    QStringList errors;
    std::unique_ptr<ObCtrlPanel> hub;
};

// A size change the camera refused (a job runs): the Live size box and the binning boxes show the size
// in use again, and putting them back asks nothing of the camera.
TEST_F(HubEventsTest, RefusedSizeChangePutsTheSizeControlsBack) {
    host.makeCamera = [this] {
        auto* c = new ReportingCamera(kind, &deletedInEmit);
        c->withSizes();
        return c;
    };
    open();
    QComboBox* live = hub->capturePanel()->previewBox();
    QComboBox* value = hub->hBinningPanel()->valueBox();
    QComboBox* method = hub->hBinningPanel()->methodBox();
    ASSERT_EQ(live->count(), 2);
    ASSERT_EQ(value->count(), 2);
    ASSERT_EQ(method->count(), 2);
    const struct {
        const char* name;
        QComboBox* box;
        const char* ask;
    } controls[] = {{"Live size", live, "res 1"},
                    {"binning value", value, "bin 1 0"},
                    {"binning method", method, "bin 0 1"}};
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        for (QComboBox* b : {live, value, method}) b->setCurrentIndex(0);
        cam()->sizeAsks.clear();
        c.box->setCurrentIndex(1); // the user's pick
        EXPECT_EQ(cam()->sizeAsks, QStringList{c.ask});
        cam()->report(EVT_SIZE_KEPT, 0); // refused
        for (QComboBox* b : {live, value, method}) EXPECT_EQ(b->currentIndex(), 0);
        EXPECT_EQ(cam()->sizeAsks, QStringList{c.ask}) << "putting the box back asked the camera";
    }
}

// Camera reports reach the panels that show them.
TEST_F(HubEventsTest, EventsReachThePanels) {
    open();
    struct Case {
        const char* name;
        eEvent event;
        int value;
        std::function<bool(ObCtrlPanel&)> seen;
    };
    const Case cases[] = {
        {"hue", EVT_HUE, 30, [](ObCtrlPanel& h) { return h.colorPanel()->hueSlider()->value() == 30; }},
        {"50 Hz", EVT_POWER_FREQ, 1,
         [](ObCtrlPanel& h) { return h.powerPanel()->ac50Button()->isChecked(); }},
        {"dark-field reset", EVT_DFC_RESET, 0,
         [](ObCtrlPanel& h) {
             auto* box = h.dfcPanel()->findChild<QCheckBox*>();
             return box && !box->isChecked() && !box->isEnabled();
         }},
        {"automatic exposure on", EVT_AUTO_EXP, 1,
         [](ObCtrlPanel& h) { return h.nExpPanel()->aeBox()->isChecked(); }},
        {"histogram channel", EVT_HIST_CHANNEL, 2,
         [](ObCtrlPanel& h) { return h.histPanel()->histWidget()->channel() == 2; }},
        {"a histogram channel that does not exist is ignored", EVT_HIST_CHANNEL, 9,
         [](ObCtrlPanel& h) { return h.histPanel()->histWidget()->channel() == 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam()->report(c.event, c.value);
        EXPECT_TRUE(c.seen(*hub));
    }
}

// A corrector's reset clears and disables that corrector's box only; the dark-field one also ends a
// dark-frame sum in progress.
TEST_F(HubEventsTest, CorrectorResetClearsItsOwnBox) {
    open();
    const struct {
        eEvent event;
        int index; // dark field, flat field, fixed pattern
    } cases[] = {{EVT_DFC_RESET, 0}, {EVT_FFC_RESET, 1}, {EVT_FPNC_RESET, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const ObCorrPanel* panels[] = {hub->dfcPanel(), hub->ffcPanel(), hub->fpncPanel()};
        for (const ObCorrPanel* p : panels) {
            p->checkBox()->setEnabled(true);
            p->checkBox()->setChecked(true);
        }
        cam()->report(c.event, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(panels[i]->checkBox()->isChecked(), i != c.index) << i;
            EXPECT_EQ(panels[i]->checkBox()->isEnabled(), i != c.index) << i;
        }
    }

    cam()->setFrameSize(64, 48);
    hub->onDfcCaptureClicked();
    ASSERT_EQ(hub->dfcPanel()->captureButton()->text(), g_ml->value("ids_stop"));
    cam()->report(EVT_DFC_RESET, 0);
    EXPECT_EQ(hub->dfcPanel()->captureButton()->text(), g_ml->value("ids_capture"));
}

// The white-balance mode reported by the camera sets which controls can be used: manual the gains
// and the defaults, automatic neither gain, once over the region neither gains nor defaults.
TEST_F(HubEventsTest, WhiteBalanceModeEnablesItsControls) {
    kind = CAM_UVC_QUVAM; // the panel with red, green and blue gains
    open();
    ASSERT_EQ(hub->wbPanel(), hub->roiWBPanel());
    ObROIWBPanel* wb = hub->roiWBPanel();
    const struct {
        int mode;
        bool gains;
        bool defaults;
    } steps[] = {{2, false, false}, {0, true, true}, {1, false, true}, {2, false, false}, {7, false, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        cam()->report(EVT_WB_MODE, s.mode);
        EXPECT_EQ(wb->rSlider()->isEnabled(), s.gains);
        EXPECT_EQ(wb->bSlider()->isEnabled(), s.gains);
        EXPECT_EQ(wb->defaultsButton()->isEnabled(), s.defaults);
    }
    hub->closeDevice();

    kind = CAM_USB; // temperature and tint: automatic turns off both buttons
    open();
    ASSERT_EQ(hub->wbPanel(), hub->twbPanel());
    cam()->report(EVT_WB_MODE, 1);
    EXPECT_FALSE(hub->twbPanel()->pushButton()->isEnabled());
    EXPECT_FALSE(hub->twbPanel()->defaultsButton()->isEnabled());
}

// The exposure-time label follows a new time only; a time from automatic exposure lands on the step.
TEST_F(HubEventsTest, ExposureReports) {
    open();
    QPushButton* label = hub->nExpPanel()->expTimeButton();
    cam()->report(EVT_EXP_TIME, 3000);
    const QString shown = label->text();
    label->setText("sentinel");
    cam()->report(EVT_EXP_TIME, 3000);
    EXPECT_EQ(label->text(), "sentinel");
    cam()->report(EVT_EXP_TIME, 4000);
    EXPECT_NE(label->text(), "sentinel");
    EXPECT_NE(label->text(), shown);

    hub->onExpTimeStepChanged(0.1f); // a step of 100 us
    cam()->report(EVT_AE_EXP_TIME, 1049);
    EXPECT_EQ(hub->nExpPanel()->expTimeSlider()->value(), hub->camera()->real2Slider(1000));
}

// An error of a camera that must close is handled after the camera's emission returned: the camera
// is closed first, then the error shown. A USB camera stays open.
TEST_F(HubEventsTest, ErrorClosesOtherKindsAfterTheEmission) {
    for (int k : {2, 1}) {
        SCOPED_TRACE(k);
        kind = k;
        errors.clear();
        deletedInEmit = false;
        open();
        cam()->report(EVT_ERROR, 1);
        EXPECT_FALSE(deletedInEmit) << "the camera was deleted inside its own report";
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(errors, QStringList({k == 2 ? "1 closed" : "1 open"}));
        hub->closeDevice();
    }
}

// A network camera closes on every error of its stream; a UVC camera that stopped sending pictures
// stays open (its pictures may come again) and the user is told; a picture that could not be taken
// closes no camera (a network camera's Snap fails so when its stream restarts in a new size); a camera
// of the camera library stays open on each.
TEST_F(HubEventsTest, AStallOrAFailedCaptureLeavesAUvcCameraOpen) {
    const struct {
        int kind;
        int error;
        const char* state;
    } cases[] = {{CAM_NET, kErrorNetStalled, "closed"},
                 {CAM_NET, kErrorCapture, "open"},
                 {CAM_UVC, kErrorNetStalled, "open"},
                 {CAM_UVC, kErrorCapture, "open"},
                 {CAM_UVC, 1, "closed"},
                 {CAM_USB, kErrorNetStalled, "open"},
                 {CAM_USB, kErrorCapture, "open"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.error);
        kind = c.kind;
        errors.clear();
        open();
        cam()->report(EVT_ERROR, c.error);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(errors, QStringList({QString("%1 %2").arg(c.error).arg(c.state)}));
        hub->closeDevice();
    }
}

// A Quick Save while a job takes the frames, with the live tab in front: the live view writes nothing,
// so no path is shown as saved, its name goes back for the next save and the user is told that the
// picture could not be taken. An empty picture a camera hands over for a Snap is told alike and opens
// no tab.
TEST_F(HubEventsTest, ACaptureThatTakesNothingIsToldAndShowsNoPath) {
    struct NamingHost : ObViewHost {
        NamingHost() { setInstance(this); }
        ~NamingHost() override { setInstance(nullptr); }
        QString getSaveFileName(bool) override { return QStringLiteral("/shots/0001.jpg"); }
        void giveBackSaveFileName(bool, const QString& name) override { givenBack << name; }
        QStringList givenBack;
    } names;
    open();
    ASSERT_NE(host.lastView, nullptr);
    host.front = host.lastView;
    cam()->setProcessing(true);
    hub->onQuickSaveImage();
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.statusMessages.join('|').contains("0001"))
        << "a save that wrote nothing showed its path";
    EXPECT_EQ(names.givenBack, QStringList{"/shots/0001.jpg"});
    EXPECT_EQ(errors, QStringList{QString("%1 open").arg(kErrorCapture)});
    cam()->setProcessing(false);

    const QStringList tabs = host.tabs;
    emit cam()->imageCaptured(QImage());
    QCoreApplication::processEvents();
    EXPECT_EQ(errors,
              QStringList({QString("%1 open").arg(kErrorCapture), QString("%1 open").arg(kErrorCapture)}))
        << "an empty picture was dropped without a word";
    EXPECT_EQ(host.tabs, tabs);
    hub->closeDevice();
}

// The histogram from another thread: nothing while the panel is not seen; while seen, the rows in
// reverse order of the arguments, on the GUI thread.
TEST_F(HubEventsTest, HistogramFromTheSdkThread) {
    open();
    float a[256], b[256], c[256], d[256];
    for (int i = 0; i < 256; ++i) a[i] = 1, b[i] = 2, c[i] = 3, d[i] = 4;
    auto fromThread = [&] {
        std::thread t([&] { ObCtrlPanel::histogramCallback(a, b, c, d, hub.get()); });
        t.join();
    };
    ObHistWidget* w = hub->histPanel()->histWidget();
    ASSERT_TRUE(hub->histPanel()->isCollapsed());
    fromThread();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->histogram(0, 10), 0.0f);

    hub->histPanel()->changePanelStatus(); // expanded: seen
    fromThread();
    EXPECT_EQ(w->histogram(0, 10), 0.0f) << "the panel was touched on the SDK's thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->histogram(0, 10) != 0.0f; }, testsupport::waitMs(30000)));
    // The panel scales the colour curves to their highest value (4) and the grey one on its own: the
    // colour rows are the arguments d, c, b.
    EXPECT_FLOAT_EQ(w->histogram(0, 10), 1.0f);
    EXPECT_FLOAT_EQ(w->histogram(1, 10), 0.75f);
    EXPECT_FLOAT_EQ(w->histogram(2, 10), 0.5f);
    EXPECT_GT(w->histogram(3, 10), 0.0f);
}

TEST_F(HubEventsTest, StageOffsetsInPixels) {
    host.calibration = 2000000; // pixels per metre
    QList<QPoint> moved;
    QObject::connect(hub.get(), &ObCtrlPanel::platformPosChanged,
                     [&](int x, int y) { moved << QPoint(x, y); });
    hub->onMovePlatform(0, 100, -40);
    EXPECT_EQ(moved, QList<QPoint>({QPoint(250, -100)}));
}

// ---------------------------------------------------------------------------------------------------
// Exact exposure entry and the wait countdown

TEST(ExpTimeText, Table) {
    struct Case {
        unsigned long long time;
        bool ms;
        const char* want;
    };
    const Case cases[] = {
        {1500, false, "1.50ms"},         {2000, false, "02ms"},
        {61000000, false, "01m01s00ms"}, {2500000, false, "02s500ms"},
        {500, false, "0.50ms"},          {1250500, false, "01s250.50ms"},
        {5000000, false, "05s00ms"},     {33, true, "33ms"},
        {4294968, true, "71m34s968ms"},  {3600000000ULL, false, "60m00s00ms"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObExpTimeEditDialog::getExactTime(c.time, c.ms).toStdString(), c.want) << c.time;
}

TEST(ExpTimeText, OutOfRangePatternTakesOnlyTwoStrings) {
    EXPECT_EQ(ObExpTimeEditDialog::outOfRangeText("from %s to %s (%d %n %s)", "1ms", "5s"),
              "from 1ms to 5s (%d %n %s)");
    EXPECT_EQ(ObExpTimeEditDialog::outOfRangeText("no places", "1ms", "5s"), "no places");
}

class RecordingExpDialog : public ObExpTimeEditDialog {
public:
    using ObExpTimeEditDialog::ObExpTimeEditDialog;
    QStringList refused;

protected:
    void showOutOfRange(const QString& text) override { refused << text; }
};

TEST(ExpTimeEditDialog, SplitAcceptAndRefuse) {
    {
        // A camera counting in milliseconds: 33 ms shown in the milliseconds box, 12.5 accepted as 12.
        RecordingExpDialog d(33, 1, 1000, true, nullptr);
        EXPECT_DOUBLE_EQ(d.millisecondsBox()->value(), 33.0);
        d.millisecondsBox()->setValue(12.5);
        d.onAccepted();
        EXPECT_EQ(d.resultTime(), 12);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    {
        // A maximum of minutes: the minutes, seconds and milliseconds boxes; 0 is below the minimum.
        RecordingExpDialog d(61500000, 100, 120000000, false, nullptr);
        EXPECT_EQ(d.minutesBox()->value(), 1);
        EXPECT_EQ(d.secondsBox()->value(), 1);
        EXPECT_DOUBLE_EQ(d.millisecondsBox()->value(), 500.0);
        EXPECT_FALSE(d.minutesBox()->isHidden());
        EXPECT_EQ(d.rangeLabel()->text(), "[0.10ms,02m00s00ms]");
        d.minutesBox()->setValue(0);
        d.secondsBox()->setValue(0);
        d.millisecondsBox()->setValue(0);
        d.onAccepted();
        EXPECT_EQ(d.refused.size(), 1);
        EXPECT_EQ(d.resultTime(), 61500000);
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
    {
        // A maximum under a second shows the milliseconds box only.
        RecordingExpDialog d(1500, 100, 900000, false, nullptr);
        EXPECT_TRUE(d.minutesBox()->isHidden());
        EXPECT_TRUE(d.secondsBox()->isHidden());
        EXPECT_DOUBLE_EQ(d.millisecondsBox()->value(), 1.5);
    }
}

// Every box of the dialog in its own unit, alone and together, for a camera counting in microseconds
// and one counting in milliseconds; and the current time split back into the same boxes.
TEST(ExpTimeEditDialog, EveryBoxEntersItsUnit) {
    struct Case {
        const char* what;
        int minutes, seconds;
        double ms;
        bool msCamera;
        long long want;
    };
    const Case cases[] = {
        {"a minute", 1, 0, 0, false, 60000000},
        {"a second", 0, 1, 0, false, 1000000},
        {"a millisecond", 0, 0, 1, false, 1000},
        {"hundredths of a millisecond", 0, 0, 0.25, false, 250},
        {"all boxes", 2, 3, 4.5, false, 123004500},
        {"a minute, ms camera", 1, 0, 0, true, 60000},
        {"a second, ms camera", 0, 1, 0, true, 1000},
        {"a millisecond, ms camera", 0, 0, 7, true, 7},
        {"all boxes, ms camera", 59, 59, 999, true, 3599999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two hours at most: every box is shown.
        RecordingExpDialog d(0, 0, c.msCamera ? 7200000 : 7200000000LL, c.msCamera, nullptr);
        ASSERT_FALSE(d.minutesBox()->isHidden());
        ASSERT_FALSE(d.secondsBox()->isHidden());
        d.minutesBox()->setValue(c.minutes);
        d.secondsBox()->setValue(c.seconds);
        d.millisecondsBox()->setValue(c.ms);
        d.onAccepted();
        EXPECT_TRUE(d.refused.isEmpty());
        EXPECT_EQ(d.resultTime(), c.want);

        // The same time given as the current one comes back in the same boxes (whole milliseconds).
        RecordingExpDialog back(c.want, 0, c.msCamera ? 7200000 : 7200000000LL, c.msCamera, nullptr);
        if (c.minutes || c.seconds) {
            EXPECT_EQ(back.minutesBox()->value(), c.minutes);
            EXPECT_EQ(back.secondsBox()->value(), c.seconds);
            EXPECT_DOUBLE_EQ(back.millisecondsBox()->value(), std::floor(c.ms));
        } else {
            EXPECT_DOUBLE_EQ(back.millisecondsBox()->value(), c.ms);
        }
    }
}

TEST(TimerDialog, CountsDownAndAccepts) {
    ObTimerDialog d(nullptr);
    d.setPeriod(5);
    QStringList shown;
    QObject::connect(d.findChild<QTimer*>(), &QTimer::timeout, [&] { shown << d.countLabel()->text(); });
    d.startTimer(3);
    EXPECT_EQ(d.countLabel()->text(), "3");
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.result() == QDialog::Accepted; }, testsupport::waitMs(30000)));
    EXPECT_EQ(shown, QStringList({"2", "1", "0"}));
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Captures, triggers and calibration captures

namespace {

// A trigger-capable camera with a chosen trigger record and resolution ratios of index + 1.
class CapturingCamera : public ReportingCamera {
public:
    CapturingCamera(bool* deleted, long long trigger, long long min, long long max)
        : ReportingCamera(1, deleted) {
        stParam& t = m_param[PARAM_TRIGGER_EXP];
        t.flag = 1;
        t.val = trigger;
        t.min = min;
        t.max = max;
        m_param[PARAM_SNAP_RES].val = 1;
        m_refParam = m_param;
    }
    double getResolutionRatio(unsigned index) override { return index + 1.0; }
    void setAutoCaptureRunning(bool on) { m_bAutoCapture = on; }
};

} // namespace

TEST_F(HubEventsTest, TriggerRequests) {
    struct Case {
        const char* name;
        long long value;
        eTriggerType type;
        QStringList want; // what the hub emitted
    };
    const Case cases[] = {
        {"no trigger time: nothing", 0, TRIGGER_SINGLE, {}},
        {"in range: the trigger goes to the camera", 1000, TRIGGER_LOOP, {"trigger 3"}},
        {"out of range: warning, then the stop path", 9000000, TRIGGER_SINGLE, {"warn 0", "trigger 0"}},
        {"out of range but stop: the stop goes out", 9000000, TRIGGER_STOP, {"trigger 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.makeCamera = [&] { return new CapturingCamera(&deletedInEmit, c.value, 100, 5000000); };
        open();
        ASSERT_EQ(hub->capturePanel(), static_cast<ObCapturePanel*>(hub->triggerPanel()));
        QStringList got;
        auto a = QObject::connect(hub.get(), &ObCtrlPanel::eventTrigger, [&](eTriggerType t) {
            got << QString("trigger %1").arg(static_cast<int>(t));
        });
        auto b = QObject::connect(hub.get(), &ObCtrlPanel::warnOccured,
                                  [&](eWarnings w) { got << QString("warn %1").arg(static_cast<int>(w)); });
        hub->onTrigger(c.type);
        EXPECT_EQ(got, c.want);
        QObject::disconnect(a);
        QObject::disconnect(b);
        hub->closeDevice();
    }
}

TEST_F(HubEventsTest, TriggerTimeText) {
    const QString us = g_ml->value("ids_us");
    EXPECT_EQ(ObCtrlPanel::triggerTimeText(1500250), "1s500ms250" + us);
    EXPECT_EQ(ObCtrlPanel::triggerTimeText(61000000), "1m1s");
    EXPECT_EQ(ObCtrlPanel::triggerTimeText(0), "");
}

// Automatically captured images are written under the names handed out; a write that fails is said
// in the status bar and asked about once the capture is handled (the user goes on here); a null image
// ends a running capture.
TEST_F(HubEventsTest, AutoCaptureWritesFiles) {
    QTemporaryDir dir;
    host.makeCamera = [&] { return new CapturingCamera(&deletedInEmit, 0, 0, 0); };
    open();
    host.captureNames = QStringList({dir.path() + "/0001.png", dir.path() + "/missing/0002.png", QString(),
                                     dir.path() + "/0003.jpg", dir.path() + "/0004.FITS"});
    QImage image(17, 9, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 30));
    for (int i = 0; i < 5; ++i) hub->onImageAutoCaptured(image);
    EXPECT_EQ(QImage(dir.path() + "/0001.png").pixelColor(8, 4), QColor(10, 200, 30));
    EXPECT_FALSE(QImage(dir.path() + "/0003.jpg").isNull());
    // FITS whatever the letter case of its extension.
    QFile fits(dir.path() + "/0004.FITS");
    ASSERT_TRUE(fits.open(QIODevice::ReadOnly));
    EXPECT_EQ(fits.read(6), QByteArray("SIMPLE"));
    const QString failed = "The file " + dir.path() + "/missing/0002.png could not be saved.";
    EXPECT_EQ(host.statusMessages, QStringList(failed));
    EXPECT_TRUE(host.boxes.isEmpty());
    host.boxAnswer = ObMessageBox::Continue;
    QCoreApplication::processEvents();
    EXPECT_EQ(host.boxes, QStringList(failed));

    int finished = 0;
    QObject::connect(hub.get(), &ObCtrlPanel::autoCaptureFinished, [&] { ++finished; });
    hub->onImageAutoCaptured(QImage());
    EXPECT_EQ(finished, 0);
    static_cast<CapturingCamera*>(hub->camera())->setAutoCaptureRunning(true);
    hub->onImageAutoCaptured(QImage());
    EXPECT_EQ(finished, 1);
}

// An automatically captured FITS image holds three 8-bit planes of whole rows, whatever the image's
// own layout (4-byte pixels, padded rows); one of 16 bits per channel keeps them.
TEST_F(HubEventsTest, AutoCaptureFitsHoldsPackedPlanes) {
    QTemporaryDir dir;
    host.makeCamera = [&] { return new CapturingCamera(&deletedInEmit, 0, 0, 0); };
    open();
    const QString path = dir.path() + "/0001.fits";
    host.captureNames = QStringList({path});
    QImage image(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) image.setPixel(x, y, qRgb(x * 50, y * 100, 7 + x + y));
    hub->onImageAutoCaptured(image);
    int w = 0, h = 0, channels = 0, bitpix = 0;
    void* data = CFits::io().read(QFile::encodeName(path).constData(), &w, &h, &channels, &bitpix);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(bitpix, 8);
    const auto* px = static_cast<const uchar*>(data);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uchar* p = px + 3 * (y * 5 + x);
            EXPECT_EQ(qRgb(p[0], p[1], p[2]), image.pixel(x, y)) << x << "," << y;
        }
    std::free(data);

    // An image of 16 bits per channel stays 16 bits: its three colour planes, unsigned.
    const QString deepPath = dir.path() + "/0002.fits";
    host.captureNames = QStringList({deepPath});
    QImage deep(2, 1, QImage::Format_RGBX64);
    deep.setPixelColor(0, 0, QColor::fromRgba64(0xFFF0, 0x8000, 0x0010, 0xFFFF));
    deep.setPixelColor(1, 0, QColor::fromRgba64(0x0001, 0xABC0, 0x7FFF, 0xFFFF));
    hub->onImageAutoCaptured(deep);
    data = CFits::io().read(QFile::encodeName(deepPath).constData(), &w, &h, &channels, &bitpix);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(bitpix, 16);
    const auto* s = static_cast<const quint16*>(data);
    const quint16 want[] = {0xFFF0, 0x8000, 0x0010, 0x0001, 0xABC0, 0x7FFF};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s[i], want[i]) << i;
    std::free(data);
}

// A snapshot of another resolution index than the preview measures with the scaled calibration.
TEST_F(HubEventsTest, SnapshotTabResolution) {
    host.calibration = 1000;
    host.makeCamera = [&] { return new CapturingCamera(&deletedInEmit, 0, 0, 0); };
    open();
    QImage image(8, 6, QImage::Format_RGB888);
    image.fill(Qt::white);
    hub->onImageCaptured(image);
    EXPECT_DOUBLE_EQ(host.tabResolution, 2000.0); // snapshot ratio 2 over preview ratio 1
}

// A recording stopped while another tab is in front (a snapshot's, where the camera's controls are off):
// the live size list and the frame-rate controls stay off there, whatever ended the recording; with the
// live tab in front they come back.
TEST_F(HubEventsTest, ARecordingStoppedFromASnapshotTabLeavesTheLiveControlsOff) {
    open();
    ObImageView snapshot(false);
    for (const int error : {0, int(kErrorRecordWrite), int(kErrorRecordEmpty)}) {
        SCOPED_TRACE(error);
        host.front = host.lastView;
        hub->onStartedRecVideo(0);
        host.front = &snapshot;
        hub->enablePanels(false); // as the main window does for the tab in front
        hub->onStopedRecVideo(error, "/tmp/v.mp4");
        EXPECT_FALSE(hub->capturePanel()->previewBox()->isEnabled());
        EXPECT_FALSE(hub->framePanel()->groupBox()->isEnabled());
        host.front = host.lastView;
        hub->onStartedRecVideo(0);
        hub->onStopedRecVideo(error, "/tmp/v.mp4");
        EXPECT_TRUE(hub->capturePanel()->previewBox()->isEnabled());
        EXPECT_TRUE(hub->framePanel()->groupBox()->isEnabled());
    }
}

TEST_F(HubEventsTest, RecordingAndCalibrationProgress) {
    open();
    QStringList got;
    QObject::connect(hub.get(), &ObCtrlPanel::errorOccured, [&](eErrors e) { got << QString::number(e); });
    QObject::connect(hub.get(), &ObCtrlPanel::saveDone, [&](QString p) { got << p; });
    QObject::connect(hub.get(), &ObCtrlPanel::recordingEnded,
                     [&](eErrors e, QString p) { got << QString::number(e) + " " + p; });
    host.front = host.lastView; // recorded from the live tab
    hub->onStartedRecVideo(1);
    EXPECT_TRUE(hub->capturePanel()->previewBox()->isEnabled());
    hub->onStartedRecVideo(0);
    EXPECT_FALSE(hub->capturePanel()->previewBox()->isEnabled());
    hub->onStopedRecVideo(0, "/tmp/v.mp4");
    EXPECT_TRUE(hub->capturePanel()->previewBox()->isEnabled());
    // Stopped from another tab, whose panels are off: the Live box stays off with them.
    hub->onStartedRecVideo(0);
    host.front = nullptr;
    hub->onStopedRecVideo(0, "/tmp/v.mp4");
    EXPECT_FALSE(hub->capturePanel()->previewBox()->isEnabled());
    host.front = host.videoView();
    hub->onStopedRecVideo(2, "x");
    // The recording's own ends: what was written is kept (told with where), or nothing was.
    hub->onStopedRecVideo(kErrorRecordWrite, "/tmp/w.mp4");
    hub->onStopedRecVideo(kErrorRecordResized, "/tmp/r.mp4");
    hub->onStopedRecVideo(kErrorRecordEmpty, "/tmp/e.mp4");
    hub->onStopedRecVideo(kErrorRecordEmptyWrite, "/tmp/f.mp4");
    const QStringList want = {"5",
                              "/tmp/v.mp4",
                              "/tmp/v.mp4",
                              "6",
                              QString::number(kErrorRecordWrite) + " /tmp/w.mp4",
                              QString::number(kErrorRecordResized) + " /tmp/r.mp4",
                              QString::number(kErrorRecordEmpty),
                              QString::number(kErrorRecordEmptyWrite)};
    EXPECT_EQ(got.join('|').toStdString(), want.join('|').toStdString());

    hub->onDfcCaptureCallback(1, 10);
    EXPECT_EQ(hub->dfcPanel()->progressLabel()->text(), "1 / 10");
    hub->onDfcCaptureCallback(10, 0);
    EXPECT_EQ(hub->dfcPanel()->progressLabel()->text(), " ");
    EXPECT_EQ(hub->dfcPanel()->captureButton()->text(), g_ml->value("ids_capture"));
    hub->onFfcCapture(3, 8);
    EXPECT_EQ(hub->ffcPanel()->progressLabel()->text(), "3 / 8");
    hub->onFfcCapture(0, 0);
    EXPECT_EQ(hub->ffcPanel()->progressLabel()->text(), "");
}
