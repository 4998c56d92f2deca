// The firmware package reader. The input is read twice: as a whole package file (size and digest
// checks), and as the descrambled body of a package whose digest is made to match, so that the header
// parser sees every input. An accepted package has every image inside its body.
#include "fuzzcheck.h"

#include "accessories/fwpackage.h"
#include "accessories/md5.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    FwPackage package;
    const HRESULT whole = ParseFwPackage(data, size, package);
    FUZZ_CHECK(whole == 0 || whole == ZECAM_E_INVALIDARG);

    std::vector<uint8_t> body(data, data + size);
    if (body.size() + kFwDigestSize < kFwPackageMinSize) body.resize(kFwPackageMinSize - kFwDigestSize, 0);
    FwScramble(body.data(), body.size());
    const Md5::Digest digest = Md5::Of(body.data(), body.size());
    std::vector<uint8_t> file(digest.begin(), digest.end());
    file.insert(file.end(), body.begin(), body.end());
    const HRESULT hr = ParseFwPackage(file.data(), file.size(), package);
    FUZZ_CHECK(hr == 0 || hr == ZECAM_E_INVALIDARG);
    if (hr == 0) {
        FUZZ_CHECK(package.body.size() == body.size());
        for (const FwImage* image : {&package.firmware, &package.fpga, &package.sensor})
            FUZZ_CHECK(uint64_t(kFwImageBase) + image->offset + image->length <= package.body.size());
    }
    return 0;
}
