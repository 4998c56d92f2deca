// The main window's image files: opening images of every kind into tabs (the FITS and TIFF readers
// included) with their stored measurements, saving and batch saving tabs, the file names of captures,
// the time-lapse settings, the trigger options dialog and the images of a trigger run.
#include "../shell/tiffbuilder.h"
#include "../support/filesizelimit.h"
#include "measure/obexiv2manager.h"
#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "measure/obshapefactory.h"
#include "mwtestsupport.h"
#include "panels/obautocapturedlg.h"
#include "panels/obsavepanel.h"
#include "panels/obtriggeroptiondlg.h"
#include "shell/core/cfits.h"
#include "shell/core/maploader.h"
#include "shell/obsetdlg.h"
#include "shell/obstatusbaritem.h"
#include "shell/obtabwidget.h"
#include "shell/views/obimageview.h"

#include <QAction>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The main window with its file dialogs and modal dialogs answered by the test.
class FilesWindow : public TestWindow {
public:
    std::function<int(QDialog*)> onModal = [](QDialog*) { return int(QDialog::Rejected); };
    std::function<int(QWidget*)> onPanel = [](QWidget*) { return int(QDialog::Rejected); };
    QString openAnswer;
    int modalRuns = 0;
    int panelRuns = 0;
    QString panelTitle;

protected:
    QString runOpenDialog(const QString&, const QString&) override { return openAnswer; }
    int runModal(QDialog* d) override {
        ++modalRuns;
        return onModal(d);
    }
    int runPanelDialog(QWidget* content, const QString& title) override {
        ++panelRuns;
        panelTitle = title;
        return onPanel(content);
    }
};

SSParam rules(const QString& path, int type, int number = 1, int inc = 1) {
    SSParam p;
    for (SaveParam* s : {&p.image, &p.video})
        *s = SaveParam{path, 0, QStringLiteral("n"), 4, number, inc, type};
    return p;
}

// A test pattern that tells rows, columns and channels apart.
QImage pattern(int w, int h, QImage::Format format = QImage::Format_RGB888) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(10 + 40 * x, 20 + 50 * y, 200 - 30 * x - 10 * y));
    return img.convertToFormat(format);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A TIFF whose three strips together are a JPEG stream (as some cameras write them).
