// ObWidget through ObPresentWidget and ObImageView: mapping widget positions to image pixels (and
// agreeing with what is painted), measurement messages, and saving with and without measurements.
#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "shell/views/obimageview.h"
#include "shell/views/obpresentwidget.h"
#include "viewtestsupport.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

TEST(CanvasMap, WidgetToImageTable) {
    ObPresentWidget c(false);
    c.resize(801, 601);
    c.setInitSize(2591, 1943, QImage::Format_RGB888); // origin (1295, 971)
    c.setScale(2.0);
    struct Case {
        QPointF pos;
        QPointF image;
    };
    const Case cases[] = {
        {{400, 300}, {1295, 971}}, {{0, 300}, {1095, 971}}, {{800, 600}, {1495, 1121}},
        {{401, 300}, {1296, 971}}, {{-1e5, -1e5}, {0, 0}},  {{1e5, 1e5}, {2591, 1943}},
        {{403, 300}, {1297, 971}}, // 1296.5 rounds away from zero
    };
    for (const Case& k : cases) EXPECT_EQ(c.mapToImageCoord(k.pos), k.image) << k.pos.x() << "," << k.pos.y();

    c.setXOffset(-100);
    c.setYOffset(50);
    EXPECT_EQ(c.mapToImageCoord(QPointF(400, 300)), QPointF(1195, 1021));
    EXPECT_EQ(c.centerToImageCrood(), QPointF(1195, 1021));
}

