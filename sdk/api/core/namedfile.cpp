#include "api/core/namedfile.h"

#include "api/core/log.h"
#include "api/core/usberror.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zecam {

namespace {

constexpr const char kNotRegular[] = "not a regular file, not read";
constexpr const char kTooLong[] = "longer than the bound, not read";

NamedFileResult systemRefusal(int error) {
    return {FileRefusal::System, error};
}

void report(const char* tag, const char* path, const NamedFileResult& r, const char* notRegular) {
    if (r.ok() || r.missing()) return;
    const std::string why = r.refusal == FileRefusal::NotRegular ? notRegular : r.why();
    ZLOG_E("%s: err = %s: %s", tag, path, why.c_str());
}

// The guarded open shared by the readers and the log: flags are the access mode and O_APPEND/O_CREAT.
int guardedOpen(const char* path, int flags, uint64_t maxSize, NamedFileResult* r) {
    if (path == nullptr || *path == '\0') {
        *r = systemRefusal(ENOENT);
        return -1;
    }
    // The type is checked before the open, so that no device is opened at all.
    struct stat info {};
    if (::stat(path, &info) != 0) {
        if (errno != ENOENT || !(flags & O_CREAT)) {
            *r = systemRefusal(errno);
            return -1;
        }
    } else if (!S_ISREG(info.st_mode)) {
        *r = {FileRefusal::NotRegular, 0};
        return -1;
    } else if (static_cast<uint64_t>(info.st_size) > maxSize) {
        *r = {FileRefusal::TooLong, 0};
        return -1;
    }
    // O_NONBLOCK: a FIFO put under the name since the check opens at once (or fails) instead of waiting
    // for a program at its other end, and is then refused on what was opened.
    int fd;
    do {
        fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *r = systemRefusal(errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *r = {FileRefusal::NotRegular, 0};
        return -1;
    }
    if (static_cast<uint64_t>(info.st_size) > maxSize) {
        ::close(fd);
        *r = {FileRefusal::TooLong, 0};
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        *r = systemRefusal(error);
        return -1;
    }
    *r = {};
    return fd;
}

} // namespace

bool NamedFileResult::missing() const {
    return refusal == FileRefusal::System && error == ENOENT;
}

bool NamedFileResult::denied() const {
    return refusal == FileRefusal::System && (error == EACCES || error == EPERM);
}

HRESULT NamedFileResult::status() const {
    switch (refusal) {
    case FileRefusal::None:
        return ZECAM_S_OK;
    case FileRefusal::System:
        return ErrnoToHresult(error);
    default:
        return ZECAM_E_INVALIDARG;
    }
}

std::string NamedFileResult::why() const {
    switch (refusal) {
    case FileRefusal::None:
        return "";
    case FileRefusal::System:
        return std::strerror(error);
    case FileRefusal::NotRegular:
        return kNotRegular;
    default:
        return kTooLong;
    }
}

int OpenNamedFile(const char* path, uint64_t maxSize, const char* tag, NamedFileResult* result) {
    NamedFileResult r;
    const int fd = guardedOpen(path, O_RDONLY, maxSize, &r);
    report(tag, path, r, kNotRegular);
    if (result) *result = r;
    return fd;
}

void ReportMissingFile(const char* tag, const char* path, const NamedFileResult& result) {
    if (result.missing()) ZLOG_E("%s: err = %s: %s", tag, path ? path : "", result.why().c_str());
}

NamedFileResult ReadNamedFile(const char* path, uint64_t maxSize, const char* tag, std::string* bytes) {
    NamedFileResult r;
    const int fd = guardedOpen(path, O_RDONLY, maxSize, &r);
    if (fd < 0) {
        report(tag, path, r, kNotRegular);
        return r;
    }
    // Read with the bound, not by the length the file reported, which may grow while it is read.
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0) text.reserve(static_cast<size_t>(info.st_size) + 1);
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r = systemRefusal(errno);
            break;
        }
        if (n == 0) break;
        if (static_cast<uint64_t>(text.size()) + static_cast<uint64_t>(n) > maxSize) {
            r = {FileRefusal::TooLong, 0};
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    report(tag, path, r, kNotRegular);
    if (r.ok() && bytes) bytes->swap(text);
    return r;
}

int OpenNamedFileToWrite(const char* path, bool append, bool create, const char* tag,
                         NamedFileResult* result) {
    NamedFileResult r;
    const int flags = O_WRONLY | (append ? O_APPEND : 0) | (create ? O_CREAT : 0);
    int fd = guardedOpen(path, flags, kNoFileBound, &r);
    // Emptied only once known to be a regular file (O_TRUNC would act before the check).
    if (fd >= 0 && !append && ::ftruncate(fd, 0) != 0) {
        r = systemRefusal(errno);
        ::close(fd);
        fd = -1;
    }
    report(tag, path, r, "not a regular file, not written");
    if (result) *result = r;
    return fd;
}

} // namespace zecam
