// Firmware packages made in the tests: the header text, then the images from body offset 1024, scrambled
// with the updater's keystream under their MD5 digest, as the package tool makes them.
#pragma once

#include "accessories/fwpackage.h"
#include "accessories/md5.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace zecam::test {

inline std::vector<uint8_t> MakePackage(const std::string& header, const std::vector<uint8_t>& images) {
    std::vector<uint8_t> body(kFwImageBase, 0);
    std::copy(header.begin(), header.end(), body.begin());
    body.insert(body.end(), images.begin(), images.end());
    if (body.size() + kFwDigestSize < kFwPackageMinSize) body.resize(kFwPackageMinSize - kFwDigestSize, 0);
    FwScramble(body.data(), body.size());
    const Md5::Digest digest = Md5::Of(body.data(), body.size());
    // Sized once and filled in place: gcc 12 at -O2 misreads an insert after the 16-byte digest as a
    // write past its end (-Warray-bounds).
    std::vector<uint8_t> file(digest.size() + body.size());
    std::copy(digest.begin(), digest.end(), file.begin());
    std::copy(body.begin(), body.end(), file.begin() + digest.size());
    return file;
}

// Bytes with a pattern that differs between images and blocks.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed + (i >> 12));
    return v;
}

// A package file that removes itself.
class PackageFile {
public:
    explicit PackageFile(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/zecam_fwpkg_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                std::abort();
            close(fd);
            m_path = name;
        }
    }
    ~PackageFile() {
        if (!m_path.empty()) std::remove(m_path.c_str());
    }
    const char* path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

} // namespace zecam::test
