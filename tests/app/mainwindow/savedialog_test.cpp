// Saving through the main window with the real dialogs, as the user meets them: the program's message
// boxes and Qt's own (non-native) file dialog, answered by the test at the screen. A save that is
// cancelled or fails keeps the tab (closing one tab and quitting); a name typed without an extension
// takes the type chosen in the dialog, and that type is remembered; a FITS file says that its first row
// is the picture's top; a new file made from an opened camera JPEG or TIFF carries the camera's tags.
#include "measure/obexiv2manager.h"
#include "measure/obmeasurebar.h"
#include "measure/obmeasuremanager.h"
#include "mwtestsupport.h"
#include "shell/core/buildconst.h"
#include "shell/obtabwidget.h"
#include "shell/views/obimageview.h"
#include "tests/app/support/dialoguser.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Exiv2 0.27 hands out images through std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <fitsio.h>

#include <functional>
#include <string>

namespace {

using testsupport::DialogUser;

// A picture whose rows, columns and channels differ, with a white top row.
QImage picture(int w = 64, int h = 48) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y == 0 ? qRgb(255, 255, 255) : qRgb(3 * x, 4 * y, 200 - 2 * x - y));
    return img;
}

// Saves a picture of the whole screen as <name>.png in $LUMORA_E2E_SHOTS (on a real display; the
// widget alone elsewhere); nothing when that is not set.
void screenShot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("LUMORA_E2E_SHOTS");
    if (dir.isEmpty()) return;
    const QString file = QString::fromLocal8Bit(dir) + "/" + name + ".png";
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    else
        w.grab().save(file);
}

