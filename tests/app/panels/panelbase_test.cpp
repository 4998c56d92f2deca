// The panel base: collapse toggles, the two forms, enabling, the header's mouse handling.
#include "panels/obblacklevelpanel.h"
#include "panels/obcolorpanel.h"
#include "panels/obhistpanel.h"
#include "panels/obmiscpanel.h"
#include "panels/obnavbar.h"
#include "panels/obpanel.h"
#include "panels/obtoolbutton.h"
#include "panels/paneltext.h"
#include "tests/app/support/waitms.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// A panel that counts its hook calls; withContent false leaves the content box null.
class CountingPanel : public ObPanel {
public:
    explicit CountingPanel(QWidget* parent, bool withContent = true)
        : ObPanel(parent), m_content(withContent) {
        initPanel();
    }
    void initNavBar() override { makeNavBar(":/images/camera.png", "ids_cameralist", nullptr); }
    void initGroupBox() override {
        if (m_content) m_pGroupBox = new QGroupBox;
    }
    void hideStatusChanged() override { ++hooks; }
    int hooks = 0;

private:
    bool m_content;
};

struct PanelFixture : ::testing::Test {
    QWidget host;
    CountingPanel* panel = new CountingPanel(&host);
    void SetUp() override {
        host.resize(400, 300);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, testsupport::waitMs(30000)));
    }
};

TEST_F(PanelFixture, DockToggleFlipsStateIconAndCallsHookOnce) {
    panel->changePanelStatus();
    EXPECT_TRUE(panel->isCollapsed());
    EXPECT_FALSE(panel->groupBox()->isVisible());
    EXPECT_EQ(panel->navBar()->collapseIconPath(), ":/images/expansion.png");
    EXPECT_EQ(panel->hooks, 1);
    panel->changePanelStatus();
    EXPECT_FALSE(panel->isCollapsed());
    EXPECT_TRUE(panel->groupBox()->isVisible());
    EXPECT_EQ(panel->navBar()->collapseIconPath(), ":/images/collapse.png");
    EXPECT_EQ(panel->hooks, 2);
}

// A release on the disabled title button travels up to the header: the click still toggles once.
// The header itself and the collapse button toggle once as well.
TEST_F(PanelFixture, OneClickTogglesOnceWherever) {
    ObNavBar* bar = panel->navBar();
    QWidget* targets[] = {bar->titleButton(), bar, bar->collapseButton()};
    for (QWidget* target : targets) {
        const bool before = panel->isCollapsed();
        const int hooks = panel->hooks;
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, 2));
        QCoreApplication::processEvents();
        EXPECT_NE(panel->isCollapsed(), before) << target->metaObject()->className();
        EXPECT_EQ(panel->hooks, hooks + 1) << target->metaObject()->className();
    }
}

