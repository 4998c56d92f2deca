// The measurement tool bar, the calibration dialog and the scale-bar dialog.
#include "measure/obaction.h"
#include "measure/obcalibrationdlg.h"
#include "measure/obmeasurebar.h"
#include "measure/obscalebardlg.h"
#include "measuretestsupport.h"

#include <QActionGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <iterator>

namespace {

// Answers every message box with OK and keeps its texts.
class BoxHost : public FakeMeasureHost {
public:
    // Returning at once keeps a message box from blocking the test, and the recorded texts show
    // how many boxes were asked for and why.
    unsigned runMessageBox(QWidget*, const QString& text, unsigned, unsigned) override {
        texts << text;
        return 0x80;
    }
    QStringList texts;
};

} // namespace

TEST(MeasureBar, StartsDisabledAndReportsToolsWithTheirVariants) {
    ObMeasureBar bar;
    EXPECT_FALSE(bar.isEnabled());
    EXPECT_FALSE(bar.exportAction()->isEnabled());
    EXPECT_FALSE(bar.deleteAllAction()->isEnabled());
    EXPECT_EQ(bar.toolGroup()->actions().size(), 16);
    EXPECT_EQ(bar.magnifyBox()->currentText(), "NA");
    bar.setEnabled(true);
    QList<eActType> clicked;
    QObject::connect(&bar, &ObMeasureBar::clicked, [&](eActType t) { clicked << t; });
    ObAction* line = bar.toolAction(ACT_HLINE);
    ASSERT_NE(line, nullptr);
    // The line tool has an action group of variants. Triggering the ACT_HLINE variant and then the
    // tool itself reports ACT_HLINE once each, which explains the two equal entries in the
    // expected list.
    for (QAction* v : line->variants()->actions())
        if (qobject_cast<ObAction*>(v)->type() == ACT_HLINE) v->trigger();
    line->trigger();
    bar.toolAction(ACT_RECT)->trigger();
    EXPECT_EQ(clicked, (QList<eActType>{ACT_HLINE, ACT_HLINE, ACT_RECT}));
    bar.setSelectMode();
    EXPECT_TRUE(bar.toolAction(ACT_SELECT)->isChecked());
    // Going back to select mode from code checks the tool without reporting a click, so the list
    // keeps its three entries.
    EXPECT_EQ(clicked.size(), 3);
}

TEST(MeasureBar, BoxesClampCalibrationsRefillAndLayerToggles) {
    ObMeasureBar bar;
    struct Case {
        int index, unit;
    } cases[] = {{9, UNIT_INCH}, {-2, UNIT_PX}, {3, UNIT_MM}};
    // An index outside the box is moved to the nearest valid entry: 9 becomes the last unit, inch,
    // and -2 the first, pixels.
    for (const Case& c : cases) {
        bar.setUnitIndex(c.index);
        EXPECT_EQ(bar.unitBox()->currentIndex(), c.unit) << c.index;
    }
    QList<Calibration> three = {{"4X", 1, UNIT_UM}, {"10X", 2, UNIT_UM}, {"40X", 3, UNIT_MM}};
    bar.addCalibrations(three);
    bar.setMagnifyIndex(2);
    // The spy is created after the index is set, so what it records comes from the refill alone.
    // The refill also has to keep index 2 selected.
    QSignalSpy magnify(&bar, &ObMeasureBar::curMagnifyChanged);
    bar.addCalibrations(three);
    EXPECT_EQ(bar.magnifyBox()->currentIndex(), 2);
    EXPECT_FALSE(magnify.isEmpty()); // refilling reports
    // An empty list still leaves one entry in the box, and the index falls back from 2 to 0.
    bar.addCalibrations({});
    EXPECT_EQ(bar.magnifyBox()->count(), 1);
    EXPECT_EQ(bar.magnifyBox()->currentIndex(), 0);

    QSignalSpy layer(&bar, &ObMeasureBar::saveWithLayer);
    bar.setEnabled(true);
    // setEnabled is the widget's own switch for the whole bar, while setEnable is a separate one
    // that leaves the layer action usable.
    bar.setEnable(false); // no shape yet: layer or burn is still shown and switched
    EXPECT_TRUE(bar.layerAction()->isEnabled());
    EXPECT_EQ(bar.layerAction()->toolTip(), "Layer Mode");
    bar.setEnable(true);
    bar.layerAction()->trigger();
    EXPECT_EQ(bar.layerAction()->toolTip(), "Burn Mode");
    bar.layerAction()->trigger();
    ASSERT_EQ(layer.size(), 2);
    // The bar starts in layer mode, so the first trigger goes to burn and sends false, and the
    // second goes back and sends true.
    EXPECT_FALSE(layer[0][0].toBool());
    EXPECT_TRUE(layer[1][0].toBool());

    bar.enableBtn(false);
    EXPECT_FALSE(bar.toolAction(ACT_RECT)->isEnabled());
    EXPECT_FALSE(bar.unitBox()->isEnabled());
    EXPECT_TRUE(bar.exportAction()->isEnabled()); // untouched
}

