// Journeys through the main window that end in what the user keeps: a mosaic stitched at the default
// precision from many tiles of one image, measurements saved into the opened file and exported as CSV
// while a shape is still being drawn, and the calibration dialog while the user moves between images.
#include "../support/csvreader.h"
#include "../support/filesizelimit.h"
#include "camera/obcamera.h"
#include "measure/obaction.h"
#include "measure/obcalibrationdlg.h"
#include "measure/obexiv2manager.h"
#include "measure/obmeasurebar.h"
#include "measure/obmeasureinfo.h"
#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "mwtestsupport.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/obtabwidget.h"
#include "shell/views/obimageview.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obstitchview.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::readCsv;

// The main window as the user meets it: its own file dialogs (Qt's, not the desktop's); message boxes
// recorded and answered from a script (OK when it is empty).
class JourneyWindow : public MainWindow {
public:
    unsigned runMessageBox(QWidget*, const QString& text, unsigned, unsigned) override {
        boxes << text;
        return answers.isEmpty() ? unsigned(ObMessageBox::Ok) : answers.takeFirst();
    }
    QStringList boxes;
    QList<unsigned> answers;
};

// Fills Qt's file dialog when it comes up: the name typed into its name field, then Return.
void answerFileDialog(const QString& path, bool* answered) {
    QTimer::singleShot(50, [path, answered] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            answerFileDialog(path, answered);
            return;
        }
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->clear();
        QTest::keyClicks(name, path);
        QTest::keyClick(name, Qt::Key_Return);
        *answered = true;
    });
}

// Clicks on image pixels of the view's canvas, moving the pointer there first.
void clickAt(ObImageView* view, QPointF image) {
    ObPresentWidget* canvas = view->canvas();
    const QPoint at = widgetPosOf(canvas, image);
    ASSERT_GE(at.x(), 0) << "pixel " << image.x() << "," << image.y() << " is not shown";
    moveTo(canvas, at);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);
}

// Blurs one channel plane of w x h values with a Gaussian of the given sigma, edges repeated.
void blur(std::vector<float>& plane, int w, int h, double sigma) {
    const int r = int(std::ceil(3 * sigma));
    std::vector<float> k(2 * r + 1);
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = float(std::exp(-i * i / (2 * sigma * sigma)));
    for (float& v : k) v /= sum;
    std::vector<float> tmp(plane.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float v = 0;
                for (int i = -r; i <= r; ++i) {
                    const int xx = pass == 0 ? std::clamp(x + i, 0, w - 1) : x;
                    const int yy = pass == 1 ? std::clamp(y + i, 0, h - 1) : y;
                    v += k[i + r] * plane[yy * w + xx];
                }
                tmp[y * w + x] = v;
            }
        plane.swap(tmp);
    }
}

