#include "../support/filesizelimit.h"
#include "shell/core/maploader.h"
#include "shell/core/utils.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every settings test works in its own folder, never in the user's real settings.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
    QString ini() const { return dir.filePath("camera.ini"); }
    QTemporaryDir dir;
};

TEST_F(SettingsTest, ReadClampsMaxFirstThenMin) {
    struct Case {
        const char* stored; // null: nothing stored
        long long def, min, max, expected;
    };
    const Case cases[] = {
        {nullptr, 50, 0, 100, 50},   // default inside the range
        {nullptr, 500, 0, 100, 100}, // default above: the nearer bound, not the default
        {nullptr, -5, 0, 100, 0},    // default below
        {"70", 0, 0, 100, 70},
        {"700", 0, 0, 100, 100},
        {"abc", 50, 10, 100, 10}, // no number: 0, then clamped
        {"abc", 50, -10, 100, 0},
        {"5", 0, 20, 10, 20},  // min > max: not above max, below min -> min
        {"50", 0, 20, 10, 10}, // above max -> max, checked first
        {"9223372036854775807", 0, LLONG_MIN, LLONG_MAX, LLONG_MAX},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray key = "k" + QByteArray::number(n++);
        if (c.stored) {
            QSettings s("CORVANTIS", "Lumora");
            s.setValue("Group/" + key, QString::fromLatin1(c.stored));
        }
        EXPECT_EQ(cfgRead("Group", key.constData(), c.def, c.min, c.max), c.expected) << key.constData();
    }
}