QByteArray jpegInTiff(const QImage& image, bool stripsAreJpeg) {
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPG", 100);
    if (!stripsAreJpeg) jpeg.fill('x');
    const int third = jpeg.size() / 3;
    TiffBuilder b(false);
    std::vector<uint32_t> offsets, counts;
    for (int i = 0; i < 3; ++i) {
        const int from = i * third, len = i == 2 ? jpeg.size() - from : third;
        offsets.push_back(b.addBlob(std::vector<uint8_t>(jpeg.begin() + from, jpeg.begin() + from + len)));
        counts.push_back(uint32_t(len));
    }
    const std::vector<uint8_t> bytes =
        b.finish({rgbFrameDir(image.width(), image.height(), offsets, counts, 7)});
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

ObImageView* tabView(MainWindow& w, int i) {
    return qobject_cast<ObImageView*>(w.viewTabs()->widget(i));
}

struct ImageFiles : ::testing::Test {
    void SetUp() override {
        clearSettings();
        ASSERT_TRUE(dir.isValid());
    }
    QString at(const QString& name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

// Every kind of file opens into a tab of its own with its pixels as written, or opens nothing.
TEST_F(ImageFiles, OpeningEachKindOfFile) {
    const QImage rgb = pattern(5, 3);
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        bool opens;
        QImage expected; // compared as RGB888 (16-bit samples scaled down by Qt)
    };
    QByteArray rgb16;
    const Case cases[] = {
        {"a.png", [&](const QString& p) { rgb.save(p); }, true, rgb},
        {"b.fits",
         [&](const QString& p) {
             // Width 5: 15 bytes per row, no padding in the file.
             ASSERT_TRUE(MainWindow::saveFitsImage(p, pattern(5, 3, QImage::Format_RGB32)));
         },
         true, rgb},
        {"c.fits",
         [&](const QString& p) {
             ASSERT_TRUE(MainWindow::saveFitsImage(p, pattern(5, 3, QImage::Format_RGBX64)));
         },
         true, rgb},
        {"d.FITS",
         [&](const QString& p) {
             const QImage g = pattern(4, 2).convertToFormat(QImage::Format_Grayscale8);
             QByteArray px;
             for (int y = 0; y < g.height(); ++y)
                 px.append(reinterpret_cast<const char*>(g.constScanLine(y)), g.width());
             ASSERT_TRUE(CFits::io().write(QFile::encodeName(p).constData(), 4, 2, px.data(), 1, 8));
         },
         true, pattern(4, 2).convertToFormat(QImage::Format_Grayscale8)},
        {"rgb16.fits",
         [&](const QString& p) {
             // Three 16-bit planes: 8-bit values times 257, so the image is the 8-bit pattern.
             std::vector<uint16_t> px;
             for (int y = 0; y < rgb.height(); ++y)
                 for (int x = 0; x < rgb.width(); ++x) {
                     const QRgb c = rgb.pixel(x, y);
                     for (int v : {qRed(c), qGreen(c), qBlue(c)}) px.push_back(uint16_t(v * 257));
                 }
             ASSERT_TRUE(CFits::io().write(QFile::encodeName(p).constData(), 5, 3, px.data(), 3, 16));
         },
         true, rgb},
        {"float.fits",
         [&](const QString& p) {
             // Grey floats from -1 to 2: spread from black to white.
             const float px[4] = {-1.0f, 0.5f, 2.0f, 0.5f};
             ASSERT_TRUE(
                 CFits::io().write(QFile::encodeName(p).constData(), 2, 2, const_cast<float*>(px), 1, -32));
         },
         true,
         [] {
             QImage g(2, 2, QImage::Format_Grayscale16);
             const uint16_t v[4] = {0, 32768, 65535, 32768};
             for (int y = 0; y < 2; ++y) std::memcpy(g.scanLine(y), v + 2 * y, 4);
             return g;
         }()},
        {"e.tif", [&](const QString& p) { writeBytes(p, jpegInTiff(rgb, true)); }, true, QImage()},
        {"f.tif", [&](const QString& p) { writeBytes(p, jpegInTiff(rgb, false)); }, false, QImage()},
        {"g.fits", [&](const QString& p) { writeBytes(p, QByteArray(3000, 'S')); }, false, QImage()},
        {"h.png", [&](const QString& p) { writeBytes(p, "not an image at all"); }, false, QImage()},
        {"empty.png", [&](const QString& p) { writeBytes(p, QByteArray()); }, false, QImage()},
        {"cut.png",
         [&](const QString& p) {
             QByteArray whole;
             QBuffer buf(&whole);
             buf.open(QIODevice::WriteOnly);
             pattern(64, 48).save(&buf, "PNG");
             writeBytes(p, whole.left(whole.size() / 2));
         },
         false, QImage()},
    };
    FilesWindow w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = at(c.name);
        c.make(path);
        const int tabs = w.viewTabs()->count();
        const int boxes = w.boxTexts.size();
        w.openAnswer = path;
        w.onOpenImage();
        if (!c.opens) {
            EXPECT_EQ(w.viewTabs()->count(), tabs);
            // The user is told which file could not be read.
            ASSERT_EQ(w.boxTexts.size(), boxes + 1);
            EXPECT_TRUE(w.boxTexts.last().contains(QDir::toNativeSeparators(path)))
                << w.boxTexts.last().toStdString();
            EXPECT_TRUE(w.boxTexts.last().contains("could not be read")) << w.boxTexts.last().toStdString();
            continue;
        }
        EXPECT_EQ(w.boxTexts.size(), boxes);
        ASSERT_EQ(w.viewTabs()->count(), tabs + 1);
        ObImageView* view = tabView(w, w.viewTabs()->currentIndex());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(w.viewTabs()->tabText(w.viewTabs()->currentIndex()), QString(c.name));
        EXPECT_EQ(view->filePath(), path);
        EXPECT_EQ(w.defaultWorkDir(), dir.path());
        const QImage shown = view->getImage();
        ASSERT_EQ(shown.size(), c.expected.isNull() ? rgb.size() : c.expected.size());
        if (c.expected.isNull()) continue; // JPEG: lossy
        const QImage want = c.expected.convertToFormat(QImage::Format_RGB888);
        const QImage got = shown.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << x << "," << y;
    }
}

// The same file name selects the tab that shows it, from any folder.
TEST_F(ImageFiles, OpeningAnOpenNameSelectsItsTab) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("other"));
    pattern(3, 3).save(at("x.png"));
    pattern(6, 6).save(at("other/x.png"));
    pattern(2, 2).save(at("y.png"));
    FilesWindow w;
    w.onShowImage(QFileInfo(at("x.png")));
    w.onShowImage(QFileInfo(at("y.png")));
    ASSERT_EQ(w.viewTabs()->count(), 2);
    w.onShowImage(QFileInfo(at("x.png")));
    EXPECT_EQ(w.viewTabs()->count(), 2);
    EXPECT_EQ(w.viewTabs()->currentIndex(), 0);
    w.viewTabs()->setCurrentIndex(1);
    w.onShowImage(QFileInfo(at("other/x.png")));
    EXPECT_EQ(w.viewTabs()->count(), 2);
    EXPECT_EQ(w.viewTabs()->currentIndex(), 0);
    w.onShowImage(QFileInfo());
    EXPECT_EQ(w.viewTabs()->count(), 2);
}

