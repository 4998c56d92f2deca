#include "api/core/log.h"

#include "api/core/logwriter.h"
#include "api/core/namedfile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <sys/time.h>
#include <unistd.h>

namespace zecam {

std::atomic<uint32_t> g_privateFlag{0};
std::atomic<FILE*> g_logFile{nullptr};

namespace {

// Steady-clock milliseconds when the log was set up; base of the relative stamps.
std::atomic<uint32_t> g_logStart{0};
// The background writer, present only in asynchronous mode. A plain pointer, so that no static
// destructor can run before the exit handler that stops it.
std::atomic<LogWriter*> g_writer{nullptr};

uint32_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

unsigned ThreadNumber() {
    return static_cast<unsigned>(gettid());
}

// Stamp + text + newline into line; cut to the buffer, always newline-terminated.
size_t AssembleLine(char* line, size_t size, const char* stamp, size_t stampLen, const char* text,
                    size_t textLen) {
    size_t n = stampLen;
    std::memcpy(line, stamp, n);
    size_t room = size - 1 - n - 1; // keep space for the newline and the terminator
    if (textLen > room) textLen = room;
    std::memcpy(line + n, text, textLen);
    n += textLen;
    line[n++] = '\n';
    line[n] = '\0';
    return n;
}

void Emit(const char* line, size_t len) {
    FILE* file = g_logFile.load(std::memory_order_acquire);
    if (!file || len == 0) return;
    if (LogWriter* writer = g_writer.load(std::memory_order_acquire)) {
        writer->push(line, len);
    } else {
        // One fwrite per line: the stream lock keeps lines of different threads whole.
        fwrite(line, 1, len, file);
        fflush(file);
    }
}

} // namespace

bool LogTypePasses(int type) {
    switch (type) {
    case 0:
        return true;
    case 1:
        return (PrivateFlag() & kLogClassError) != 0;
    case 2:
        return (PrivateFlag() & kLogClassDebug) != 0;
    default:
        return (PrivateFlag() & kLogClassVerbose) != 0;
    }
}

size_t LogFormatStamp(char* buffer, size_t size, bool wallClock, uint32_t msSinceStart, const std::tm& local,
                      unsigned ms, unsigned threadId) {
    int n;
    if (wallClock) {
        n = snprintf(buffer, size, "[%02d%02d %02d:%02d:%02d.%03d][%u]", local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms), threadId);
    } else {
        uint32_t t = msSinceStart;
        n = snprintf(buffer, size, "[%02u:%02u:%02u.%03u][%u]", t / 3600000u, (t / 1000u % 3600u) / 60u,
                     t / 1000u % 60u, t % 1000u, threadId);
    }
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

size_t LogStamp(char* buffer) {
    std::tm local{};
    unsigned ms = 0;
    const bool wallClock = (PrivateFlag() & ZECAM_FLAG_LOG_WALLCLOCK) != 0;
    if (wallClock) {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        time_t secs = tv.tv_sec;
        localtime_r(&secs, &local);
        ms = static_cast<unsigned>(tv.tv_usec / 1000);
    }
    return LogFormatStamp(buffer, kLogStampSize, wallClock,
                          SteadyMs() - g_logStart.load(std::memory_order_relaxed), local, ms, ThreadNumber());
}

void LogWriteLine(const char* text) {
    if (!LogIsOpen() || !text) return;
    char stamp[kLogStampSize];
    size_t stampLen = LogStamp(stamp);
    char line[kLogLineSize];
    Emit(line, AssembleLine(line, sizeof line, stamp, stampLen, text, strlen(text)));
}

void LogVPrint(const char* format, va_list args) {
    if (!LogIsOpen() || !format) return;
    char stamp[kLogStampSize];
    size_t stampLen = LogStamp(stamp);
    // The arguments are formatted on their own, then stamped: the text is never used as a format.
    char text[kLogLineSize];
    int n = vsnprintf(text, sizeof text, format, args);
    if (n < 0) return;
    size_t textLen = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    char line[kLogLineSize];
    Emit(line, AssembleLine(line, sizeof line, stamp, stampLen, text, textLen));
}

void LogPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrint(format, args);
    va_end(args);
}

void LogPrintLine(const char* format, ...) {
    if (!LogIsOpen()) return;
    char text[kLogTextSize];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    LogWriteLine(text);
}

bool LogFileName(const char* libraryPath, const char* letters, char* out, size_t size) {
    if (!libraryPath || !out || size == 0) return false;
    const char* dot = strrchr(libraryPath, '.');
    if (!dot) return false;
    size_t stem = static_cast<size_t>(dot - libraryPath) + 1; // up to and including the '.'
    int n = snprintf(out, size, "%.*s%slog", static_cast<int>(stem), libraryPath, letters ? letters : "");
    return n > 0 && static_cast<size_t>(n) < size;
}

