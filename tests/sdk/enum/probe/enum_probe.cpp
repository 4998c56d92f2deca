// Runs under zecam-sim: prints what the enumeration exports list, one "name|id" line per entry of
// Zecam_EnumV2, then the counts of DllEnumCamera and of a null array.
// "first N": runs itself N times, one after the other, each run making its program's first enumeration
// and ending with the number of entries as its exit status; prints "fewest F of N (K runs listed fewer
// than M)", F the fewest any run listed, M the most (a run that did not end by itself lists none).
#include <zecam.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "one") == 0)
        return static_cast<int>(std::min(Zecam_EnumV2(nullptr), 255u));
    if (argc > 2 && std::strcmp(argv[1], "first") == 0) {
        const int n = std::atoi(argv[2]);
        std::vector<int> listed;
        char self[] = "/proc/self/exe", one[] = "one";
        char* args[] = {argv[0], one, nullptr};
        for (int i = 0; i < n; ++i) {
            pid_t child = 0;
            int status = 0;
            const bool ran = posix_spawn(&child, self, nullptr, nullptr, args, environ) == 0 &&
                             waitpid(child, &status, 0) == child && WIFEXITED(status);
            listed.push_back(ran ? WEXITSTATUS(status) : 0);
        }
        const int most = listed.empty() ? 0 : *std::max_element(listed.begin(), listed.end());
        const int fewest = listed.empty() ? 0 : *std::min_element(listed.begin(), listed.end());
        std::printf(
            "fewest %d of %d (%d runs listed fewer than %d)\n", fewest, n,
            static_cast<int>(std::count_if(listed.begin(), listed.end(), [&](int k) { return k < most; })),
            most);
        return 0;
    }
    std::vector<OrbcamDeviceV2> all(16);
    const unsigned n = Zecam_EnumV2(all.data());
    for (unsigned i = 0; i < n; ++i) std::printf("%s|%s\n", all[i].displayname, all[i].id);
    std::printf("cameras %u\n", DllEnumCamera(nullptr));
    std::printf("count %u\n", Zecam_EnumV2(nullptr));
    return 0;
}
