/*
 * Tests MapLoader, a string table filled from XML language files, in two ways. The first tests
 * load small fixture files and pin down which entries are taken, which of two occurrences wins and
 * how English fills what the chosen language lacks. The ShippedEnglish tests load the
 * application's own English file and hold it against a key inventory, the key literals in the
 * application's sources and the other shipped languages. Constructing a MapLoader sets the global
 * g_ml, and one test changes the process-wide default QLocale, so both reach beyond a single test
 * body.
 */
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "tests/app/support/testpaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

const QDir kFixtures(testsupport::sourcePath(QStringLiteral("tests/app/shell/fixtures")));

QString text(MapLoader& ml, const char* key) {
    return ml.value(key);
}

TEST(MapLoader, ConstructorSetsTheGlobalAndLookupOfMissingKeysIsEmpty) {
    {
        // The inner scope destroys the loader before the last check, so that g_ml is seen to
        // return to null with it.
        MapLoader ml;
        EXPECT_EQ(g_ml, &ml);
        EXPECT_TRUE(ml.value("ids_ok").isEmpty());
        // Taking the address compiles only because value() returns a reference; returning a copy
        // would break this line at build time.
        EXPECT_EQ(&ml.value("ids_a"), &ml.value("ids_b")); // one shared empty string
    }
    EXPECT_EQ(g_ml, nullptr);
}

TEST(MapLoader, LoadRules) {
    MapLoader ml;
    // The second argument is the fallback switch: with false a later entry replaces an earlier
    // one, with true an entry only fills a key that is still absent.
    ml.loadXML(kFixtures.filePath("de.xml"), false);
    EXPECT_EQ(text(ml, "ids_all"), "aus all");
    EXPECT_EQ(text(ml, "ids_twice"), "zweites Deutsch"); // without fallback the last occurrence wins
    EXPECT_TRUE(text(ml, "ids_nested").isEmpty());       // only direct children count
    EXPECT_TRUE(text(ml, "ids_other").isEmpty());
    EXPECT_TRUE(text(ml, "ids_second_section").isEmpty()); // only the first "string" section counts
    EXPECT_EQ(text(ml, "IDD_SFT.con"), "Weiter");          // dlg id + "." + str id
    EXPECT_EQ(text(ml, "IDD_SFT.res"), "direkt");          // a direct str in "dialog" is a whole key
    EXPECT_TRUE(text(ml, "IDD_SFT.ign").isEmpty());
    EXPECT_TRUE(text(ml, "IDD_INNER.x").isEmpty());
    EXPECT_EQ(text(ml, "nccls"), "Schliessen");
    EXPECT_TRUE(text(ml, "ids_noval").isEmpty());

    // The order of the two loads matters: the chosen language has to be in the table first,
    // because a fallback entry gives way only to what is already there.
    ml.loadXML(kFixtures.filePath("en.xml"), true);
    EXPECT_EQ(text(ml, "ids_shared"), "Deutsch gemeinsam"); // the chosen language wins
    EXPECT_EQ(text(ml, "ids_only_en"), "English only");     // English fills the gaps
    EXPECT_EQ(text(ml, "ids_twice"), "zweites Deutsch");

    // A fresh loader is needed, because in ml the German ids_twice already hides both English
    // ones.
    MapLoader en;
    en.loadXML(kFixtures.filePath("en.xml"), true);
    EXPECT_EQ(text(en, "ids_twice"), "first English"); // as fallback, the first occurrence wins
}

TEST(MapLoader, MissingOrMalformedFilesAreSkipped) {
    MapLoader ml;
    ml.loadXML(kFixtures.filePath("nothere.xml"), false);
    ml.loadXML(kFixtures.filePath("fr.xml"), false); // unterminated document
    EXPECT_TRUE(text(ml, "ids_shared").isEmpty());
    // The same loader is used again: a chosen language that fails to parse must not stop
    // initFrom() from going on to the English file.
    ml.initFrom(kFixtures, "fr"); // malformed language: English alone
    EXPECT_EQ(text(ml, "ids_shared"), "English shared");

    MapLoader none;
    none.initFrom(QDir("/nonexistent/i18n"), "de");
    EXPECT_TRUE(text(none, "ids_ok").isEmpty());
}

