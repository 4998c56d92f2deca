// The bit depth and image quality panels: the bit-depth rules, the radio texts from the translation,
// the misc panel's relays and quiet setters.
#include "panels/obbitdepthpanel.h"
#include "panels/obmiscpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds the expected text without going through ObBitdepthPanel::bitsText(), so the panel's own
// formatting is not checked against itself.
QString bits(int n) {
    return QStringLiteral("%1 bits").arg(n);
}

// With a maximum of 8 the high button is disabled. With 12 it is renamed to 12 bits, and current 1
// checks it. Current 5 matches neither button, so nothing is checked and the whole group is
// disabled. A maximum of 9 leaves the high button's text and both enabled states as in a fresh
// panel.
TEST(BitdepthPanel, SetBitdepthModeTable) {
    struct Case {
        int maxBits, current;
        QString highText;
        bool lowEnabled, highEnabled, lowChecked, highChecked, contentEnabled;
    };
    // The fresh panel's high button reads 16 bits and both buttons are enabled.
    const Case cases[] = {
        {8, 0, bits(16), true, false, true, false, true},
        {12, 1, bits(12), true, true, false, true, true},
        {12, 5, bits(12), true, true, false, false, false},
        {9, 0, bits(16), true, true, true, false, true},
    };
    for (const Case& c : cases) {
        // Each case needs its own panel, because the maxima 8 and 9 leave the high button's text
        // alone; a reused panel would still read 12 bits from the case before.
        ObBitdepthPanel panel(nullptr);
        QSignalSpy spy(&panel, &ObBitdepthPanel::clickedBitdepth);
        panel.setBitdepthMode(c.maxBits, c.current, true);
        const auto where = ::testing::Message() << c.maxBits << "," << c.current;
        EXPECT_EQ(panel.lowButton()->text(), bits(8)) << where;
        EXPECT_EQ(panel.highButton()->text(), c.highText) << where;
        // isEnabledTo() gives the button's own state up to the group box and leaves the group's
        // state out. In the case 12, 5 the group is disabled, so plain isEnabled() would be false
        // for both buttons although neither was disabled itself.
        EXPECT_EQ(panel.lowButton()->isEnabledTo(panel.groupBox()), c.lowEnabled) << where;
        EXPECT_EQ(panel.highButton()->isEnabledTo(panel.groupBox()), c.highEnabled) << where;
        EXPECT_EQ(panel.lowButton()->isChecked(), c.lowChecked) << where;
        EXPECT_EQ(panel.highButton()->isChecked(), c.highChecked) << where;
        EXPECT_EQ(panel.groupBox()->isEnabled(), c.contentEnabled) << where;
        // Setting the mode from code must not look like a click by the user.
        EXPECT_EQ(spy.count(), 0) << where;
    }
}

// The high button sends 1 and the low button 0. The second click also unchecks the high button,
// yet it gives one signal, not one for each button that changed.
TEST(BitdepthPanel, ClickEmitsModeOfCheckedButton) {
    ObBitdepthPanel panel(nullptr);
    QSignalSpy spy(&panel, &ObBitdepthPanel::clickedBitdepth);
    panel.highButton()->click();
    panel.lowButton()->click();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0], (QVariantList{1, true}));
    EXPECT_EQ(spy[1], (QVariantList{0, true}));
}

TEST(BitdepthPanel, PixelFormatListReplacesButtons) {
    ObBitdepthPanel panel(nullptr);
    // The panel is never shown, so isVisible() would be false for everything here; isHidden()
    // reads the widget's own hide state.
    EXPECT_TRUE(panel.m_pPixelFormatBox->isHidden());
    // A leftover entry, to prove that switching to the pixel format list empties it. Only a spy
    // listens to showPixelFormatName, so nothing refills the box and it ends with 0 entries.
    panel.m_pPixelFormatBox->addItem("RAW8");
    QSignalSpy spy(&panel, &ObBitdepthPanel::showPixelFormatName);
    panel.ShowSupportPixelFormat();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(panel.m_pPixelFormatBox->count(), 0);
    EXPECT_FALSE(panel.m_pPixelFormatBox->isHidden());
    EXPECT_TRUE(panel.lowButton()->isHidden());
    EXPECT_TRUE(panel.highButton()->isHidden());
    panel.ShowBitDepth();
    EXPECT_TRUE(panel.m_pPixelFormatBox->isHidden());
    EXPECT_FALSE(panel.lowButton()->isHidden());
}