// The measurements stored in an image come back as its tab's shapes with its resolution; a damaged
// block opens the image alone and says so.
TEST_F(ImageFiles, StoredMeasurementsComeBack) {
    const QString path = at("m.jpg");
    pattern(40, 30).save(path, "JPG", 100);
    std::unique_ptr<ObShape> line(ObShapeFactory::createShape(ST_ARBLINE));
    line->setPt(0, QPointF(2, 3));
    line->setPt(1, QPointF(30, 20));
    ASSERT_TRUE(ObExiv2Manager::sharedInstance()->save(path, 250000, {line.get()}));

    FilesWindow w;
    w.onShowImage(QFileInfo(path));
    ObImageView* view = tabView(w, 0);
    ASSERT_NE(view, nullptr);
    const QList<ObShape*>& shapes = view->getMManager()->getShapeListRef();
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes[0]->getPt(0), QPointF(2, 3));
    EXPECT_EQ(shapes[0]->getPt(1), QPointF(30, 20));
    EXPECT_DOUBLE_EQ(view->getMManager()->resolution(), 250000);
    EXPECT_FALSE(w.messageItem()->isVisibleTo(&w));

    // The same file with the block's first record size set to -1.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    const int marker = bytes.indexOf(ObExiv2Manager::blockMarker());
    ASSERT_GE(marker, 0);
    const int firstRecord = marker + 16 + 36 + 156;
    for (int i = 0; i < 4; ++i) bytes[firstRecord + i] = char(0xFF);
    const QString spoilt = at("spoilt.jpg");
    writeBytes(spoilt, bytes);
    w.onShowImage(QFileInfo(spoilt));
    ASSERT_EQ(w.viewTabs()->count(), 2);
    ObImageView* second = tabView(w, 1);
    EXPECT_EQ(second->getImage().size(), QSize(40, 30));
    EXPECT_TRUE(second->getMManager()->getShapeListRef().isEmpty());
    EXPECT_TRUE(w.messageItem()->isVisibleTo(&w));
    EXPECT_TRUE(w.messageItem()->text().contains("spoilt.jpg")) << w.messageItem()->text().toStdString();
}