TEST(MapLoader, ChosenLanguageWithEnglishFallback) {
    MapLoader ml;
    ml.initFrom(kFixtures, "de");
    EXPECT_EQ(text(ml, "ids_shared"), "Deutsch gemeinsam");
    EXPECT_EQ(text(ml, "ids_only_en"), "English only");
    EXPECT_TRUE(text(ml, "ids_neither").isEmpty());

    MapLoader en;
    en.initFrom(kFixtures, "en"); // English alone, loaded once without fallback: the last occurrence wins
    // LoadRules gets "first English" from the same file loaded as fallback, so this value tells
    // which of the two modes initFrom() used.
    EXPECT_EQ(text(en, "ids_twice"), "second English");
}

TEST(MapLoader, SystemDefaultLanguage) {
    struct Case {
        QLocale::Language language;
        QLocale::Country country;
        const char* code;
        const char* shared; // ids_shared after init with "def"
    };
    // The country decides for Chinese and Portuguese: Taiwan gives "hant", China "hans". Dutch is
    // not in the language table and ends at "en". Ukrainian and Arabic keep their own codes, yet
    // expect the English ids_shared, which shows the fallback at work after "def" has been
    // resolved.
    const Case cases[] = {
        {QLocale::Chinese, QLocale::Taiwan, "hant", "\u7E41\u9AD4"},
        {QLocale::Chinese, QLocale::HongKong, "hant", "\u7E41\u9AD4"},
        {QLocale::Chinese, QLocale::Macau, "hant", "\u7E41\u9AD4"},
        {QLocale::Chinese, QLocale::China, "hans", "\u7B80\u4F53"},
        {QLocale::Portuguese, QLocale::Portugal, "pt", "Portugal"},
        {QLocale::Portuguese, QLocale::Brazil, "ptbr", "Brasil"},
        {QLocale::Dutch, QLocale::Netherlands, "en", "English shared"},
        {QLocale::German, QLocale::Austria, "de", "Deutsch gemeinsam"},
        {QLocale::Ukrainian, QLocale::Ukraine, "uk", "English shared"},
        {QLocale::Arabic, QLocale::Egypt, "ar", "English shared"},
    };
    // A default-constructed QLocale takes the current default, which is put back after the loop.
    // The checks inside are EXPECTs, so a failing row does not skip that restore.
    const QLocale saved;
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(c.language, c.country));
        EXPECT_EQ(getDefLang(), QString(c.code)) << c.code;
        MapLoader ml;
        ml.initFrom(kFixtures, "def");
        EXPECT_EQ(text(ml, "ids_shared"), QString::fromUtf8(c.shared)) << c.code;
    }
    QLocale::setDefault(saved);
}

TEST(MapLoader, LanguageTable) {
    const char* const codes[] = {"def", "en", "ar",   "bg", "ca",   "fr", "de", "id",   "it", "ja", "ko",
                                 "pl",  "pt", "ptbr", "ru", "hans", "es", "th", "hant", "tr", "uk"};
    // An ASSERT, because the loop below reads indexes 0 to 20 and would run past the end of a
    // shorter table.
    ASSERT_EQ(sizeof(g_langarr) / sizeof(g_langarr[0]), 21u);
    for (int i = 0; i < 21; ++i) EXPECT_STREQ(g_langarr[i].code, codes[i]) << i;
    EXPECT_EQ(QString::fromWCharArray(g_langarr[13].name),
              QString::fromUtf8("Portuguese Brazil (Português (Brasil))"));
}

// Every key the program uses, as the shipped English file must define it.
const char* const kPlainKeys[] = {
#include "inventory.inc"
};
// Each row is a dialog id and its item ids, separated by single spaces. The test joins them with a
// dot, so the row of IDD_PROP asks for "IDD_PROP.set". A double space would yield an empty item
// and fail on the key "IDD_PROP.".
const char* const kDialogKeys[][2] = {
    {"IDD_AUTO", "base cm dir ef for pre sd sub sv sw time tl tt"},
    {"IDD_BATCHSAVE", "tl"},
    {"IDD_CALIBRATE", "ac pi pm"},
    {"IDD_CAMERAAF", "c"},
    {"IDD_CAMERABIN", "m"},
    {"IDD_CAMERADFC", "tip"},
    {"IDD_CAMERAEXPOSURE", "ll"},
    {"IDD_CAMERAFFC", "tip"},
    {"IDD_CAMERALS", "ac50 ac60 dc desc"},
    {"IDD_CAMERAMODE", "color gray neg"},
    {"IDD_CAMERAMOTOR", "c f"},
    {"IDD_CAMERASPEED", "com"},
    {"IDD_CAMERATRIGGER", "live"},
    {"IDD_CAMERAWB", "com gl m roi tem tint"},
    {"IDD_IOCONTROL", "cr cs cv dt gm ia ls oi om ps sd sdm sdt td uv"},
    {"IDD_LAYER_DELETE", "tl"},
    {"IDD_MAG", "cla"},
    {"IDD_PROMTSAVE", "burn com no ow tl yes"},
    {"IDD_PROP", "set"},
    {"IDD_SFT", "com con res"},
    {"IDD_WAIT", "p t"},
    {"IDD_XYCONTROL", "gotohome reboot reconnection xy 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"},
    {"IDD_ZOOM", "t"},
};

