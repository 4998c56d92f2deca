// The frame, power, sampling, flip, gain and hardware binning panels: their forms, codes, and which
// setters are heard by the camera and which are not.
#include "panels/obflippanel.h"
#include "panels/obframepanel.h"
#include "panels/obgainpanel.h"
#include "panels/obhbinningpanel.h"
#include "panels/obpowerpanel.h"
#include "panels/obsamplepanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <gtest/gtest.h>

namespace {

// Goes through the forms in sequence on one panel, so each call must also undo what the previous
// form showed or hid.
TEST(FramePanel, FormsShowTheirWidgets) {
    ObFramePanel panel(nullptr);
    QWidget* const speedForm[] = {panel.frameSpeedSlider(), panel.lowLabel(), panel.highLabel()};
    QWidget* const bandwidthRow[] = {panel.m_pBandwidthSlider, panel.bandwidthCaption(),
                                     panel.m_pBandwidthValueLabel, panel.bandwidthMaxLabel()};
    QWidget* const preciseRow[] = {panel.m_pPreciseSlider, panel.preciseCaption(), panel.m_pPreciseValueLabel,
                                   panel.m_pPreciseRangeLabel};
    // The panel is never shown, so isVisible would be false for every widget; isHidden reads the
    // widget's own state instead.
    auto shown = [](QWidget* w) { return !w->isHidden(); };
    for (QWidget* w : speedForm) EXPECT_TRUE(shown(w));
    for (QWidget* w : bandwidthRow) EXPECT_TRUE(shown(w));
    for (QWidget* w : preciseRow) EXPECT_TRUE(shown(w));
    EXPECT_EQ(panel.frameSpeedSlider()->minimum(), 0);
    EXPECT_EQ(panel.frameSpeedSlider()->maximum(), 3);
    EXPECT_EQ(panel.m_pBandwidthSlider->value(), 100);

    // The flag decides whether the bandwidth row accompanies the precise row. Both calls replace
    // the speed form, and the bandwidth row has to come back after having been hidden.
    panel.showPreciseFramerate(false);
    for (QWidget* w : speedForm) EXPECT_FALSE(shown(w));
    for (QWidget* w : bandwidthRow) EXPECT_FALSE(shown(w));
    for (QWidget* w : preciseRow) EXPECT_TRUE(shown(w));
    panel.showPreciseFramerate(true);
    for (QWidget* w : bandwidthRow) EXPECT_TRUE(shown(w));
    // Returns to the speed form alone: both rows go, while the description stays.
    panel.showFramrate();
    for (QWidget* w : speedForm) EXPECT_TRUE(shown(w));
    for (QWidget* w : bandwidthRow) EXPECT_FALSE(shown(w));
    for (QWidget* w : preciseRow) EXPECT_FALSE(shown(w));
    EXPECT_TRUE(shown(panel.descriptionLabel()));
}

TEST(FramePanel, BandwidthLabelHasNoUnitAndSpeedSetterIsHeard) {
    ObFramePanel panel(nullptr);
    QSignalSpy bandwidth(&panel, &ObFramePanel::valueBandWidthChanged);
    QSignalSpy speed(&panel, &ObFramePanel::valueFrameSpeedChanged);
    // The slider starts at 100, so 80 is a real change; setting the current value again would emit
    // nothing.
    panel.m_pBandwidthSlider->setValue(80);
    EXPECT_EQ(panel.m_pBandwidthValueLabel->text(), "80");
    EXPECT_EQ(panel.bandwidthMaxLabel()->text(), "100%");
    ASSERT_EQ(bandwidth.count(), 1);
    EXPECT_EQ(bandwidth[0][0].toInt(), 80);

    // The first argument is the value and the third the new maximum. A third argument of 0 leaves
    // the maximum at 3.
    panel.setFrameSpeedValue(2, 0, 0);
    EXPECT_EQ(panel.frameSpeedSlider()->maximum(), 3);
    ASSERT_EQ(speed.count(), 1);
    EXPECT_EQ(speed[0][0].toInt(), 2);
    // The maximum must be raised to 7 before the value is set, because a slider still ending at 3
    // would clamp 5 to 3.
    panel.setFrameSpeedValue(5, 0, 7);
    EXPECT_EQ(panel.frameSpeedSlider()->maximum(), 7);
    EXPECT_EQ(panel.frameSpeedSlider()->value(), 5);
    EXPECT_EQ(speed.last()[0].toInt(), 5);
}

TEST(PowerPanel, EachCheckReportsCodeAndStepOnce) {
    ObPowerPanel panel(nullptr);
    QSignalSpy code(&panel, &ObPowerPanel::clickedLightFrequency);
    QSignalSpy step(&panel, &ObPowerPanel::expTimeStepChanged);
    struct Step {
        QRadioButton* button;
        int code;
        float ms;
    };
    // The order matters: each click moves the check to another button, and the last one leaves
    // code 1 checked for the setter test below.
    const Step steps[] = {
        {panel.ac60Button(), 0, 8.333333f}, {panel.dcButton(), 2, 0.001f}, {panel.ac50Button(), 1, 10.0f}};
    for (const Step& s : steps) {
        code.clear();
        step.clear();
        s.button->click();
        ASSERT_EQ(code.count(), 1) << s.code; // the button losing its check reports nothing
        EXPECT_EQ(code[0], (QVariantList{s.code, true}));
        ASSERT_EQ(step.count(), 1);
        // Compared exactly, so the literals in the table must be the same floats the panel emits.
        EXPECT_EQ(step[0][0].toFloat(), s.ms);
    }
    code.clear();
    // Code 1 was the last button clicked above, so this call changes no check.
    panel.setChecked(1, true); // already checked: nothing
    EXPECT_EQ(code.count(), 0);
    panel.setChecked(0, true); // a change is reported like a click
    ASSERT_EQ(code.count(), 1);
    EXPECT_EQ(code[0], (QVariantList{0, true}));
    EXPECT_EQ(step.last()[0].toFloat(), 8.333333f);
    // 7 belongs to no button: nothing is emitted, and the check stays where code 0 put it.
    panel.setChecked(7, true);
    EXPECT_EQ(code.count(), 1);
    EXPECT_TRUE(panel.ac60Button()->isChecked());
}

// Mode 0 checks the bin button and mode 1 the skip button. The spy is in place before the setters
// run, so the zero count covers both calls.
TEST(SamplePanel, SetterIsSilentAndOtherModesDisable) {
    ObSamplePanel panel(nullptr);
    QSignalSpy spy(&panel, &ObSamplePanel::clickedSubSample);
    panel.setSubSampleMode(1, true);
    EXPECT_TRUE(panel.skipButton()->isChecked());
    EXPECT_FALSE(panel.binButton()->isChecked());
    panel.setSubSampleMode(0, true);
    EXPECT_TRUE(panel.binButton()->isChecked());
    EXPECT_EQ(spy.count(), 0);
    // A mode without a button disables the content but leaves the last check, here the bin button,
    // in place.
    panel.setSubSampleMode(3, true);
    EXPECT_FALSE(panel.groupBox()->isEnabled());
    EXPECT_TRUE(panel.binButton()->isChecked());

    // The content must be enabled first, since click() does nothing on a disabled button.
    panel.setEnable(true);
    panel.skipButton()->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0], (QVariantList{1, true}));
}

