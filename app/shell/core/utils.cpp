#include "utils.h"

#include "buildconst.h"
#include "cfits.h"
#include "maploader.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QTextCodec>
#include <QVBoxLayout>

#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The settings file is Qt's INI text, read here by Qt's own rules: a logical line runs to a line end or
// ';' outside double quotes (a backslash takes the next byte with it, so it may continue the line), a
// line starting with ';' is a comment, and a line's value is unescaped as Qt unescapes it (quotes
// dropped, "\x" hexadecimal and "\0".."\7" octal escapes of any length, the C escapes, other
// backslashed bytes skipped, ',' outside quotes separating the elements of a list).
bool iniSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next logical line from pos: its start and length, and where its first '=' outside quotes is
// (-1 when none). False at the end of the data.
bool nextIniLine(const QByteArray& data, int& pos, int& start, int& length, int& equals) {
    const int n = data.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    while (start < n && iniSpace(data[start])) ++start;
    int i = start;
    while (i < n) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && equals == -1) equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < n) {
                const char next = data[i++];
                if (i < n) {
                    const char after = data[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n')) ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
                while (i < n && iniSpace(data[i])) ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    length = i - start;
    return length > 0;
}

// The elements of the value in data[from, to) as Qt unescapes them (one element unless it is a list);
// codec decodes the unescaped runs (null: Latin-1).
QStringList iniValueElements(const QByteArray& data, int from, int to, QTextCodec* codec) {
    QStringList elements;
    QString current;
    bool inQuotes = false;
    int i = from;
    auto skipSpaces = [&] {
        while (i < to && (data[i] == ' ' || data[i] == '\t')) ++i;
    };
    skipSpaces();
    while (i < to) {
        const char c = data[i];
        if (c == '\\') {
            if (++i >= to) break;
            const char e = data[i++];
            static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                               {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                               {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool simple = false;
            for (const auto& pair : kEscapes) {
                if (e == pair[0]) {
                    current += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            }
            if (simple) continue;
            const bool hex = e == 'x' && i < to && std::isxdigit(static_cast<unsigned char>(data[i]));
            if (hex || (e >= '0' && e <= '7')) {
                // Any number of digits; the character keeps the value's low 16 bits.
                unsigned value = hex ? 0 : unsigned(e - '0');
                while (i < to) {
                    const char d = data[i];
                    if (hex && std::isxdigit(static_cast<unsigned char>(d)))
                        value = value << 4 |
                                unsigned(std::isdigit(static_cast<unsigned char>(d))
                                             ? d - '0'
                                             : (std::tolower(static_cast<unsigned char>(d)) - 'a' + 10));
                    else if (!hex && d >= '0' && d <= '7')
                        value = value << 3 | unsigned(d - '0');
                    else
                        break;
                    ++i;
                }
                current += QChar(ushort(value & 0xFFFF));
            } else if (e == '\n' || e == '\r') {
                if (i < to && (data[i] == '\n' || data[i] == '\r') && data[i] != e) ++i;
            }
            // Any other escaped byte is dropped.
        } else if (c == '"') {
            ++i;
            inQuotes = !inQuotes;
            if (!inQuotes) skipSpaces();
        } else if (c == ',' && !inQuotes) {
            elements << current;
            current.clear();
            ++i;
            skipSpaces();
        } else {
            int j = i + 1;
            while (j < to && data[j] != '\\' && data[j] != '"' && data[j] != ',') ++j;
            current += codec ? codec->toUnicode(data.constData() + i, j - i)
                             : QString::fromLatin1(data.constData() + i, j - i);
            i = j;
        }
    }
    elements << current;
    return elements;
}

// Qt decodes "@Variant(" and "@DateTime(" values with its data-stream reader, which trusts the counts
// inside them (a list of 2^31 entries is allocated up front, and the program aborts). Lumora writes such a
// value only for a colour (QColor, 67), whose reading takes fixed fields.
bool undecodableElement(const QString& element) {
    if (element.startsWith(QLatin1String("@DateTime("))) return true;
    if (!element.startsWith(QLatin1String("@Variant("))) return false;
    const QByteArray stream = element.mid(9).toLatin1();
    if (stream.size() < 4) return false; // no type: an invalid value
    const uint32_t type = uint32_t(uint8_t(stream[0])) << 24 | uint32_t(uint8_t(stream[1])) << 16 |
                          uint32_t(uint8_t(stream[2])) << 8 | uint8_t(stream[3]);
    return type != QMetaType::QColor;
}

QString nativeStorePath() {
    // Opening the store only splits the file into sections; values are decoded when first read.
    return QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME())).fileName();
}

// The store is opened and closed for every value, so every read sees the last write.
QSettings nativeStore() {
    dropUndecodableSettings(nativeStorePath());
    return QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
}

void writeValue(QSettings& s, const char* group, const char* key, long long value) {
    s.beginGroup(QString::fromUtf8(group));
    s.setValue(QString::fromUtf8(key), QVariant(static_cast<qlonglong>(value)));
    s.endGroup();
}

long long readClamped(QSettings& s, const char* group, const char* key, long long def, long long min,
                      long long max) {
    s.beginGroup(QString::fromUtf8(group));
    // A stored text that is no number reads as 0, and is then clamped like any other value.
    const long long value =
        s.value(QString::fromUtf8(key), QVariant(static_cast<qlonglong>(def))).toLongLong();
    s.endGroup();
    return value > max ? max : (value < min ? min : value);
}

// 2^n x 1000 / 8.188 leaves the range of long for n above 55, where the conversion would be undefined:
// clamp the double first.
long toLongClamped(double v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    if (v <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    return static_cast<long>(v);
}

} // namespace

int dropUndecodableSettings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray data = file.readAll();
    file.close();
    int pos = 0;
    QTextCodec* codec = nullptr;
    if (data.startsWith("\xef\xbb\xbf")) { // a UTF-8 mark: Qt skips it and reads the text as UTF-8
        pos = 3;
        codec = QTextCodec::codecForName("UTF-8");
    }
    QByteArray kept = data.left(pos);
    int copied = pos, dropped = 0, start = 0, length = 0, equals = 0;
    while (nextIniLine(data, pos, start, length, equals)) {
        if (equals < 0 || data[start] == '[') continue;
        bool undecodable = false;
        for (const QString& element : iniValueElements(data, equals + 1, start + length, codec))
            undecodable = undecodable || undecodableElement(element);
        if (!undecodable) continue;
        kept += data.mid(copied, start - copied);
        copied = start + length;
        ++dropped;
    }
    if (!dropped) return 0;
    kept += data.mid(copied);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit()) return -1;
    qWarning("%s: %d undecodable entries removed", qPrintable(path), dropped);
    return dropped;
}

void dropUndecodableNativeSettings() {
    dropUndecodableSettings(nativeStorePath());
}

void cfgWrite(const char* group, const char* key, long long value) {
    QSettings s = nativeStore();
    writeValue(s, group, key, value);
}

void cfgWrite(const char* path, const char* group, const char* key, long long value) {
    dropUndecodableSettings(QString::fromUtf8(path));
    QSettings s(QString::fromUtf8(path), QSettings::IniFormat);
    writeValue(s, group, key, value);
}

long long cfgRead(const char* group, const char* key, long long def, long long min, long long max) {
    QSettings s = nativeStore();
    return readClamped(s, group, key, def, min, max);
}

long long cfgRead(const char* group, const char* key, const stParam* param) {
    QSettings s = nativeStore();
    return readClamped(s, group, key, param->val, param->min, param->max);
}

long long cfgRead(const char* path, const char* group, const char* key, const stParam* param) {
    dropUndecodableSettings(QString::fromUtf8(path));
    QSettings s(QString::fromUtf8(path), QSettings::IniFormat);
    return readClamped(s, group, key, param->val, param->min, param->max);
}

void formatTime(unsigned long long us, unsigned& min, unsigned& sec, unsigned& ms, unsigned& usec) {
    min = static_cast<unsigned>(us / 60000000ULL);
    const unsigned long long r = us % 60000000ULL;
    sec = static_cast<unsigned>(r / 1000000ULL);
    const unsigned long long r2 = r % 1000000ULL;
    ms = static_cast<unsigned>(r2 / 1000ULL);
    usec = static_cast<unsigned>(r2 % 1000ULL);
}

void powExpTime(long* t) {
    const int n = static_cast<int>(static_cast<unsigned long>(*t) & 0xFFFFFFFFUL);
    *t = toLongClamped(std::ldexp(1000.0, n) / 8.188);
}

void logExpTime(long* t) {
    // The logarithm of a time that is not positive has no value: such a time reads as code 0.
    if (*t <= 0) {
        *t = 0;
        return;
    }
    *t = toLongClamped(std::trunc(std::log(static_cast<double>(*t) * 8.188 / 1000.0) / std::log(2.0)));
}

void delay(unsigned long ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000ULL));
}