// Batch save: a cancelled dialog changes nothing; accepted, every unsaved tab is written under the
// next names of the rules chosen, in tab order, saved tabs and a live view left alone.
TEST_F(ImageFiles, BatchSaveWritesTheUnsavedTabs) {
    pattern(3, 3).save(at("opened.png"));
    FilesWindow w;
    w.onShowImage(QFileInfo(at("opened.png")));
    // Two captured (unsaved) images, and a live view with nothing to save.
    auto* live = new FakeView(eVideoView, false, w.viewTabs());
    w.addViewTab(live, "live", 10, 10, 0, false, QImage::Format_RGB888);
    w.onMultiTrigger(pattern(4, 2)); // show mode 0: the live view, no tab
    ObImageView* a = w.createImageView(true);
    w.addViewTab(a, QString(), 4, 2, 0, true, QImage::Format_RGB888);
    a->present(pattern(4, 2));
    ObImageView* b = w.createImageView(true);
    w.addViewTab(b, QString(), 5, 5, 0, true, QImage::Format_RGB888);
    b->present(pattern(5, 5));
    ASSERT_EQ(w.viewTabs()->count(), 4);
    QStringList titles;
    for (int i = 0; i < 4; ++i) titles << w.viewTabs()->tabText(i);
    const SSParam before = w.saveParam();

    const SSParam chosen = rules(dir.path(), 1, 7, 3); // png, numbered from 7 by 3
    w.onPanel = [&](QWidget* content) {
        static_cast<ObSavePanel*>(content)->setParams(chosen);
        return int(QDialog::Rejected);
    };
    w.onBatchSaveImage();
    EXPECT_EQ(w.panelTitle, g_ml->value("IDD_BATCHSAVE.tl"));
    EXPECT_EQ(w.saveParam().image.path, before.image.path);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.viewTabs()->tabText(i), titles[i]);

    w.onPanel = [&](QWidget* content) {
        static_cast<ObSavePanel*>(content)->setParams(chosen);
        return int(QDialog::Accepted);
    };
    w.onBatchSaveImage();
    EXPECT_EQ(w.viewTabs()->tabText(0), titles[0]);
    EXPECT_EQ(w.viewTabs()->tabText(1), titles[1]);
    EXPECT_EQ(w.viewTabs()->tabText(2), "n0007.png");
    EXPECT_EQ(w.viewTabs()->tabText(3), "n0010.png");
    EXPECT_EQ(QImage(at("n0007.png")).size(), QSize(4, 2));
    EXPECT_EQ(QImage(at("n0010.png")).size(), QSize(5, 5));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(w.saveParam().image.path, dir.path());
    EXPECT_EQ(w.saveParam().image.number, 13);
    EXPECT_FALSE(w.batchSaveAction()->isEnabled());
    EXPECT_TRUE(w.viewTabs()->savedAll() || !live->saveEnabled());
}

// The save action: the current tab is saved through the file dialog and takes the saved name; a
// cancelled dialog changes nothing.
TEST_F(ImageFiles, SaveActionSavesTheCurrentTab) {
    FilesWindow w;
    w.onSaveImage(); // no tab: nothing
    ObImageView* a = w.createImageView(true);
    w.addViewTab(a, QString(), 4, 2, 0, true, QImage::Format_RGB888);
    a->present(pattern(4, 2));
    ObImageView* b = w.createImageView(true);
    w.addViewTab(b, QString(), 3, 3, 0, true, QImage::Format_RGB888);
    b->present(pattern(3, 3));
    const QString title = w.viewTabs()->tabText(1);

    w.saveAnswer.clear();
    w.onSaveImage();
    EXPECT_EQ(w.viewTabs()->tabText(1), title);

    w.saveAnswer = at("kept.png");
    w.onSaveImage();
    EXPECT_EQ(w.viewTabs()->tabText(1), "kept.png");
    EXPECT_EQ(QImage(at("kept.png")).size(), QSize(3, 3));
    EXPECT_FALSE(w.saveAction()->isEnabled());
    EXPECT_TRUE(w.batchSaveAction()->isEnabled()) << "the first tab is still unsaved";
    w.viewTabs()->setCurrentIndex(0);
    w.saveAnswer = at("first.png");
    w.onSaveImage();
    EXPECT_FALSE(w.batchSaveAction()->isEnabled());
}