// Where the canvas paints an image pixel, mapping the widget position back gives that pixel, at
// several zooms and scroll positions. A pixel is painted as a square from its corner and mapped with
// rounding, so the corner of its square maps back exactly and the rest of it within one pixel.
TEST(CanvasMap, PaintedPixelsMapBackExactly) {
    const QPoint marked(37, 81);
    QImage image(200, 150, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setPixelColor(marked, Qt::red);
    struct Case {
        double scale;
        QPoint offset;
    };
    const Case cases[] = {
        {1.0, {-62, 7}}, {1.0, {-40, -20}}, {2.0, {-60, 5}}, {3.0, {-55, 10}}, {4.0, {-62, 7}}};
    for (const Case& k : cases) {
        FakeHost host;
        ObPresentWidget c(false);
        c.resize(101, 81);
        c.present(image);
        c.setScale(k.scale);
        c.setXOffset(k.offset.x());
        c.setYOffset(k.offset.y());
        const QImage shot = c.grab().toImage();
        QRect block;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (shot.pixelColor(x, y) != QColor(Qt::red)) continue;
                block |= QRect(x, y, 1, 1);
                const QPointF d = c.mapToImageCoord(QPointF(x, y)) - QPointF(marked);
                EXPECT_TRUE(d.x() >= 0 && d.x() <= 1 && d.y() >= 0 && d.y() <= 1)
                    << k.scale << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(block.size(), QSize(int(k.scale), int(k.scale))) << k.scale;
        EXPECT_EQ(c.mapToImageCoord(block.topLeft()), QPointF(marked)) << k.scale;
        // And from the image to the widget: the position the mapping inverts to.
        const QPointF w((c.width() - 1) / 2 + (marked.x() - c.getOrigin().x() - k.offset.x()) * k.scale,
                        (c.height() - 1) / 2 + (marked.y() - c.getOrigin().y() - k.offset.y()) * k.scale);
        EXPECT_EQ(w, QPointF(block.topLeft()));
        EXPECT_EQ(c.mapToImageCoord(w), QPointF(marked));
    }
}

TEST(CanvasMap, ResetManagerMakesTheCurrentCanvasOwnTheShapeBounds) {
    ObPresentWidget a(false), b(false);
    a.setInitSize(640, 480, QImage::Format_RGB888);
    b.setInitSize(100, 50, QImage::Format_RGB888);
    EXPECT_EQ(ObShape::m_fW, 100);
    a.resetMManager();
    EXPECT_EQ(ObShape::m_fW, 640);
    EXPECT_EQ(ObShape::m_fH, 480);
    a.resize(11, 11);
    EXPECT_EQ(a.mapToImageCoord(QPointF(1e6, 1e6)), QPointF(640, 480));
}

TEST(CanvasMessages, RepaintAndForwardOrSetTheCursor) {
    ObPresentWidget c(false);
    QSignalSpy custom(&c, &ObWidget::postCustomMsg);
    ObMeasureManager* mm = c.getMManager();
    emit mm->postMeasureMsg(eMMsg(0), 1, 1);
    emit mm->postMeasureMsg(eMMsg(1), -1, -1);
    emit mm->postMeasureMsg(eMMsg(6), 4, -1);
    emit mm->postMeasureMsg(eMMsg(2), 2, Qt::CrossCursor);
    EXPECT_EQ(c.cursor().shape(), Qt::CrossCursor);
    emit mm->postMeasureMsg(eMMsg(2), 1, 3);
    EXPECT_EQ(c.cursor().shape(), Qt::ArrowCursor);
    emit mm->postMeasureMsg(eMMsg(7), 9, -1);
    ASSERT_EQ(custom.count(), 3);
    EXPECT_EQ(custom.at(0).at(0).value<eMMsg>(), eMMsg(1));
    EXPECT_EQ(custom.at(1).at(1).toInt(), 4);
    EXPECT_EQ(custom.at(2).at(0).value<eMMsg>(), eMMsg(7));
    EXPECT_EQ(custom.at(2).at(1).toInt(), 9);
}

TEST(CanvasFits, SamplesArePackedWholeWhateverTheImageLayout) {
    int channels = 0, bitpix = 0;
    QImage rgb32(2, 1, QImage::Format_RGB32);
    rgb32.setPixel(0, 0, qRgb(1, 2, 3));
    rgb32.setPixel(1, 0, qRgb(4, 5, 6));
    EXPECT_EQ(ObWidget::fitsBuffer(rgb32, &channels, &bitpix), QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(bitpix, 8);

    QImage padded(1, 2, QImage::Format_RGB888); // rows of 4 bytes for 3 bytes of pixel
    padded.setPixel(0, 0, qRgb(7, 8, 9));
    padded.setPixel(0, 1, qRgb(10, 11, 12));
    EXPECT_EQ(ObWidget::fitsBuffer(padded, &channels, &bitpix), QByteArray("\x07\x08\x09\x0a\x0b\x0c", 6));

    QImage deep(1, 1, QImage::Format_RGBX64);
    deep.setPixelColor(0, 0, QColor::fromRgba64(0xffff, 0x1234, 0, 0xffff));
    const QByteArray d = ObWidget::fitsBuffer(deep, &channels, &bitpix);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(bitpix, 16);
    ASSERT_EQ(d.size(), 8);
    const auto* w = reinterpret_cast<const quint16*>(d.constData());
    EXPECT_EQ(w[0], 0xffff);
    EXPECT_EQ(w[1], 0x1234);
    EXPECT_EQ(w[2], 0);
}

// A shape that paints a red 5 x 5 square at image point (10, 10).
class SquareShape : public ObShape {
public:
    SquareShape() : ObShape(ST_RECT) {}
    QRegion getUpdateRegion(int) const override { return QRegion(); }
    void paintShapePrivate(QPainter& p) const override {
        p.fillRect(QRectF(QPointF(10, 10) + ObShape::m_offset, QSizeF(5, 5)), Qt::red);
    }
};

class CanvasSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        view.setInitSize(300, 200, QImage::Format_RGB32);
        view.present(image);
        view.setWatermark("WM");
        view.getMManager()->addExifShapes({new SquareShape});
        view.getMManager()->undoStack()->push(new QUndoCommand("edit"));
    }
    static int greenPixels(const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.green() > 100 && c.red() < 100 && c.blue() < 100) ++n;
            }
        return n;
    }
    FakeHost host;
    QTemporaryDir dir;
    ObImageView view{true};
};

