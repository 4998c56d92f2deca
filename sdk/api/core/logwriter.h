// The background log writer: callers queue finished lines and never wait for the disk; one thread
// writes every waiting line in a batch and flushes once. Line strings are pooled for reuse.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace zecam {

class LogWriter {
public:
    explicit LogWriter(FILE* file);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Starts the writer thread; false when it cannot be started.
    bool start();
    // Queues one line (LogQueuePush).
    void push(const char* text, size_t length);
    // Clears the run flag, wakes the thread and joins it; lines queued before are all written.
    void stop();

private:
    void LogWriterThread();

    FILE* file_;
    std::deque<std::string> pool_;
    std::deque<std::string> queue_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

} // namespace zecam