// A smooth colour image, as a microscope sees a stained section: structure of some ten pixels and
// more, little fine detail.
QImage smoothImage(int w, int h) {
    QRandomGenerator rng(7);
    QImage out(w, h, QImage::Format_RGB888);
    for (int c = 0; c < 3; ++c) {
        std::vector<float> fine(std::size_t(w) * h), coarse(std::size_t(w / 8 + 1) * (h / 8 + 1));
        for (float& v : fine) v = float(rng.bounded(255.0));
        for (float& v : coarse) v = float(rng.bounded(255.0));
        blur(fine, w, h, 1.5);
        std::vector<float> plane(fine.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The coarse grid, bilinear between its points.
                const double gx = x / 8.0, gy = y / 8.0;
                const int x0 = int(gx), y0 = int(gy), x1 = std::min(x0 + 1, w / 8),
                          y1 = std::min(y0 + 1, h / 8);
                const double fx = gx - x0, fy = gy - y0;
                auto at = [&](int cx, int cy) { return coarse[std::size_t(cy) * (w / 8 + 1) + cx]; };
                const double g = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
                                 fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
                plane[std::size_t(y) * w + x] = float((fine[std::size_t(y) * w + x] - 127.0) * 3.0 + g);
            }
        blur(plane, w, h, 2.5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.scanLine(y)[3 * x + c] =
                    uchar(std::clamp(int(std::lround(plane[std::size_t(y) * w + x])), 0, 255));
    }
    return out;
}

// A tile of the image as the camera delivers it: with a little sensor noise of its own.
QImage noisyTile(const QImage& source, QRect rect, QRandomGenerator& rng) {
    QImage tile = source.copy(rect);
    for (int y = 0; y < tile.height(); ++y) {
        uchar* row = tile.scanLine(y);
        for (int x = 0; x < 3 * tile.width(); ++x)
            row[x] = uchar(std::clamp(int(row[x]) + int(std::lround(rng.bounded(2.0) - 1.0)), 0, 255));
    }
    return tile;
}

double psnr(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < 3 * a.width(); ++x) {
            const double d = double(a.constScanLine(y)[x]) - b.constScanLine(y)[x];
            sum += d * d;
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A camera whose live frames are tiles of one image (the test machine has no camera that sees a known
// scene): the frames take the path the camera's own frames take into stitching.
class TileCamera : public ObCamera {
public:
    TileCamera(int w, int h) {
        m_header.biWidth = w;
        m_header.biHeight = h;
    }
};

} // namespace

// Stitching as the user runs it with the options left as they come (precision "medium"): a serpentine
// of twenty tiles, each half a tile on from the one before, from one smooth image; the finished mosaic in
// the stitching tab is the image where the tiles lie.
TEST(MeasureJourney, StitchingAtTheDefaultPrecisionGivesBackTheImage) {
    clearSettings();
    FakeLib lib;
    JourneyWindow w;
    w.resize(1200, 800);
    w.show();
    constexpr int kW = 240, kH = 180, kStepX = 120, kStepY = 90, kRows = 4, kCols = 5;
    const QImage source = smoothImage(kW + (kCols - 1) * kStepX, kH + (kRows - 1) * kStepY);
    QRandomGenerator rng(11);
    TileCamera cam(kW, kH);
    cam.doProcess(ADV_STITCH);
    ASSERT_TRUE(cam.isProcessing());
    auto* view = qobject_cast<ObStitchView*>(w.currentView());
    ASSERT_NE(view, nullptr);

    int placed = 0;
    QObject::connect(&cam, &ObCamera::showStitchImage, &w,
                     [&](void* out, int, int, int, int, int, int, int, float, int, int) {
                         if (out) ++placed;
                     });
    int n = 0;
    for (int row = 0; row < kRows; ++row)
        for (int k = 0; k < kCols; ++k) {
            const int col = row % 2 ? kCols - 1 - k : k;
            QImage tile = noisyTile(source, QRect(col * kStepX, row * kStepY, kW, kH), rng);
            cam.doFrameProcess(tile.bits(), kW, kH, 8);
            ++n;
            ASSERT_TRUE(QTest::qWaitFor([&] { return placed == n; }, testsupport::waitMs(30000)))
                << "tile " << n << " not reported";
        }
    cam.doProcess(ADV_STITCH);
    ASSERT_FALSE(cam.isProcessing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isFinishing(); }, testsupport::waitMs(60000)))
        << "the job never ended";
    const QImage mosaic = view->getImage().convertToFormat(QImage::Format_RGB888);
    const QSize common = mosaic.size().boundedTo(source.size());
    const double p = psnr(mosaic.copy(QRect(QPoint(), common)), source.copy(QRect(QPoint(), common)));
    std::printf("mosaic of %d tiles at precision 2: %d x %d for %d x %d, PSNR %.1f dB\n", n, mosaic.width(),
                mosaic.height(), source.width(), source.height(), p);
    EXPECT_EQ(mosaic.size(), source.size());
    EXPECT_GT(p, 40.0);
}