// The "ids_bits" translation is a pattern with one number; conversions other than the first %d stay
// literal text instead of reading arguments that are not there.
TEST(BitdepthPanel, BitsTextSubstitutesSafely) {
    // In the second pattern only the first %d becomes 12; %s, the second %d and %n stay as typed,
    // and %% shrinks to one percent sign. The last two patterns hold no number at all, and the
    // lone % at the end of "100%" must survive.
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"%d bits", "12 bits"},
        {"%s %d %d %n %%", "%s 12 %d %n %"},
        {"bits", "bits"},
        {"100%", "100%"},
    };
    for (const auto& c : cases) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        // The pattern goes into the XML unescaped, so a new case must not contain a quote, an
        // ampersand or an angle bracket.
        file.write(
            QStringLiteral("<lumora lang=\"x\"><string><str id=\"ids_bits\" val=\"%1\"/></string></lumora>")
                .arg(QString::fromUtf8(c.pattern))
                .toUtf8());
        // Closing flushes the text so that loadXML() can read it by name. The file itself stays
        // until the QTemporaryFile object goes at the end of the loop pass.
        file.close();
        // The local table takes the place of the shared one, so the old pointer is kept and put
        // back after the block. Without that, later tests would look up their texts through a
        // table that no longer exists.
        MapLoader* const saved = g_ml;
        QString text;
        {
            MapLoader table; // the current table while it lives
            table.loadXML(file.fileName(), false);
            text = ObBitdepthPanel::bitsText(12);
        }
        g_ml = saved;
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.pattern;
    }
}

// The true in the constructor selects the form without sharpness. The slider object still exists
// there, only hidden, so calls on it are harmless but must change and report nothing.
TEST(MiscPanel, WithoutSharpnessIgnoresSharpness) {
    ObMiscPanel panel(nullptr, true);
    QSignalSpy spy(&panel, &ObMiscPanel::valueSharpnessChanged);
    // Read from the panel instead of assumed, so the test does not depend on the slider's default
    // value.
    const int before = panel.sharpnessSlider()->value();
    panel.setSharpnessValue(40, 0, 100);
    EXPECT_EQ(panel.sharpnessSlider()->value(), before);
    panel.sharpnessSlider()->setValue(before + 5); // not connected in this form
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(panel.sharpnessSlider()->isHidden());
    EXPECT_EQ(panel.sharpnessLabel()->text(), "0");
}

TEST(MiscPanel, SettersAreHeardAndLabelsFollow) {
    ObMiscPanel panel(nullptr, false);
    QSignalSpy sharp(&panel, &ObMiscPanel::valueSharpnessChanged);
    QSignalSpy denoise(&panel, &ObMiscPanel::valueDenoiseChanged);
    panel.setSharpnessValue(150, 0, 500);
    // A range of 0, 0 means "leave the range alone". Taken literally it would clamp the 7 to 0.
    panel.setDenoiseValue(7, 0, 0); // keeps the default range 0..99
    EXPECT_EQ(panel.sharpnessSlider()->maximum(), 500);
    EXPECT_EQ(panel.denoiseSlider()->maximum(), 99);
    ASSERT_EQ(sharp.count(), 1);
    EXPECT_EQ(sharp[0][0].toInt(), 150);
    ASSERT_EQ(denoise.count(), 1);
    EXPECT_EQ(denoise[0][0].toInt(), 7);
    EXPECT_EQ(panel.sharpnessLabel()->text(), "150");
    EXPECT_EQ(panel.denoiseLabel()->text(), "7");
}

