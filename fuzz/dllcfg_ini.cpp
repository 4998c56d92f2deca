// The SDK's own INI file, as start-up reads it: parsed as INI, every key applied. Whatever the text,
// the settings stay inside their ranges.
#include "fuzzcheck.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    boost::property_tree::ptree tree;
    // The explicit length keeps NUL bytes in the text instead of ending it at the first one.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        boost::property_tree::ini_parser::read_ini(in, tree);
    } catch (const boost::property_tree::ini_parser_error&) {
        return 0;
    }
    // The settings are global and outlive one input: without this reset, keys from an earlier
    // input would carry over and a failure might not repeat from its own input alone.
    g_dllcfg = DllCfg{};
    ApplyIniKeys(tree);
    const DllCfg& c = g_dllcfg;
    FUZZ_CHECK(c.FrontEnd >= 2 && c.FrontEnd <= 1024);
    FUZZ_CHECK(c.BackEnd >= 2 && c.BackEnd <= 1024);
    FUZZ_CHECK(c.RealTime <= 2 && c.ThreadPriority <= 2);
    FUZZ_CHECK(c.IspEnable >= -1 && c.IspEnable <= 1);
    FUZZ_CHECK(c.MaxGamma >= 180 && c.MaxGamma <= 400);
    // The unset marker passes whatever its value; any other target has only a lower bound here.
    FUZZ_CHECK(c.MinTecTarget == kTecTargetUnset || c.MinTecTarget >= -2730);
    // Zero passes beside the range: 0, 20 and 200 hold, 19 and 201 abort.
    FUZZ_CHECK(c.GvcpTimeout == 0 || (c.GvcpTimeout >= 20 && c.GvcpTimeout <= 200));
    FUZZ_CHECK(c.GvspForwardLost >= 10 && c.GvspForwardLost <= 50);
    FUZZ_CHECK(c.UsbBlockSize >= 10 && c.UsbBlockSize <= 1000);
    return 0;
}
