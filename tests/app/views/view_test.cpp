// ObView: zoom steps and limits, scroll-bar arithmetic, wheel routing and the save path.
#include "shell/views/obview.h"
#include "viewtestsupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// A view over a pretend canvas: sizes, scale and offset are plain members.
class FakeView : public ObView {
public:
    // Stays -1 x -1 until a test sets it; getCanvSizeInfo answers that unset size with an empty
    // text.
    QSize canvas{-1, -1};
    QSize widget{-1, -1};
    double scale = 1.0;
    // Counted in canvas pixels from the centre, so (0, 0) is the centred position; one step of a
    // scroll bar moves it by ten.
    QPoint offset;
    bool saveResult = true;
    QStringList saved;

    void present(void*, int, int) override {}
    void present(const OrbcamImagePtr&) override {}
    eViewType viewType() const override { return eImageView; }
    double getScale() const override { return scale; }
    void setScale(const double& s) override { scale = s; }
    QSize getWidgetSize() const override { return widget; }
    QSize getCanvSize() const override { return canvas; }
    void setXOffset(const int& x) override { offset.setX(x); }
    void setYOffset(const int& y) override { offset.setY(y); }
    QPoint getOffsetPt() const override { return offset; }
    // The path is recorded before the result is returned, so saved lists attempts: a test that
    // sets saveResult to false still finds the path here.
    bool saveWithFilePath(const QString& path, const bool&) override {
        saved << path;
        return saveResult;
    }
    // Gives the tests the inherited bars; moving one makes ObView call setXOffset or setYOffset,
    // which is how offset changes.
    QScrollBar* hor() const { return m_horBar; }
    QScrollBar* ver() const { return m_verBar; }
};

TEST(ViewZoom, StepChoiceIsTheHighestStepStrictlyBelowCappedAt100) {
    struct Case {
        double percent;
        int index;
    };
    // The boundaries matter: 25 gives index 2 although the step at index 3 is 25 itself, because
    // the step must be strictly below; 25.01 is the first to reach index 3. Below the lowest step
    // the answer stays 0, and from 100.1 upwards it stays 8.
    const Case cases[] = {
        {5, 0},  {10, 0},   {10.5, 0}, {23.33, 2}, {25, 2},  {25.01, 3},
        {50, 4}, {99.9, 7}, {100, 7},  {100.1, 8}, {225, 8}, {1000, 8},
    };
    for (const Case& c : cases) EXPECT_EQ(ObView::chooseStep(c.percent), c.index) << c.percent;
}

TEST(ViewZoom, FitOperationsApplyStepOrExactPercentAndSignal) {
    struct Case {
        QSize frame, widget;
        // Pointer to the fit operation under test, so one loop can drive the three of them.
        void (ObView::*fit)();
        double scale;
        int index, value;
        bool fitted;
    };
    // For 4000 x 3000 in 1000 x 700 the ratios are 25 % and 23.33 %. fitWindow takes the smaller
    // and drops to the step below it, 20 %. The other two keep the whole percentage, 25 and 23,
    // and report the index chooseStep gives for it, so 25 % comes with index 2. For 640 x 480 in
    // 1920 x 1080 fitWindow gets 225 %, which the cap brings to 100 %, while fitToWidth goes to
    // 300 % with the index still capped at 8.
    const Case cases[] = {
        {{4000, 3000}, {1000, 700}, &ObView::fitWindow, 0.20, 2, 20, true},
        {{4000, 3000}, {1000, 700}, &ObView::fitToWidth, 0.25, 2, 25, false},
        {{4000, 3000}, {1000, 700}, &ObView::fitToHeight, 0.23, 2, 23, false},
        {{640, 480}, {1920, 1080}, &ObView::fitWindow, 1.0, 8, 100, true},
        {{640, 480}, {1920, 1080}, &ObView::fitToWidth, 3.0, 8, 300, false},
    };
    for (const Case& c : cases) {
        FakeView v;
        v.canvas = c.frame;
        v.widget = c.widget;
        QSignalSpy index(&v, &ObView::scaleIndexChanged);
        QSignalSpy value(&v, &ObView::scaleValueChanged);
        (v.*c.fit)();
        EXPECT_DOUBLE_EQ(v.scale, c.scale);
        ASSERT_EQ(index.count(), 1);
        ASSERT_EQ(value.count(), 1);
        EXPECT_EQ(index.at(0).at(0).toInt(), c.index);
        EXPECT_EQ(value.at(0).at(0).toInt(), c.value);
        EXPECT_EQ(v.isFitted(), c.fitted);
    }
}

