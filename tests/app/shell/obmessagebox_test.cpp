/*
 * Drives ObMessageBox and ObStatusBarItem as live widgets. The message box tests pass a mask of
 * button bits and a default bit, read order, texts and default from the ObMessageButton children,
 * then press a button or close the box to see what display() returns. Button texts are compared
 * with a MapLoader table, which the fixture fills from the shipped English file before each test.
 * The last test follows a status bar item while its content comes and goes.
 */
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/obmessagebutton.h"
#include "shell/obstatusbaritem.h"
#include "tests/app/support/testpaths.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Buttons in the order the row shows them, left to right.
QList<ObMessageButton*> rowButtons(ObMessageBox& box) {
    // findChildren() follows the object tree, not the screen, hence the sort by x. The positions
    // mean something only once the box has been shown and laid out.
    QList<ObMessageButton*> buttons = box.findChildren<ObMessageButton*>();
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    return buttons;
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ml.loadXML(testsupport::sourcePath(QStringLiteral("app/resources/i18n/en.xml")), false);
    }
    MapLoader ml;
};

TEST_F(MessageBoxTest, ButtonOrderTextsAndDefault) {
    struct Case {
        unsigned buttons, def;
        std::vector<unsigned> order;
        unsigned expectedDefault; // 0: none
    };
    // The order does not follow the bit values: 0x4F is made of 0x40, 0x08, 0x04, 0x02 and 0x01
    // and is shown as 0x02, 0x01, 0x08, 0x04, 0x40. A default bit outside the mask, such as 0x80
    // with 0x03, leaves the box without a default button.
    const Case cases[] = {
        {0x80, 0x80, {0x80}, 0x80},
        {0xC0, 0x80, {0x40, 0x80}, 0x80},
        {0x43, 0x02, {0x02, 0x01, 0x40}, 0x02},
        {0x4F, 0x02, {0x02, 0x01, 0x08, 0x04, 0x40}, 0x02},
        {0x03, 0x80, {0x02, 0x01}, 0},
        {0x02, 0x80, {0x02}, 0},
        {0x70, 0x10, {0x10, 0x40, 0x20}, 0x10},
        {0xFF, 0x20, {0x02, 0x01, 0x08, 0x04, 0x10, 0x40, 0x80, 0x20}, 0x20},
        {0x160, 0x20, {0x100, 0x40, 0x20}, 0x20}, // the burnt-save question: Overwrite, Cancel, Choose Again
    };
    for (const Case& c : cases) {
        ObMessageBox box(nullptr, "text", c.buttons, c.def);
        box.show();
        // Lets pending layout events run, so that rowButtons() sorts by final positions.
        QApplication::processEvents();
        const auto buttons = rowButtons(box);
        ASSERT_EQ(buttons.size(), static_cast<int>(c.order.size())) << c.buttons;
        // Collects the bits of all default buttons, so a second default would also show as a
        // mismatch.
        unsigned defaults = 0;
        for (int i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->bit(), c.order[i]) << c.buttons;
            EXPECT_FALSE(buttons[i]->text().isEmpty());
            if (buttons[i]->isDefault()) defaults |= buttons[i]->bit();
        }
        EXPECT_EQ(defaults, c.expectedDefault) << c.buttons;
        EXPECT_EQ(box.windowTitle(), QString("Lumora"));
    }
    ObMessageBox box(nullptr, "text", 0x4F, 0x02);
    box.show();
    QApplication::processEvents();
    const auto buttons = rowButtons(box);
    // By the order above, indexes 0, 2 and 4 are the bits 0x02, 0x08 and 0x40. The first and third
    // are both kinds of yes, with texts from different keys.
    EXPECT_EQ(buttons[0]->text(), ml.value("ids_yes"));
    EXPECT_EQ(buttons[2]->text(), ml.value("IDD_PROMTSAVE.yes"));
    EXPECT_EQ(buttons[4]->text(), ml.value("ids_cancel"));
    ObMessageBox question(nullptr, "Overwrite it, or choose a new name?", 0x160, 0x20);
    question.show();
    QApplication::processEvents();
    EXPECT_EQ(rowButtons(question)[0]->text(), QString("Overwrite"));
}

// display() returns the bit of the pressed button, or Cancel when no button ended the dialog.
TEST_F(MessageBoxTest, DisplayResult) {
    struct Case {
        unsigned buttons;
        std::function<void(ObMessageBox&)> act;
        unsigned expected;
    };
    auto press = [](unsigned bit) {
        // Captures bit by value, because the returned closure outlives the call to press().
        return [bit](ObMessageBox& box) {
            for (auto* b : box.findChildren<ObMessageButton*>())
                if (b->bit() == bit) QTest::mouseClick(b, Qt::LeftButton);
        };
    };
    const Case cases[] = {
        {0x43, press(0x01), 0x01},
        {0x43, press(0x02), 0x02},
        {0x70, press(0x20), 0x20},
        {0x80, [](ObMessageBox& box) { box.close(); }, 0x40},
        {0x03, [](ObMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, 0x40},
    };
    for (const Case& c : cases) {
        ObMessageBox box(nullptr, "question", c.buttons, 0x80);
        // display() blocks until the dialog ends, so the action is queued first and runs from
        // inside that call. The captured references stay valid because box and c outlive it.
        QTimer::singleShot(0, [&] { c.act(box); });
        EXPECT_EQ(box.display(), c.expected) << c.buttons;
    }
}

TEST(StatusBarItem, HiddenWhileEmptyAndDoubleClickEmitsOnce) {
    QWidget parent;
    auto* item = new ObStatusBarItem(QString(), &parent);
    parent.show();
    // Showing the parent must not bring up an item that has no content.
    EXPECT_TRUE(item->isHidden());
    item->setContent("1920 x 1080");
    EXPECT_FALSE(item->isHidden());
    EXPECT_EQ(item->text(), QString("1920 x 1080"));
    EXPECT_NE(item->frameStyle() & QFrame::Sunken, 0);
    item->setContent(QString());
    EXPECT_TRUE(item->isHidden());
    item->setContent("again");
    EXPECT_FALSE(item->isHidden());

    QSignalSpy spy(item, &ObStatusBarItem::itemDoubleClicked);
    QTest::mouseDClick(item, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);

    // No show() is called here, so the constructor itself has to leave an item with text unhidden.
    ObStatusBarItem shown("text");
    EXPECT_FALSE(shown.isHidden());
}

} // namespace