TEST(CalibrationDlg, ResolutionFromPixelsLengthAndUnit) {
    struct Case {
        double pixels, actual;
        int unitIndex;
        const char* text;
    } cases[] = {{100, 10, UNIT_UM - 1, "10000000.00"},
                 {254, 1, UNIT_INCH - 1, "10000.00"},
                 {100.004, 1, UNIT_M - 1, "100.00"}};
    // Resolution is pixels divided by the actual length in metres: 100 / 0.00001 = 10000000 and
    // 254 / 0.0254 = 10000. The box has no pixel entry, so its index is one less than the unit's
    // value. The third row checks rounding to two decimals.
    for (const Case& c : cases) {
        ObCalibrationDlg* dlg = new ObCalibrationDlg({}, false);
        dlg->onLengthChanged(c.pixels);
        dlg->unitBox()->setCurrentIndex(c.unitIndex);
        dlg->actualEdit()->setText(QString::number(c.actual));
        EXPECT_EQ(dlg->resolutionEdit()->text(), c.text) << c.pixels;
        delete dlg;
    }
}

// Every unit of the box, in its order: a line of 100 pixels over 2 of the unit gives pixels per metre,
// and the calibration made carries that unit.
TEST(CalibrationDlg, EveryUnitGivesPixelsPerMetreAndItsOwnUnit) {
    struct Case {
        eUnit unit;
        double perMetre;
    } cases[] = {{UNIT_NM, 5e10}, {UNIT_UM, 5e7}, {UNIT_MM, 5e4},
                 {UNIT_CM, 5e3},  {UNIT_M, 50},   {UNIT_INCH, 50 / 0.0254}};
    ObCalibrationDlg probe({}, false);
    // The row count is tied to the box, so adding a unit there fails this test until it gets a
    // row.
    ASSERT_EQ(probe.unitBox()->count(), int(std::size(cases))) << "a unit without a row here";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        ObCalibrationDlg* dlg = new ObCalibrationDlg({}, false);
        QSignalSpy done(dlg, &ObCalibrationDlg::calibrationComplete);
        dlg->magnificationBox()->setEditText("4X");
        dlg->onLengthChanged(100);
        dlg->unitBox()->setCurrentIndex(int(c.unit) - 1);
        dlg->actualEdit()->setText("2");
        // The tolerance scales with the expected value, because the results run from 50 to 5e10
        // and one fixed margin would not suit both ends.
        EXPECT_NEAR(dlg->resolution(), c.perMetre, c.perMetre * 1e-12);
        EXPECT_EQ(dlg->resolutionEdit()->text(), QString::number(c.perMetre, 'f', 2));
        dlg->okButton()->click();
        ASSERT_EQ(done.size(), 1);
        const Calibration made = done[0][0].value<Calibration>();
        EXPECT_EQ(made.unit, c.unit);
        EXPECT_NEAR(made.resolution, c.perMetre, c.perMetre * 1e-12);
        delete dlg;
    }
}

TEST(CalibrationDlg, OkOnlyForAFiniteResolutionAboveZeroAndAFreeName) {
    BoxHost host;
    ObCalibrationDlg* dlg = new ObCalibrationDlg({{"10X", 5, UNIT_UM}}, false);
    EXPECT_EQ(dlg->applyButton(), nullptr); // live view: no Apply
    QSignalSpy done(dlg, &ObCalibrationDlg::calibrationComplete);
    dlg->magnificationBox()->setEditText("10X");
    struct Case {
        double pixels;
        const char* actual;
        bool ok;
    } cases[] = {
        {100, "0", false},                                           // inf
        {0, "5", false},                                             // no line yet: 0
        {0, "0", false},                                             // nan
        {100, "-5", false},                                          // negative
        {100, "", false},                                            // empty
        {100, "5", true},   {100, "\xef\xbc\x91\xef\xbc\x90", true}, // full-width 10
    };
    // The rows share one dialog, so OK has to follow each change in both directions. The last row
    // matters for what follows: full-width digits count as 10, and that value is still in force
    // below.
    for (const Case& c : cases) {
        dlg->onLengthChanged(c.pixels);
        dlg->actualEdit()->setText(QString::fromUtf8(c.actual));
        EXPECT_EQ(dlg->okButton()->isEnabled(), c.ok) << c.pixels << " " << c.actual;
    }
    EXPECT_DOUBLE_EQ(dlg->resolution(), 1e10); // 100 px / 10 nm
    // A name already in the list brings up a message box instead of a result, and the dialog can
    // still be used for another try.
    dlg->okButton()->click();                  // "10X" exists
    ASSERT_EQ(host.texts.size(), 1);
    EXPECT_TRUE(host.texts[0].contains("\"10X\""));
    EXPECT_TRUE(done.isEmpty());
    dlg->magnificationBox()->setEditText("10x"); // case counts
    dlg->okButton()->click();
    ASSERT_EQ(done.size(), 1);
    const Calibration c = done[0][0].value<Calibration>();
    EXPECT_EQ(c.name, "10x");
    // The unit box was never touched, so the calibration carries its first entry, nanometres.
    EXPECT_EQ(c.unit, UNIT_NM);
    EXPECT_DOUBLE_EQ(c.resolution, 1e10);
}

