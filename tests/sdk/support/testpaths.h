// The paths a test program is told at run time: programs of the build and folders of the sources, each in
// an environment variable that CTest sets for the program's tests (zecam_test_paths in
// cmake/ZecamTesting.cmake). Compiled in, an absolute path would tie the program's objects to the
// checkout's path, and a clone at another path would compile them anew instead of from the compiler cache.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace testsupport {

// The path in the environment variable named variable. Run without it (by hand, outside CTest), the
// program ends at once with a message that says which variable to set.
inline const char* TestPath(const char* variable) {
    const char* path = std::getenv(variable);
    if (path && *path) return path;
    std::fprintf(stderr, "%s is not set: run the test through ctest, which sets it to the path it needs\n",
                 variable);
    std::exit(2);
}

} // namespace testsupport
