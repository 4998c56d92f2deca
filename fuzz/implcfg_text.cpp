// The configuration texts: the first byte picks the reader ('j' JSON, anything else INI) and the rest
// is a settings text; the same bytes are also parsed as a device id's option string. Every key of
// the tree is then read through the typed readers and as a blob.
#include "fuzzcheck.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "settings/implcfg.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    static const Model model{"XY-100", ZECAM_MODEL_TEC, 0};
    if (size == 0) return 0;
    char kind = data[0] == 'j' ? 'j' : 'i';
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    Implcfg::Tree tree;
    tree.put("keep", "1");
    HRESULT hr = CfgStr(text, kind, tree);
    FUZZ_CHECK(hr == 0 || hr == static_cast<HRESULT>(0x8007000B));
    if (hr != 0 && !text.empty()) FUZZ_CHECK(tree.empty());

    // The option string, with the private flag set so that no file it names is opened.
    uint32_t flag = g_privateFlag.fetch_or(kPrivateFlagNoCfgSource);
    std::string options(text.c_str()); // up to the first NUL, as a C string arrives
    {
        Implcfg parsed(&model, options.c_str());
        FUZZ_CHECK(!parsed.tree);
        FUZZ_CHECK(parsed.UsbBlockSize >= 10 && parsed.UsbBlockSize <= 1000);
    }
    g_privateFlag.store(flag);

    Implcfg cfg(&model, "fake");
    FUZZ_CHECK(cfg.tree);
    if (hr == 0) cfg.tree->swap(tree);
    for (const auto& child : *cfg.tree) {
        const char* key = child.first.c_str();
        int32_t v;
        cfg.getInt(key, &v);
        cfg.getUIntDef(key, 0);
        uint8_t r = cfg.getUCharRange(key, 5, 3, 9);
        FUZZ_CHECK(r >= 3 && r <= 9);
        cfg.getUShortRange(key, 0, 0, 100);
        getBlob(cfg.tree.get(), key);
    }
    cfg.applyTecCfg();
    cfg.putTecCfg();
    return 0;
}