TEST(CalibrationDlg, CancelReportsOnceWithoutNameAndApplySendsTheLastValue) {
    ObCalibrationDlg* dlg = new ObCalibrationDlg({}, true);
    ASSERT_NE(dlg->applyButton(), nullptr);
    QSignalSpy done(dlg, &ObCalibrationDlg::calibrationComplete);
    QSignalSpy applied(dlg, &ObCalibrationDlg::calibrationApply);
    dlg->onLengthChanged(50);
    dlg->actualEdit()->setText("5");
    // Clearing the field empties the shown resolution, but the last computed value is kept, 50
    // pixels over 5 nm = 1e10, and Apply sends that.
    dlg->actualEdit()->clear();
    EXPECT_TRUE(dlg->resolutionEdit()->text().isEmpty());
    dlg->applyButton()->click();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_DOUBLE_EQ(applied[0][0].toDouble(), 1e10);
    // Cancelling also sends calibrationComplete, once, and the empty name is how a receiver can
    // tell it from a finished calibration.
    dlg->reject();
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done[0][0].value<Calibration>().name.isEmpty());
    delete dlg;
}

// Apply hands on only what OK would accept: an actual length of 0 ("inf"), a negative one, or no line
// yet sends nothing, so the image keeps the resolution it measures with.
TEST(CalibrationDlg, ApplySendsOnlyAFiniteResolutionAboveZero) {
    ObCalibrationDlg* dlg = new ObCalibrationDlg({}, true);
    ASSERT_NE(dlg->applyButton(), nullptr);
    QSignalSpy applied(dlg, &ObCalibrationDlg::calibrationApply);
    dlg->applyButton()->click(); // nothing entered: 0
    struct Case {
        double pixels;
        const char* actual;
    } refused[] = {{100, "0"}, {100, "-1"}, {0, "0"}, {0, "5"}, {100, "abc"}};
    for (const Case& c : refused) {
        dlg->onLengthChanged(c.pixels);
        // In the last row the field still reads "5" when the 100 pixels arrive, and then turns
        // into "abc". Nothing may be sent for that, unlike a cleared field, which keeps its last
        // value.
        dlg->actualEdit()->setText(c.actual);
        dlg->applyButton()->click();
    }
    EXPECT_TRUE(applied.isEmpty());
    dlg->onLengthChanged(100);
    dlg->actualEdit()->setText("10");
    // The unit is changed after the text here, and the value follows: 100 pixels over 10 um is 1e7
    // per metre.
    dlg->unitBox()->setCurrentIndex(UNIT_UM - 1);
    dlg->applyButton()->click();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_DOUBLE_EQ(applied[0][0].toDouble(), 1e7);
    EXPECT_TRUE(dlg->applyButton()->isEnabled());
    delete dlg;
}

TEST(ScaleBarDlg, UnitBoxOnlyWhenCalibratedAndOnlyFinitePositiveLengths) {
    BoxHost host;
    ObScaleBarDlg plain(false, UNIT_UM);
    EXPECT_EQ(plain.unitBox(), nullptr);
    // Without a calibration the unit passed in is ignored and 0 is returned.
    EXPECT_EQ(plain.getUnit(), 0);
    ObScaleBarDlg dlg(true, UNIT_UM);
    ASSERT_NE(dlg.unitBox(), nullptr);
    EXPECT_EQ(dlg.getUnit(), UNIT_UM);
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {{"0", false},   {"-1", false}, {"inf", false},
                 {"abc", false}, {"0.5", true}, {"\xef\xbc\x92", true}}; // full-width 2
    for (const Case& c : cases) {
        // The result is reset before each text, since an earlier accept would otherwise make a
        // refused one look accepted.
        dlg.setResult(QDialog::Rejected);
        dlg.lengthEdit()->setText(QString::fromUtf8(c.text));
        dlg.onAccept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.text;
    }
    // The last accepted text is the full-width 2, so that is the length returned. The four refused
    // texts brought up one message box each.
    EXPECT_EQ(dlg.getLength(), 2.0f);
    EXPECT_EQ(host.texts.size(), 4);
}
