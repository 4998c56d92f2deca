/*
 * Fills one key-to-text map from XML files and answers lookups from it. init finds the folder and
 * hands over to initFrom, which loads the chosen language first and English second. loadXML walks
 * the sections of a file and passes its entries to store, where the fallback flag decides whether
 * a text already held may be replaced. The constructor publishes the object through g_ml and the
 * destructor withdraws it.
 */
#include "maploader.h"

#include "buildconst.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QLocale>

const LangEntry g_langarr[21] = {
    {"def", L"Default"},
    {"en", L"English"},
    {"ar", L"Arabic (العربية)"},
    {"bg", L"Bulgarian (Български)"},
    {"ca", L"Catalan (Català)"},
    {"fr", L"French (Français)"},
    {"de", L"German (Deutsch)"},
    {"id", L"Indonesian (Bahasa Indonesia)"},
    {"it", L"Italian (Italiano)"},
    {"ja", L"Japanese (日本語)"},
    {"ko", L"Korean (한국어)"},
    {"pl", L"Polish (Polski)"},
    {"pt", L"Portuguese (Português)"},
    {"ptbr", L"Portuguese Brazil (Português (Brasil))"},
    {"ru", L"Russian (Русский)"},
    {"hans", L"Simplified Chinese (简体中文)"},
    {"es", L"Spanish (Español)"},
    {"th", L"Thai (ไทย)"},
    {"hant", L"Traditional Chinese (繁體中文)"},
    {"tr", L"Turkish (Türkçe)"},
    {"uk", L"Ukrainian (Українська)"},
};

QString getDefLang() {
    struct Row {
        QLocale::Language language;
        const char* code;
    };
    static const Row kRows[] = {
        {QLocale::Arabic, "ar"},  {QLocale::Bulgarian, "bg"}, {QLocale::Catalan, "ca"},
        {QLocale::French, "fr"},  {QLocale::German, "de"},    {QLocale::Indonesian, "id"},
        {QLocale::Italian, "it"}, {QLocale::Japanese, "ja"},  {QLocale::Korean, "ko"},
        {QLocale::Polish, "pl"},  {QLocale::Russian, "ru"},   {QLocale::Spanish, "es"},
        {QLocale::Thai, "th"},    {QLocale::Turkish, "tr"},   {QLocale::Ukrainian, "uk"},
    };
    const QLocale locale;
    const QLocale::Language language = locale.language();
    const QLocale::Country country = locale.country();
    // Chinese and Portuguese are settled before the table because the country picks between two
    // codes: Chinese in Taiwan gives "hant", in Singapore "hans".
    if (language == QLocale::Chinese) {
        const bool traditional =
            country == QLocale::HongKong || country == QLocale::Macau || country == QLocale::Taiwan;
        return traditional ? "hant" : "hans";
    }
    if (language == QLocale::Portuguese) return country == QLocale::Brazil ? "ptbr" : "pt";
    for (const Row& row : kRows) {
        if (row.language == language) return row.code;
    }
    // English has no row and ends here too, like a language without a translation.
    return "en";
}

MapLoader::MapLoader() {
    g_ml = this;
}

MapLoader::~MapLoader() {
    // A loader created later may have taken over g_ml; its pointer must survive this destructor.
    if (g_ml == this) g_ml = nullptr;
}

void MapLoader::init(const QString& lang) {
    QDir dir(QCoreApplication::applicationDirPath());
    // From /x/bin the steps lead to /x/Resources/i18n.
    dir.cd("..");
    dir.cd("Resources");
    dir.cd("i18n");
    initFrom(dir, lang);
}

void MapLoader::initFrom(const QDir& dir, const QString& lang) {
    const QString code = lang == "def" ? getDefLang() : lang;
    loadXML(dir.filePath(code + ".xml"), false);
    // English must come second: as fallback it adds just the keys that the chosen language left
    // out.
    if (code != "en") loadXML(dir.filePath("en.xml"), true);
}

void MapLoader::store(const QString& key, const QString& text, bool fallback) {
    // Presence counts, not content: a key stored with an empty text is not filled from English.
    // Without fallback a repeated key takes the last text, with fallback it keeps the first.
    if (fallback && m_map.contains(key)) return;
    m_map.insert(key, text);
}

void MapLoader::loadXML(const QString& path, bool fallback) {
    QFile file(path);
    // A missing file leaves the table as it was, so a language without a file ends up in English.
    if (!file.open(QIODevice::ReadOnly)) return;
    QDomDocument doc;
    if (!doc.setContent(&file)) return; // a malformed file is skipped whole
    file.close();

    // Only direct "str" children count; each section name counts once, its first element.
    auto loadStrings = [&](const QDomElement& parent, const QString& prefix) {
        for (QDomElement e = parent.firstChildElement("str"); !e.isNull(); e = e.nextSiblingElement("str")) {
            store(prefix + e.attribute("id"), e.attribute("val"), fallback);
        }
    };
    // The order matters for an id found in two sections: in the first pass "menu" overrides "all".
    for (const char* section : {"all", "string", "dialog", "menu"}) {
        const QDomElement sec = doc.elementsByTagName(section).item(0).toElement();
        if (sec.isNull()) continue;
        if (qstrcmp(section, "dialog") != 0) {
            loadStrings(sec, QString());
            continue;
        }
        // In "dialog", direct "str" entries and "dlg" groups keep their document order.
        for (QDomElement e = sec.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() == "str") {
                store(e.attribute("id"), e.attribute("val"), fallback);
            } else if (e.tagName() == "dlg") {
                // A "dlg" with id "IDD_SFT" holding a "str" with id "con" yields the key
                // "IDD_SFT.con".
                loadStrings(e, e.attribute("id") + '.');
            }
        }
    }
}

const QString& MapLoader::value(const char* key) {
    // Static, because the function returns a reference that must outlive the call.
    static const QString kEmpty;
    const auto it = m_map.constFind(QString::fromUtf8(key));
    return it == m_map.constEnd() ? kEmpty : it.value();
}