// Save As: a still saved once can be saved again, in another type, through the dialog; the live view
// and a tab being processed have none.
TEST_F(ImageFiles, SaveAsSavesAgainInAnotherType) {
    FilesWindow w;
    EXPECT_FALSE(w.saveAsAction()->isEnabled());
    EXPECT_EQ(w.saveAsAction()->shortcut(), QKeySequence(QKeySequence::SaveAs));
    EXPECT_TRUE(w.viewTabs()->contextMenu()->actions().contains(w.saveAsAction()));
    ObImageView* a = w.createImageView(true);
    w.addViewTab(a, QString(), 4, 2, 0, true, QImage::Format_RGB888);
    a->present(pattern(4, 2));
    w.saveAnswer = at("first.png");
    w.onSaveImage();
    EXPECT_FALSE(w.saveAction()->isEnabled());
    ASSERT_TRUE(w.saveAsAction()->isEnabled());

    w.saveAnswer = at("second.tif");
    w.saveAsAction()->trigger();
    EXPECT_EQ(w.viewTabs()->tabText(0), "second.tif");
    QFile tif(at("second.tif"));
    ASSERT_TRUE(tif.open(QIODevice::ReadOnly));
    EXPECT_EQ(tif.read(4), QByteArray("II*\0", 4));
    EXPECT_EQ(QImage(at("first.png")).size(), QSize(4, 2));
}

// Names of captures: consecutive numbers from the options dialog's pages, the time-lapse dialog's
// page, and a warning when the folder cannot be made.
TEST_F(ImageFiles, CaptureNamesAndTimeLapseSettings) {
    FilesWindow w;
    // The rules, set as a batch save with nothing to save takes them.
    w.onPanel = [&](QWidget* content) {
        static_cast<ObSavePanel*>(content)->setParams(rules(dir.path(), 0, 4, 5));
        return int(QDialog::Accepted);
    };
    w.onBatchSaveImage();
    EXPECT_EQ(w.getSaveFileName(false), at("n0004.jpg"));
    EXPECT_EQ(w.getSaveFileName(false), at("n0009.jpg"));
    EXPECT_EQ(w.saveParam().image.number, 14);

    // The time-lapse dialog's boxes: disabled boxes give 0; outside OEM capture -1 for the times.
    ObAutoCaptureDlg* dlg = w.autoCaptureDlg();
    EXPECT_EQ(w.getCaptureNum(), 10);
    EXPECT_EQ(w.getCaptureTime(), 5.0);
    dlg->everyFrameButton()->setChecked(true);
    dlg->countCheck()->setChecked(false);
    EXPECT_EQ(w.getCaptureNum(), 0);
    EXPECT_EQ(w.getCaptureTime(), 0.0);
    EXPECT_EQ(w.getCaptureTotalTime(), -1);
    EXPECT_EQ(w.getCaptureCompTime(), -1);
    EXPECT_EQ(w.getCaptureName(), at("n0014.jpg"));
    EXPECT_EQ(w.saveParam().image.number, 19);

    // A folder that cannot be made: no name, a warning.
    writeBytes(at("file"), "x");
    w.onPanel = [&](QWidget* content) {
        static_cast<ObSavePanel*>(content)->setParams(rules(at("file/sub"), 0));
        return int(QDialog::Accepted);
    };
    w.onBatchSaveImage();
    w.boxTexts.clear();
    EXPECT_EQ(w.getCaptureName(), "");
    EXPECT_EQ(w.getSaveFileName(false), "");
    EXPECT_EQ(w.boxTexts, QStringList({"Failed to make path", "Failed to make path"}));
}

