/*
 * Moves log output off the calling threads: push copies a line into a queue, and one thread takes
 * all waiting lines and writes them outside the lock. Emptied strings return to a pool for later
 * pushes. The FILE is never closed here, so it must outlive stop.
 */
#include "api/core/logwriter.h"

#include <system_error>
#include <vector>

namespace zecam {

LogWriter::LogWriter(FILE* file) : file_(file) {}

LogWriter::~LogWriter() {
    stop();
}

bool LogWriter::start() {
    // Set before the thread exists, since a thread that finds the flag false and the queue empty
    // returns at once.
    running_.store(true);
    try {
        thread_ = std::thread(&LogWriter::LogWriterThread, this);
    } catch (const std::system_error&) {
        running_.store(false);
        return false;
    }
    return true;
}

void LogWriter::push(const char* text, size_t length) {
    std::string line;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!pool_.empty()) {
            line = std::move(pool_.front()); // reuse its storage
            pool_.pop_front();
        }
    }
    line.assign(text, length);
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> guard(lock_);
        wasEmpty = queue_.empty();
        queue_.push_back(std::move(line));
    }
    // The writer sleeps only on an empty queue, so later lines need no wake.
    if (wasEmpty) wake_.notify_one();
}

void LogWriter::stop() {
    if (!running_.exchange(false) && !thread_.joinable()) return;
    {
        // Taking the lock orders the flag change before the writer's next wait.
        std::lock_guard<std::mutex> guard(lock_);
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void LogWriter::LogWriterThread() {
    std::vector<std::string> batch;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        while (queue_.empty() && running_.load()) wake_.wait(guard);
        for (auto& line : queue_) batch.push_back(std::move(line));
        queue_.clear();
        // With 3 lines queued at stop, this pass writes them and the next, finding none, returns.
        if (!running_.load() && batch.empty()) return;
        guard.unlock();
        for (const auto& line : batch) fwrite(line.data(), 1, line.size(), file_);
        fflush(file_);
        guard.lock();
        for (auto& line : batch) pool_.push_back(std::move(line));
        batch.clear();
    }
}

} // namespace zecam
