// Runs under zecam-sim: prints what the enumeration exports list, one "name|id" line per entry of
// Zecam_EnumV2, then the counts of DllEnumCamera and of a null array.
#include <zecam.h>

#include <cstdio>
#include <vector>

int main() {
    std::vector<OrbcamDeviceV2> all(16);
    const unsigned n = Zecam_EnumV2(all.data());
    for (unsigned i = 0; i < n; ++i) std::printf("%s|%s\n", all[i].displayname, all[i].id);
    std::printf("cameras %u\n", DllEnumCamera(nullptr));
    std::printf("count %u\n", Zecam_EnumV2(nullptr));
    return 0;
}