TEST(FlipPanel, ClicksReachSignalsSettersDoNot) {
    ObFlipPanel panel(nullptr);
    QSignalSpy h(&panel, &ObFlipPanel::clickedHFlip);
    QSignalSpy v(&panel, &ObFlipPanel::clickedVFlip);
    panel.setHFlipChecked(true);
    panel.setVFlipChecked(true);
    EXPECT_TRUE(panel.hFlipBox()->isChecked());
    EXPECT_EQ(h.count() + v.count(), 0);
    // The setters left both boxes checked, so this click clears the box and the signal carries
    // false.
    panel.hFlipBox()->click();
    panel.vFlipBox()->click();
    ASSERT_EQ(h.count(), 1);
    EXPECT_FALSE(h[0][0].toBool());
    ASSERT_EQ(v.count(), 1);
    // Each flip is enabled on its own; the other box must stay usable.
    panel.enabledHFlip(false);
    EXPECT_FALSE(panel.hFlipBox()->isEnabled());
    EXPECT_TRUE(panel.vFlipBox()->isEnabled());
}

TEST(GainPanel, SetGainModeTable) {
    struct Case {
        int kind, value;
        bool mcgShown, hdrShown;
        const char* checked; // null: content disabled, nothing checked
    };
    // The kind selects the extra button: 0 none, 1 MCG, 2 HDR. The value then picks the button, so
    // 2 means MCG under kind 1 and HDR under kind 2. A value with no button in its kind, such as 2
    // under kind 0 or 4 under kind 2, disables the content and leaves nothing checked.
    const Case cases[] = {
        {0, 0, false, false, "LCG"}, {0, 1, false, false, "HCG"}, {0, 2, false, false, nullptr},
        {1, 2, true, false, "MCG"},  {2, 2, false, true, "HDR"},  {2, 4, false, true, nullptr},
    };
    for (const Case& c : cases) {
        // A new panel for each case keeps a check or a shown button from carrying over into the
        // next one.
        ObGainPanel panel(nullptr);
        QSignalSpy spy(&panel, &ObGainPanel::clickedGain);
        panel.setGainMode(c.kind, c.value, true);
        const auto where = ::testing::Message() << c.kind << "," << c.value;
        EXPECT_EQ(!panel.mcgButton()->isHidden(), c.mcgShown) << where;
        EXPECT_EQ(!panel.hdrButton()->isHidden(), c.hdrShown) << where;
        EXPECT_FALSE(panel.lcgButton()->isHidden()) << where;
        EXPECT_FALSE(panel.hcgButton()->isHidden()) << where;
        EXPECT_EQ(panel.groupBox()->isEnabled(), c.checked != nullptr) << where;
        // The texts of all checked buttons are joined, so two checks at once would give a string
        // like "HCGLCG" and fail.
        QString checked;
        for (QRadioButton* b : {panel.hcgButton(), panel.mcgButton(), panel.lcgButton(), panel.hdrButton()})
            if (b->isChecked()) checked += b->text();
        EXPECT_EQ(checked, c.checked ? QString(c.checked) : QString()) << where;
        EXPECT_EQ(spy.count(), 0) << where;
    }
}