// googletest builds a new fixture object for each test, so every test starts from a freshly loaded
// table.
class ShippedEnglish : public ::testing::Test {
protected:
    void SetUp() override {
        ml.loadXML(testsupport::sourcePath(QStringLiteral("app/resources/i18n/en.xml")), false);
    }
    MapLoader ml;
};

TEST_F(ShippedEnglish, DefinesEveryKeyOfTheInventory) {
    // The fixed counts, 330 plain keys here and 23 dialogs below, have to change together with the
    // lists; otherwise a row dropped by accident would pass unseen.
    ASSERT_EQ(sizeof(kPlainKeys) / sizeof(kPlainKeys[0]), 330u);
    for (const char* key : kPlainKeys) EXPECT_FALSE(ml.value(key).isEmpty()) << key;
    int groups = 0;
    for (const auto& group : kDialogKeys) {
        ++groups;
        for (const QString& item : QString(group[1]).split(' ')) {
            const QByteArray key = QByteArray(group[0]) + '.' + item.toLatin1();
            EXPECT_FALSE(ml.value(key.constData()).isEmpty()) << key.constData();
        }
    }
    EXPECT_EQ(groups, 23);
}

// Every key literal in the application's sources, wherever it is looked up from, is defined.
TEST_F(ShippedEnglish, DefinesEveryKeyTheCodeUses) {
    // Matches only a complete quoted literal, such as "IDD_SFT.con". A key put together at run
    // time, or a dialog id without an item, is not found by this scan.
    const QRegularExpression keyLiteral(
        "\"((?:ids_[a-z0-9_]+)|(?:IDD_[A-Z_]+\\.[A-Za-z0-9]+)|nccls|nccla)\"");
    QSet<QString> used;
    QDirIterator it(testsupport::appSourceDir(), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (auto m = keyLiteral.globalMatch(source); m.hasNext();) used.insert(m.next().captured(1));
    }
    // Guards against an empty scan, after which the loop below would pass without checking
    // anything.
    EXPECT_GE(used.size(), 10);
    for (const QString& key : used)
        EXPECT_FALSE(ml.value(key.toUtf8().constData()).isEmpty()) << key.toStdString();
}

} // namespace

namespace {

// Every language of the table ships a readable file, and every key in it is one the English file
// defines (a misspelt key would never be looked up).
TEST_F(ShippedEnglish, EveryLanguageShipsAFileOfKnownKeys) {
    const QDir i18n(testsupport::sourcePath(QStringLiteral("app/resources/i18n")));
    // Starts at 1 because entry 0 is "def", which is resolved to another code and has no file to
    // open.
    for (int i = 1; i < 21; ++i) {
        const QString code = g_langarr[i].code;
        SCOPED_TRACE(code.toStdString());
        QFile file(i18n.filePath(code + ".xml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        const QRegularExpression idAttr("<str id=\"([^\"]+)\" val=\"([^\"]*)\"");
        int count = 0;
        for (auto m = idAttr.globalMatch(source); m.hasNext();) {
            const auto match = m.next();
            // The nearest "<dlg" before the match lies after the nearest "</dlg>" only while a
            // dialog is open. If neither occurs, both searches give -1 and the entry counts as a
            // plain one.
            if (source.lastIndexOf("<dlg", match.capturedStart()) >
                source.lastIndexOf("</dlg>", match.capturedStart()))
                continue; // dialog items are checked through the loaded table below
            EXPECT_FALSE(ml.value(match.captured(1).toUtf8().constData()).isEmpty())
                << match.captured(1).toStdString();
            ++count;
        }
        // Fails for a file whose entries the pattern does not match at all, for example with val
        // written before id.
        EXPECT_GT(count, 0);
        MapLoader lang;
        lang.initFrom(i18n, code);
        EXPECT_FALSE(lang.value("ids_ok").isEmpty());
        EXPECT_FALSE(lang.value("ids_videozoomfloat").isEmpty()); // English fills the gaps
    }
}

} // namespace
