// The correction panels (dark frame, flat field, fixed pattern): frame count, capture and enable
// signals, tip labels.
#include "panels/obdfcpanel.h"
#include "panels/obffcpanel.h"
#include "panels/obfpncpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the same checks on each correction panel through the base class ObCorrPanel. The enable
// signal has a different name in each panel, so it is kept as a SIGNAL() string, which QSignalSpy
// accepts for a pointer to the base.
struct CorrCase {
    const char* name;
    // The panel is created with the given widget as its parent, which deletes it; the tests hold a
    // plain pointer and never delete it.
    std::function<ObCorrPanel*(QWidget*)> make;
    const char* statusSignal;
    const char* tipKey; // null: no tip
};

const CorrCase kCases[] = {
    {"dfc", [](QWidget* p) { return new ObDfcPanel(p); }, SIGNAL(dfcStatusChanged(bool)),
     "IDD_CAMERADFC.tip"},
    {"ffc", [](QWidget* p) { return new ObFfcPanel(p); }, SIGNAL(ffcStatusChanged(bool)),
     "IDD_CAMERAFFC.tip"},
    {"fpnc", [](QWidget* p) { return new ObFpncPanel(p); }, SIGNAL(fpncStatusChanged(bool)), nullptr},
};

TEST(CorrPanels, InitialStateRangesAndTips) {
    for (const CorrCase& c : kCases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        ObCorrPanel* p = c.make(&host);
        EXPECT_FALSE(p->checkBox()->isEnabled());
        EXPECT_FALSE(p->checkBox()->isChecked());
        EXPECT_EQ(p->checkBox()->text(), g_ml->value("ids_en"));
        EXPECT_EQ(p->captureButton()->text(), g_ml->value("ids_capture"));
        EXPECT_TRUE(p->progressLabel()->text().isEmpty());
        EXPECT_EQ(p->numBox()->minimum(), 1);
        EXPECT_EQ(p->numBox()->maximum(), 99);
        EXPECT_EQ(p->numBox()->value(), 10);
        // Values outside 1..99 are clamped, not refused: 0 becomes 1 and 150 becomes 99.
        p->numBox()->setValue(0);
        EXPECT_EQ(p->numBox()->value(), 1);
        p->numBox()->setValue(150);
        EXPECT_EQ(p->numBox()->value(), 99);
        if (c.tipKey) {
            ASSERT_NE(p->tipLabel(), nullptr);
            EXPECT_EQ(p->tipLabel()->text(), g_ml->value(c.tipKey));
            EXPECT_TRUE(p->tipLabel()->wordWrap());
        } else {
            EXPECT_EQ(p->tipLabel(), nullptr);
            // findChildren also searches nested widgets, so a label added anywhere in this panel
            // changes the count.
            EXPECT_TRUE(p->findChildren<QLabel*>().size() == 2); // progress and "ids_qu" only
        }
    }
}

// A programmatic check reports like a click, also on a disabled box; a repeat reports nothing.
TEST(CorrPanels, EnableSignalFollowsEveryChange) {
    for (const CorrCase& c : kCases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        ObCorrPanel* p = c.make(&host);
        QSignalSpy spy(p, c.statusSignal);
        p->setCheckBoxChecked(true);
        p->setCheckBoxChecked(true);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_TRUE(spy.at(0).at(0).toBool());
        // A disabled box ignores the mouse, so it is enabled before the click, which then turns
        // the checked box off and reports false.
        p->setCheckBoxEnabled(true);
        // A check box reacts only over its indicator and text, hence the point near the left edge.
        QTest::mouseClick(p->checkBox(), Qt::LeftButton, {}, QPoint(5, p->checkBox()->height() / 2));
        ASSERT_EQ(spy.count(), 2);
        EXPECT_FALSE(spy.at(1).at(0).toBool());
        p->setProgressInfo("3 / 10");
        EXPECT_EQ(p->progressLabel()->text(), "3 / 10");
    }
}

TEST(CorrPanels, CaptureCarriesTheFrameCount) {
    QWidget host;
    auto* ffc = new ObFfcPanel(&host);
    auto* fpnc = new ObFpncPanel(&host);
    auto* dfc = new ObDfcPanel(&host);
    QSignalSpy ffcSpy(ffc, &ObFfcPanel::clickedFfcCapture);
    QSignalSpy fpncSpy(fpnc, &ObFpncPanel::clickedFpncCapture);
    QSignalSpy dfcSpy(dfc, &ObDfcPanel::clickedDfcCapture);
    // Three different counts on three panels side by side, so a signal carrying another panel's
    // number, or the default 10, would show.
    ffc->numBox()->setValue(25);
    fpnc->numBox()->setValue(99);
    dfc->numBox()->setValue(7);
    QTest::mouseClick(ffc->captureButton(), Qt::LeftButton);
    QTest::mouseClick(fpnc->captureButton(), Qt::LeftButton);
    QTest::mouseClick(dfc->captureButton(), Qt::LeftButton);
    ASSERT_EQ(ffcSpy.count(), 1);
    EXPECT_EQ(ffcSpy.at(0).at(0).toInt(), 25);
    ASSERT_EQ(fpncSpy.count(), 1);
    EXPECT_EQ(fpncSpy.at(0).at(0).toInt(), 99);
    EXPECT_EQ(dfcSpy.count(), 1);
    // For the dark frame the count is read from the panel with getCurrentNums(), where the other
    // two are checked by their signal's argument.
    EXPECT_EQ(dfc->getCurrentNums(), 7);
    // The capture button's caption can be replaced from outside, here by the stop text, without a
    // new click.
    dfc->setBtnText(g_ml->value("ids_stop"));
    EXPECT_EQ(dfc->captureButton()->text(), g_ml->value("ids_stop"));
}

} // namespace