// Shape -> save in place -> file, and -> Export -> CSV, while a three-point circle still has two of its
// points: neither the file's measurement block nor the CSV holds the circle; the finished line is in
// both. The save goes by the keyboard, the export through Qt's file dialog.
TEST(MeasureJourney, AHalfDrawnShapeReachesNoFile) {
    clearSettings();
    FakeLib lib;
    QTemporaryDir dir;
    const QString path = dir.filePath("section.jpg");
    QImage white(300, 200, QImage::Format_RGB888);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(path, "JPG", 95));

    JourneyWindow w;
    w.resize(1200, 900);
    w.show();
    w.onInfoBtnClicked(); // the measurement dock
    w.onShowImage(QFileInfo(path));
    auto* view = qobject_cast<ObImageView*>(w.currentView());
    ASSERT_NE(view, nullptr);
    ObMeasureManager* mm = view->getMManager();

    chooseTool(w, ACT_ARBLINE);
    clickAt(view, QPointF(10, 20));
    clickAt(view, QPointF(40, 60));
    chooseTool(w, ACT_3PTCIRCLE);
    clickAt(view, QPointF(100, 100));
    clickAt(view, QPointF(150, 80));
    moveTo(view->canvas(), widgetPosOf(view->canvas(), QPointF(120, 150)));
    ASSERT_EQ(mm->getShapeListRef().size(), 2) << "the circle is being drawn";
    ASSERT_EQ(w.measureInfo()->shapeItems().size(), 2) << "the table lists it while it is drawn";

    // Ctrl+S: the shapes go into the opened file's metadata, its pixels stay.
    QApplication::setActiveWindow(&w);
    view->canvas()->setFocus();
    QTest::keyClick(view->canvas(), Qt::Key_S, Qt::ControlModifier);
    double resolution = -1;
    ObExiv2Manager::eLoadStatus status = ObExiv2Manager::LOAD_NO_BLOCK;
    const QList<ObShape*> stored = ObExiv2Manager::sharedInstance()->load(path, resolution, &status);
    ASSERT_EQ(status, ObExiv2Manager::LOAD_OK) << "nothing was saved into " << path.toStdString();
    EXPECT_EQ(stored.size(), 1);
    for (const ObShape* s : stored) EXPECT_EQ(s->type(), ST_ARBLINE);
    qDeleteAll(stored);
    ASSERT_EQ(mm->getShapeListRef().size(), 2) << "the drawing goes on";

    const QString csv = dir.filePath("section.csv");
    bool answered = false;
    answerFileDialog(csv, &answered);
    w.measureBar()->exportAction()->trigger();
    ASSERT_TRUE(answered);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no CSV written";
    const QList<QStringList> rows = readCsv(QString::fromUtf8(f.readAll()));
    ASSERT_EQ(rows.size(), 2) << "header and the line";
    EXPECT_EQ(rows[1][1], "L1");
    EXPECT_EQ(rows[1][9], "50.00");
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join('|').toStdString();
}

// Shape -> save in place into a full disk (a file-size limit that the measurement block goes past):
// the save is told as failed, and the opened file is left byte for byte as it was, with nothing
// beside it; with room, the same Ctrl+S stores the line and keeps the pixels. A JPEG and a TIFF.
TEST(MeasureJourney, ALayerSavedInPlaceIntoAFullDiskLeavesTheFileAsItWas) {
    for (const char* name : {"section.jpg", "section.tif"}) {
        SCOPED_TRACE(name);
        clearSettings();
        FakeLib lib;
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QImage picture(300, 200, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y, (x + y) % 256));
        ASSERT_TRUE(picture.save(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        JourneyWindow w;
        w.resize(1200, 900);
        w.show();
        w.onShowImage(QFileInfo(path));
        auto* view = qobject_cast<ObImageView*>(w.currentView());
        ASSERT_NE(view, nullptr);
        chooseTool(w, ACT_ARBLINE);
        clickAt(view, QPointF(10, 20));
        clickAt(view, QPointF(40, 60));
        QApplication::setActiveWindow(&w);
        view->canvas()->setFocus();
        {
            testsupport::FileSizeLimit full(before.size() + 16);
            ASSERT_TRUE(full.ok());
            QTest::keyClick(view->canvas(), Qt::Key_S, Qt::ControlModifier);
        }
        EXPECT_EQ(w.boxes.join('|').toStdString(),
                  QString(g_ml->value("ids_savefilefail2")).replace("%s", path).toStdString());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == before) << "the file was changed";
        file.close();
        const auto all = QDir::Files | QDir::Hidden | QDir::System;
        EXPECT_EQ(QDir(dir.path()).entryList(all), QStringList(name));

        w.boxes.clear();
        QTest::keyClick(view->canvas(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join('|').toStdString();
        double resolution = -1;
        ObExiv2Manager::eLoadStatus status = ObExiv2Manager::LOAD_NO_BLOCK;
        const QList<ObShape*> stored = ObExiv2Manager::sharedInstance()->load(path, resolution, &status);
        EXPECT_EQ(status, ObExiv2Manager::LOAD_OK);
        EXPECT_EQ(stored.size(), 1);
        qDeleteAll(stored);
        EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB888),
                  QImage::fromData(before).convertToFormat(QImage::Format_RGB888))
            << "the pixels changed";
        EXPECT_EQ(QDir(dir.path()).entryList(all), QStringList(name));
        w.viewTabs()->closeAll(-1);
    }
}

