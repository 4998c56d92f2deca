// Lumora's settings-file guard: any bytes as the INI text of a settings file go through
// dropUndecodableSettings, and Qt's own INI reader then reads every value of what is left. Nothing may
// crash or abort; no value may come out of Qt's data-stream decoder other than a colour (every other
// serialised value must have been dropped); a file the guard leaves alone keeps every byte, and a second
// pass finds nothing more to drop.
#include "fuzzcheck.h"

#include "shell/core/utils.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QSettings>
#include <QVariant>
#include <QtGlobal>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The guard reports every file it rewrites; the reports would bury libFuzzer's own.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

// What Qt's INI reader makes of a text value (plain text, a list, "@ByteArray(", "@Rect(", "@Size(",
// "@Point(", "@Invalid()"), and the one serialised value the guard keeps.
bool textOrColour(const QVariant& v, bool inList = false) {
    switch (v.userType()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
    case QMetaType::QColor:
        return true;
    case QMetaType::QVariantList:
        if (inList) return false; // a list of lists comes only from the data stream
        for (const QVariant& element : v.toList())
            if (!textOrColour(element, true)) return false;
        return true;
    default:
        return false;
    }
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(quietMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string prefix = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_settings_guard_" + std::to_string(getpid());
    }();
    // A file of its own per input: Qt keeps what it parsed of a path and parses it again only when the
    // file's size or time changes, which two inputs within one clock step need not do.
    static unsigned serial = 0;
    const QString path = QString::fromStdString(prefix + "-" + std::to_string(++serial) + ".ini");
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly) && f.write(input) == input.size());
    }

    const int dropped = dropUndecodableSettings(path);
    FUZZ_CHECK(dropped >= 0);
    const QByteArray after = readAll(path);
    if (dropped == 0)
        FUZZ_CHECK(after == input);
    else
        FUZZ_CHECK(after.size() < input.size());
    FUZZ_CHECK(dropUndecodableSettings(path) == 0);

    {
        QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : settings.allKeys()) FUZZ_CHECK(textOrColour(settings.value(key)));
    }
    QFile::remove(path);
    return 0;
}
