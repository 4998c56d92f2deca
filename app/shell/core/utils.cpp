#include "utils.h"

#include "buildconst.h"
#include "cfits.h"
#include "maploader.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

namespace {

// The store is opened and closed for every value, so every read sees the last write.
QSettings nativeStore() {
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

void cfgWrite(const char* group, const char* key, long long value) {
    QSettings s = nativeStore();
    writeValue(s, group, key, value);
}

void cfgWrite(const char* path, const char* group, const char* key, long long value) {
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

bool saveImageFile(const QImage& image, const QString& path) {
    if (image.isNull()) return false;
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (suffix == "fits") return CFits::io().writeImage(path, image);
    if (suffix.isEmpty() || !QImageWriter::supportedImageFormats().contains(suffix)) return false;
    // Quality means compression effort to PNG: 100 would store it uncompressed.
    const bool jpeg = suffix == "jpg" || suffix == "jpeg";
    return image.save(path, suffix.constData(), jpeg ? 100 : -1);
}

int execDialog(QWidget* content, QWidget* parent, const QString& title) {
    QDialog dlg(parent);
    dlg.setWindowTitle(title);
    QPointer<QWidget> oldParent = content->parentWidget();

    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(content);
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
    for (QObject* child : receiver->findChildren<QObject*>()) QObject::disconnect(child, nullptr, receiver, nullptr);
}
