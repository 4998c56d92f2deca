// The OEM capture panel: focus steps, light level, timed-capture validation and run state, the getters
// by mode, the watermark and its settings.
#include "panels/oboemcapturepanel_harlo.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Expected texts come from the same map as the panel's own, so the tests do not depend on the
// wording or the language loaded.
QString text(const char* key) {
    return g_ml->value(key);
}

// Opens the store by organisation and configuration name. QSettings cannot be copied; returning it
// by value works because the object is built directly in the caller.
QSettings store() {
    return QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
}

// Removes only the keys with this panel's prefix and leaves other settings alone. childKeys()
// returns a separate list, so removing while looping over it is fine.
void clearOemKeys() {
    QSettings s = store();
    for (const QString& k : s.childKeys())
        if (k.startsWith(QLatin1String("OemCapture"))) s.remove(k);
}

// Clicks the start button; returns the text of the message box it opened (closed with OK), or an
// empty text when none opened.
QString clickStart(ObOemCapturePanel_HARLO* p) {
    QString shown;
    // A modal box would block click() until it is closed, so the timer is queued first and fires
    // inside the box's own event loop, where it reads the text and closes the box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<ObMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // The last label with a text wins, which passes over labels that are empty.
        for (QLabel* l : box->findChildren<QLabel*>())
            if (!l->text().isEmpty()) shown = l->text();
        box->reject();
    });
    p->startButton()->click();
    // When no box opened, the timer is still pending. It has to run here, while the local string
    // it writes to exists.
    QApplication::processEvents();
    return shown;
}

// The panel is a child of host but owned by the pointer. As the later member it is destroyed first
// and leaves its parent's list of children, so it is not deleted twice.
struct OemFixture : ::testing::Test {
    QWidget host;
    std::unique_ptr<ObOemCapturePanel_HARLO> p;
    void SetUp() override {
        // The panel reads its settings while it is constructed, so leftovers must be gone before
        // that.
        clearOemKeys();
        p = std::make_unique<ObOemCapturePanel_HARLO>(&host);
    }
    void TearDown() override {
        // The panel writes its settings when destroyed. Clearing before the reset would leave
        // those keys behind for the next test.
        p.reset();
        clearOemKeys();
    }
    void setInterval(int min, int sec) {
        p->intervalMinBox()->setValue(min);
        p->intervalSecBox()->setValue(sec);
    }
};

TEST_F(OemFixture, DefaultsAndLook) {
    // The default interval is 300 s, that is five minutes.
    EXPECT_EQ(p->getCapTime(), 300);
    EXPECT_TRUE(p->modeButton(0)->isChecked());
    EXPECT_EQ(p->numberBox()->value(), 10);
    EXPECT_EQ(p->hoursBox()->value(), 24);
    EXPECT_EQ(p->minutesBox()->value(), 0);
    EXPECT_EQ(p->lightCompBox()->value(), 3);
    EXPECT_EQ(p->intervalSecBox()->maximum(), 60);
    EXPECT_EQ(p->minutesBox()->maximum(), 59);
    EXPECT_EQ(p->startButton()->text(), text("ids_strtdspz"));
    ASSERT_NE(p->infoTimer(), nullptr);
    EXPECT_TRUE(p->infoTimer()->isActive());
    EXPECT_EQ(p->infoTimer()->interval(), 1000);
}