// The mode bits of the file at path, following links; -1 when there is none.
int fileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every way the window writes a file the user named, through a symbolic link to a file only its owner
// reads (mode 0600): the measurement layer saved into the opened image (Ctrl+S), the image saved anew
// over it, and the measurement export through Qt's file dialog. The link stays a link, the file it
// leads to holds what was written and keeps its mode. An export into a full disk is told, and the file
// stays as it was.
TEST(MeasureJourney, SavesAndExportsWriteThroughALinkAndKeepTheMode) {
    enum class Writer { LayerInPlace, ImageAnew, CsvExport };
    for (const Writer writer : {Writer::LayerInPlace, Writer::ImageAnew, Writer::CsvExport}) {
        SCOPED_TRACE(int(writer));
        clearSettings();
        FakeLib lib;
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("real") && QDir(dir.path()).mkpath("links"));
        const QString image = dir.filePath("real/section.jpg"), imageLink = dir.filePath("links/section.jpg");
        QImage white(300, 200, QImage::Format_RGB888);
        white.fill(Qt::white);
        ASSERT_TRUE(white.save(image, "JPG", 95));
        const QString csv = dir.filePath("real/section.csv"), csvLink = dir.filePath("links/section.csv");
        {
            QFile f(csv);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("an earlier export\n");
        }
        for (const QString& f : {image, csv}) ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0600), 0);
        ASSERT_EQ(::symlink("../real/section.jpg", QFile::encodeName(imageLink).constData()), 0);
        ASSERT_EQ(::symlink("../real/section.csv", QFile::encodeName(csvLink).constData()), 0);

        JourneyWindow w;
        w.resize(1200, 900);
        w.show();
        w.onInfoBtnClicked(); // the measurement dock
        w.onShowImage(QFileInfo(imageLink));
        auto* view = qobject_cast<ObImageView*>(w.currentView());
        ASSERT_NE(view, nullptr);
        chooseTool(w, ACT_ARBLINE);
        clickAt(view, QPointF(10, 20));
        clickAt(view, QPointF(40, 60));
        QApplication::setActiveWindow(&w);
        view->canvas()->setFocus();

        const QString written = writer == Writer::CsvExport ? csv : image;
        const QString link = writer == Writer::CsvExport ? csvLink : imageLink;
        const QByteArray before = [&] {
            QFile f(written);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // The export names a file that is there: Qt's dialog asks whether to replace it, and the user says
        // Yes.
        auto exportTo = [&](const QString& path) {
            bool answered = false, replaced = false;
            answerFileDialog(path, &answered);
            QTimer confirm;
            confirm.setInterval(20);
            QObject::connect(&confirm, &QTimer::timeout, [&] {
                auto* ask = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!ask || !ask->button(QMessageBox::Yes)) return;
                replaced = true;
                QTest::mouseClick(ask->button(QMessageBox::Yes), Qt::LeftButton);
            });
            confirm.start();
            w.measureBar()->exportAction()->trigger();
            ASSERT_TRUE(answered);
            ASSERT_TRUE(replaced);
        };
        if (writer == Writer::CsvExport) {
            // Into a full disk first: told, and the earlier export stays.
            {
                testsupport::FileSizeLimit full(64);
                ASSERT_TRUE(full.ok());
                ASSERT_NO_FATAL_FAILURE(exportTo(csvLink));
            }
            EXPECT_EQ(w.boxes.join('|').toStdString(),
                      QString(g_ml->value("ids_savefilefail2")).replace("%s", csvLink).toStdString());
            QFile f(csv);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before);
            w.boxes.clear();
            ASSERT_NO_FATAL_FAILURE(exportTo(csvLink));
        } else if (writer == Writer::LayerInPlace) {
            QTest::keyClick(view->canvas(), Qt::Key_S, Qt::ControlModifier);
        } else {
            ASSERT_TRUE(view->saveWithFilePath(imageLink, false));
        }
        EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join('|').toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link was replaced by a file";
        EXPECT_EQ(QFileInfo(link).canonicalFilePath(), QFileInfo(written).canonicalFilePath());
        EXPECT_EQ(fileMode(written), 0600);
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        EXPECT_NE(after, before) << "the file the link leads to was not written";
        if (writer == Writer::CsvExport) {
            const QList<QStringList> rows = readCsv(QString::fromUtf8(after));
            ASSERT_EQ(rows.size(), 2) << "header and the line";
            EXPECT_EQ(rows[1][1], "L1");
        } else if (writer == Writer::LayerInPlace) {
            double resolution = -1;
            ObExiv2Manager::eLoadStatus status = ObExiv2Manager::LOAD_NO_BLOCK;
            const QList<ObShape*> stored =
                ObExiv2Manager::sharedInstance()->load(written, resolution, &status);
            EXPECT_EQ(status, ObExiv2Manager::LOAD_OK);
            EXPECT_EQ(stored.size(), 1);
            qDeleteAll(stored);
        }
        const auto all = QDir::Files | QDir::Hidden | QDir::System;
        EXPECT_EQ(QDir(dir.filePath("real")).entryList(all), QStringList({"section.csv", "section.jpg"}));
        w.viewTabs()->closeAll(-1);
    }
}

