// ObWidget through ObPresentWidget and ObImageView: mapping widget positions to image pixels (and
// agreeing with what is painted), measurement messages, and saving with and without measurements.
#include "measure/obexiv2manager.h"
#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "measure/obshapefactory.h"
#include "shell/core/cfits.h"
#include "shell/core/obmessagebox.h"
#include "shell/views/obimageview.h"
#include "shell/views/obpresentwidget.h"
#include "tests/app/support/waitms.h"
#include "viewtestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

// Exiv2 0.27 hands out images through std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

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

// A pattern of single pixels in two colours, a at even and b at odd x + y, whose mean is neutral grey
// when the colours are opposite; 16-bit grey images take a's and b's red as the level.
QImage checker(QSize size, QImage::Format format, QColor a, QColor b) {
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QColor& c = (x + y) % 2 ? b : a;
            if (format == QImage::Format_Grayscale16)
                reinterpret_cast<quint16*>(image.scanLine(y))[x] = quint16(c.red() * 257);
            else
                image.setPixelColor(x, y, c);
        }
    }
    return image;
}

int largestChannelDifference(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Below half size a fine pattern is painted as its mean: a one-pixel checker of opposite colours
// paints as a plain image of their mean grey would, pixel for pixel, so also over exactly the same
// area (point sampling, or the painter's bilinear sampling this far down, shows one of the colours).
// The image size leaves partial blocks at the right and bottom edges where the reduction is by 4 or 8
// (the scales 0.25, 0.2 and 0.125).
TEST(CanvasReduced, OnePixelPatternsPaintAsTheirMean) {
    const QSize size(402, 302);
    struct Case {
        QImage::Format format;
        double scale;
        QPoint offset;
        QColor a, b;
    };
    const QColor green(0, 255, 0), magenta(255, 0, 255);
    const Case cases[] = {
        {QImage::Format_RGB888, 0.25, {0, 0}, green, magenta},
        {QImage::Format_RGB888, 0.25, {-30, 21}, magenta, green},
        {QImage::Format_RGB888, 0.3, {5, -3}, green, magenta},
        {QImage::Format_RGB32, 0.2, {0, 0}, green, magenta},
        {QImage::Format_ARGB32, 0.125, {-8, 8}, QColor(255, 255, 0), QColor(0, 0, 255)},
        {QImage::Format_Grayscale16, 0.25, {0, 0}, Qt::black, Qt::white},
        // 50 %: a colour filter's pattern of two pixels, at even and odd scroll positions.
        {QImage::Format_RGB888, 0.5, {0, 0}, QColor(255, 255, 0), QColor(0, 0, 255)},
        {QImage::Format_RGB888, 0.5, {-31, 17}, green, magenta},
        {QImage::Format_RGB32, 0.5, {12, -7}, QColor(255, 255, 0), QColor(0, 0, 255)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << k.format << " at " << k.scale);
        QImage plain(size, k.format);
        plain.fill(QColor(128, 128, 128));
        QImage shots[2];
        const QImage images[2] = {checker(size, k.format, k.a, k.b), plain};
        for (int i = 0; i < 2; ++i) {
            ObPresentWidget c(false);
            c.resize(140, 110);
            c.present(images[i]);
            c.setScale(k.scale);
            c.setXOffset(k.offset.x());
            c.setYOffset(k.offset.y());
            shots[i] = c.grab().toImage().convertToFormat(QImage::Format_RGB32);
        }
        int worst = 0;
        QPoint at;
        for (int y = 0; y < shots[0].height(); ++y) {
            for (int x = 0; x < shots[0].width(); ++x) {
                const int d = largestChannelDifference(shots[0].pixel(x, y), shots[1].pixel(x, y));
                if (d > worst) {
                    worst = d;
                    at = QPoint(x, y);
                }
            }
        }
        EXPECT_LE(worst, 2) << "at " << at.x() << "," << at.y() << ": " << std::hex << shots[0].pixel(at)
                            << " where the mean paints " << shots[1].pixel(at);
    }
}

// The reduction is kept for repaints, yet every new frame, also one written into a reused buffer, and
// every new scale is shown: alternating frames of different means each show their own.
TEST(CanvasReduced, EveryFrameAndScaleIsShownReduced) {
    const QSize size(400, 300);
    const QImage frames[2] = {checker(size, QImage::Format_RGB888, QColor(0, 255, 0), QColor(255, 0, 255)),
                              checker(size, QImage::Format_RGB888, QColor(255, 0, 0), QColor(0, 0, 255))};
    const QRgb means[2] = {qRgb(128, 128, 128), qRgb(128, 0, 128)};
    ObPresentWidget c(false);
    c.resize(120, 90);
    auto now = std::make_shared<qint64>(0);
    c.setClock([now] { return *now += 1000; }); // every frame passes the display gate
    c.setInitSize(size.width(), size.height(), QImage::Format_RGB888);
    c.setScale(0.25);
    const double scales[] = {0.25, 0.25, 0.2, 0.2, 0.25};
    for (int step = 0; step < 10; ++step) {
        const int f = step % 2;
        c.setScale(scales[step / 2]);
        // Raw frames are copied into the image the canvas replaced last, when nobody holds it; below half
        // size a frame shows once the canvas's worker has reduced it.
        c.present(const_cast<uchar*>(frames[f].constBits()), size.width(), size.height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.getImage().pixel(0, 0) == frames[f].pixel(0, 0); },
                                    testsupport::waitMs(20000)))
            << "step " << step << ": the frame never showed";
        for (int paint = 0; paint < 2; ++paint) {
            const QImage shot = c.grab().toImage();
            EXPECT_LE(largestChannelDifference(shot.pixel(shot.rect().center()), means[f]), 2)
                << "step " << step << " paint " << paint;
        }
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
    EXPECT_EQ(CFits::imageSamples(rgb32, &channels, &bitpix), QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(bitpix, 8);

    QImage padded(1, 2, QImage::Format_RGB888); // rows of 4 bytes for 3 bytes of pixel
    padded.setPixel(0, 0, qRgb(7, 8, 9));
    padded.setPixel(0, 1, qRgb(10, 11, 12));
    EXPECT_EQ(CFits::imageSamples(padded, &channels, &bitpix), QByteArray("\x07\x08\x09\x0a\x0b\x0c", 6));

    // 64 bits: the three colour planes of 16 bits, without the padding channel.
    QImage deep(2, 1, QImage::Format_RGBX64);
    deep.setPixelColor(0, 0, QColor::fromRgba64(0xffff, 0x1234, 0, 0xffff));
    deep.setPixelColor(1, 0, QColor::fromRgba64(1, 2, 3, 0xffff));
    const QByteArray d = CFits::imageSamples(deep, &channels, &bitpix);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(bitpix, 16);
    ASSERT_EQ(d.size(), 12);
    const auto* w = reinterpret_cast<const quint16*>(d.constData());
    const quint16 expected[] = {0xffff, 0x1234, 0, 1, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w[i], expected[i]) << i;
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
    v.setFilePath("/a/b.FITS"); // any letter case
    EXPECT_FALSE(v.supportMeasure());
    v.setFilePath("/a/b.fits.png");
    EXPECT_TRUE(v.supportMeasure());
    EXPECT_FALSE(v.saveEnabled());
    EXPECT_TRUE(ObImageView(true).saveEnabled());
    v.getMManager()->setResolution(2000000);
    EXPECT_EQ(v.getCanvResInfo(), QStringLiteral("Resolution: 2000000.00 pixels/m"));
    v.getMManager()->setResolution(0);
    EXPECT_EQ(v.getCanvResInfo(), QStringLiteral("Resolution: NA pixels/m"));
}

// Saving through the image view as the user does, each file read back as another program would.
class ImageViewFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // A 64 x 48 gradient, so that a second JPEG encoding would change pixels.
    static QImage gradient(int w = 64, int h = 48) {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 4 % 256, y * 5 % 256, (x * y) % 256));
        return img;
    }
    // An image view of the file at path, as the main window opens one.
    static void open(ObImageView& view, const QString& path) {
        const QImage image(path);
        view.setInitSize(image.width(), image.height(), image.format());
        view.present(image);
        view.setFilePath(path);
    }
    // One measured point added as the user draws it (an undoable change).
    static void measure(ObImageView& view) {
        ObShape* point = ObShapeFactory::createShape(ST_POINT);
        point->setPt(0, QPointF(5, 5));
        view.getMManager()->addExifShapes({point});
        view.getMManager()->undoStack()->push(new QUndoCommand("edit"));
    }
    QByteArray head(const QString& name, int n = 6) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
    }
    FakeHost host;
    QTemporaryDir dir;
};

