// The stitching options page: two groups of five steps read back as ids, -1 for a group left empty.
#include "panels/obstitchsetpanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <gtest/gtest.h>

TEST(StitchSetPanel, StepsSetReadAndOutOfRangeKeepsTheGroup) {
    ObStitchSetPanel page(nullptr);
    EXPECT_EQ(page.getStitchParam().precision, -1);
    EXPECT_EQ(page.getStitchParam().threshold, -1);
    struct Case {
        StitchParam set;
        int precision, threshold;
    } cases[] = {
        {{2, 2}, 2, 2},
        {{0, 4}, 0, 4},
        {{7, -3}, 0, 4}, // no such buttons: both groups stay as they were
        {{4, 1}, 4, 1},
    };
    for (const Case& c : cases) {
        page.setStitchParam(c.set);
        EXPECT_EQ(page.getStitchParam().precision, c.precision) << c.set.precision;
        EXPECT_EQ(page.getStitchParam().threshold, c.threshold) << c.set.threshold;
        EXPECT_EQ(page.precisionGroup()->checkedButton(), page.precisionGroup()->button(c.precision));
    }
    // The user's click.
    page.thresholdGroup()->button(0)->click();
    EXPECT_EQ(page.getStitchParam().threshold, 0);
}