TEST_F(OemFixture, ValidationMessages) {
    struct Case {
        const char* name;
        // The mode decides which limit counts: 1 stops by number, 2 by the hours and minutes, and
        // 0 has neither limit, as GettersByMode shows.
        int min, sec, mode;
        int hours, minutes;
        bool comp;
        int compSec;
        const char* message; // nullptr: the capture starts
    };
    // With 3 s of light compensation, intervals of 5 s and 6 s are refused and 7 s is accepted, in
    // the modes that use it. Mode 2 starts with 5 s because compensation does not count there.
    const Case cases[] = {
        {"zero interval", 0, 0, 0, 24, 0, false, 3, "ids_capspanerr"},
        {"zero duration", 5, 0, 2, 0, 0, false, 3, "ids_captterr"},
        {"zero duration, compensation ignored", 5, 0, 2, 0, 0, true, 3, "ids_captterr"},
        {"duration mode ignores compensation", 0, 5, 2, 1, 0, true, 3, nullptr},
        {"compensation too long", 0, 5, 0, 24, 0, true, 3, "ids_capstless"},
        {"compensation too long by count", 0, 6, 1, 24, 0, true, 3, "ids_capstless"},
        {"compensation fits", 0, 7, 0, 24, 0, true, 3, nullptr},
        {"no compensation", 0, 1, 1, 24, 0, false, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row that started a capture leaves the panel running, and the next click would then
        // stop it instead of validating the new values.
        p->setAutoCapStatus(false);
        setInterval(c.min, c.sec);
        p->setCapMode(c.mode);
        p->hoursBox()->setValue(c.hours);
        p->minutesBox()->setValue(c.minutes);
        p->lightCompCheck()->setChecked(c.comp);
        p->lightCompBox()->setValue(c.compSec);
        // Created after the inputs are set, so it counts only what the click itself emits.
        QSignalSpy start(p.get(), &ObCapturePanel::startCapture);
        const QString shown = clickStart(p.get());
        if (c.message) {
            EXPECT_EQ(shown, text(c.message));
            EXPECT_EQ(start.count(), 0);
            EXPECT_FALSE(p->isAutoCapRunning());
        } else {
            EXPECT_TRUE(shown.isEmpty());
            ASSERT_EQ(start.count(), 1);
            EXPECT_TRUE(start.at(0).at(0).toBool());
        }
    }
}

TEST_F(OemFixture, StartAndStopLook) {
    // An interval of 60 s leaves ample room for the default compensation of 3 s, so the click
    // starts the capture without a message.
    setInterval(1, 0);
    p->lightCompCheck()->setChecked(true);
    p->enableUI(15, true);
    for (int m : {0, 1, 2, 3}) p->enableUI(m, true);
    QSignalSpy start(p.get(), &ObCapturePanel::startCapture);
    clickStart(p.get());
    ASSERT_EQ(start.count(), 1);
    EXPECT_TRUE(start.at(0).at(0).toBool());
    EXPECT_EQ(p->startButton()->text(), text("ids_stopdspz"));
    EXPECT_TRUE(p->startButton()->isEnabled());
    // These controls are locked during a run and released after it. The start button is not among
    // them, because it is also the way to stop.
    QWidget* owned[] = {p->focusStepButton(0), p->focusSlider(),    p->lightSlider(),  p->intervalMinBox(),
                        p->modeButton(2),      p->lightCompCheck(), p->lightCompBox(), p->watermarkCheck(0)};
    for (QWidget* w : owned) EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    // The base's controls are not the timed capture's.
    for (QWidget* w : {static_cast<QWidget*>(p->captureButton()), static_cast<QWidget*>(p->previewBox())})
        EXPECT_TRUE(w->isEnabled());

    // The same button now stops the run: the signal carries false and the controls come back.
    clickStart(p.get());
    ASSERT_EQ(start.count(), 2);
    EXPECT_FALSE(start.at(1).at(0).toBool());
    EXPECT_EQ(p->startButton()->text(), text("ids_strtdspz"));
    for (QWidget* w : owned) EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();

    // The hub's end-of-run report while already stopped changes nothing.
    p->enableUI(15, false);
    // The call before has switched the focus slider off. Reporting "stopped" to a panel that is
    // not running must not take the path that ends a run, which would enable the slider again.
    p->setAutoCapStatus(false);
    EXPECT_FALSE(p->focusSlider()->isEnabled());
}

// The run state is a flag: with the start and stop texts alike, the second click still stops.
TEST_F(OemFixture, RunStateDoesNotReadButtonText) {
    setInterval(1, 0);
    QSignalSpy start(p.get(), &ObCapturePanel::startCapture);
    clickStart(p.get());
    // Puts the start text back during the run, so a decision based on the button's text would
    // start a second capture here.
    p->startButton()->setText(text("ids_strtdspz"));
    clickStart(p.get());
    ASSERT_EQ(start.count(), 2);
    EXPECT_TRUE(start.at(0).at(0).toBool());
    EXPECT_FALSE(start.at(1).at(0).toBool());
    EXPECT_FALSE(p->isAutoCapRunning());
    p->setAutoCapStatus(true);
    // The stop text remains on the button while the status is reset, and the panel must still end
    // up stopped with its controls enabled.
    p->startButton()->setText(text("ids_stopdspz"));
    p->setAutoCapStatus(false);
    EXPECT_FALSE(p->isAutoCapRunning());
    EXPECT_TRUE(p->focusSlider()->isEnabled());
}

TEST_F(OemFixture, GettersByMode) {
    setInterval(2, 5);
    p->numberBox()->setValue(42);
    p->hoursBox()->setValue(3);
    p->minutesBox()->setValue(7);
    p->lightCompBox()->setValue(9);
    struct Case {
        int mode, num, total;
    };
    // All inputs are filled in beforehand, yet only the one belonging to the mode is reported: 42
    // in mode 1 and 3 * 3600 + 7 * 60 = 11220 s in mode 2. The interval is 2 * 60 + 5 = 125 s in
    // each mode.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 42, 0}, Case{2, 0, 3 * 3600 + 7 * 60}}) {
        SCOPED_TRACE(c.mode);
        p->setCapMode(c.mode);
        EXPECT_TRUE(p->modeButton(c.mode)->isChecked());
        EXPECT_EQ(p->getCapTime(), 125);
        EXPECT_EQ(p->getCapNum(), c.num);
        EXPECT_EQ(p->getCapTotalTime(), c.total);
        EXPECT_EQ(p->numberBox()->isEnabled(), c.mode == 1);
        EXPECT_EQ(p->hoursBox()->isEnabled(), c.mode == 2);
    }
    // The box already holds 9, but without the check mark the compensation counts as 0.
    EXPECT_EQ(p->getLightCompTime(), 0);
    p->lightCompCheck()->setChecked(true);
    EXPECT_EQ(p->getLightCompTime(), 9);
}