bool saveSupportFormat(QString path, QString& filter) {
    const int dot = path.lastIndexOf('.');
    if (dot <= 0) return false;
    const QString ext = path.mid(dot + 1);
    static const char* const kStill[] = {"jpg", "jpeg", "png", "tiff", "tif"};
    for (const char* still : kStill) {
        if (ext.compare(QLatin1String(still), Qt::CaseInsensitive) == 0) return true;
    }
    filter = "*." + ext;
    return false;
}

void AddExtension(QString& path, const char* ext) {
    if (!path.endsWith('.')) path += '.';
    path += QString::fromUtf8(ext);
}

namespace {

// The file that a save to path replaces: path itself or, when path is a symbolic link, the file that the
// link leads to, through further links (a relative link from its own folder, as the system reads it). A
// link that leads to no file names the file to make. Empty when the links go round.
QByteArray savedFile(const QString& path) {
    QByteArray at = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.constData(), target.data(), static_cast<size_t>(target.size()));
        if (n <= 0 || n >= target.size()) return QByteArray();
        target.truncate(static_cast<int>(n));
        // Joined as text, not cleaned: ".." after a linked folder is the system's to resolve.
        at = target.startsWith('/') ? target : at.left(at.lastIndexOf('/') + 1) + target;
    }
    return QByteArray();
}

} // namespace

