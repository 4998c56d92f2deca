/*
 * Appends timestamped lines to a file whose path both functions share under one mutex; an empty
 * path means logging is off.
 */
#include "zenamlog.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace zenam {

namespace {
std::mutex g_lock;
std::string g_path;
} // namespace

bool setLogDir(const std::string& dir) {
    struct stat st {};
    std::lock_guard<std::mutex> g(g_lock);
    if (dir.empty()) {
        g_path.clear();
        return true;
    }
    // A refused folder leaves the earlier path in force.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    g_path = dir + "/zenam.log";
    return true;
}

void logLine(const char* tag, const std::string& text) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_path.empty()) return;
    // Opened and closed for each line, so no handle outlives the lock; "e" closes the descriptor
    // on exec.
    std::FILE* f = std::fopen(g_path.c_str(), "ae");
    if (!f) return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(f, "[%s] %s: %s\n", stamp, tag, text.c_str());
    std::fclose(f);
}

} // namespace zenam
