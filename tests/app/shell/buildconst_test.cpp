/*
 * Pins the build's fixed texts, feature switches and zoom table to literal values, so that
 * changing one of them has to be a deliberate edit in both places.
 */
#include "shell/core/buildconst.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BuildConstants, ValuesOfThisBuild) {
    const std::pair<const char* (*)(), const char*> texts[] = {
        {get__SVNREVISION, "32499.20260902"},
        {get__APP_NAME, "Lumora"},
        {get__CFG_NAME, "Lumora"},
        {get__APP_ORG_NAME, "CORVANTIS"},
        {get__ORG_LONG_NAME, ""},
        {get__LIB_ORBCAM, "zecam"},
        {get__LIB_ORBNAM, "zenam"},
        {get__APP_VERSION, "1.2"},
        {get__KELDA480B, "KELDA480B"},
        {get__KELDA480A, "KELDA480A"},
        {get__MURIX480PHA, "MURIX480PHA"},
        {get__APP_PLATFORM, "Linux"},
    };
    for (const auto& t : texts) EXPECT_STREQ(t.first(), t.second);
    // The domain is checked only for being longer than one character, not for its text.
    EXPECT_GT(std::strlen(get__APP_ORG_DOMAIN()), 1u);
    EXPECT_TRUE(g__EXTRA_BAR());
    EXPECT_TRUE(get__SUPPORT_SCAM());
    EXPECT_TRUE(get__SUPPORT_NAM());
    EXPECT_EQ(ICONBUTTONHEIGHT, 60);

    const int zoom[] = {10, 15, 20, 25, 33, 50, 67, 75, 100, 150, 200, 300, 400};
    // Equal byte sizes mean g_zoom has 13 entries as well, which keeps the loop below inside both
    // arrays.
    ASSERT_EQ(sizeof(g_zoom), sizeof(zoom));
    for (int i = 0; i < 13; ++i) EXPECT_EQ(g_zoom[i], zoom[i]) << i;
}

} // namespace