TEST(ViewZoom, ZeroFrameChangesNothingAndUpdateScaleKeepsTheFittedFlag) {
    FakeView v;
    // One zero side is enough to make the fits return early: the height of 100 is valid, yet no
    // signal is sent and the scale stays as it was.
    v.canvas = QSize(0, 100);
    v.widget = QSize(500, 500);
    QSignalSpy index(&v, &ObView::scaleIndexChanged);
    v.fitWindow();
    v.fitToWidth();
    EXPECT_EQ(index.count(), 0);
    EXPECT_DOUBLE_EQ(v.scale, 1.0);

    v.canvas = QSize(1000, 1000);
    v.fitWindow();
    // An explicit percentage replaces the fitted scale but leaves isFitted set, so the flag alone
    // does not prove that the scale is still the one fitWindow chose.
    v.updateScale(150);
    EXPECT_DOUBLE_EQ(v.scale, 1.5);
    EXPECT_TRUE(v.isFitted());
    // Zero percent is ignored, which keeps a zero scale out of the divisions by scale.
    v.updateScale(0);
    EXPECT_DOUBLE_EQ(v.scale, 1.5);
}

TEST(ViewZoom, ScaleIndexFindsTheStepOrFallsBackTo100) {
    const struct {
        double scale;
        // Unlike chooseStep this looks for an equal step: 0.42 lies between steps and 16.0 above
        // the last one, so both give 8, the index of 100 %. Index 12 is the last, as the test
        // environment sets the zoom count to 13.
        int index;
    } cases[] = {{0.1, 0}, {0.33, 4}, {0.42, 8}, {1.0, 8}, {1.5, 9}, {4.0, 12}, {16.0, 8}};
    for (const auto& c : cases) {
        FakeView v;
        v.scale = c.scale;
        EXPECT_EQ(v.getScaleIndex(), c.index) << c.scale;
    }
}

TEST(ViewScroll, BarsCoverHalfTheHiddenExtentInStepsOfTenPixels) {
    FakeView v;
    v.canvas = QSize(3000, 2000);
    v.widget = QSize(1000, 700);
    // The scale comes in as an argument; the fake's own scale member plays no part here. Hidden
    // columns are 3000 - 1000 = 2000, half of them 1000, and ten pixels a step give a range of
    // -100 to 100.
    v.updateScrollBar(1.0);
    EXPECT_FALSE(v.hor()->isHidden());
    EXPECT_EQ(v.hor()->minimum(), -100);
    EXPECT_EQ(v.hor()->maximum(), 100);
    EXPECT_EQ(v.ver()->minimum(), -65); // 1300 hidden rows
    EXPECT_EQ(v.ver()->maximum(), 65);
    v.hor()->setValue(50);
    EXPECT_EQ(v.offset.x(), 500);
    v.ver()->setValue(-7);
    EXPECT_EQ(v.offset.y(), -70);

    // Zooming in keeps the position: a larger range, the same value.
    v.updateScrollBar(2.0); // 500 x 350 shown
    // 3000 - 1000 / 2.0 = 2500 hidden columns, half is 1250, hence 125 steps.
    EXPECT_EQ(v.hor()->maximum(), 125);
    EXPECT_EQ(v.hor()->value(), 50);
    EXPECT_EQ(v.offset.x(), 500);

    // Everything visible: both bars hidden, the offsets back to the centre.
    v.updateScrollBar(0.25);
    // At 0.25 the widget has room for 4000 x 2800 canvas pixels, more than the 3000 x 2000 there
    // are.
    EXPECT_TRUE(v.hor()->isHidden());
    EXPECT_TRUE(v.ver()->isHidden());
    EXPECT_EQ(v.offset, QPoint(0, 0));
}

TEST(ViewScroll, OffsetsRoundToTheNearestBarValue) {
    FakeView v;
    v.canvas = QSize(3000, 3000);
    v.widget = QSize(1000, 1000);
    // Set before updateScrollBar, which derives the bar values from the current offset: -15 / 10 =
    // -1.5 and 14 / 10 = 1.4.
    v.offset = QPoint(-15, 14);
    v.updateScrollBar(1.0);
    EXPECT_EQ(v.hor()->value(), -2); // -1.5 rounds away from zero
    EXPECT_EQ(v.ver()->value(), 1);
}