bool writeWhole(const QString& path, const std::function<bool(const QString&)>& write) {
    // A link stays a link: the file it leads to takes the new contents.
    const QByteArray target = savedFile(path);
    if (target.isEmpty()) return false;
    const QFileInfo info(QFile::decodeName(target));
    // A hidden name in the same folder (a rename across file systems would copy), made by the writer
    // itself so that it gets the permissions any new file gets; CFITSIO refuses a name that exists.
    const QString stem =
        info.path() + QStringLiteral("/.") + info.completeBaseName() + QStringLiteral(".part");
    const QString dotSuffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString temp;
    for (int n = 0; temp.isEmpty() || QFileInfo::exists(temp) || QFileInfo(temp).isSymLink(); ++n)
        temp = stem + QString::number(n) + dotSuffix;
    const QByteArray tempName = QFile::encodeName(temp);
    // A file replaced keeps its permissions (one that only its owner reads stays so).
    struct stat old {};
    const bool replaces = ::stat(target.constData(), &old) == 0;
    if (write(temp) && (!replaces || ::chmod(tempName.constData(), old.st_mode & 07777) == 0) &&
        std::rename(tempName.constData(), target.constData()) == 0)
        return true;
    QFile::remove(temp);
    return false;
}

bool saveImageFile(const QImage& image, const QString& path) {
    if (image.isNull()) return false;
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (suffix == "fits")
        return writeWhole(path, [&image](const QString& to) { return CFits::io().writeImage(to, image); });
    if (suffix.isEmpty() || !QImageWriter::supportedImageFormats().contains(suffix)) return false;
    // Quality means compression effort to PNG: 100 would store it uncompressed.
    const bool jpeg = suffix == "jpg" || suffix == "jpeg";
    // Encoded in memory first: Qt's writers do not all tell a short write to the file, a checked write
    // of the whole does.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, suffix.constData(), jpeg ? 100 : -1)) return false;
    return writeWhole(path, [&bytes](const QString& to) { return writeFileBytes(to, bytes); });
}

bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) return false;
    out.close();
    return out.error() == QFileDevice::NoError;
}

void activateAfterDialog(QWidget* window) {
    // The dialog may still count as the active window while it is hidden, until it is destroyed.
    const QWidget* active = QApplication::activeWindow();
    if (window && window->isVisible() && (!active || !active->isVisible())) window->activateWindow();
}

int execDialog(QWidget* content, QWidget* parent, const QString& title) {
    QDialog dlg(parent);
    dlg.setWindowTitle(title);
    QPointer<QWidget> oldParent = content->parentWidget();

    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(content);
    // A content that waits hidden while it is not asked for (the batch save's panel) is shown here.
    content->show();
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    auto* cancel = new QPushButton(g_ml ? g_ml->value("ids_cancel") : QString(), &dlg);
    auto* ok = new QPushButton(g_ml ? g_ml->value("ids_ok") : QString(), &dlg);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::released, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::released, &dlg, &QDialog::reject);

    const int result = dlg.exec();
    // The content belongs to its caller: give it back before the dialog dies.
    content->setParent(oldParent);
    return result;
}

QString singleByteCharSet(const QString& s) {
    const QByteArray in = s.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        const auto lead = static_cast<unsigned char>(in[i]);
        if (lead >= 0xE0 && lead <= 0xEF && i + 2 < in.size()) {
            const unsigned cp = ((lead & 0x0Fu) << 12) |
                                ((static_cast<unsigned char>(in[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(in[i + 2]) & 0x3Fu);
            if (cp == 0x3000) {
                out.append(' ');
            } else if (cp >= 0xFF01 && cp <= 0xFF5E) {
                out.append(static_cast<char>(cp - 0xFEE0));
            } else {
                out.append(in.constData() + i, 3);
            }
            i += 2;
        } else {
            out.append(in[i]);
        }
    }
    return QString::fromUtf8(out);
}

void disconnectDescendants(QObject* receiver) {
    for (QObject* child : receiver->findChildren<QObject*>())
        QObject::disconnect(child, nullptr, receiver, nullptr);
}
