// A full disk for a test: while a FileSizeLimit lives, no file of this process grows past the given
// size (the system's RLIMIT_FSIZE); a write beyond it fails with EFBIG, as one on a full disk fails with
// ENOSPC, instead of raising SIGXFSZ (ignored here as Lumora's start-up ignores it; a test of that
// start-up runs it in a program of its own, without this). The limit goes back when it ends, before
// anything reads the file.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = m_old;
        lim.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit() { release(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return m_ok; }
    void release() {
        if (m_released) return;
        m_released = true;
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = SIG_DFL;
    bool m_ok = false;
    bool m_released = false;
};

} // namespace testsupport