TEST(ViewWheel, ControlZoomsNoModifierStepsOthersPassOn) {
    FakeView v;
    QSignalSpy zoom(&v, &ObView::zoomWheel);
    QSignalSpy value(&v, &ObView::valueWheel);
    auto send = [&v](Qt::KeyboardModifiers mods, int delta) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&v, &e);
    };
    // Control decides even when Shift is held as well, so the first two events both count as zoom.
    send(Qt::ControlModifier, 120);
    send(Qt::ControlModifier | Qt::ShiftModifier, -120);
    send(Qt::NoModifier, -240);
    // Shift or Alt without Control emits neither signal, which is why the counts below stay at two
    // and one.
    send(Qt::ShiftModifier, 120);
    send(Qt::AltModifier, 120);
    ASSERT_EQ(zoom.count(), 2);
    EXPECT_EQ(zoom.at(0).at(0).toInt(), 120);
    EXPECT_EQ(zoom.at(1).at(0).toInt(), -120);
    ASSERT_EQ(value.count(), 1);
    EXPECT_EQ(value.at(0).at(0).toInt(), -240);
}

TEST(ViewInfo, SizeAndWidthTexts) {
    FakeView v;
    EXPECT_EQ(v.getCanvSizeInfo(), QString());
    v.canvas = QSize(2592, 1944);
    v.widget = QSize(1000, 800);
    EXPECT_EQ(v.getCanvSizeInfo(), QStringLiteral("2592 x 1944"));
    v.scale = 0.25;
    // The widget could show 1000 / 0.25 = 4000 columns, so the result is limited to the canvas
    // width; at scale 2.0 it is 1000 / 2 = 500.
    EXPECT_DOUBLE_EQ(v.getWidth2Image(), 2592);
    v.scale = 2.0;
    EXPECT_DOUBLE_EQ(v.getWidth2Image(), 500);
}

// One run of the save-as dialog path: dialog answers, message-box answers, and the results.
struct SaveCase {
    const char* name;
    // Answers in the order the dialogs open, each a file name and the chosen filter; an empty name
    // is a cancelled dialog.
    QList<QPair<QString, QString>> dialog;
    // Answers to the extension question, in order: 0x10 continues, 0x20 opens the dialog again,
    // 0x40 cancels.
    QList<unsigned> box;
    QString path;
    int questions;
    // The remembered type after the run. It is still "*.jpg", the starting value, when the dialog
    // is cancelled or an unknown extension is accepted.
    QString storedFilter;
};

TEST(ViewSavePath, ExtensionsFiltersAndTheFormatQuestion) {
    const QString png = "PNG (*.png)", jpeg = "JPEG (*.jpg)", tiff = "TIFF (*.tif *.tiff)",
                  fits = "FITS (*.fits)";
    const QString all = "All Supported(*)";
    // A typed extension of a type that can be written wins over the filter, in any letter case, and
    // its type is remembered; a name without one takes the filter's; only other extensions ask.
    const SaveCase cases[] = {
        {"cancelled", {{"", png}}, {}, "", 0, "*.jpg"},
        {"no extension takes the filter's", {{"scan", png}}, {}, "scan.png", 0, png},
        {"trailing dot", {{"scan.", jpeg}}, {}, "scan.jpg", 0, jpeg},
        {"no extension, all files, cancel", {{"scan", all}}, {0x40}, "", 1, "*.jpg"},
        {"upper case", {{"scan.JPG", png}}, {}, "scan.JPG", 0, jpeg},
        {"upper case tif", {{"x.TIF", jpeg}}, {}, "x.TIF", 0, tiff},
        {"typed tif wins over png", {{"x.tif", png}}, {}, "x.tif", 0, tiff},
        {"jpeg kept", {{"scan.jpeg", png}}, {}, "scan.jpeg", 0, jpeg},
        {"fits accepted", {{"a.fits", fits}}, {}, "a.fits", 0, fits},
        {"fits typed under png", {{"a.FITS", png}}, {}, "a.FITS", 0, fits},
        {"all files", {{"x.tiff", all}}, {}, "x.tiff", 0, tiff},
        {"other extension, continue", {{"x.bmp", png}}, {0x10}, "x.bmp", 1, "*.jpg"},
        {"choose again", {{"scan.xyz", png}, {"b.tif", tiff}}, {0x20}, "b.tif", 1, tiff},
    };
    for (const SaveCase& c : cases) {
        // A new host for each case puts the stored filter back to "*.jpg"; otherwise one case
        // would decide what the next one finds.
        FakeHost host;
        host.dialogAnswers = c.dialog;
        host.boxAnswers = c.box;
        FakeView v;
        EXPECT_EQ(v.getSavePath(), c.path) << c.name;
        EXPECT_EQ(host.boxTexts.size(), c.questions) << c.name;
        EXPECT_EQ(host.defaultImgFmt(), c.storedFilter) << c.name;
        EXPECT_TRUE(
            host.lastFilters.startsWith("PNG (*.png);;JPEG (*.jpg);;TIFF (*.tif *.tiff);;FITS (*.fits);;"));
        EXPECT_TRUE(host.lastFilters.endsWith("All Supported(*)"));
        // 0x70 is 0x10, 0x20 and 0x40 together, the three answers the cases above use.
        for (const auto& b : host.boxButtons) EXPECT_EQ(b, qMakePair(0x70u, 0x10u)) << c.name;
        // The question lists every type that can be written, FITS included.
        for (const QString& t : host.boxTexts) EXPECT_TRUE(t.endsWith("<p>  FITS(*.fits)")) << c.name;
    }
}

