// A stand-in library for the binding tests, built from the binding table's own lists: every export
// answers 0 (null, success or nothing, after the caller's type). FAKE_CAM / FAKE_NAM export the
// prefixed names of the camera or network SDK under DllPrefix() = FAKE_PREFIX_TOKEN; the _NOPREFIX
// forms lack DllPrefix; FAKE_XY exports the stage names.
#include "camera/oblibentries.h"

#define FAKE_CAT2(a, b) a##b
#define FAKE_CAT(a, b) FAKE_CAT2(a, b)
#define FAKE_STR2(x) #x
#define FAKE_STR(x) FAKE_STR2(x)
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Each export has a C++ name of its own and the library's symbol name as its assembler name, so the
// real headers' declarations of the same names do not clash with these definitions.
#define FAKE_PREFIXED(field, suffix, type)                                                                   \
    FAKE_EXPORT long fake_##field() __asm__(FAKE_STR(FAKE_CAT(FAKE_PREFIX_TOKEN, suffix)));                  \
    long fake_##field() {                                                                                    \
        return 0;                                                                                            \
    }
#define FAKE_PLAIN(field, type)                                                                              \
    FAKE_EXPORT long fake_##field() __asm__(#field);                                                         \
    long fake_##field() {                                                                                    \
        return 0;                                                                                            \
    }

#if defined(FAKE_CAM) || defined(FAKE_NAM)
FAKE_EXPORT const char* fake_prefix() __asm__("DllPrefix");
const char* fake_prefix() {
    return FAKE_STR(FAKE_PREFIX_TOKEN);
}
#endif

#if defined(FAKE_CAM) || defined(FAKE_CAM_NOPREFIX)
OBLIB_CAM_ENTRIES(FAKE_PREFIXED, FAKE_PLAIN)
#endif
#if defined(FAKE_NAM) || defined(FAKE_NAM_NOPREFIX)
OBLIB_NAM_ENTRIES(FAKE_PREFIXED, FAKE_PLAIN)
#endif
#if defined(FAKE_XY)
OBLIB_XY_ENTRIES(FAKE_PLAIN)
#endif
