// The replacing writer on a disk that fails where only a real disk fails: at the flush of the new
// content (an I/O error, a full disk that took the bytes into the cache) or at the close (a quota or
// an I/O error told only then). The write answers the failure's cause, the old file stays as it was,
// and no temporary is left beside it; the same write on a sound disk replaces the file.
#include "api/core/replacefile.h"
#include "api/core/usberror.h"
#include "tests/sdk/support/filetext.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace zecam {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The disk's answers: the errno that the flush or the close fails with (0: it succeeds), and how often
// each was called. The close closes the descriptor whatever it answers, as the system's does.
std::atomic<int> g_flushError{0}, g_closeError{0};
std::atomic<int> g_flushes{0}, g_closes{0};

int FailingFlush(int fd) {
    ++g_flushes;
    if (const int e = g_flushError.load()) {
        errno = e;
        return -1;
    }
    return ::fsync(fd);
}

int FailingClose(int fd) {
    ++g_closes;
    const int r = ::close(fd);
    if (const int e = g_closeError.load()) {
        errno = e;
        return -1;
    }
    return r;
}

class ReplaceFileDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zecam-replacefile-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_saved = SetReplaceFileDiskCalls({FailingFlush, FailingClose});
    }
    void TearDown() override {
        SetReplaceFileDiskCalls(m_saved);
        g_flushError = g_closeError = 0;
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    fs::path m_dir;
    ReplaceFileDiskCalls m_saved{};
};

TEST_F(ReplaceFileDisk, AFailedFlushOrCloseFailsTheWriteAndKeepsTheOldFile) {
    const struct {
        const char* what;
        int flushError, closeError;
    } cases[] = {
        {"the flush fails, I/O error", EIO, 0},
        {"the flush fails, disk full", ENOSPC, 0},
        {"the close fails, I/O error", 0, EIO},
        {"the close fails, quota exceeded", 0, EDQUOT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = m_dir / "camera.ini";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "Gamma=150\n";
        g_flushError = c.flushError;
        g_closeError = c.closeError;
        g_flushes = g_closes = 0;
        const HRESULT hr = ReplaceFile(file.c_str(), std::string("Gamma=90\n"), "test");
        EXPECT_LT(hr, 0) << "a write the disk did not keep was answered as done";
        EXPECT_EQ(hr, ErrnoToHresult(c.flushError ? c.flushError : c.closeError));
        EXPECT_EQ(g_flushes.load(), 1);
        EXPECT_EQ(g_closes.load(), 1) << "the temporary's descriptor is closed once, whatever failed";
        EXPECT_EQ(test::FileText(file), "Gamma=150\n");
        EXPECT_EQ(Names(m_dir), std::set<std::string>{"camera.ini"}) << "a temporary was left";
    }

    // The same write on a sound disk.
    g_flushError = g_closeError = 0;
    g_flushes = g_closes = 0;
    const fs::path file = m_dir / "camera.ini";
    EXPECT_EQ(ReplaceFile(file.c_str(), std::string("Gamma=90\n"), "test"), ZECAM_S_OK);
    EXPECT_EQ(g_flushes.load(), 1) << "the new content was not flushed before it replaced the file";
    EXPECT_EQ(g_closes.load(), 1);
    EXPECT_EQ(test::FileText(file), "Gamma=90\n");
    EXPECT_EQ(Names(m_dir), std::set<std::string>{"camera.ini"});
}

} // namespace
} // namespace zecam