TEST_F(CanvasSave, FlattenedSaveBurnsShapesIntoFileAndCanvasButTheWatermarkOnlyIntoTheFile) {
    const QString path = dir.filePath("flat.png");
    ASSERT_TRUE(view.saveWithFilePath(path, false));
    const QImage file(path);
    EXPECT_EQ(file.pixelColor(12, 12), QColor(Qt::red));
    EXPECT_GT(greenPixels(file), 0);
    const QImage shown = view.getImage();
    EXPECT_EQ(shown.pixelColor(12, 12), QColor(Qt::red));
    EXPECT_EQ(greenPixels(shown), 0);
    EXPECT_TRUE(view.getMManager()->getShapeListRef().isEmpty());
    EXPECT_FALSE(view.getMManager()->undoStack()->canUndo());
    EXPECT_FALSE(view.saveEnabled());
    EXPECT_EQ(view.filePath(), path);

    // A second save stamps the watermark once, not twice.
    const QString again = dir.filePath("again.png");
    ASSERT_TRUE(view.saveWithFilePath(again, false));
    EXPECT_EQ(greenPixels(QImage(again)), greenPixels(file));
}

TEST_F(CanvasSave, FailedFlattenedSaveKeepsTheMeasurements) {
    EXPECT_FALSE(view.saveWithFilePath(dir.filePath("missing/flat.png"), false));
    EXPECT_EQ(view.getMManager()->getShapeListRef().size(), 1);
    EXPECT_TRUE(view.getMManager()->undoStack()->canUndo());
    EXPECT_EQ(view.getImage().pixelColor(12, 12), QColor(Qt::white));
    EXPECT_TRUE(view.isUnsaved());
}

TEST_F(CanvasSave, LayeredSaveKeepsShapesOffThePixelsAndClearsTheHistory) {
    view.getMManager()->rmAllObjects(); // the stand-in metadata writer stores an empty record only
    const QString path = dir.filePath("layer.png");
    ASSERT_TRUE(view.saveWithFilePath(path, true));
    EXPECT_FALSE(view.getMManager()->undoStack()->canUndo());
    EXPECT_FALSE(view.saveEnabled());
    EXPECT_GT(greenPixels(QImage(path)), 0);
    EXPECT_EQ(greenPixels(view.getImage()), 0);
}

TEST_F(CanvasSave, UnknownExtensionFailsAndFitsKeepsEverything) {
    EXPECT_FALSE(view.saveWithFilePath(dir.filePath("x.unknownfmt"), true));
    view.saveWithFilePath(dir.filePath("x.fits"), false); // whatever the writer answers:
    EXPECT_EQ(view.getMManager()->getShapeListRef().size(), 1);
    EXPECT_TRUE(view.getMManager()->undoStack()->canUndo());
    EXPECT_EQ(greenPixels(view.getImage()), 0);
}

TEST_F(CanvasSave, OpenedImageSavesInPlaceWithoutDialogCapturedOneAsks) {
    const QString path = dir.filePath("opened.png");
    ASSERT_TRUE(view.getImage().save(path));
    ObImageView opened(false);
    opened.setFilePath(path);
    opened.present(view.getImage());
    EXPECT_EQ(opened.saveImage(false, false), QStringLiteral("opened.png"));
    EXPECT_EQ(host.dialogs, 0);
    EXPECT_EQ(host.defaultImgFmt(), QStringLiteral("*.jpg")); // stored back unchanged

    EXPECT_EQ(view.saveImage(false, false), QString()); // captured: the dialog runs (and is cancelled)
    EXPECT_EQ(host.dialogs, 1);
}

TEST(ImageView, MeasuringAndKind) {
    ObImageView v(false);
    EXPECT_EQ(v.viewType(), eImageView);
    EXPECT_TRUE(v.supportMeasure());
    v.setFilePath("/a/b.fits");
    EXPECT_FALSE(v.supportMeasure());
    v.setFilePath("/a/b.FITS"); // the test is case-sensitive
    EXPECT_TRUE(v.supportMeasure());
    EXPECT_FALSE(v.saveEnabled());
    EXPECT_TRUE(ObImageView(true).saveEnabled());
    v.getMManager()->setResolution(2000000);
    EXPECT_EQ(v.getCanvResInfo(), QStringLiteral("Resolution: 2000000.00 pixels/m"));
    v.getMManager()->setResolution(0);
    EXPECT_EQ(v.getCanvResInfo(), QStringLiteral("Resolution: NA pixels/m"));
}

} // namespace