// The calibration dialog belongs to the image whose line it measures: another tab coming to the front
// ends it (its line goes, nothing is calibrated), and closing its image's tab ends it; OK and Apply on
// the image itself calibrate that image only.
TEST(MeasureJourney, CalibrationDialogStaysWithItsImage) {
    clearSettings();
    FakeLib lib;
    QTemporaryDir dir;
    QImage white(300, 200, QImage::Format_RGB888);
    white.fill(Qt::white);
    const QString pathA = dir.filePath("a.png"), pathB = dir.filePath("b.png");
    ASSERT_TRUE(white.save(pathA));
    ASSERT_TRUE(white.save(pathB));
    JourneyWindow w;
    w.resize(1200, 900);
    w.show();
    w.onShowImage(QFileInfo(pathA));
    auto* a = qobject_cast<ObImageView*>(w.currentView());
    w.onShowImage(QFileInfo(pathB));
    auto* b = qobject_cast<ObImageView*>(w.currentView());
    ASSERT_TRUE(a && b && a != b);
    ObTabWidget* tabs = w.viewTabs();

    auto startOn = [&](ObImageView* view) {
        tabs->setCurrentWidget(view);
        w.measureBar()->calibrationAction()->trigger();
        QPointer<ObCalibrationDlg> dlg = w.calibrationDlg();
        EXPECT_NE(dlg, nullptr);
        EXPECT_NE(view->getMManager()->calibrationShape(), nullptr);
        if (!dlg) return dlg;
        dlg->magnificationBox()->setEditText("10X");
        dlg->actualEdit()->setText("20");
        return dlg;
    };
    auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };

    // Started on A, the user clicks B's tab: the dialog ends, A's line goes, B keeps no resolution.
    QPointer<ObCalibrationDlg> dlg = startOn(a);
    ASSERT_NE(dlg, nullptr);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      tabs->tabBar()->tabRect(tabs->indexOf(b)).center());
    ASSERT_EQ(w.currentView(), b);
    settle();
    EXPECT_EQ(dlg, nullptr) << "the dialog outlived its image's turn";
    if (dlg && dlg->isVisible()) {
        dlg->applyButton()->click(); // what the user could still press
        dlg->okButton()->click();
        settle();
    }
    EXPECT_EQ(b->getMManager()->resolution(), 0.0);
    EXPECT_EQ(a->getMManager()->resolution(), 0.0);
    EXPECT_EQ(a->getMManager()->calibrationShape(), nullptr);
    EXPECT_TRUE(w.calibrations().isEmpty());
    EXPECT_TRUE(w.measureBar()->toolAction(ACT_RECT)->isEnabled());

    // On A again, Apply calibrates A (the line is 0.6 of A's shown width long) and only A.
    dlg = startOn(a);
    ASSERT_NE(dlg, nullptr);
    QApplication::processEvents(); // the line is painted and reports its length
    dlg->applyButton()->click();
    EXPECT_GT(a->getMManager()->resolution(), 0.0);
    EXPECT_EQ(b->getMManager()->resolution(), 0.0);

    // Closing A's tab (not saving it) ends the dialog; B is left as it was.
    w.answers = {unsigned(ObMessageBox::No)};
    tabs->closeWidgetAt(tabs->indexOf(a));
    settle();
    EXPECT_EQ(dlg, nullptr);
    EXPECT_EQ(w.currentView(), b);
    EXPECT_EQ(b->getMManager()->resolution(), 0.0);
    EXPECT_EQ(b->getMManager()->calibrationShape(), nullptr);
    EXPECT_TRUE(w.calibrations().isEmpty());
}