// A camera's JPEG, measured and saved with the measurements as a layer: every camera tag stays and so
// do the pixels (no second JPEG encoding); the measurement block is added.
TEST_F(ImageViewFiles, LayeredSaveOfAnOpenedJpegKeepsItsTagsAndPixels) {
    const QString path = dir.filePath("camera.jpg");
    ASSERT_TRUE(gradient().save(path, "JPG", 85));
    {
        auto img = Exiv2::ImageFactory::open(path.toStdString());
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Camera Maker";
        exif["Exif.Image.Model"] = "Model 7";
        exif["Exif.Image.DateTime"] = "2026:12:14 10:00:00";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        img->setExifData(exif);
        img->writeMetadata();
    }
    const QImage before(path);
    ObImageView view(false);
    open(view, path);
    measure(view);
    ASSERT_EQ(view.saveImage(false, true), QStringLiteral("camera.jpg"));
    EXPECT_EQ(host.dialogs, 0); // in place
    EXPECT_FALSE(view.saveEnabled());

    int changed = 0;
    const QImage after(path);
    ASSERT_EQ(after.size(), before.size());
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) changed += after.pixel(x, y) != before.pixel(x, y);
    EXPECT_EQ(changed, 0) << "pixels changed";
    auto img = Exiv2::ImageFactory::open(path.toStdString());
    img->readMetadata();
    const Exiv2::ExifData& exif = img->exifData();
    for (const char* key : {"Exif.Image.Make", "Exif.Image.Model", "Exif.Image.DateTime",
                            "Exif.Photo.ExposureTime", "Exif.Photo.MakerNote"})
        EXPECT_NE(exif.findKey(Exiv2::ExifKey(key)), exif.end()) << key;
    const auto model = exif.findKey(Exiv2::ExifKey("Exif.Image.Model"));
    ASSERT_NE(model, exif.end());
    EXPECT_EQ(model->toString(), "Model 7");
    double resolution = 0;
    const QList<ObShape*> back = ObExiv2Manager::sharedInstance()->load(path, resolution);
    EXPECT_EQ(back.size(), 1);
    qDeleteAll(back);

    // Every shape deleted and saved again: the block goes too, the camera tags stay.
    view.getMManager()->rmAllObjects();
    view.getMManager()->undoStack()->push(new QUndoCommand("delete"));
    ASSERT_EQ(view.saveImage(false, true), QStringLiteral("camera.jpg"));
    const QList<ObShape*> none = ObExiv2Manager::sharedInstance()->load(path, resolution);
    EXPECT_TRUE(none.isEmpty());
    qDeleteAll(none);
    auto again = Exiv2::ImageFactory::open(path.toStdString());
    again->readMetadata();
    EXPECT_NE(again->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make")), again->exifData().end());
}

