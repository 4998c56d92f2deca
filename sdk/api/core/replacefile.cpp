#include "api/core/replacefile.h"

#include "api/core/log.h"
#include "api/core/usberror.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zecam {

namespace {

// A name of each write's own, so that writes of one file in two threads or two processes never write
// into, or rename away, each other's temporary; and a short one, so that it can be made whatever the
// length of the file's name.
std::atomic<unsigned> g_saveCount{0};
// Names already taken (by a leftover of an earlier process with the same pid) are skipped.
constexpr int kTemporaryAttempts = 64;
constexpr const char kTemporarySuffix[] = ".tmp";
// Links followed from the named file to the file replaced, as the system follows them in a path.
constexpr int kMaxLinkHops = 40;

// The calls that flush and close the temporary (SetReplaceFileDiskCalls).
std::atomic<int (*)(int)> g_flush{::fsync};
std::atomic<int (*)(int)> g_close{::close};

// A temporary left by a write that never finished (its process killed while writing) is removed by a
// later write of the same file once its process is gone and it has been left alone this long: a
// process of another pid namespace sharing the folder looks gone to kill(), and no write takes a
// minute between its steps.
constexpr time_t kLeftoverAgeSeconds = 60;

// The pid in a temporary's name whose part before the pid is stem: stem.<pid>.<n>.tmp; 0 for any
// other name.
pid_t temporaryOwner(const std::string& entry, const std::string& stem) {
    const size_t suffix = sizeof kTemporarySuffix - 1;
    if (entry.size() <= stem.size() + 1 + suffix || entry.compare(0, stem.size(), stem) != 0 ||
        entry[stem.size()] != '.' || entry.compare(entry.size() - suffix, suffix, kTemporarySuffix) != 0)
        return 0;
    const std::string middle = entry.substr(stem.size() + 1, entry.size() - stem.size() - 1 - suffix);
    const size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == middle.size() || dot > 9) return 0;
    for (size_t i = 0; i < middle.size(); ++i)
        if (i != dot && (middle[i] < '0' || middle[i] > '9')) return 0;
    return static_cast<pid_t>(std::strtol(middle.c_str(), nullptr, 10));
}

// The folder of path ("." for a bare name) and the name within it.
void splitPath(const std::string& path, std::string* folder, std::string* base) {
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporaries of path that are left over (see kLeftoverAgeSeconds); errors are ignored.
// Temporaries named after the file itself (FILE.<pid>.<n>.tmp) are its leftovers too.
void removeLeftovers(const std::string& path) {
    std::string folder, base;
    splitPath(path, &folder, &base);
    const std::string stem = SaveTemporaryStem(base);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        pid_t owner = temporaryOwner(entry->d_name, stem);
        if (owner == 0) owner = temporaryOwner(entry->d_name, base);
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || now - info.st_mtime < kLeftoverAgeSeconds)
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file that path leads to: path itself, or the end of its chain of links (a relative link read
// from the link's folder). False with errno when the chain does not end or a link cannot be read.
bool linkTarget(const std::string& path, std::string* target) {
    std::string at = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            // A missing name (a new file, or the missing file a link leads to) is written there; a
            // missing folder fails at the temporary, with its cause.
            *target = at;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0) return false;
        link[n] = '\0';
        if (link[0] == '/') {
            at = link;
        } else {
            std::string folder, base;
            splitPath(at, &folder, &base);
            at = folder + "/" + link;
        }
    }
    errno = ELOOP;
    return false;
}

HRESULT refuse(const char* tag, const char* path, const char* what, int error) {
    ZLOG_E("%s: err = %s: %s: %s", tag, path, what, std::strerror(error));
    return ErrnoToHresult(error);
}

} // namespace

std::string SaveTemporaryStem(const std::string& fileName) {
    // FNV-1a, 64 bits: the same in every process and build.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const unsigned char c : fileName) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    char text[20];
    std::snprintf(text, sizeof text, ".%016llx", static_cast<unsigned long long>(hash));
    return text;
}

HRESULT ReplaceFile(const char* path, std::initializer_list<FileBytes> parts, const char* tag) {
    if (path == nullptr || *path == '\0') {
        ZLOG_E("%s: err = no file name", tag);
        return ZECAM_E_INVALIDARG;
    }
    std::string target;
    if (!linkTarget(path, &target)) return refuse(tag, path, "cannot follow the link", errno);
    // The mode of the file replaced; a new file takes the creation mode less the umask.
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) {
        ZLOG_E("%s: err = %s: not a regular file, not replaced", tag, path);
        return ZECAM_E_INVALIDARG;
    }
    // The rename needs only the folder's permission; a file that may not be written stays as it is, as
    // it would for a write in place.
    if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return refuse(tag, path, "may not be written", errno);
    std::string folder, base;
    splitPath(target, &folder, &base);
    const std::string stem = folder + "/" + SaveTemporaryStem(base);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
        temporary =
            stem + "." + std::to_string(::getpid()) + "." + std::to_string(g_saveCount++) + kTemporarySuffix;
        // Private until it has the old file's mode, before any byte is in it.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return refuse(tag, path, "cannot create a file beside it", errno);
    bool ok = !replacing || ::fchmod(fd, old.st_mode & 07777) == 0;
    const char* what = "cannot give it the old file's mode";
    if (ok) {
        what = "write failed";
        for (const FileBytes& part : parts) {
            ok = part.size == 0 || writeAll(fd, part.data, part.size);
            if (!ok) break;
        }
    }
    ok = ok && g_flush.load()(fd) == 0;
    int failure = errno;
    if (g_close.load()(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return refuse(tag, path, what, failure);
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        failure = errno;
        ::unlink(temporary.c_str());
        return refuse(tag, path, "cannot replace it", failure);
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    removeLeftovers(target);
    return ZECAM_S_OK;
}

ReplaceFileDiskCalls SetReplaceFileDiskCalls(const ReplaceFileDiskCalls& calls) {
    return ReplaceFileDiskCalls{g_flush.exchange(calls.flush ? calls.flush : ::fsync),
                                g_close.exchange(calls.close ? calls.close : ::close)};
}

HRESULT ReplaceFile(const char* path, const std::string& text, const char* tag) {
    return ReplaceFile(path, {FileBytes{text.data(), text.size()}}, tag);
}

} // namespace zecam
