#include "oblibloader.h"

#include "shell/core/buildconst.h"

#include <QCoreApplication>
#include <QLibrary>

#include <cstdint>
#include <type_traits>

OBLibLoader* g_lib = nullptr;

namespace {

constexpr std::int32_t kNotImplemented = ZECAM_E_NOTIMPL;

// The stand-in for an entry that its library lacks: the "not implemented" answer of its type.
template <typename F>
struct Missing;
template <typename R, typename... A>
struct Missing<R (*)(A...)> {
    static R call(A...) {
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (std::is_pointer_v<R>) {
            return nullptr;
        } else if constexpr (std::is_signed_v<R>) {
            return static_cast<R>(kNotImplemented);
        } else {
            return R{};
        }
    }
};

template <typename F>
void bind(QLibrary* lib, const QByteArray& name, F& field, QStringList& missing) {
    if (QFunctionPointer p = lib->resolve(name.constData())) {
        field = reinterpret_cast<F>(p);
    } else {
        field = &Missing<F>::call;
        missing << QString::fromLatin1(name);
    }
}

// Opens base + name into slot, which keeps the QLibrary whether or not it loaded.
QLibrary* openLibrary(const QString& dir, const char* name, std::unique_ptr<QLibrary>& slot) {
    slot = std::make_unique<QLibrary>(dir + "/lib" + QString::fromUtf8(name));
    slot->load();
    return slot.get();
}

// The library's own prefix, composed later with each suffix (no fixed-size buffer: a prefix of any
// length is bound). False when the library lacks DllPrefix or it gives no text.
bool libraryPrefix(QLibrary* lib, QByteArray& prefix) {
    using PrefixFn = const char* (*)();
    auto fn = reinterpret_cast<PrefixFn>(lib->resolve("DllPrefix"));
    const char* text = fn ? fn() : nullptr;
    if (!text) return false;
    prefix = QByteArray(text);
    return true;
}

} // namespace

bool OBLibLoader::initLoader() {
    return initLoader(QCoreApplication::applicationDirPath());
}

bool OBLibLoader::initLoader(const QString& dir) {
    g_lib = this;
    missing.clear();

    camLib = openLibrary(dir, get__LIB_ORBCAM(), opened[0]);
    if (!camLib->isLoaded()) return false;
    QByteArray camPrefix;
    if (!libraryPrefix(camLib, camPrefix)) return false;
#define OBLIB_BIND(field, suffix, type) bind(camLib, camPrefix + #suffix, field, missing);
#define OBLIB_BIND_PLAIN(field, type) bind(camLib, #field, field, missing);
    OBLIB_CAM_ENTRIES(OBLIB_BIND, OBLIB_BIND_PLAIN)
#undef OBLIB_BIND
#undef OBLIB_BIND_PLAIN

    namLib = openLibrary(dir, get__LIB_ORBNAM(), opened[1]);
    if (!namLib->isLoaded()) return false;
    QByteArray namPrefix;
    if (!libraryPrefix(namLib, namPrefix)) return false;
#define OBLIB_BIND(field, suffix, type) bind(namLib, namPrefix + #suffix, field, missing);
#define OBLIB_BIND_PLAIN(field, type) bind(namLib, #field, field, missing);
    OBLIB_NAM_ENTRIES(OBLIB_BIND, OBLIB_BIND_PLAIN)
#undef OBLIB_BIND
#undef OBLIB_BIND_PLAIN

    xyLib = openLibrary(dir, "axlink", opened[2]);
    if (!xyLib->isLoaded()) {
        // No stage: the stage entries are cleared, and every user tests xyLib before using one.
        opened[2].reset();
        xyLib = nullptr;
#define OBLIB_CLEAR(field, type) field = nullptr;
        OBLIB_XY_ENTRIES(OBLIB_CLEAR)
#undef OBLIB_CLEAR
    } else {
#define OBLIB_BIND_PLAIN(field, type) bind(xyLib, #field, field, missing);
        OBLIB_XY_ENTRIES(OBLIB_BIND_PLAIN)
#undef OBLIB_BIND_PLAIN
    }

    for (const QString& name : qAsConst(missing))
        qWarning("Lumora: the run-time libraries lack %s", qPrintable(name));
    return true;
}