// Burning the shapes into an opened original changes its pixels for good: asked once per image, with a
// new name offered; cancelling writes nothing.
TEST_F(ImageViewFiles, BurntSaveOverAnOpenedOriginalAsksOnceAndOffersANewName) {
    const QString path = dir.filePath("original.png");
    ASSERT_TRUE(gradient().save(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    auto bytes = [&path] {
        QFile g(path);
        return g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray();
    };

    ObImageView cancelled(false);
    open(cancelled, path);
    measure(cancelled);
    EXPECT_EQ(cancelled.saveImage(false, false), QString()); // the box closed: nothing written
    ASSERT_EQ(host.boxTexts.size(), 1);
    EXPECT_TRUE(host.boxTexts[0].contains("original.png"));
    EXPECT_EQ(host.boxButtons[0],
              qMakePair(unsigned(ObMessageBox::Overwrite | ObMessageBox::Reselect | ObMessageBox::Cancel),
                        unsigned(ObMessageBox::Reselect)));
    EXPECT_EQ(bytes(), original);

    ObImageView renamed(false);
    open(renamed, path);
    measure(renamed);
    host.boxAnswers = {ObMessageBox::Reselect};
    host.dialogAnswers = {{dir.filePath("burnt.png"), "PNG (*.png)"}};
    EXPECT_EQ(renamed.saveImage(false, false), QStringLiteral("burnt.png"));
    EXPECT_EQ(bytes(), original);
    EXPECT_EQ(QImage(dir.filePath("burnt.png")).size(), QSize(64, 48));
    measure(renamed);
    EXPECT_EQ(renamed.saveImage(false, false), QStringLiteral("burnt.png")); // not asked again
    EXPECT_EQ(host.boxTexts.size(), 2);

    ObImageView agreed(false);
    open(agreed, path);
    measure(agreed);
    host.boxAnswers = {ObMessageBox::Overwrite};
    EXPECT_EQ(agreed.saveImage(false, false), QStringLiteral("original.png"));
    EXPECT_NE(bytes(), original);
    measure(agreed);
    EXPECT_EQ(agreed.saveImage(false, false), QStringLiteral("original.png"));
    EXPECT_EQ(host.boxTexts.size(), 3);
}

// The file written holds the type its name says: a typed extension wins over the dialog's filter
// (upper case too), a name without one takes the filter's, FITS included.
TEST_F(ImageViewFiles, WrittenBytesMatchTheExtension) {
    struct Case {
        const char* typed;
        const char* filter;
        const char* file;
        QByteArray magic;
    };
    const Case cases[] = {
        {"x.tif", "PNG (*.png)", "x.tif", QByteArray("II*\0", 4)},
        {"y.TIF", "JPEG (*.jpg)", "y.TIF", QByteArray("II*\0", 4)},
        {"z.JPG", "PNG (*.png)", "z.JPG", QByteArray("\xff\xd8\xff", 3)},
        {"scan", "JPEG (*.jpg)", "scan.jpg", QByteArray("\xff\xd8\xff", 3)},
        {"p", "PNG (*.png)", "p.png", QByteArray("\x89PNG", 4)},
        {"deep.fits", "FITS (*.fits)", "deep.fits", QByteArray("SIMPLE")},
        {"deep2.FITS", "PNG (*.png)", "deep2.FITS", QByteArray("SIMPLE")},
    };
    for (const Case& c : cases) {
        ObImageView view(true);
        view.setInitSize(64, 48, QImage::Format_RGB32);
        view.present(gradient());
        host.dialogAnswers = {{dir.filePath(c.typed), c.filter}};
        EXPECT_EQ(view.saveImage(false, true), QString::fromLatin1(c.file)) << c.typed;
        EXPECT_EQ(head(c.file, c.magic.size()), c.magic) << c.typed;
        const QStringList named =
            QDir(dir.path()).entryList({QString::fromLatin1(c.typed) + "*"}, QDir::Files);
        EXPECT_EQ(named, QStringList{QString::fromLatin1(c.file)}) << c.typed << ": no second extension";
    }
    EXPECT_TRUE(host.boxTexts.isEmpty());
}

// PNG takes its format's default compression (quality 100 would store it uncompressed); a plain
// 1000 x 650 image is a few kilobytes, not the 1.9 MB of its pixels.
TEST_F(ImageViewFiles, PngIsCompressed) {
    QImage plain(1000, 650, QImage::Format_RGB32);
    plain.fill(qRgb(200, 210, 220));
    ObImageView view(true);
    view.setInitSize(1000, 650, QImage::Format_RGB32);
    view.present(plain);
    host.dialogAnswers = {{dir.filePath("plain.png"), "PNG (*.png)"}};
    ASSERT_EQ(view.saveImage(false, true), QStringLiteral("plain.png"));
    EXPECT_LT(QFileInfo(dir.filePath("plain.png")).size(), 100000);
    EXPECT_EQ(QImage(dir.filePath("plain.png")).pixel(500, 300), qRgb(200, 210, 220));
}

} // namespace

#pragma GCC diagnostic pop