// The time-lapse action: a cancelled dialog starts nothing; an accepted one takes the dialog's rules
// and shows the stop icon's text.
TEST_F(ImageFiles, TimeLapseActionRunsItsDialog) {
    FilesWindow w;
    const QString start = g_ml->value("ids_videostarttimelapse");
    EXPECT_EQ(w.timeLapseAction()->text(), start);
    w.onModal = [](QDialog*) { return int(QDialog::Rejected); };
    w.onAutoCap();
    EXPECT_EQ(w.modalRuns, 1);
    EXPECT_EQ(w.timeLapseAction()->text(), start);
    w.onModal = [&](QDialog* d) {
        EXPECT_EQ(d, w.autoCaptureDlg());
        w.autoCaptureDlg()->savePage()->setParams(rules(dir.path(), 2, 40));
        return int(QDialog::Accepted);
    };
    w.onAutoCap();
    EXPECT_EQ(w.timeLapseAction()->text(), g_ml->value("ids_videostoptimelapse"));
    EXPECT_EQ(w.saveParam().image.number, 40);
    EXPECT_EQ(w.saveParam().image.type, 2);

    // OEM capture mode disables the action, and names come from the options dialog.
    w.setCapOem(true);
    EXPECT_TRUE(w.isCapOem());
    EXPECT_FALSE(w.timeLapseAction()->isEnabled());
    EXPECT_EQ(w.getCaptureName(), at("n0040.tif"));
    w.setCapOem(false);
    EXPECT_TRUE(w.timeLapseAction()->isEnabled());
}

// The images of a trigger run: a new tab each in mode 1; a file each in mode 2, under the trigger
// dialog's rules, also as FITS with rows that are not a multiple of four bytes; a file that could not
// be written is told as such.
TEST_F(ImageFiles, TriggeredImagesAsTabsAndFiles) {
    FilesWindow w;
    auto chooseMode = [&](int mode, int type) {
        w.onModal = [&, mode, type](QDialog* d) {
            auto* dlg = static_cast<ObTriggerOptionDlg*>(d);
            EXPECT_EQ(dlg, w.triggerOptionDlg());
            dlg->showModeGroup()->button(mode)->click();
            dlg->savePage()->setParams(rules(dir.path(), type, 1));
            dlg->onAccept();
            return dlg->result();
        };
        w.onOpenTriggerOptionDlg();
    };
    chooseMode(TRIGGER_SHOW_TAB, 0);
    EXPECT_EQ(w.triggerShowMode(), TRIGGER_SHOW_TAB);
    const int tabs = w.viewTabs()->count();
    w.onMultiTrigger(pattern(4, 4));
    w.onMultiTrigger(pattern(6, 2));
    ASSERT_EQ(w.viewTabs()->count(), tabs + 2);
    EXPECT_EQ(w.viewTabs()->tabText(tabs), "1*");
    EXPECT_EQ(w.viewTabs()->tabText(tabs + 1), "2*");
    EXPECT_EQ(tabView(w, tabs + 1)->getImage().size(), QSize(6, 2));

    chooseMode(TRIGGER_SHOW_SAVE, 3); // FITS
    EXPECT_EQ(w.triggerShowMode(), TRIGGER_SHOW_SAVE);
    const QImage odd = pattern(5, 3, QImage::Format_RGB32);
    w.onMultiTrigger(odd);
    w.onMultiTrigger(odd);
    EXPECT_EQ(w.viewTabs()->count(), tabs + 2);
    for (const char* name : {"n0001.fits", "n0002.fits"}) {
        SCOPED_TRACE(name);
        const QImage back = MainWindow::loadFitsImage(at(name)).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(back.size(), QSize(5, 3));
        const QImage want = odd.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(back.pixel(x, y), want.pixel(x, y)) << x << "," << y;
    }
    chooseMode(TRIGGER_SHOW_SAVE, 1); // PNG
    w.onMultiTrigger(odd);
    EXPECT_EQ(QImage(at("n0001.png")).size(), QSize(5, 3));
    EXPECT_EQ(w.saveParam().image.number, 2);

    // An image whose file cannot be written (a full disk) is told as a file not saved, by its name.
    {
        testsupport::FileSizeLimit full(64);
        ASSERT_TRUE(full.ok());
        w.onMultiTrigger(pattern(64, 64));
    }
    EXPECT_EQ(w.messageItem()->text().toStdString(),
              QString(g_ml->value("ids_savefilefail2")).replace("%s", at("n0002.png")).toStdString());
    EXPECT_FALSE(QFileInfo::exists(at("n0002.png")));
}