TEST_F(PanelFixture, SideBarFormIgnoresTogglesAndShowsContent) {
    panel->changePanelStatus(); // collapsed in the dock form
    panel->hooks = 0;
    panel->reset(true);
    EXPECT_TRUE(panel->groupBox()->isVisible());
    EXPECT_FALSE(panel->navBar()->collapseButton()->isVisible());
    EXPECT_EQ(panel->maximumWidth(), 320);
    panel->changePanelStatus();
    QTest::mouseClick(panel->navBar()->titleButton(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(panel->isCollapsed());
    EXPECT_EQ(panel->hooks, 0);

    // Back in the dock form it is collapsed again, with the expansion image.
    panel->reset(false);
    EXPECT_EQ(panel->maximumWidth(), 640);
    EXPECT_TRUE(panel->isCollapsed());
    EXPECT_FALSE(panel->groupBox()->isVisible());
    EXPECT_TRUE(panel->navBar()->collapseButton()->isVisible());
    EXPECT_EQ(panel->navBar()->collapseIconPath(), ":/images/expansion.png");

    panel->switchNavBar();
    EXPECT_TRUE(panel->isSideBar());
    EXPECT_TRUE(panel->navBar()->isSideBar());
    EXPECT_EQ(panel->maximumWidth(), 320);
    EXPECT_TRUE(panel->groupBox()->isVisible());
}

TEST_F(PanelFixture, DisablingLeavesTheHeaderWorking) {
    panel->setEnable(false);
    EXPECT_FALSE(panel->groupBox()->isEnabled());
    EXPECT_TRUE(panel->navBar()->isEnabled());
    QTest::mouseClick(panel->navBar(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(panel->isCollapsed());
}

TEST(PanelBase, PanelWithoutContentStillToggles) {
    CountingPanel panel(nullptr, false);
    panel.changePanelStatus();
    EXPECT_TRUE(panel.isCollapsed());
    EXPECT_EQ(panel.navBar()->collapseIconPath(), ":/images/expansion.png");
    EXPECT_EQ(panel.hooks, 1);
}

TEST(PanelBase, TitleIconKeepsItsImageWhenDisabled) {
    const QIcon icon = ObPanel::initIcon(":/images/camera.png");
    const QImage normal = icon.pixmap(16, 16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, 16, QIcon::Disabled).toImage();
    EXPECT_FALSE(normal.isNull());
    EXPECT_EQ(normal, disabled);
}

// A hover that began in the dock form leaves no pointing-hand cursor behind when the form changes.
TEST_F(PanelFixture, FormChangeWhileHoveredPopsTheCursor) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(panel->navBar(), &enter);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    panel->switchNavBar();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Enter and Leave in the dock form push and pop exactly once.
    panel->switchNavBar();
    QApplication::sendEvent(panel->navBar(), &enter);
    QApplication::sendEvent(panel->navBar(), &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(panel->navBar(), &leave);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(PanelBase, HistogramToggleReportsPanelNine) {
    ObHistPanel panel(nullptr);
    QSignalSpy spy(&panel, &ObHistPanel::histPanelHideStatusChanged);
    panel.changePanelStatus();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 9);
}

// The darkest grey a label is drawn with: its text's colour.
int darkestText(QLabel* label) {
    const QImage image = label->grab().toImage();
    int d = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) d = std::min(d, qGray(image.pixel(x, y)));
    return d;
}

// The label of a panel showing text.
QLabel* labelShowing(QWidget* panel, const QString& text) {
    for (QLabel* l : panel->findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}

// A control the camera does not have is disabled with its caption and value, which are drawn in the
// palette's disabled text colour, as far from the enabled texts' as a disabled slider is from an
// enabled one; enabled again, they are drawn as before. The same holds when the whole panel is
// disabled (no camera, or another tab in front), and for the grid rows and the column rows.
TEST(PanelBase, ADisabledControlsCaptionAndValueLookDisabled) {
    ObColorPanel colour(nullptr);
    ObMiscPanel misc(nullptr, false);
    ObBlackLevelPanel level(nullptr);
    struct Case {
        const char* name;
        ObPanel* panel;
        QSlider* slider;
        QList<QLabel*> texts; // the caption and the value (the range too in a column)
        std::function<void(bool)> enable;
    };
    const Case cases[] = {
        {"hue slider",
         &colour,
         colour.hueSlider(),
         {labelShowing(&colour, panelText("ids_hue")), colour.hueLabel()},
         [&](bool on) { colour.enableHue(on); }},
        {"colour panel",
         &colour,
         colour.hueSlider(),
         {labelShowing(&colour, panelText("ids_hue")), colour.hueLabel()},
         [&](bool on) { colour.setEnable(on); }},
        {"denoise slider",
         &misc,
         misc.denoiseSlider(),
         {labelShowing(&misc, panelText("ids_den")), misc.denoiseLabel()},
         [&](bool on) { misc.enableDenoise(on); }},
        {"black level slider",
         &level,
         level.m_pLevelSlider,
         {level.m_pValueLabel, level.m_pMaxLabel},
         [&](bool on) { level.m_pLevelSlider->setEnabled(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.panel->resize(320, 400);
        c.panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.panel, testsupport::waitMs(30000)));
        for (QLabel* text : c.texts) {
            ASSERT_NE(text, nullptr);
            ASSERT_TRUE(text->isEnabled());
        }
        std::vector<int> enabled;
        for (QLabel* text : c.texts) enabled.push_back(darkestText(text));

        c.enable(false);
        ASSERT_FALSE(c.slider->isEnabled());
        const int disabledText =
            qGray(c.texts[0]->palette().color(QPalette::Disabled, QPalette::WindowText).rgb());
        for (int i = 0; i < c.texts.size(); ++i) {
            QLabel* text = c.texts[i];
            EXPECT_FALSE(text->isEnabled()) << text->text().toStdString();
            const int shown = darkestText(text);
            EXPECT_GE(shown, enabled[size_t(i)] + 40)
                << text->text().toStdString() << " drawn " << shown << ", enabled " << enabled[size_t(i)];
            EXPECT_LE(std::abs(shown - disabledText), 24) << text->text().toStdString() << " drawn " << shown
                                                          << ", the disabled colour " << disabledText;
        }

        c.enable(true);
        for (int i = 0; i < c.texts.size(); ++i) {
            QLabel* text = c.texts[i];
            EXPECT_TRUE(text->isEnabled()) << text->text().toStdString();
            EXPECT_EQ(darkestText(text), enabled[size_t(i)]) << text->text().toStdString();
        }
        c.panel->hide();
    }
}

} // namespace
