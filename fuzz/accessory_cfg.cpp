// The accessory configuration block as an accessory's EEPROM gives it (5-byte header, then the bzip2
// stream): a refused block gives version 0 and no data; a taken one at most 128 bytes. A focus-unit record
// taken from it stays within its ranges after the open's normalising.
#include "fuzzcheck.h"

#include "accessories/qwfunit.h"
#include "pipeline/accessorycfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    if (size < kCfgBlockHeader) return 0;
    const EepromCfgBlock block =
        DecodeAccessoryCfg(data, data + kCfgBlockHeader, static_cast<uint32_t>(size - kCfgBlockHeader));
    FUZZ_CHECK(block.data.size() <= kCfgBlockMaxRecord);
    FUZZ_CHECK(!block.data.empty() || block.version == 0);
    if (block.data.size() >= QwfConfig::kBytes) {
        QwfConfig c = QwfConfig::FromBytes(block.data.data());
        FUZZ_CHECK(QwfConfig::FromBytes(c.toBytes().data()) == c);
        c.normalise();
        FUZZ_CHECK(c.clearOnly == 0 && c.maxPosition <= 65000 && c.setting9 <= 1000 && c.setting11 <= 5000 &&
                   c.setting15 <= 255 && (c.word20 == 1 || c.word20 == 100));
    }
    return 0;
}
