// The save page: names by rule and counter, dated sub-folders, suffixes, names already taken, the
// options clamped by the page's boxes, and a folder that cannot be made.
#include "panels/obautocapturedlg.h"
#include "panels/obsavepanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>

namespace {

// Month, day, hour, minute and second are all single digits, so a missing leading zero shows up in
// the expected names.
const QDateTime kNow(QDate(2024, 3, 7), QTime(9, 5, 4));

// Fills the image and the video half alike, so one result suits either page. The argument order
// differs from the member order in the braces below, and most are ints, so a swapped pair would
// still compile.
SSParam params(const QString& path, int rules, int number = 1, int inc = 1, int type = 0, int subPath = 0,
               const QString& prefix = QString()) {
    SSParam p;
    for (SaveParam* s : {&p.image, &p.video}) *s = {path, subPath, prefix, rules, number, inc, type};
    return p;
}

// Creates an empty file. ASSERT_TRUE returns from this helper only, not from the calling test, and
// requires it to return void.
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The folder is declared before the pages, so it outlives them and is removed with its files after
// each test.
struct SavePanelTest : ::testing::Test {
    QTemporaryDir dir;
    ObSavePanel image{false, nullptr};
    ObSavePanel video{true, nullptr};
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The fixed clock makes date stamps and dated folders predictable.
        image.setClock([] { return kNow; });
        video.setClock([] { return kNow; });
    }
    QString at(const QString& name) const { return dir.path() + "/" + name; }
};

