// The black-balance panel (channel rows, unblocked setters, ranges, colour and grey forms) and the
// black-level panel.
#include "panels/obbbpanel.h"
#include "panels/obblacklevelpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "tests/app/support/waitms.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One row of the panel as member pointers, so that a single loop can put every channel through the
// same checks. caption holds a translation key, which the test looks up through g_ml, not the text
// on screen.
struct BBChannel {
    void (ObBBPanel::*set)(int);
    int (ObBBPanel::*get)() const;
    void (ObBBPanel::*range)(int, int);
    void (ObBBPanel::*sig)(int);
    const char* caption;
};

// The order has to match the index that caption(c), valueLabel(c) and slider(c) take: 0 red, 1
// green, 2 blue, 3 grey. A swapped entry would compare one channel's setter with another channel's
// label.
const BBChannel kChannels[4] = {
    {&ObBBPanel::SetBBRedSliderVal, &ObBBPanel::GetBBRedSliderVal, &ObBBPanel::SetBBRedSlideRangde,
     &ObBBPanel::valueBBRedChanged, "ids_red"},
    {&ObBBPanel::SetBBGreenSliderVal, &ObBBPanel::GetBBGreenSliderVal, &ObBBPanel::SetBBGreenSlideRangde,
     &ObBBPanel::valueBBGreenChanged, "ids_green"},
    {&ObBBPanel::SetBBBlueSliderVal, &ObBBPanel::GetBBBlueSliderVal, &ObBBPanel::SetBBBlueSlideRangde,
     &ObBBPanel::valueBBBlueChanged, "ids_blue"},
    {&ObBBPanel::SetBBGraySliderVal, &ObBBPanel::GetBBGraySliderVal, &ObBBPanel::SetBBGraySlideRangde,
     &ObBBPanel::valueBBGrayChanged, "ids_gray"},
};

struct BBFixture : ::testing::Test {
    QWidget host;
    // host must stay declared above p: members are built in order, and the panel is handed a
    // parent that already has to exist.
    ObBBPanel* p = new ObBBPanel(&host);
    void SetUp() override {
        // isVisible() is true in Qt only when all the ancestors are shown too, so the visibility
        // checks need a host that is really on screen.
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, testsupport::waitMs(30000)));
    }
};

// Each channel's setter reports once and writes the label; a value beyond the range lands on its end.
TEST_F(BBFixture, SettersReportAndClamp) {
    // Called through a local pointer: gcc 12's undefined-behaviour check of a member-pointer call on a
    // member (this->p->*f) reports a null 'this' that is not.
    ObBBPanel* const panel = p;
    for (int c = 0; c < 4; ++c) {
        const BBChannel& ch = kChannels[c];
        SCOPED_TRACE(c);
        EXPECT_EQ(panel->caption(c)->text(), g_ml->value(ch.caption));
        EXPECT_EQ(panel->valueLabel(c)->text(), "0");
        (panel->*ch.range)(0, 255);
        // The spy starts after the range is set, so it counts the two setter calls and nothing
        // that setting the range might cause.
        QSignalSpy spy(panel, ch.sig);
        (panel->*ch.set)(40);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), 40);
        EXPECT_EQ((panel->*ch.get)(), 40);
        EXPECT_EQ(panel->valueLabel(c)->text(), "40");
        (panel->*ch.set)(4000);
        // 4000 is cut to 255. The row moves from 40 to 255, so a second signal follows, and it
        // carries the clamped 255, not the 4000 that was asked for.
        EXPECT_EQ((panel->*ch.get)(), 255);
        EXPECT_EQ(panel->valueLabel(c)->text(), "255");
        ASSERT_EQ(spy.count(), 2);
        EXPECT_EQ(spy.at(1).at(0).toInt(), 255);
    }
}

// A fresh panel shows all four rows. The grey form leaves only row 3, the colour form only rows 0
// to 2.
TEST_F(BBFixture, GreyFormStillMovesHiddenColourRows) {
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(p->slider(c)->isVisible());
    p->showGrayblackbalance();
    for (int c = 0; c < 3; ++c) {
        EXPECT_FALSE(p->slider(c)->isVisible());
        EXPECT_FALSE(p->caption(c)->isVisible());
        EXPECT_FALSE(p->valueLabel(c)->isVisible());
    }
    EXPECT_TRUE(p->slider(3)->isVisible());
    QSignalSpy spy(p, &ObBBPanel::valueBBRedChanged);
    // The red row is hidden at this point. Its setter must still move the value and report it,
    // since hiding changes the display only.
    p->SetBBRedSliderVal(12);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 12);
    p->showRGBblackbalance();
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(p->slider(c)->isVisible());
    EXPECT_FALSE(p->slider(3)->isVisible());
    EXPECT_FALSE(p->caption(3)->isVisible());
}

TEST_F(BBFixture, ButtonsAndHideStatus) {
    QSignalSpy once(p, &ObBBPanel::clickedBB);
    QSignalSpy dft(p, &ObBBPanel::clickedBBDft);
    QSignalSpy hide(p, &ObBBPanel::bbPanelHideStatusChanged);
    // The two buttons are found by their translated text, and other buttons in the panel are left
    // unclicked.
    for (QPushButton* b : p->findChildren<QPushButton*>()) {
        if (b->text() == g_ml->value("ids_blackbalance") || b->text() == g_ml->value("ids_defaults"))
            QTest::mouseClick(b, Qt::LeftButton);
    }
    EXPECT_EQ(once.count(), 1);
    EXPECT_EQ(dft.count(), 1);
    p->changePanelStatus();
    ASSERT_EQ(hide.count(), 1);
    EXPECT_EQ(hide.at(0).at(0).toInt(), 2);
}

// Every change of the slider is reported, the hub's too; the panel never writes its own labels.
TEST(BlackLevelPanel, RelaysEveryChangeAndLeavesLabelsToTheHub) {
    QWidget host;
    // Declared after host, so it is destroyed first and leaves its parent; in the reverse order
    // the parent would delete an object on the stack.
    ObBlackLevelPanel p(&host);
    EXPECT_EQ(p.m_pLevelSlider->minimum(), 0);
    EXPECT_EQ(p.m_pLevelSlider->maximum(), 31);
    EXPECT_EQ(p.m_pLevelSlider->tickInterval(), 1);
    EXPECT_EQ(p.m_pMaxLabel->text(), "31");
    QSignalSpy spy(&p, &ObBlackLevelPanel::sliderValChanged);
    p.m_pLevelSlider->setValue(9);
    p.m_pLevelSlider->setFocus();
    // One key step raises the 9 to 10, which shows that keyboard input is relayed just like
    // setValue().
    QTest::keyClick(p.m_pLevelSlider, Qt::Key_Right);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 9);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 10);
    // Two changes have passed and the label still reads its initial text. The lambda below then
    // plays the hub's part, and only from there on does the label follow.
    EXPECT_EQ(p.m_pValueLabel->text(), "0");
    QObject::connect(&p, &ObBlackLevelPanel::sliderValChanged,
                     [&p](int v) { p.m_pValueLabel->setText(QString::number(v)); });
    p.m_pLevelSlider->setValue(20);
    EXPECT_EQ(p.m_pValueLabel->text(), "20");
}

} // namespace
