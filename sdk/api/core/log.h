// Module api/core, the bottom of the SDK: the log and its writer, the INI record and its readers,
// run-time facts (processor count, application name), the guarded opener and the replacing writer of the
// files callers name, and small utilities (error mapping, sleeps, wake signal, ids, aligned buffers).
// It includes no other SDK folder (only zecam.h).
//
// The SDK log: one process-wide file, one flag word of level bits and private switches, an optional
// background writer. Every SDK operation logs with a format that begins with "%s: " and its own name
// as the first argument, after testing its level class (the ZLOG_* macros do both).
#pragma once

#include <zecam.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace zecam {

// Level classes: an error-class line is written when the word has any of 0x8300, a debug-class line
// with any of 0x8200, a verbose-class line with 0x8000.
constexpr uint32_t kLogClassError = 0x8300;
constexpr uint32_t kLogClassDebug = 0x8200;
constexpr uint32_t kLogClassVerbose = 0x8000;

// Stamp, line and format buffer limits (bytes, terminator included).
constexpr size_t kLogStampSize = 64;
constexpr size_t kLogLineSize = 4096;
constexpr size_t kLogTextSize = 2048;

extern std::atomic<uint32_t> g_privateFlag;
extern std::atomic<FILE*> g_logFile;

inline uint32_t PrivateFlag() {
    return g_privateFlag.load(std::memory_order_relaxed);
}
// Clears the bits of clear and sets those of set in one atomic edit, so that edits of other bits made
// at the same time by other threads are kept; returns the word as it was before.
inline uint32_t EditPrivateFlag(uint32_t set, uint32_t clear) {
    uint32_t word = g_privateFlag.load(std::memory_order_relaxed);
    while (!g_privateFlag.compare_exchange_weak(word, (word & ~clear) | set, std::memory_order_relaxed)) {
    }
    return word;
}
inline bool LogIsOpen() {
    return g_logFile.load(std::memory_order_relaxed) != nullptr;
}
inline bool LogOn(uint32_t mask) {
    return LogIsOpen() && (PrivateFlag() & mask) != 0;
}
inline bool LogErrorOn() {
    return LogOn(kLogClassError);
}
inline bool LogDebugOn() {
    return LogOn(kLogClassDebug);
}
inline bool LogVerboseOn() {
    return LogOn(kLogClassVerbose);
}
// Vendor-request trace: bit 0x10000 together with the debug class.
inline bool LogTraceOn() {
    return LogDebugOn() && (PrivateFlag() & ZECAM_FLAG_LOG_VENREQ) != 0;
}

// Class test of the logging exports: 0 always, 1 error, 2 debug, anything else verbose.
bool LogTypePasses(int type);

// Writes one line: stamp, text formatted from format and arguments, newline. The caller has
// tested the level class; nothing happens while no log file is open. Over-long lines are cut.
void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogVPrint(const char* format, va_list args);
// Formats into kLogTextSize bytes, then LogWriteLine; the start-up header uses it.
void LogPrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text as it stands (never as a format).
void LogWriteLine(const char* text);

// The current stamp into buffer (kLogStampSize bytes); returns its length.
size_t LogStamp(char* buffer);
// Stamp formatting with the clock readings given: relative "[hh:mm:ss.mmm][tid]" from msSinceStart
// (hours not reduced modulo 24), or with wallClock "[MMDD hh:mm:ss.mmm][tid]" from local and ms.
size_t LogFormatStamp(char* buffer, size_t size, bool wallClock, uint32_t msSinceStart, const std::tm& local,
                      unsigned ms, unsigned threadId);

// Log discovery beside the library: the plain name, then every arrangement of 1 to 4 of "agls".
bool LogDiscover(const char* libraryPath);
// Opens the log file of those letters when it exists and is a regular file (OpenNamedFileToWrite: a FIFO
// or device there is refused without waiting on it, and the process goes on without that log).
bool LogOpen(const char* libraryPath, const char* letters);
bool LogOpenPermutations(const char* remaining, const char* prefix, int count, const char* libraryPath);
// The name LogOpen tries: the path up to its last '.', letters, "log"; false without a '.'.
bool LogFileName(const char* libraryPath, const char* letters, char* out, size_t size);

// Zecam_log_File and Zecam_log_Level: the application names the log file / edits the level bits. The
// named file is created or emptied; a name that is not a regular file is refused (0x80070057) without
// waiting on it.
HRESULT LogSetApplicationFile(const char* path);
HRESULT LogSetLevel(unsigned level);

// Stops the background writer (every queued line is written first) and closes the log file.
void LogShutdown();

} // namespace zecam

#define ZLOG_E(...)                                                                                          \
    do {                                                                                                     \
        if (::zecam::LogErrorOn()) ::zecam::LogPrint(__VA_ARGS__);                                           \
    } while (0)
#define ZLOG_D(...)                                                                                          \
    do {                                                                                                     \
        if (::zecam::LogDebugOn()) ::zecam::LogPrint(__VA_ARGS__);                                           \
    } while (0)
#define ZLOG_V(...)                                                                                          \
    do {                                                                                                     \
        if (::zecam::LogVerboseOn()) ::zecam::LogPrint(__VA_ARGS__);                                         \
    } while (0)
#define ZLOG_T(...)                                                                                          \
    do {                                                                                                     \
        if (::zecam::LogTraceOn()) ::zecam::LogPrint(__VA_ARGS__);                                           \
    } while (0)