// The dialog opens on the type saved last (the stored default "*.jpg" names JPEG), not on the first.
TEST(ViewSavePath, FilterStartsAtTheTypeSavedLast) {
    FakeHost host;
    // The first name carries .tif under the PNG filter, so TIFF is what gets stored and what the
    // second dialog opens on; "b" then takes the first extension of that filter, .tif.
    host.dialogAnswers = {{"a.tif", "PNG (*.png)"}, {"b", "TIFF (*.tif *.tiff)"}};
    FakeView v;
    EXPECT_EQ(v.getSavePath(), QStringLiteral("a.tif"));
    EXPECT_EQ(v.getSavePath(), QStringLiteral("b.tif"));
    EXPECT_EQ(host.offeredFilters, QStringList({"JPEG (*.jpg)", "TIFF (*.tif *.tiff)"}));
}

TEST(ViewSave, SaveAsReportsFailureWithThePathAsPlainText) {
    FakeHost host;
    // The percent signs would be mangled if the path were ever used as a format string; the
    // message must show them unchanged.
    host.dialogAnswers = {{"/tmp/a%d%s.png", "PNG (*.png)"}};
    FakeView v;
    v.saveResult = false;
    EXPECT_EQ(v.saveImage(false, true), QString());
    ASSERT_EQ(host.boxTexts.size(), 1);
    EXPECT_EQ(host.boxTexts[0], QStringLiteral("The file /tmp/a%d%s.png could not be saved."));
    EXPECT_EQ(host.boxButtons[0], qMakePair(0x80u, 0x80u));
}

TEST(ViewSave, SaveAsSuccessRemembersTheFolderAndReturnsTheName) {
    FakeHost host;
    host.dialogAnswers = {{"/data/shots/a.png", "PNG (*.png)"}};
    FakeView v;
    // Save-as returns the bare file name, whereas a quick save returns the full path; callers
    // cannot treat the two results alike.
    EXPECT_EQ(v.saveImage(false, true), QStringLiteral("a.png"));
    EXPECT_EQ(v.saved, QStringList{"/data/shots/a.png"});
    EXPECT_EQ(host.defaultWorkDir(), QStringLiteral("/data/shots"));
    EXPECT_TRUE(host.boxTexts.isEmpty());
}

// A quick save takes the next capture name and shows no box; one that wrote nothing gives no path (a
// failure is never reported as a save) and gives its name back for the next save.
TEST(ViewSave, QuickSaveUsesTheNextCaptureNameAndReportsNothing) {
    FakeHost host;
    FakeView v;
    // The host has no quick name yet, so saveWithFilePath must not be reached at all.
    EXPECT_EQ(v.saveImage(true, false), QString()); // no name: nothing written
    EXPECT_TRUE(v.saved.isEmpty());
    host.quickName = "/cap/0001.jpg";
    v.saveResult = false;
    EXPECT_EQ(v.saveImage(true, false), QString()) << "a save that wrote nothing gave a path";
    EXPECT_EQ(host.givenBack, QStringList{host.quickName});
    v.saveResult = true;
    EXPECT_EQ(v.saveImage(true, false), host.quickName);
    // The same name twice: the failed attempt and the successful one after it.
    EXPECT_EQ(v.saved, (QStringList{host.quickName, host.quickName}));
    // Still one, from the failure: a name that was written must not be given back, or a later save
    // could reuse it.
    EXPECT_EQ(host.givenBack.size(), 1);
    EXPECT_TRUE(host.boxTexts.isEmpty());
    EXPECT_EQ(host.dialogs, 0);
}

} // namespace