TEST_F(OemFixture, SettingsRoundTrip) {
    // The panel from SetUp has to go before the keys are written, because its own saving would
    // overwrite them.
    p.reset();
    {
        QSettings s = store();
        // Times are stored in seconds and split for the boxes: 125 becomes 2 min 5 s, and 12000
        // becomes 3 h 20 min.
        s.setValue("OemCaptureTime", 125);
        s.setValue("OemCaptureNumber", 77);
        s.setValue("OemCaptureTotalTime", 3 * 3600 + 20 * 60);
        s.setValue("OemCaptureLightComp", 12);
        s.setValue("OemCaptureWatermarkTime", true);
        s.setValue("OemCaptureMode", 2);
        s.setValue("OemCaptureLight", 1);
        s.setValue("OemCaptureLightVal", 40);
    }
    p = std::make_unique<ObOemCapturePanel_HARLO>(&host);
    EXPECT_EQ(p->intervalMinBox()->value(), 2);
    EXPECT_EQ(p->intervalSecBox()->value(), 5);
    EXPECT_EQ(p->numberBox()->value(), 77);
    EXPECT_EQ(p->hoursBox()->value(), 3);
    EXPECT_EQ(p->minutesBox()->value(), 20);
    EXPECT_EQ(p->lightCompBox()->value(), 12);
    // No key was stored for the date mark, so it starts unchecked and is later saved as false.
    EXPECT_FALSE(p->watermarkCheck(0)->isChecked());
    EXPECT_TRUE(p->watermarkCheck(1)->isChecked());
    EXPECT_TRUE(p->modeButton(2)->isChecked());
    EXPECT_TRUE(p->lightCompCheck()->isChecked());
    p->setLightSourceValue(40, 0, 100);
    // Destroying the panel is what saves; only after this does the store hold the panel's values.
    p.reset();
    QSettings s = store();
    const struct {
        const char* key;
        QVariant value;
    } saved[] = {{"OemCaptureTime", 125},
                 {"OemCaptureNumber", 77},
                 {"OemCaptureTotalTime", 12000},
                 {"OemCaptureLightComp", 12},
                 {"OemCaptureWatermarkDate", false},
                 {"OemCaptureWatermarkTime", true},
                 {"OemCaptureWatermarkTemp", false},
                 {"OemCaptureMode", 2},
                 {"OemCaptureLight", 1},
                 {"OemCaptureLightVal", 40}};
    // Compared as text, because some QSettings formats give numbers and booleans back as strings.
    for (const auto& k : saved) EXPECT_EQ(s.value(k.key).toString(), k.value.toString()) << k.key;
}

