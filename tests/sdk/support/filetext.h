// A file's bytes as a string, for tests that read back what the library wrote (empty when it cannot be
// read).
#ifndef ZECAM_TESTS_SUPPORT_FILETEXT_H
#define ZECAM_TESTS_SUPPORT_FILETEXT_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zecam {
namespace test {

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace test
} // namespace zecam

#endif