struct SaveDialogs : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        w.resize(1100, 750);
        w.show();
        w.setDefaultWorkDir(dir.path());
    }
    QString at(const QString& name) const { return dir.path() + "/" + name; }
    // A new snapshot in a tab of its own, as a capture makes it.
    ObImageView* snapshot() {
        ObImageView* view = w.createImageView(true);
        const QImage image = picture();
        w.addViewTab(view, QString(), image.width(), image.height(), 0, true, QImage::Format_RGB888);
        view->present(image);
        return view;
    }
    void clickClose(ObView* view) { clickTabClose(w, view); }
    // A line drawn with the measuring tool on the view.
    void drawLine(ObImageView* view) {
        w.viewTabs()->setCurrentWidget(view);
        ObMeasureManager* mm = view->getMManager();
        w.onShapeClicked(ACT_ARBLINE);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        mm->mousePress(&press, QPointF(5, 20));
        mm->mouseMove(QPointF(50, 20));
        mm->mousePress(&press, QPointF(50, 20));
        w.onShapeClicked(ACT_SELECT);
        ASSERT_EQ(mm->getShapeListRef().size(), 1);
    }

    ClearedSettings cleared;
    QTemporaryDir dir;
    MainWindow w;
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Closing an unsaved snapshot: a save cancelled in the file dialog, a save that cannot be written and
// the cancelled question each keep the tab with its picture, still unsaved.
TEST_F(SaveDialogs, ACancelledOrFailedSaveOnClosingKeepsTheTab) {
    ObImageView* snap = snapshot();
    // A plain file where the typed name wants a folder: no one can write there.
    QFile blocker(at("afile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    struct Case {
        const char* name;
        std::function<void(DialogUser&)> answers;
        bool failureShown;
    };
    const Case cases[] = {
        {"file dialog cancelled",
         [](DialogUser& u) {
             u.pressButton(ObMessageBox::Yes);
             u.cancelFileDialog();
         },
         false},
        {"write error",
         [](DialogUser& u) {
             u.pressButton(ObMessageBox::Yes);
             u.saveAs("afile/snap.png");
             u.pressButton(ObMessageBox::Ok);
         },
         true},
        {"question cancelled", [](DialogUser& u) { u.pressButton(ObMessageBox::Cancel); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogUser user;
        c.answers(user);
        clickClose(snap);
        EXPECT_TRUE(user.done());
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
        ASSERT_GE(w.viewTabs()->indexOf(snap), 0) << "the tab was closed";
        EXPECT_TRUE(snap->saveEnabled());
        EXPECT_EQ(snap->getImage(), picture());
        if (c.failureShown) {
            ASSERT_EQ(user.seen.size(), 3);
            EXPECT_TRUE(user.seen[2].text.contains("afile/snap.png")) << user.seen[2].text.toStdString();
        }
    }
    screenShot(w, "kept-tab-after-cancelled-save");
}

// An opened original with a line drawn, saved flat: the question whether to burn the line into the
// original, cancelled, keeps the tab, its line and the file as it was.
TEST_F(SaveDialogs, CancelAtTheBurnQuestionKeepsTheTab) {
    const QString path = at("original.jpg");
    ASSERT_TRUE(picture().save(path, "JPG", 95));
    const QByteArray before = fileBytes(path);
    w.setWithLayer(false);
    w.onShowImage(QFileInfo(path));
    auto* view = qobject_cast<ObImageView*>(w.viewTabs()->currentWidget());
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(drawLine(view));

    DialogUser user;
    user.pressButton(ObMessageBox::Yes);    // save it?
    user.pressButton(ObMessageBox::Cancel); // burn the line into original.jpg?
    clickClose(view);
    EXPECT_TRUE(user.done());
    EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
    ASSERT_EQ(user.seen.size(), 2);
    EXPECT_TRUE(user.seen[1].text.contains("original.jpg"));
    ASSERT_GE(w.viewTabs()->indexOf(view), 0) << "the tab was closed";
    EXPECT_EQ(view->getMManager()->getShapeListRef().size(), 1);
    EXPECT_EQ(fileBytes(path), before);
}

// Quitting with an unsaved snapshot whose save is cancelled does not quit; a save that is done does.
TEST_F(SaveDialogs, QuittingStopsWhenTheSaveIsCancelled) {
    ObImageView* snap = snapshot();
    {
        DialogUser user;
        user.pressButton(ObMessageBox::Yes);
        user.cancelFileDialog();
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(user.done());
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
        EXPECT_TRUE(w.isVisible());
        ASSERT_GE(w.viewTabs()->indexOf(snap), 0) << "the tab was closed";
        EXPECT_TRUE(snap->saveEnabled());
    }
    DialogUser user;
    user.pressButton(ObMessageBox::Yes);
    user.saveAs("kept", "PNG");
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(QImage(at("kept.png")).convertToFormat(QImage::Format_RGB888), picture());
}

// The FITS header's value of key; empty when it has none.
std::string fitsKey(const QString& path, const char* key) {
    int status = 0;
    fitsfile* f = nullptr;
    if (fits_open_diskfile(&f, QFile::encodeName(path).constData(), READONLY, &status)) return "(unreadable)";
    char value[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {};
    fits_read_keyword(f, key, value, comment, &status);
    int closing = 0;
    fits_close_file(f, &closing);
    return status ? std::string() : std::string(value);
}

// Row 1 of the first plane of a FITS file, as CFITSIO reads it.
std::vector<long> fitsFirstRow(const QString& path, long width) {
    int status = 0;
    fitsfile* f = nullptr;
    std::vector<long> row(static_cast<size_t>(width));
    if (fits_open_diskfile(&f, QFile::encodeName(path).constData(), READONLY, &status)) return {};
    long first[3] = {1, 1, 1};
    fits_read_pix(f, TLONG, first, width, nullptr, row.data(), nullptr, &status);
    int closing = 0;
    fits_close_file(f, &closing);
    return status ? std::vector<long>() : row;
}

// A name typed without an extension takes the extension of the type chosen in the dialog (which Qt's
// dialog names by its short name), the dialog opens on that type the next time, and the type is kept
// in the settings. A FITS file says that its row 1 is the picture's top row, and reads back unchanged.
TEST_F(SaveDialogs, ANameWithoutExtensionTakesTheChosenType) {
    ObImageView* first = snapshot();
    {
        DialogUser user;
        user.saveAs("scan", "TIFF");
        w.saveAction()->trigger();
        EXPECT_TRUE(user.done());
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
        ASSERT_EQ(user.seen.size(), 1) << "a message box came: " << user.seen.last().text.toStdString();
    }
    EXPECT_EQ(fileBytes(at("scan.tif")).left(4), QByteArray("II*\0", 4));
    EXPECT_EQ(QImage(at("scan.tif")).convertToFormat(QImage::Format_RGB888), picture());
    EXPECT_EQ(w.viewTabs()->tabText(w.viewTabs()->indexOf(first)), "scan.tif");
    EXPECT_FALSE(first->saveEnabled());

    snapshot();
    {
        DialogUser user;
        user.saveAs("again");
        w.saveAction()->trigger();
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
        ASSERT_EQ(user.seen.size(), 1);
        EXPECT_EQ(user.seen[0].text, "TIFF") << "the dialog did not open on the type chosen last";
    }
    EXPECT_EQ(fileBytes(at("again.tif")).left(4), QByteArray("II*\0", 4));

    snapshot();
    {
        DialogUser user;
        user.saveAs("deep", "FITS");
        user.beforeEnter = [](QFileDialog* d) { screenShot(*d, "save-dialog-name-without-extension"); };
        w.saveAction()->trigger();
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
        ASSERT_EQ(user.seen.size(), 1);
    }
    const QString fits = at("deep.fits");
    ASSERT_TRUE(QFileInfo::exists(fits));
    EXPECT_EQ(w.viewTabs()->tabText(w.viewTabs()->currentIndex()), "deep.fits");
    screenShot(w, "saved-file-named-by-the-chosen-type");
    EXPECT_EQ(fitsKey(fits, "ROWORDER"), "'TOP-DOWN'");
    // FITS row 1 is the white top row (the red plane read here).
    const std::vector<long> row = fitsFirstRow(fits, 64);
    ASSERT_EQ(row.size(), 64u);
    for (long v : row) EXPECT_EQ(v, 255);
    EXPECT_EQ(MainWindow::loadImageFile(fits).convertToFormat(QImage::Format_RGB888), picture());

    // The type chosen last is kept for the next start.
    EXPECT_TRUE(w.close());
    QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
    EXPECT_EQ(s.value("DefaultImgFmt").toString(), "FITS (*.fits)");
}

// The measurement export's file dialog names its file type, and the table is written under the name
// typed: a header line and the line drawn.
TEST_F(SaveDialogs, TheCsvExportNamesItsFileType) {
    ObImageView* snap = snapshot();
    ASSERT_NO_FATAL_FAILURE(drawLine(snap));
    QAction* exportCsv = w.measureBar()->exportAction();
    ASSERT_TRUE(exportCsv->isEnabled());
    DialogUser user;
    user.saveAs("lines.csv");
    exportCsv->trigger();
    EXPECT_TRUE(user.done());
    EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
    ASSERT_EQ(user.seen.size(), 1);
    EXPECT_TRUE(user.seen[0].fileDialog);
    EXPECT_EQ(user.seen[0].text, "CSV");
    EXPECT_EQ(fileBytes(at("lines.csv")).count('\n'), 2);
}

// The tags of a camera picture, written by Exiv2 as a camera would.
void tagAsCamera(const QString& path) {
    auto img = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    img->readMetadata();
    Exiv2::ExifData exif = img->exifData();
    exif["Exif.Image.Make"] = "Camera Maker";
    exif["Exif.Image.Model"] = "Model 7";
    exif["Exif.Image.DateTime"] = "2026:12:14 10:00:00";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    img->setExifData(exif);
    img->writeMetadata();
}

// The camera tags of a file as Exiv2 reads them: "key=value" of the four tags, in their order.
QStringList cameraTags(const QString& path) {
    QStringList out;
    try {
        auto img = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        img->readMetadata();
        const Exiv2::ExifData& exif = img->exifData();
        for (const char* key :
             {"Exif.Image.Make", "Exif.Image.Model", "Exif.Image.DateTime", "Exif.Photo.ExposureTime"}) {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            out << QString::fromLatin1(key) + "=" +
                       (it == exif.end() ? QStringLiteral("(none)") : QString::fromStdString(it->toString()));
        }
    } catch (const Exiv2::AnyError& e) {
        out << QString::fromLatin1(e.what());
    }
    return out;
}

// A new file made from an opened camera JPEG or TIFF, by Save As or by a save with the shapes burnt in
// under a new name (and a burnt save over the original), carries the camera's tags; the burnt line
// does not come back as a measurement.
TEST_F(SaveDialogs, NewFilesFromAnOpenedCameraPictureKeepItsTags) {
    const QStringList want = {"Exif.Image.Make=Camera Maker", "Exif.Image.Model=Model 7",
                              "Exif.Image.DateTime=2026:12:14 10:00:00", "Exif.Photo.ExposureTime=1/250"};
    struct Case {
        const char* source;
        bool burn;        // a line drawn and saved flat (else Save As)
        unsigned answer;  // at the burn question: Reselect (a new name) or Yes (over the original)
        const char* name; // typed into the file dialog
        const char* written;
    };
    const Case cases[] = {
        {"camera.jpg", false, 0, "copy.tif", "copy.tif"},
        {"camera.tif", false, 0, "copy.jpg", "copy.jpg"},
        {"camera.jpg", true, ObMessageBox::Reselect, "burnt.png", "burnt.png"},
        {"camera.tif", true, ObMessageBox::Reselect, "burnt.jpg", "burnt.jpg"},
        {"camera.tif", true, ObMessageBox::Overwrite, nullptr, "camera.tif"},
    };
    w.setWithLayer(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.written);
        QTemporaryDir here;
        ASSERT_TRUE(here.isValid());
        w.setDefaultWorkDir(here.path());
        const QString source = here.path() + "/" + c.source;
        ASSERT_TRUE(picture().save(source, nullptr, 95));
        tagAsCamera(source);
        ASSERT_EQ(cameraTags(source), want);
        w.onShowImage(QFileInfo(source));
        auto* view = qobject_cast<ObImageView*>(w.viewTabs()->currentWidget());
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->filePath(), source);

        DialogUser user;
        if (c.burn) {
            ASSERT_NO_FATAL_FAILURE(drawLine(view));
            user.pressButton(c.answer);
            if (c.name) user.saveAs(c.name);
            w.saveAction()->trigger();
        } else {
            user.saveAs(c.name);
            w.saveAsAction()->trigger();
        }
        EXPECT_TRUE(user.done());
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
        const QString written = here.path() + "/" + c.written;
        EXPECT_EQ(view->filePath(), written);
        EXPECT_FALSE(view->saveEnabled());
        EXPECT_EQ(cameraTags(written).join(", ").toStdString(), want.join(", ").toStdString());
        double resolution = 0;
        const QList<ObShape*> back = ObExiv2Manager::sharedInstance()->load(written, resolution);
        EXPECT_TRUE(back.isEmpty()) << "a burnt line came back as a measurement";
        qDeleteAll(back);
        const QImage image = MainWindow::loadImageFile(written);
        EXPECT_EQ(image.size(), picture().size());
        if (c.burn) {
            EXPECT_NE(image.convertToFormat(QImage::Format_RGB888), picture()) << "no line burnt in";
        }
        w.viewTabs()->closeWidgetAt(w.viewTabs()->indexOf(view));
    }
}

} // namespace