TEST_F(OemFixture, StoredLightLevelIsClampedAndSent) {
    struct Case {
        int stored, camera, min, max;
        int shown;
        int emitted; // -1: nothing
    };
    // A stored 300 is cut to 255 and sent, unless the camera is already at 255. A stored -1 means
    // no level, so the camera's 30 is shown. A stored 5 is raised to the minimum of 10 and sent,
    // as the camera is at 50.
    const Case cases[] = {
        {300, 10, 0, 255, 255, 255}, {300, 255, 0, 255, 255, -1}, {-1, 30, 0, 255, 30, -1},
        {5, 50, 10, 100, 10, 10},    {300, 10, 5, 5, -1, -1}, // an empty range changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The old panel is destroyed before the key is written, so that its saving cannot replace
        // the value under test; the new one then reads it.
        p.reset();
        store().setValue("OemCaptureLightVal", c.stored);
        p = std::make_unique<ObOemCapturePanel_HARLO>(&host);
        QSignalSpy light(p.get(), &ObCapturePanel::lightValueChanged);
        p->setLightSourceValue(c.camera, c.min, c.max);
        if (c.emitted < 0) {
            EXPECT_EQ(light.count(), 0);
        } else {
            ASSERT_EQ(light.count(), 1);
            EXPECT_EQ(light.at(0).at(0).toInt(), c.emitted);
        }
        if (c.shown >= 0) {
            EXPECT_EQ(p->lightSlider()->value(), c.shown);
            EXPECT_EQ(p->lightLabel()->text(), QString::number(c.shown));
            EXPECT_EQ(p->lightSlider()->maximum(), c.max);
        } else {
            EXPECT_EQ(p->lightLabel()->text(), "0");
        }
    }
}

TEST_F(OemFixture, LightAndFocusSlidersSendTheUsersMoves) {
    p->setLightSourceValue(10, 0, 255);
    QSignalSpy light(p.get(), &ObCapturePanel::lightValueChanged);
    // A value set by the program is not sent to the camera; only the user's moves are.
    p->lightSlider()->setValue(100);
    EXPECT_EQ(light.count(), 0);
    p->lightSlider()->setSliderDown(true);
    p->lightSlider()->setSliderPosition(120);
    ASSERT_EQ(light.count(), 1);
    EXPECT_EQ(light.at(0).at(0).toInt(), 120);
    EXPECT_EQ(p->lightLabel()->text(), "120");
    p->lightSlider()->setSliderDown(false);
    // Keys act as a drag does, on the light and on the focus (which a drag moves at its release).
    p->lightSlider()->setFocus();
    // One key press is one step, from 120 to 121, and it is sent although the slider is not held
    // down.
    QTest::keyClick(p->lightSlider(), Qt::Key_Right);
    ASSERT_EQ(light.count(), 2);
    EXPECT_EQ(light.at(1).at(0).toInt(), 121);
    EXPECT_EQ(p->lightLabel()->text(), "121");
    p->setFocusValue(30, 0, 100);
    QSignalSpy focus(p.get(), &ObCapturePanel::focusValueChanged);
    p->focusSlider()->setFocus();
    QTest::keyClick(p->focusSlider(), Qt::Key_End);
    ASSERT_EQ(focus.count(), 1);
    // The focus slider shows the range reversed: End moves it to 100, which stands for the camera
    // value 0.
    EXPECT_EQ(focus.at(0).at(0).toInt(), 0); // the slider runs the other way
}

