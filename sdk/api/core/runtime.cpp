/*
 * Holds two process-wide values behind get and set functions: a number in an atomic, read without
 * a lock, and a string under a mutex, since copying it is not atomic.
 */
#include "api/core/runtime.h"

#include <atomic>
#include <mutex>

namespace zecam {

namespace {

std::atomic<uint32_t> g_onlineCpus{0};

std::mutex g_appNameLock;
std::string g_appName;

} // namespace

uint32_t OnlineCpus() {
    return g_onlineCpus.load(std::memory_order_relaxed);
}

void SetOnlineCpus(uint32_t count) {
    // Relaxed order publishes the number alone, not other data written before it.
    g_onlineCpus.store(count, std::memory_order_relaxed);
}

std::string AppName() {
    std::lock_guard<std::mutex> guard(g_appNameLock);
    return g_appName;
}

void SetAppName(const char* name) {
    std::lock_guard<std::mutex> guard(g_appNameLock);
    if (name && *name)
        g_appName = name;
    else
        g_appName.clear();
}

} // namespace zecam