TEST_F(SavePanelTest, NamesByRule) {
    struct Case {
        const char* name;
        bool video;
        SSParam p;
        QStringList want; // successive names
    };
    const QString d = dir.path();
    // Rule 4 writes the counter with at least four digits, rules 0 and 3 write a stamp, and 9
    // matches no rule. In the first case 7 gives 0007 and adding 5 gives 0012. In the last,
    // INT_MAX - 1 plus 5 would not fit an int, so the counter stops at INT_MAX.
    const Case cases[] = {
        {"counter 7 + 5", false, params(d, 4, 7, 5), {at("0007.jpg"), at("0012.jpg")}},
        {"five digits in full", false, params(d, 4, 12345, 1, 1), {at("12345.png")}},
        {"stamp yyMMddHHmmss", false, params(d, 0, 1, 1, 2), {at("240307090504.tif")}},
        {"stamp yyyy-MM-dd-HH-mm-ss, prefix",
         false,
         params(d, 3, 1, 1, 3, 0, "p_"),
         {at("p_2024-03-07-09-05-04.fits")}},
        {"rule out of range: the prefix alone", false, params(d, 9, 1, 1, 0, 0, "only"), {at("only.jpg")}},
        {"video page, type 0", true, params(d, 4, 3), {at("0003.mp4")}},
        {"video page, another type: ser", true, params(d, 4, 3, 1, 2), {at("0003.ser")}},
        {"counter at the largest number does not overflow",
         false,
         params(d, 4, INT_MAX - 1, 5),
         {at(QString::number(INT_MAX - 1) + ".jpg"), at(QString::number(INT_MAX) + ".jpg")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two pages are reused between cases, so setParams must replace every option. A prefix
        // left from the "only" case would show in the later image name.
        ObSavePanel& page = c.video ? video : image;
        page.setParams(c.p);
        for (const QString& want : c.want) EXPECT_EQ(page.getFileName().toStdString(), want.toStdString());
    }
}

TEST_F(SavePanelTest, TakenNamesGetANumber) {
    image.setParams(params(dir.path(), 0, 1, 1, 1));
    const QString first = image.getFileName();
    EXPECT_EQ(first, at("240307090504.png"));
    // The file now exists, so the same stamp needs a number. It goes before the suffix and counts
    // up from 1 to the first free name.
    touch(first);
    EXPECT_EQ(image.getFileName(), at("240307090504(1).png"));
    touch(at("240307090504(1).png"));
    EXPECT_EQ(image.getFileName(), at("240307090504(2).png"));
}

// Two savers asking within the same second, before either has written its file (a quick save and a
// time-lapse image), get two names.
TEST_F(SavePanelTest, NamesHandedOutAreNotGivenTwice) {
    // No file is written in this test, so the disk cannot reveal the clash. The pages must share a
    // record of names handed out, which is why the third request, from the first page again, gets
    // (2).
    ObSavePanel other{false, nullptr};
    other.setClock([] { return kNow; });
    image.setParams(params(dir.path(), 0, 1, 1, 1));
    other.setParams(params(dir.path(), 0, 1, 1, 1));
    const std::string first = image.getFileName().toStdString();
    const std::string second = other.getFileName().toStdString();
    EXPECT_EQ(first, at("240307090504.png").toStdString());
    EXPECT_EQ(second, at("240307090504(1).png").toStdString());
    EXPECT_EQ(image.getFileName().toStdString(), at("240307090504(2).png").toStdString());
}

TEST_F(SavePanelTest, DatedSubFolders) {
    EXPECT_EQ(image.getSubPathString(1), "/240307");
    EXPECT_EQ(image.getSubPathString(2), "/2024/03/07");
    EXPECT_EQ(image.getSubPathString(0), "");
    image.setParams(params(dir.path(), 4, 1, 1, 0, 2));
    // Asking for the name also creates the missing folders, all three levels of them.
    EXPECT_EQ(image.getFileName(), at("2024/03/07/0001.jpg"));
    EXPECT_TRUE(QFileInfo(at("2024/03/07")).isDir());
}

// The example shows the next counter without advancing it; the page's boxes clamp stored values.
TEST_F(SavePanelTest, ExampleAndClampedOptions) {
    // Both numbers lie outside their boxes: 0 is raised to 1 and 20000 lowered to 9999.
    image.setParams(params(dir.path(), 4, 0, 20000, 1, 0, "x"));
    EXPECT_EQ(image.getParams().number, 1);
    EXPECT_EQ(image.getParams().inc, 9999);
    EXPECT_EQ(image.exampleLabel()->text(), QDir::toNativeSeparators(at("x0001.png")));
    // The example shows the next number itself, so a new increment does not alter it.
    image.incBox()->setValue(3);
    EXPECT_EQ(image.exampleLabel()->text(), QDir::toNativeSeparators(at("x0001.png")));
    // For an unknown rule the example falls back to the counter, while getParams still returns the
    // 9 it was given.
    image.setParams(params(dir.path(), 9));
    EXPECT_TRUE(image.exampleLabel()->text().endsWith("0001.jpg"));
    EXPECT_EQ(image.getParams().rules, 9);
}

// A folder that cannot be made gives no name, and the counter stays.
TEST_F(SavePanelTest, UnmakeableFolder) {
    // A plain file stands where the parent folder would have to be, so creating the sub-folder
    // fails whatever the user's rights. The counter may advance only once the folder exists.
    touch(at("file"));
    image.setParams(params(at("file/sub"), 4, 5));
    EXPECT_EQ(image.getFileName(), "");
    EXPECT_EQ(image.getParams().number, 5);
}

// The run's interval and count: 0 when every frame is stored or no count is set.
TEST(AutoCaptureDlg, IntervalAndCount) {
    ObAutoCaptureDlg d(nullptr);
    EXPECT_EQ(d.captureInterval(), 5);
    EXPECT_EQ(d.captureCount(), 10);
    // Choosing every frame and clearing the count check make the getters return 0, whatever the
    // boxes hold.
    d.everyFrameButton()->setChecked(true);
    d.countCheck()->setChecked(false);
    EXPECT_EQ(d.captureInterval(), 0);
    EXPECT_EQ(d.captureCount(), 0);
    d.intervalButton()->setChecked(true);
    // The box stops at 3600, so 4000 is clamped on entry.
    d.intervalBox()->setValue(4000);
    EXPECT_EQ(d.captureInterval(), 3600);
}

} // namespace