TEST_F(OemFixture, InvertedFocusSteps) {
    struct Case {
        int cameraValue;
        int button; // coarse +, coarse -, fine +, fine -
        int slider, emitted;
    };
    // The slider shows 100 minus the camera value, with steps of 10 and 2. A value of 30 sits at
    // 70: coarse plus gives 80 and sends 20, fine minus gives 68 and sends 32. From 5 the slider
    // would pass 100 and is held there, sending 0.
    const Case cases[] = {{30, 0, 80, 20}, {5, 0, 100, 0},  {30, 1, 60, 40},
                          {30, 2, 72, 28}, {30, 3, 68, 32}, {100, 1, 0, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cameraValue << " button " << c.button);
        QSignalSpy focus(p.get(), &ObCapturePanel::focusValueChanged);
        p->setFocusValue(c.cameraValue, 0, 100);
        EXPECT_EQ(p->focusSlider()->value(), 100 - c.cameraValue);
        EXPECT_EQ(focus.count(), 0);
        EXPECT_EQ(p->focusMaxLabel()->text(), "100");
        EXPECT_EQ(p->focusMinLabel()->text(), "0");
        p->focusStepButton(c.button)->click();
        EXPECT_EQ(p->focusSlider()->value(), c.slider);
        // A click always sends once, even in the last row, where the slider is already at 0 and
        // cannot move.
        ASSERT_EQ(focus.count(), 1);
        EXPECT_EQ(focus.at(0).at(0).toInt(), c.emitted);
    }
}

TEST_F(OemFixture, WatermarkComposition) {
    const QRegularExpression dateForm(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}$"));
    const QRegularExpression timeForm(QStringLiteral("^\\d{2}:\\d{2}:\\d{2}$"));
    struct Case {
        bool date, time, temp;
        const QRegularExpression* form; // nullptr: the watermark is empty
    };
    // Without a camera the temperature is empty, so time and temperature leave the separating space.
    const QRegularExpression timeSpace(QStringLiteral("^\\d{2}:\\d{2}:\\d{2} $"));
    // Each pattern is anchored at both ends, so an extra space or a missing part fails the match.
    const QRegularExpression both(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    const Case cases[] = {{false, false, false, nullptr},
                          {true, false, false, &dateForm},
                          {false, true, false, &timeForm},
                          {false, true, true, &timeSpace},
                          {true, true, false, &both}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date << c.time << c.temp);
        p->watermarkCheck(0)->setChecked(c.date);
        p->watermarkCheck(1)->setChecked(c.time);
        p->watermarkCheck(2)->setChecked(c.temp);
        QSignalSpy mark(p.get(), &ObCapturePanel::showWatermark);
        // Called directly instead of waiting for the one-second timer. No event loop runs in
        // between, so the timer cannot add a second watermark to the count.
        p->showInfo();
        ASSERT_EQ(mark.count(), 1);
        const QString w = mark.at(0).at(0).toString();
        if (c.form)
            EXPECT_TRUE(c.form->match(w).hasMatch()) << w.toStdString();
        else
            EXPECT_TRUE(w.isEmpty());
        // The panel's own labels show the date and the time whichever boxes are checked; the boxes
        // affect only the watermark.
        EXPECT_TRUE(dateForm.match(p->infoLabel(0)->text()).hasMatch());
        EXPECT_TRUE(timeForm.match(p->infoLabel(1)->text()).hasMatch());
        EXPECT_TRUE(p->infoLabel(2)->text().isEmpty());
    }
}

} // namespace