// The trigger options dialog: a cancelled run changes nothing; the IO page comes and goes with the
// camera's IO control; the record's fields land in their own boxes.
TEST_F(ImageFiles, TriggerOptionsDialogRecordAndTabs) {
    FilesWindow w;
    ObTriggerOptionDlg* dlg = w.triggerOptionDlg();
    ASSERT_NE(dlg, nullptr);
    // No USB camera was opened: no IO control, and no crash asking for it.
    w.onModal = [](QDialog* d) {
        static_cast<ObTriggerOptionDlg*>(d)->showModeGroup()->button(2)->click();
        return int(QDialog::Rejected);
    };
    w.onOpenTriggerOptionDlg();
    EXPECT_EQ(w.triggerShowMode(), TRIGGER_SHOW_LIVE);
    EXPECT_FALSE(dlg->isIOSupp());
    EXPECT_EQ(dlg->tabs()->count(), 1);
    dlg->setIOSupp(true);
    EXPECT_EQ(dlg->tabs()->count(), 2);
    EXPECT_EQ(dlg->tabs()->tabText(1), g_ml->value("ids_ioctrl"));

    // The record's layout: field i holds 100 + i; the boxes show fields 5, 7, 10, 11, 12 and 14.
    IOParam io;
    for (int i = 0; i < 16; ++i) io.p[i] = 100 + i;
    dlg->setIOParam(io);
    EXPECT_EQ(dlg->debouncerBox()->value(), 105);
    EXPECT_EQ(dlg->triggerDelayBox()->value(), 107);
    EXPECT_EQ(dlg->strobeDelayBox()->value(), 110);
    EXPECT_EQ(dlg->strobeDurationBox()->value(), 111);
    EXPECT_EQ(dlg->userValueBox()->value(), 99); // 112, clamped by the box
    EXPECT_EQ(dlg->counterValueBox()->value(), 114);
    io.p[IO_COUNTER_VALUE] = 0;
    dlg->setIOParam(io);
    EXPECT_EQ(dlg->counterValueBox()->value(), 1);
}

TEST(TriggerOptionDlg, EnablingRulesPerLineDirectionAndOutputMode) {
    ObTriggerOptionDlg dlg(nullptr);
    IOParam io;
    io.p[IO_DEBOUNCER_ISO] = 300;
    io.p[IO_DEBOUNCER_G0] = 700;
    dlg.setIOParam(io);
    struct Case {
        int line, gpio, output;
        const char* format;
        bool gpioList, debouncer, inverter, outputList, strobe, user;
        int debouncerValue, inverterIndex;
    };
    const QString oc = g_ml->value("ids_ioctrloc");
    const Case cases[] = {
        {0, -1, -1, "oc", false, true, false, false, false, false, 300, 0},
        {1, -1, 0, "oc", false, false, true, true, false, false, 0, 0},
        {1, -1, 2, "oc", false, false, true, true, true, false, 0, 0},
        {1, -1, 3, "oc", false, false, true, true, false, true, 0, 0},
        {1, -1, 5, "oc", false, false, true, true, true, false, 0, 0},
        {1, -1, 4, "oc", false, false, true, true, false, false, 0, 0},
        {2, -1, -1, "TTL", true, true, false, false, false, false, 700, 1},
        {2, 1, 3, "TTL", true, false, true, true, false, true, 700, 1},
        {3, -1, -1, "TTL", true, true, false, false, false, false, 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << " gpio " << c.gpio << " output " << c.output);
        dlg.lineBox()->setCurrentIndex(c.line == 0 ? 1 : 0); // a change each time
        dlg.lineBox()->setCurrentIndex(c.line);
        if (c.gpio >= 0) dlg.gpioModeBox()->setCurrentIndex(c.gpio);
        if (c.output >= 0) {
            dlg.outputModeBox()->setCurrentIndex(c.output == 0 ? 1 : 0);
            dlg.outputModeBox()->setCurrentIndex(c.output);
        }
        EXPECT_EQ(dlg.formatLabel()->text(), QString(c.format) == "oc" ? oc : QString(c.format));
        EXPECT_EQ(dlg.gpioModeBox()->isEnabled(), c.gpioList);
        EXPECT_EQ(dlg.debouncerBox()->isEnabled(), c.debouncer);
        EXPECT_EQ(dlg.activationBox()->isEnabled(), c.debouncer);
        EXPECT_EQ(dlg.triggerDelayBox()->isEnabled(), c.debouncer);
        EXPECT_EQ(dlg.inverterBox()->isEnabled(), c.inverter);
        EXPECT_EQ(dlg.outputModeBox()->isEnabled(), c.outputList);
        EXPECT_EQ(dlg.strobeModeBox()->isEnabled(), c.strobe);
        EXPECT_EQ(dlg.strobeDelayBox()->isEnabled(), c.strobe);
        EXPECT_EQ(dlg.strobeDurationBox()->isEnabled(), c.strobe);
        EXPECT_EQ(dlg.userValueBox()->isEnabled(), c.user);
        EXPECT_EQ(dlg.debouncerBox()->value(), c.debouncerValue);
        EXPECT_EQ(dlg.inverterBox()->currentIndex(), c.inverterIndex);
        EXPECT_TRUE(dlg.counterSourceBox()->isEnabled() && dlg.counterValueBox()->isEnabled() &&
                    dlg.pwmSourceBox()->isEnabled() && dlg.resetButton()->isEnabled());
    }
}

