// A translation file as Lumora reads it at start: any bytes, loaded as the chosen language and as the
// English fallback. Malformed files are skipped whole; nothing may crash or read past the text.
#include "fuzzcheck.h"

#include "shell/core/maploader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QDir::temp().filePath(QString("lumora_fuzz_%1.xml").arg(getpid()));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    MapLoader table;
    table.loadXML(path, false);
    table.loadXML(path, true);
    // Lookups of keys that may or may not be there.
    (void)table.value("ids_ok");
    (void)table.value("IDD_ABOUT.1");
    (void)table.value("");
    QFile::remove(path);
    return 0;
}