TEST_F(SettingsTest, WriteThenReadNativeAndIni) {
    cfgWrite("PanelStatus", "Exposure", 1234567890123LL);
    EXPECT_EQ(cfgRead("PanelStatus", "Exposure", 0, LLONG_MIN, LLONG_MAX), 1234567890123LL);
    EXPECT_EQ(QSettings("CORVANTIS", "Lumora").value("PanelStatus/Exposure").toLongLong(), 1234567890123LL);

    const stParam p{40, 10, 60, 0};
    EXPECT_EQ(cfgRead(ini().toUtf8().constData(), "Camera", "Gain", &p), 40); // file missing: default
    cfgWrite(ini().toUtf8().constData(), "Camera", "Gain", 99);
    EXPECT_EQ(cfgRead(ini().toUtf8().constData(), "Camera", "Gain", &p), 60);
    cfgWrite(ini().toUtf8().constData(), "Camera", "Gain", 25);
    EXPECT_EQ(cfgRead(ini().toUtf8().constData(), "Camera", "Gain", &p), 25);
    EXPECT_EQ(QSettings(ini(), QSettings::IniFormat).value("Camera/Gain").toLongLong(), 25);

    cfgWrite("Camera", "Speed", -3);
    EXPECT_EQ(cfgRead("Camera", "Speed", &p), 10);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// A serialised list claiming 2^31 - 1 entries: Qt's decoder reserves room for them all and the program
// aborts, whichever key of its section is read and whenever the file is written.
const char kCraftedList[] = R"(@Variant(\0\0\0\t\x7f\xff\xff\xff))";

TEST_F(SettingsTest, ACraftedSerialisedValueIsDroppedAndEverythingElseKept) {
    const QString path = QSettings("CORVANTIS", "Lumora").fileName();
    {
        // What Lumora writes, a colour among it, next to the crafted entry in the same section.
        QSettings s("CORVANTIS", "Lumora");
        s.setValue("Group/Colour", QColor(1, 2, 3));
        s.setValue("Group/Text", "@at the start");
        s.setValue("Group/Bytes", QByteArray("\x01\x02", 2));
        s.setValue("Group/Number", 42);
    }
    const QByteArray clean = readFile(path);
    ASSERT_TRUE(clean.contains("@Variant(")) << "the colour is written as a serialised value";
    writeFile(path, clean + "Crafted=" + kCraftedList + "\n");

    EXPECT_EQ(cfgRead("Group", "Number", 0, 0, 100), 42);
    EXPECT_EQ(readFile(path), clean + "\n") << "only the crafted line goes, its line end aside";
    cfgWrite("Group", "Number", 43);
    QSettings s("CORVANTIS", "Lumora");
    EXPECT_EQ(s.value("Group/Colour").value<QColor>(), QColor(1, 2, 3));
    EXPECT_EQ(s.value("Group/Text").toString(), "@at the start");
    EXPECT_EQ(s.value("Group/Bytes").toByteArray(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(s.value("Group/Number").toInt(), 43);
    EXPECT_FALSE(s.contains("Group/Crafted"));

    // An INI file named by its path likewise.
    writeFile(ini(), QByteArray("[Camera]\nGain=25\nCrafted=") + kCraftedList + "\n");
    const stParam p{40, 10, 60, 0};
    EXPECT_EQ(cfgRead(ini().toUtf8().constData(), "Camera", "Gain", &p), 25);
}

// Every way of writing a value that Qt decodes with its data-stream reader is found, and nothing that Qt
// reads as text is touched: each line is read by Qt itself (with a harmless serialised integer, 5, or a
// colour) and by the guard, and the two must agree.
TEST_F(SettingsTest, TheGuardFindsWhatQtDecodesAndOnlyThat) {
    const QByteArray kInt = R"(\0\0\0\x2\0\0\0\x5))";
    struct Case {
        const char* line; // "$" stands for the serialised integer
        bool streamed;    // Qt decodes the line's value with its data-stream reader
    };
    const Case cases[] = {
        {"k=@Variant($", true},           // as Qt writes it
        {"k=  @Variant($  ", true},       // spaces round the value
        {"k=\"@Variant($\"", true},       // quoted
        {"k=\"\"@Variant($", true},       // an empty quoted part first
        {R"(k=\x40Variant($)", true},     // "@" as a hexadecimal escape
        {R"(k=\x0040Variant($)", true},   // with more digits
        {R"(k=\x10040Variant($)", true},  // the character keeps the low 16 bits
        {R"(k=\100Variant($)", true},     // "@" as an octal escape
        {R"(k=@Vari\zant($)", true},      // an unknown escape goes with its character
        {"k=@Vari\\\nant($", true},       // an escaped line end continues the line
        {"k=\"@Vari\nant($\"", false},    // a line end in quotes is kept in the text
        {"k=a, @Variant($", true},        // an element of a list
        {"k=\"a,b\" , @Variant($", true}, // after a quoted element holding a comma
        {"k=@DateTime($", true},          // the other streamed form
        {"k=@@Variant($", false},         // a text that starts with "@"
        {"k=x@Variant($", false},         // not at the start
        {";k=@Variant($", false},         // a comment
        {"k;=@Variant($", false},         // ';' ends the line before the '='
        {"[k]=@Variant($", false},        // a section header
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QByteArray line = QByteArray(c.line).replace("$", kInt);
        // The second header takes the test's own key back into the section whatever the line is.
        const QByteArray file = "[G]\n" + line + "\n[G]\nother=1\n";
        // A file of its own per case: Qt keeps what it parsed of a file and may not see a rewrite of the
        // same size within its clock's step, which would make Qt's answer that of the case before.
        const QString path = dir.filePath(QString("case%1.ini").arg(index++));
        writeFile(path, file);
        const QVariant before = QSettings(path, QSettings::IniFormat).value("G/k");
        bool streamed = before.userType() == QMetaType::Int;
        for (const QVariant& v : before.toList()) streamed = streamed || v.userType() == QMetaType::Int;
        EXPECT_EQ(streamed, c.streamed) << "Qt read " << before.toString().toStdString();
        EXPECT_EQ(dropUndecodableSettings(path), c.streamed ? 1 : 0);
        EXPECT_EQ(readFile(path), c.streamed ? QByteArray("[G]\n\n[G]\nother=1\n") : file);
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("G/other").toInt(), 1);
    }
    // A colour stays, and still reads as the colour.
    writeFile(ini(), R"([G]
k=@Variant(\0\0\0\x43\x1\xff\xff\x1\x1\x2\x2\x3\x3\0\0)
)");
    EXPECT_EQ(dropUndecodableSettings(ini()), 0);
    EXPECT_EQ(QSettings(ini(), QSettings::IniFormat).value("G/k").value<QColor>(), QColor(1, 2, 3));
    // With a UTF-8 mark Qt reads the text as UTF-8; the mark and the other lines stay.
    writeFile(ini(), QByteArray("\xef\xbb\xbf[G]\nk=") + kCraftedList + "\nname=\xc3\xa9t\xc3\xa9\n");
    EXPECT_EQ(dropUndecodableSettings(ini()), 1);
    EXPECT_EQ(readFile(ini()), QByteArray("\xef\xbb\xbf[G]\n\nname=\xc3\xa9t\xc3\xa9\n"));
    EXPECT_EQ(QSettings(ini(), QSettings::IniFormat).value("G/name").toString(), QString::fromUtf8("été"));
}

TEST(FileNames, SaveSupportFormat) {
    struct Case {
        const char* path;
        bool supported;
        const char* filter; // expected filter afterwards; starts as "keep"
    };
    const Case cases[] = {
        {"photo.jpg", true, "keep"}, {"a.jpeg", true, "keep"},   {"dir.x/a.png", true, "keep"},
        {"a.tiff", true, "keep"},    {"a.tif", true, "keep"},    {"photo.JPG", true, "keep"},
        {".png", false, "keep"},     {"noext", false, "keep"},   {"image.fits", false, "*.fits"},
        {"a.b.bmp", false, "*.bmp"}, {"trailing.", false, "*."}, {"scan.TiF", true, "keep"},
    };
    for (const Case& c : cases) {
        QString filter = "keep";
        EXPECT_EQ(saveSupportFormat(c.path, filter), c.supported) << c.path;
        EXPECT_EQ(filter, QString(c.filter)) << c.path;
    }
}

TEST(FileNames, AddExtension) {
    const char* const cases[][2] = {
        {"a", "a.png"}, {"a.", "a.png"}, {"dir/a.tif", "dir/a.tif.png"}, {"", ".png"}};
    for (const auto& c : cases) {
        QString path = c[0];
        AddExtension(path, "png");
        EXPECT_EQ(path, QString(c[1])) << c[0];
    }
}

TEST(Times, FormatTime) {
    unsigned m = 9, s = 9, ms = 9, us = 9;
    formatTime(61234567ULL, m, s, ms, us);
    EXPECT_EQ(m, 1u);
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(ms, 234u);
    EXPECT_EQ(us, 567u);
    formatTime(0, m, s, ms, us);
    EXPECT_EQ(m + s + ms + us, 0u);
    formatTime(3599999999ULL, m, s, ms, us);
    EXPECT_EQ(m, 59u);
    EXPECT_EQ(s, 59u);
    EXPECT_EQ(ms, 999u);
    EXPECT_EQ(us, 999u);
}

TEST(Times, ExposureCodes) {
    long t = 10;
    powExpTime(&t);
    EXPECT_EQ(t, 125061);
    logExpTime(&t);
    EXPECT_EQ(t, 9); // just below 10, truncated
    t = 0;
    powExpTime(&t);
    EXPECT_EQ(t, 122);
    t = -2; // negative codes are short times
    powExpTime(&t);
    EXPECT_EQ(t, 30);
    // Only the low 32 bits count as the code.
    t = 0x100000003L;
    powExpTime(&t);
    EXPECT_EQ(t, 977);
    // A code whose time leaves long's range is clamped, not undefined.
    t = 200;
    powExpTime(&t);
    EXPECT_EQ(t, LONG_MAX);

    // The logarithm of a time that is not positive: code 0, never an undefined conversion.
    for (long bad : {0L, -1L, LONG_MIN}) {
        t = bad;
        logExpTime(&t);
        EXPECT_EQ(t, 0) << bad;
    }
    t = 100; // below the time of code 0: a negative fraction truncates to 0
    logExpTime(&t);
    EXPECT_EQ(t, 0);
    t = 1;
    logExpTime(&t);
    EXPECT_EQ(t, -6);
}

TEST(Text, SingleByteCharSet) {
    EXPECT_EQ(singleByteCharSet(QString::fromUtf8("\uFF11\uFF12\uFF0E\uFF15")), QString("12.5"));
    EXPECT_EQ(singleByteCharSet(QString::fromUtf8("\uFF13\u3000\uFF14")), QString("3 4"));
    // Other three-byte characters, two-byte characters and ASCII stay as they are.
    EXPECT_EQ(singleByteCharSet(QString::fromUtf8("\u4E2D1\u00B5m\uFF5E\uFF5F")),
              QString::fromUtf8("\u4E2D1\u00B5m~\uFF5F"));
    // Four-byte characters pass through unchanged.
    EXPECT_EQ(singleByteCharSet(QString::fromUtf8("\U0001F600\uFF01")), QString::fromUtf8("\U0001F600!"));
    EXPECT_EQ(singleByteCharSet(QString()), QString());
}

// execDialog runs the content modally, shown even when it waited hidden, and gives it back to its
// parent afterwards.
TEST(Dialogs, ExecDialogShowsContentReturnsResultAndKeepsContent) {
    for (const char* pressed : {"ok", "cancel", "close"}) {
        QWidget owner;
        auto* content = new QWidget(&owner);
        content->hide();
        QTimer::singleShot(0, [pressed, content] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_TRUE(content->isVisible()) << pressed;
            const auto buttons = dlg->findChildren<QPushButton*>();
            ASSERT_EQ(buttons.size(), 2); // Cancel, then OK
            if (QByteArray(pressed) == "ok") {
                buttons[1]->released();
            } else if (QByteArray(pressed) == "cancel") {
                buttons[0]->released();
            } else {
                dlg->close();
            }
        });
        const int result = execDialog(content, nullptr, "title");
        EXPECT_EQ(result, QByteArray(pressed) == "ok" ? 1 : 0) << pressed;
        EXPECT_EQ(content->parentWidget(), &owner) << pressed;
    }
}

// An image written over a file into a full disk fails and leaves the file there as it was, with no
// part of the new one beside it; with room, it replaces the file whole. Every type it writes.
TEST(ImageFiles, AWriteIntoAFullDiskLeavesTheFolderAsItWas) {
    QImage big(400, 300, QImage::Format_RGB888);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    const QImage small = big.copy(0, 0, 4, 3);
    for (const char* suffix : {"png", "jpg", "tif", "fits"}) {
        SCOPED_TRACE(suffix);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("a.") + suffix);
        ASSERT_TRUE(saveImageFile(small, path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        {
            testsupport::FileSizeLimit full(before.size() + 1024);
            ASSERT_TRUE(full.ok());
            EXPECT_FALSE(saveImageFile(big, path));
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
        const auto all = QDir::Files | QDir::Hidden | QDir::System;
        EXPECT_EQ(QDir(dir.path()).entryList(all), QStringList(QFileInfo(path).fileName()));

        ASSERT_TRUE(saveImageFile(big, path));
        EXPECT_GT(QFileInfo(path).size(), before.size() + 1024);
        EXPECT_EQ(QDir(dir.path()).entryList(all), QStringList(QFileInfo(path).fileName()));
    }
}

// A file's mode bits (07777) without following a link at path; -1 when there is nothing at path.
int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every writer of a user's file replaces it as the user has it: a symbolic link stays a link (the
// file it leads to, through a relative link, a chain of two, or one that leads to no file yet, takes
// the new contents), and a file replaced keeps its mode (0600 stays 0600, 0640 stays 0640). A write
// that fails (a full disk) is told and leaves link and file as they were. The writers: the picture of
// each type and a text file (the measurement export) written whole.
TEST(ImageFiles, ASaveWritesThroughALinkAndKeepsTheFilesMode) {
    QImage picture(40, 30, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 6, y * 8, (x ^ y) * 4));
    QImage big(400, 300, QImage::Format_RGB888);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    const QByteArray text = QByteArray("a,b\n").repeated(4000);
    struct Writer {
        const char* suffix;
        std::function<bool(const QString&, bool large)> save;
    };
    const Writer writers[] = {
        {"png", [&](const QString& p, bool large) { return saveImageFile(large ? big : picture, p); }},
        {"jpg", [&](const QString& p, bool large) { return saveImageFile(large ? big : picture, p); }},
        {"tif", [&](const QString& p, bool large) { return saveImageFile(large ? big : picture, p); }},
        {"fits", [&](const QString& p, bool large) { return saveImageFile(large ? big : picture, p); }},
        {"csv",
         [&](const QString& p, bool large) {
             return writeWhole(p,
                               [&](const QString& to) { return writeFileBytes(to, large ? text : "x\n"); });
         }},
    };
    // How the name the user saves to reaches the file: the file itself, a relative link, a link to a
    // link, a link to a file not there yet.
    enum class Way { Direct, Link, Chain, Dangling };
    for (const Writer& w : writers) {
        for (const Way way : {Way::Direct, Way::Link, Way::Chain, Way::Dangling}) {
            for (const int mode : {0600, 0640}) {
                SCOPED_TRACE(std::string(w.suffix) + " way " + std::to_string(int(way)) + " mode " +
                             std::to_string(mode));
                QTemporaryDir dir;
                ASSERT_TRUE(dir.isValid());
                ASSERT_TRUE(QDir(dir.path()).mkpath("real") && QDir(dir.path()).mkpath("links"));
                const QString file = dir.filePath(QStringLiteral("real/a.") + w.suffix);
                const QString name =
                    way == Way::Direct ? file : dir.filePath(QStringLiteral("links/b.") + w.suffix);
                const QByteArray linkText = QByteArray("../real/a.") + w.suffix;
                if (way != Way::Dangling) {
                    ASSERT_TRUE(w.save(file, false));
                    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
                }
                if (way == Way::Link || way == Way::Dangling) {
                    ASSERT_EQ(::symlink(linkText.constData(), QFile::encodeName(name).constData()), 0);
                } else if (way == Way::Chain) {
                    const QString middle = dir.filePath(QStringLiteral("links/m.") + w.suffix);
                    ASSERT_EQ(::symlink(linkText.constData(), QFile::encodeName(middle).constData()), 0);
                    ASSERT_EQ(::symlink((QByteArray("m.") + w.suffix).constData(),
                                        QFile::encodeName(name).constData()),
                              0);
                }
                const QByteArray before = bytesOf(file);
                const auto all = QDir::Files | QDir::Hidden | QDir::System;
                const QStringList realBefore = QDir(dir.filePath("real")).entryList(all);
                const QStringList linksBefore = QDir(dir.filePath("links")).entryList(all);

                // A full disk: told, and nothing changes.
                {
                    testsupport::FileSizeLimit full(std::max<qint64>(before.size(), 64) + 512);
                    ASSERT_TRUE(full.ok());
                    EXPECT_FALSE(w.save(name, true));
                }
                EXPECT_EQ(bytesOf(file), before);
                EXPECT_EQ(QDir(dir.filePath("real")).entryList(all), realBefore);
                EXPECT_EQ(QDir(dir.filePath("links")).entryList(all), linksBefore);

                ASSERT_TRUE(w.save(name, true));
                if (way != Way::Direct) {
                    EXPECT_TRUE(QFileInfo(name).isSymLink()) << "the link was replaced by a file";
                    EXPECT_EQ(QFileInfo(name).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
                }
                const QByteArray after = bytesOf(file);
                EXPECT_NE(after, before) << "the file the link leads to was not written";
                EXPECT_GT(after.size(), 512);
                if (way != Way::Dangling) {
                    EXPECT_EQ(modeOf(file), mode) << "the file's mode changed";
                }
                EXPECT_EQ(QDir(dir.filePath("real")).entryList(all), QStringList(QFileInfo(file).fileName()));
                EXPECT_EQ(QDir(dir.filePath("links")).entryList(all), linksBefore);
            }
        }
    }
}

} // namespace