TEST(GainPanel, ClicksCarryCodesAndUnknownKindChangesNothing) {
    ObGainPanel panel(nullptr);
    // Checks MCG before the spy exists, so the first click, on LCG, is a real change and each
    // later click moves the check again.
    panel.setGainMode(1, 2, true);
    QSignalSpy spy(&panel, &ObGainPanel::clickedGain);
    panel.lcgButton()->click();
    panel.mcgButton()->click();
    panel.hcgButton()->click();
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0], (QVariantList{0, true}));
    EXPECT_EQ(spy[1], (QVariantList{2, true}));
    EXPECT_EQ(spy[2], (QVariantList{1, true}));
    // Value 0 would mean LCG under a known kind. With kind 5 it is ignored: MCG stays shown and
    // HCG keeps the check from the last click.
    panel.setGainMode(5, 0, true);
    EXPECT_FALSE(panel.mcgButton()->isHidden());
    EXPECT_TRUE(panel.hcgButton()->isChecked());
}

// The match is case-sensitive: "Add" is translated, while "add" goes in as it stands. The null
// name is skipped, so five calls give four items.
TEST(HBinningPanel, MethodNamesTranslatedExactly) {
    ObHBinningPanel panel(nullptr);
    for (const char* name : {"Skip", "Average", "Add", "add", static_cast<const char*>(nullptr)})
        panel.addMethodList(name);
    panel.addValueList(nullptr);
    ASSERT_EQ(panel.methodBox()->count(), 4);
    EXPECT_EQ(panel.methodBox()->itemText(0), g_ml->value("ids_skip"));
    EXPECT_EQ(panel.methodBox()->itemText(1), g_ml->value("ids_avg"));
    EXPECT_EQ(panel.methodBox()->itemText(2), g_ml->value("ids_sk"));
    EXPECT_EQ(panel.methodBox()->itemText(3), "add");
    EXPECT_EQ(panel.valueBox()->count(), 0);
}

TEST(HBinningPanel, EitherBoxEmitsBothIndexes) {
    ObHBinningPanel panel(nullptr);
    for (const char* v : {"1x1", "2x2", "3x3"}) panel.addValueList(v);
    panel.addMethodList("Add");
    panel.addMethodList("Average");
    panel.initComBox();
    // Starts both boxes from known indexes, 1 and 0, before the spy is attached, so that setup
    // changes are not counted.
    panel.setHBinning(1, 0);
    QSignalSpy spy(&panel, &ObHBinningPanel::curHBinningChanged);
    panel.valueBox()->setCurrentIndex(2);
    panel.methodBox()->setCurrentIndex(1);
    // Clears the value box first and the method box second. Each change emits on its own, so from
    // {2, 1} the signals are {-1, 1} and then {-1, -1}.
    panel.initComBox();
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy[0], (QVariantList{2, 0}));
    EXPECT_EQ(spy[1], (QVariantList{2, 1}));
    EXPECT_EQ(spy[2], (QVariantList{-1, 1}));
    EXPECT_EQ(spy[3], (QVariantList{-1, -1}));
}

} // namespace