bool LogOpen(const char* libraryPath, const char* letters) {
    char name[1024];
    const bool exists = LogFileName(libraryPath, letters, name, sizeof name) && access(name, F_OK) == 0;
    if (exists) {
        // Only a regular file, never waited on: a FIFO under the name (nobody reading it) would stop the
        // first call of the process; a refused file leaves the process without a log of its own.
        const bool append = strchr(letters, 'a') != nullptr;
        const int fd = OpenNamedFileToWrite(name, append, false, "DllInit", nullptr);
        FILE* file = fd >= 0 ? fdopen(fd, append ? "ab" : "wb") : nullptr;
        if (!file) {
            if (fd >= 0) close(fd);
            return false;
        }
        // A file of our own replaces one the application named.
        FILE* previous = g_logFile.exchange(file, std::memory_order_acq_rel);
        if (previous) fclose(previous);
    } else if (!LogIsOpen()) {
        return false;
    }
    uint32_t level = kLogClassVerbose;
    if (strchr(letters, 'g')) level |= ZECAM_FLAG_LOG_VENREQ;
    if (strchr(letters, 'l')) level |= ZECAM_FLAG_LOG_WALLCLOCK;
    EditPrivateFlag(level, 0x38300u);
    g_logStart.store(SteadyMs(), std::memory_order_relaxed);
    if ((strchr(letters, 's') || (PrivateFlag() & ZECAM_FLAG_LOG_ASYNC)) && !g_writer.load()) {
        // Without a writer thread the log stays synchronous.
        auto writer = std::make_unique<LogWriter>(g_logFile.load(std::memory_order_acquire));
        if (writer->start()) g_writer.store(writer.release(), std::memory_order_release);
    }
    return true;
}

bool LogOpenPermutations(const char* remaining, const char* prefix, int count, const char* libraryPath) {
    if (count == 0) return prefix[0] != '\0' && LogOpen(libraryPath, prefix);
    size_t len = strlen(remaining);
    size_t prefixLen = strlen(prefix);
    for (size_t i = 0; i < len; ++i) {
        char rest[8];
        char next[8];
        if (len > sizeof rest - 1 || prefixLen + 1 > sizeof next - 1) return false;
        size_t r = 0;
        for (size_t j = 0; j < len; ++j)
            if (j != i) rest[r++] = remaining[j];
        rest[r] = '\0';
        memcpy(next, prefix, prefixLen);
        next[prefixLen] = remaining[i];
        next[prefixLen + 1] = '\0';
        if (LogOpenPermutations(rest, next, count - 1, libraryPath)) return true;
    }
    return false;
}

bool LogDiscover(const char* libraryPath) {
    if (LogOpen(libraryPath, "")) return true;
    for (int n = 1; n <= 4; ++n)
        if (LogOpenPermutations("agls", "", n, libraryPath)) return true;
    return false;
}

HRESULT LogSetApplicationFile(const char* path) {
    if (LogIsOpen()) return ZECAM_E_UNEXPECTED;
    if (!path) return ZECAM_E_INVALIDARG;
    // Opened as the library's own log file is: only a regular file, never waited on.
    NamedFileResult opened;
    const int fd = OpenNamedFileToWrite(path, false, true, "Api_log_File", &opened);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) close(fd);
        if (opened.refusal == FileRefusal::NotRegular) return ZECAM_E_INVALIDARG;
        switch (opened.refusal == FileRefusal::System ? opened.error : errno) {
        case ENOENT:
        case EEXIST:
        case EINVAL:
            return ZECAM_E_INVALIDARG;
        case EACCES:
            return ZECAM_E_ACCESSDENIED;
        default:
            return ZECAM_E_FAIL;
        }
    }
    g_logFile.store(file, std::memory_order_release);
    g_privateFlag.fetch_or(ZECAM_FLAG_LOG_WALLCLOCK, std::memory_order_relaxed);
    return ZECAM_S_OK;
}

HRESULT LogSetLevel(unsigned level) {
    constexpr uint32_t kLevels = ZECAM_FLAG_LOG_ERROR | ZECAM_FLAG_LOG_DEBUG | ZECAM_FLAG_LOG_VERBOSE;
    static const uint32_t kChosen[] = {0, ZECAM_FLAG_LOG_ERROR, ZECAM_FLAG_LOG_DEBUG, ZECAM_FLAG_LOG_VERBOSE,
                                       ZECAM_FLAG_LOG_VERBOSE};
    if (level > 4) return ZECAM_E_INVALIDARG;
    // S_FALSE when the level bits already were the chosen ones (for level 0: none of them set).
    const uint32_t before = EditPrivateFlag(kChosen[level], kLevels);
    return (before & kLevels) == kChosen[level] ? ZECAM_S_FALSE : ZECAM_S_OK;
}

void LogShutdown() {
    if (LogWriter* writer = g_writer.exchange(nullptr, std::memory_order_acq_rel)) {
        writer->stop();
        delete writer;
    }
    FILE* file = g_logFile.exchange(nullptr, std::memory_order_acq_rel);
    if (file) fclose(file);
}

} // namespace zecam