// Checked low noise is sent as 1, but checked anti-shutter as 2, the value of Qt::Checked. A
// receiver cannot treat the two codes alike. The second click on the low noise box unchecks it and
// sends 0.
TEST(MiscPanel, CheckBoxesRelayTheirCodes) {
    ObMiscPanel panel(nullptr, false);
    QSignalSpy lowNoise(&panel, &ObMiscPanel::enableLowNoise);
    QSignalSpy antiShutter(&panel, &ObMiscPanel::setAntiShutter);
    panel.lowNoiseBox()->click();
    panel.lowNoiseBox()->click();
    panel.antiShutterBox()->click();
    ASSERT_EQ(lowNoise.count(), 2);
    EXPECT_EQ(lowNoise[0][0].toInt(), 1);
    EXPECT_EQ(lowNoise[1][0].toInt(), 0);
    ASSERT_EQ(antiShutter.count(), 1);
    EXPECT_EQ(antiShutter[0][0].toInt(), 2);
}

TEST(MiscPanel, ListsAndQuietSetters) {
    ObMiscPanel panel(nullptr, false);
    ASSERT_EQ(panel.debayerBox()->count(), 4);
    EXPECT_EQ(panel.debayerBox()->itemText(2), g_ml->value("ids_ahd"));
    EXPECT_EQ(panel.toneMappingBox()->count(), 3);
    EXPECT_EQ(panel.toneMappingBox()->itemText(2), g_ml->value("ids_log"));
    // The other two lists are filled by the panel itself; the shutter list stays empty until
    // addItemShutter() is called.
    EXPECT_EQ(panel.shutterBox()->count(), 0);

    QSignalSpy debayer(&panel, &ObMiscPanel::DebayerCbbIndexChanged);
    QSignalSpy tone(&panel, &ObMiscPanel::ToneMappingCbbIndexChanged);
    // With true as second argument the box moves but the panel stays quiet; with false, as further
    // down, the same setter relays the new index.
    panel.setDebayerIndex(2, true);
    panel.setTonemappingIndex(1, true);
    EXPECT_EQ(panel.debayerBox()->currentIndex(), 2);
    EXPECT_EQ(panel.toneMappingBox()->currentIndex(), 1);
    EXPECT_EQ(debayer.count(), 0);
    EXPECT_EQ(tone.count(), 0);
    // The quiet call must lift its block again, or later choices by the user would go unheard.
    EXPECT_FALSE(panel.debayerBox()->signalsBlocked());
    panel.setDebayerIndex(2, false); // unchanged: nothing to relay
    panel.setDebayerIndex(1, false);
    panel.setTonemappingIndex(2, false);
    ASSERT_EQ(debayer.count(), 1);
    EXPECT_EQ(debayer[0][0].toInt(), 1);
    ASSERT_EQ(tone.count(), 1);
    EXPECT_EQ(tone[0][0].toInt(), 2);

    QSignalSpy shutter(&panel, &ObMiscPanel::ShutterCbbIndexChanged);
    panel.addItemShutter(g_ml->value("ids_rosh"));
    panel.addItemShutter(g_ml->value("ids_glsh"));
    panel.setShutterIndex(1);
    // Only the last signal is checked, because Qt selects the first entry by itself when an empty
    // combo box is filled, and that may add an earlier signal with index 0.
    EXPECT_EQ(shutter.last()[0].toInt(), 1);
    panel.clearItemShutter();
    EXPECT_EQ(panel.shutterBox()->count(), 0);

    QSignalSpy defaults(&panel, &ObMiscPanel::clickedMiscDefault);
    QTest::mouseClick(panel.defaultsButton(), Qt::LeftButton);
    EXPECT_EQ(defaults.count(), 1);
}

} // namespace
