// What the tests of the files a caller names share: the camera they open, plain reads and writes of a
// file's bytes, and a thread whose rights on files its modes alone decide.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zecam {
namespace filetest {

constexpr const char* kModel = "RVA02";

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// While it lives, the calling thread reads, writes and searches files as their modes allow, even as root.
// Root passes over a file's mode through two capabilities, CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH: they
// leave the thread's effective set and come back from its permitted set at the end. Taking another user's
// id instead would fail where root is the only user there is (a user namespace that maps uid 0 alone, as a
// container run by an ordinary user has). Capabilities belong to a thread: threads started meanwhile
// inherit the reduced set, those already running keep theirs. An ordinary user has neither capability, so
// nothing changes for one.
class ModeRightsOnly {
public:
    ModeRightsOnly() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_reduced = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~ModeRightsOnly() { restore(); }
    ModeRightsOnly(const ModeRightsOnly&) = delete;
    ModeRightsOnly& operator=(const ModeRightsOnly&) = delete;
    void restore() {
        if (m_reduced) m_reduced = ::syscall(SYS_capset, &m_header, m_saved) != 0;
    }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_reduced = false;
};

} // namespace filetest
} // namespace zecam
