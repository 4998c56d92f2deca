#pragma once

// The translation table: every text the user sees is looked up here by key ("ids_..." plain texts,
// "IDD_<dialog>.<item>" dialog items, and "nccls"/"nccla"). Filled once from the XML file of the
// chosen language with English filling the gaps; read from the GUI thread only.

#include <QMap>
#include <QString>

class QDir;

// One entry of the language table: the code names the translation file (code + ".xml"); "def"
// stands for the system language and has no file.
struct LangEntry {
    const char* code;
    const wchar_t* name;
};
extern const LangEntry g_langarr[21];

// The language code for the system's default locale.
QString getDefLang();

class MapLoader {
public:
    MapLoader();
    ~MapLoader();
    MapLoader(const MapLoader&) = delete;
    MapLoader& operator=(const MapLoader&) = delete;

    // Loads a language (code as for initFrom) from Resources/i18n beside the program.
    void init(const QString& lang);
    // The same from a given folder and language code ("def" follows the system language).
    void initFrom(const QDir& dir, const QString& lang);
    // Adds the entries of one file; with fallback, keys already in the table keep their text.
    void loadXML(const QString& path, bool fallback);
    // The text of key (UTF-8), or a shared empty string when the table does not hold it.
    const QString& value(const char* key);

private:
    void store(const QString& key, const QString& text, bool fallback);

    QMap<QString, QString> m_map;
};
