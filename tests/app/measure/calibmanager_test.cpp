// The calibration list page, the calibration editor and the resolution chooser.
#include "measure/obcalibeditdlg.h"
#include "measure/obcalibmanagerpanel.h"
#include "measure/obreadcalibdlg.h"
#include "measuretestsupport.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers message boxes from a script (Cancel when empty) and keeps their texts.
class BoxHost : public FakeMeasureHost {
public:
    // Records the text before answering, so a test can check which message was shown as well as
    // what followed. Each scripted answer is used once, front first.
    unsigned runMessageBox(QWidget*, const QString& text, unsigned, unsigned) override {
        texts << text;
        return answers.isEmpty() ? 0x40u : answers.takeFirst();
    }
    QStringList texts;
    QList<unsigned> answers;
};

// The last entry is stored in pixels, a unit for which the editor's unit box has no entry. The
// second has a fraction, which shows the two-decimal format.
const QList<Calibration> kThree = {{"4X", 1000, UNIT_UM}, {"10X", 2500.5, UNIT_MM}, {"40X", 1e7, UNIT_PX}};

} // namespace

TEST(CalibManagerPanel, RowsButtonsDeleteAndClear) {
    BoxHost host;
    ObCalibManagerPanel page;
    page.setCalibrations(kThree);
    ASSERT_EQ(page.table()->rowCount(), 3);
    EXPECT_EQ(page.table()->item(1, 1)->text(), "2500.50");
    // Filling the table selects the last row, but edit and delete stay disabled until a row is
    // clicked.
    EXPECT_TRUE(page.table()->item(2, 0)->isSelected());
    EXPECT_FALSE(page.editButton()->isEnabled());
    EXPECT_FALSE(page.deleteButton()->isEnabled());
    EXPECT_TRUE(page.clearButton()->isEnabled());
    page.onItemClicked(page.table()->item(0, 0));
    EXPECT_TRUE(page.editButton()->isEnabled());

    // Deletion works on the current row, so the row is set explicitly before the button handler is
    // called.
    page.table()->setCurrentCell(0, 0);
    // Cancel must leave the list alone. The answer 0x80 further down confirms, and then 10X moves
    // up to the first place.
    host.answers = {0x40};
    page.onDeleteBtnClicked();
    EXPECT_EQ(page.getCalibrations().size(), 3);
    host.answers = {0x80};
    page.onDeleteBtnClicked();
    ASSERT_EQ(page.getCalibrations().size(), 2);
    EXPECT_EQ(page.getCalibrations()[0].name, "10X");
    host.answers = {0x80};
    page.onClearBtnClicked();
    EXPECT_TRUE(page.getCalibrations().isEmpty());
    EXPECT_EQ(page.table()->rowCount(), 0);
    // Clear depends on there being something to remove, so an empty list disables it.
    page.setCalibrations({});
    EXPECT_FALSE(page.clearButton()->isEnabled());
}

TEST(CalibManagerPanel, EditorRefusesBadInputAndOtherNames) {
    BoxHost host;
    struct Case {
        const char* name;
        const char* resolution;
        // The dialog edits 10X against the complete list, so its own name must not count as a
        // duplicate. Qt's number parsing reads "inf" and "nan" as values, so they have to be
        // refused separately from text that is no number.
        bool accepted;
    } cases[] = {
        {"10X", "2500.5", true}, // its own name
        {"4X", "2500.5", false}, // another's
        {"", "1", false},
        {"12X", "0", false},
        {"12X", "-3", false},
        {"12X", "abc", false},
        {"12X", "inf", false},
        {"12X", "nan", false},
        {"12X", "\xef\xbc\x93\xef\xbc\x90", true}, // full-width 30
    };
    for (const Case& c : cases) {
        ObCalibEditDlg dlg(kThree[1], kThree);
        dlg.magnificationBox()->setEditText(c.name);
        dlg.resolutionEdit()->setText(QString::fromUtf8(c.resolution));
        dlg.onAccept();
        // onAccept is called without running the dialog. A refused input leaves the result at its
        // initial Rejected.
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.name << " " << c.resolution;
    }
    EXPECT_TRUE(host.texts.contains(g_ml->value("ids_inputv")));
    ObCalibEditDlg px(kThree[2], kThree);
    // No unit is selected, yet the calibration read back keeps its pixel unit and is not switched
    // to the first entry.
    EXPECT_EQ(px.unitBox()->currentIndex(), -1);
    EXPECT_EQ(px.getCalibration().unit, UNIT_PX);
    ObCalibEditDlg um(kThree[0], kThree);
    um.resolutionEdit()->setText("\xef\xbc\x93\xef\xbc\x90");
    EXPECT_EQ(um.getCalibration().resolution, 30.0);
    EXPECT_EQ(um.getCalibration().unit, UNIT_UM);

    // Through the page: a double click edits the current row.
    ObCalibManagerPanel page;
    page.setCalibrations(kThree);
    page.table()->setCurrentCell(1, 0);
    // The double click below opens a modal dialog and blocks until it closes. The timer has to be
    // queued beforehand, so that it fires inside the dialog's own event loop and can fill in and
    // accept it.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<ObCalibEditDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->magnificationBox()->setEditText("20X");
        dlg->onAccept();
    });
    page.onItemDoubleClicked(page.table()->item(1, 0));
    // The edit must reach both the stored list and the visible table.
    EXPECT_EQ(page.getCalibrations()[1].name, "20X");
    EXPECT_EQ(page.table()->item(1, 0)->text(), "20X");
}

TEST(ReadCalibDlg, CustomOrStoredResolution) {
    BoxHost host;
    ObReadCalibDlg dlg(kThree, 1234.567);
    EXPECT_EQ(dlg.resolutionEdit()->text(), "1234.57");
    EXPECT_TRUE(dlg.resolutionEdit()->isEnabled());
    // Entry 0 is the custom value and the stored calibrations follow, so index 2 is the second
    // one, 10X. Its field is locked and getResolution gives the stored 2500.5.
    dlg.magnificationBox()->setCurrentIndex(2);
    EXPECT_FALSE(dlg.resolutionEdit()->isEnabled());
    EXPECT_EQ(dlg.resolutionEdit()->text(), "2500.50");
    EXPECT_EQ(dlg.getResolution(), 2500.5);
    dlg.magnificationBox()->setCurrentIndex(0);
    EXPECT_TRUE(dlg.resolutionEdit()->isEnabled());
    // Going back to custom keeps the number last shown as a starting point; the initial 1234.57
    // does not return.
    EXPECT_EQ(dlg.resolutionEdit()->text(), "2500.50");
    struct Case {
        const char* text;
        bool accepted;
        double resolution;
    } cases[] = {{"-1", false, -1},  {"abc", false, -1}, {"inf", false, -1},
                 {"nan", false, -1}, {"0.00", true, 0},  {"\xef\xbc\x95", true, 5}};
    for (const Case& c : cases) {
        // One dialog serves all cases, so the result is reset, or an earlier acceptance would hide
        // a refusal.
        dlg.setResult(QDialog::Rejected);
        dlg.resolutionEdit()->setText(QString::fromUtf8(c.text));
        dlg.onAccept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.text;
        // A refused text reads as -1. Zero is accepted here, unlike in the calibration editor.
        EXPECT_EQ(dlg.getResolution(), c.resolution) << c.text;
    }
}