// What OK stores: the lists and boxes into their fields, the debouncer into the field of the line
// shown; the output line, which has no debouncer, leaves both debouncer times as they were.
TEST(TriggerOptionDlg, AcceptStoresTheFieldsOfTheLine) {
    struct Case {
        int line;
        int typed; // typed into the debouncer box (when enabled)
        int iso, g0;
    };
    for (const Case& c :
         {Case{0, 1500, 1500, 700}, Case{1, 0, 300, 700}, Case{2, 2500, 300, 2500}, Case{3, 900, 900, 700}}) {
        SCOPED_TRACE(c.line);
        ObTriggerOptionDlg dlg(nullptr);
        IOParam io;
        io.p[IO_DEBOUNCER_ISO] = 300;
        io.p[IO_DEBOUNCER_G0] = 700;
        io.p[IO_FORMAT] = 42;
        dlg.setIOParam(io);
        dlg.lineBox()->setCurrentIndex(c.line);
        if (dlg.debouncerBox()->isEnabled()) dlg.debouncerBox()->setValue(c.typed);
        dlg.triggerDelayBox()->setValue(1234567);
        dlg.strobeDurationBox()->setValue(55);
        dlg.counterSourceBox()->setCurrentIndex(2);
        dlg.pwmSourceBox()->setCurrentIndex(1);
        dlg.onAccept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        const IOParam out = dlg.getIOParam();
        EXPECT_EQ(out.p[IO_LINE_SELECT], c.line);
        EXPECT_EQ(out.p[IO_DEBOUNCER_ISO], c.iso);
        EXPECT_EQ(out.p[IO_DEBOUNCER_G0], c.g0);
        EXPECT_EQ(out.p[IO_TRIGGER_DELAY], 1234567);
        EXPECT_EQ(out.p[IO_STROBE_DURATION], 55);
        EXPECT_EQ(out.p[IO_COUNTER_SOURCE], 2);
        EXPECT_EQ(out.p[IO_PWM_SOURCE], 1);
        EXPECT_EQ(out.p[IO_COUNTER_VALUE], 1);
        EXPECT_EQ(out.p[IO_FORMAT], 42);
    }
}

TEST(TriggerOptionDlg, ShowModeEnablesTheSavePageAndResetEmits) {
    ObTriggerOptionDlg dlg(nullptr);
    for (int mode : {2, 0, 1, 2}) {
        dlg.showModeGroup()->button(mode)->click();
        EXPECT_EQ(dlg.getTriggerShowMode(), mode);
        EXPECT_EQ(dlg.savePage()->isEnabled(), mode == 2);
    }
    dlg.setTriggerShowMode(static_cast<eTriggerShowMode>(7));
    EXPECT_EQ(dlg.showModeGroup()->checkedButton(), nullptr);
    int resets = 0;
    QObject::connect(&dlg, &ObTriggerOptionDlg::counterReset, [&] { ++resets; });
    dlg.resetButton()->click();
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(dlg.isVisible());
}

} // namespace
