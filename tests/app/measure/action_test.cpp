// The measurement tool actions and the icon-only style of their drop-down menus.
#include "measure/obaction.h"

#include <QActionGroup>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionMenuItem>
#include <gtest/gtest.h>

// The action starts as the second variant, so that one must begin checked. Triggering the other
// must change the type, check the action itself and emit its triggered signal.
TEST(ObActionVariants, ChoosingAVariantSetsTheTypeChecksAndFiresOnce) {
    QPixmap pm(24, 24);
    pm.fill(Qt::black);
    ObAction act(ACT_4PTANGLE, {ACT_ANGLE, ACT_4PTANGLE}, {QIcon(pm), QIcon(pm)}, nullptr);
    // A QAction that is not checkable ignores setChecked, so the isChecked test further down
    // depends on this call.
    act.setCheckable(true); // as the tool bar makes its tools
    const QList<QAction*> variants = act.variants()->actions();
    ASSERT_EQ(variants.size(), 2);
    ASSERT_NE(act.menu(), nullptr);
    EXPECT_EQ(act.menu()->actions(), variants);
    EXPECT_FALSE(variants[0]->isChecked());
    EXPECT_TRUE(variants[1]->isChecked());
    QSignalSpy fired(&act, &QAction::triggered);
    variants[0]->trigger();
    EXPECT_EQ(act.type(), ACT_ANGLE);
    EXPECT_TRUE(act.isChecked());
    ASSERT_EQ(fired.count(), 1);
    // The signal's argument is false although the action is now checked, so a receiver has to ask
    // the action for its state and not rely on the argument.
    EXPECT_FALSE(fired[0][0].toBool());

    // An action built without variants gets no drop-down menu, so callers must expect menu() to be
    // null.
    ObAction plain(ACT_ARROW, nullptr);
    EXPECT_EQ(plain.type(), ACT_ARROW);
    EXPECT_EQ(plain.menu(), nullptr);
}

// The button shows the variant it stands for: after V-line is chosen it no longer shows the line icon.
TEST(ObActionVariants, TheButtonShowsTheChosenVariantsIcon) {
    // Each icon has its own solid colour, so a single pixel is enough to tell which one the button
    // shows.
    QPixmap arb(24, 24), h(24, 24), v(24, 24);
    arb.fill(Qt::red);
    h.fill(Qt::green);
    v.fill(Qt::blue);
    const QIcon icons[] = {QIcon(arb), QIcon(h), QIcon(v)};
    ObAction act(ACT_ARBLINE, {ACT_ARBLINE, ACT_HLINE, ACT_VLINE}, {icons[0], icons[1], icons[2]}, nullptr);
    act.setIcon(icons[0]);
    const QList<QAction*> variants = act.variants()->actions();
    // The order goes backwards through the variants and then from the first to the last, so every
    // step changes the icon. It ends on index 2, which is why the final type is ACT_VLINE.
    for (int i : {2, 1, 0, 2}) {
        variants[i]->trigger();
        EXPECT_EQ(act.icon().cacheKey(), icons[i].cacheKey()) << i;
        EXPECT_EQ(act.icon().pixmap(24).toImage().pixelColor(5, 5),
                  icons[i].pixmap(24).toImage().pixelColor(5, 5));
    }
    EXPECT_EQ(act.type(), ACT_VLINE);
}

TEST(IconProxyStyle, SizesAndMetrics) {
    IconProxyStyle style;
    QStyleOptionMenuItem opt;
    const QSize s = style.sizeFromContents(QStyle::CT_MenuItem, &opt, QSize(100, 30), nullptr);
    // The width is 1.5 times the height cut to a whole number, whatever width the contents ask
    // for: a height of 25 would give 37.
    EXPECT_EQ(s.width(), static_cast<int>(s.height() * 1.5));
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), 24);
    // Only menu items get the special size; a push button must measure the same as under the plain
    // proxy style.
    const QSize other = style.sizeFromContents(QStyle::CT_PushButton, &opt, QSize(100, 30), nullptr);
    EXPECT_EQ(other, QProxyStyle().sizeFromContents(QStyle::CT_PushButton, &opt, QSize(100, 30), nullptr));
}

TEST(IconProxyStyle, MenuItemDrawsOnlyTheCentredIconOnItsHighlight) {
    IconProxyStyle style;
    QPixmap pm(24, 24);
    pm.fill(Qt::black);
    struct Case {
        bool icon, selected, checked;
        QColor fill; // expected background, white when none
    } cases[] = {
        {true, true, false, QColor(0, 150, 250, 170)},
        {false, false, true, QColor(170, 170, 170, 170)},
        {false, false, false, QColor(Qt::white)},
    };
    for (const Case& c : cases) {
        QImage img(60, 40, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QStyleOptionMenuItem opt;
        opt.rect = QRect(10, 5, 40, 20);
        opt.text = "never drawn";
        if (c.icon) opt.icon = QIcon(pm);
        if (c.selected) opt.state |= QStyle::State_Selected;
        opt.checked = c.checked;
        QPainter p(&img);
        style.drawControl(QStyle::CE_MenuItem, &opt, &p, nullptr);
        p.end();
        QImage ref(60, 40, QImage::Format_ARGB32);
        ref.fill(Qt::white);
        QPainter rp(&ref);
        // The highlight colours are half transparent, so the expected background is painted with
        // the same blending on white instead of being worked out by hand.
        if (c.fill != QColor(Qt::white)) rp.fillRect(opt.rect, c.fill);
        rp.end();
        const QColor bg = ref.pixelColor(10, 24); // below the icon row range: background only
        // The start value 100 lies outside the 60 by 40 image, so the first black pixel found
        // replaces it.
        int black = 0, left = 100, top = 100;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const QColor px = img.pixelColor(x, y);
                if (px == QColor(Qt::black)) {
                    ++black;
                    left = std::min(left, x);
                    top = std::min(top, y);
                } else if (!c.icon || x < 21 || y < 6) {
                    // With an icon, pixels from x 21 and y 6 onwards may belong to it and are not
                    // compared. Without one, the whole image must match the reference.
                    ASSERT_EQ(px, ref.pixelColor(x, y)) << x << "," << y; // no text, no check mark
                }
            }
        (void)bg;
        if (c.icon) {
            // The item is 40 by 20 at (10, 5) and the icon is 2 pixels smaller than the item's
            // height, 18. Centring leaves (40 - 18) / 2 = 11 on the left, so the icon starts at x
            // 21; with 1 pixel above it, at y 6.
            EXPECT_EQ(left, 10 + 11); // left + (40 - 20 + 2) / 2
            EXPECT_EQ(top, 5 + 1);
            EXPECT_GT(black, 0);
        } else {
            // Text or a check mark in black would be counted here, so zero shows that neither was
            // drawn.
            EXPECT_EQ(black, 0);
        }
    }
}
