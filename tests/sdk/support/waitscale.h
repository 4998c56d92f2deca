/* The factor by which tests stretch the deadlines of their waits, for C and C++ tests alike.
 *
 * A deadline bounds a wait for what never comes (a frame, an event, a child's exit); no test measures a
 * speed with it. It must therefore hold however slow the host is when the wait starts, and two things make
 * a host slow:
 * - a sanitizer: ZECAM_WAIT_SCALE (a whole number, 1 when unset), which the sanitized test runs set as
 *   their cameras and pipelines run several times slower;
 * - other programs: the one-minute load average per online CPU (/proc/loadavg), rounded up, at least 1
 *   and at most ZECAM_HOST_SLOWNESS_MAX. At a load of 10 a CPU every runnable thread gets about a tenth
 *   of one, so what takes 3 s on a quiet host takes about 30 s there. The load is read each time a deadline
 *   is computed: it changes during a long program.
 * The scale is their product. The cap only bounds an absurd reading: waits get room up to a load of 40 a
 * CPU.
 *
 * A test's time-out follows the same slowness (zecam_test_runner, tests/testrunner.cpp): the time-out a
 * test declares holds on a host of slowness up to ZECAM_TIMEOUT_BASE_SLOWNESS, and of each second that
 * passes on a slower host only the share ZECAM_TIMEOUT_BASE_SLOWNESS / slowness counts against it. A run
 * stretches at most in proportion with the slowness (its waits do exactly; its computing is shared among
 * that many threads a CPU), so the time-out keeps its margin on any host, and a wait started at any
 * slowness ends within it when its unscaled deadline is under a quarter of the time-out.
 *
 * A wait that expects something NOT to happen within a window is no deadline: it must not use this scale,
 * or a loaded host would stretch it into minutes. */
#ifndef ZECAM_TESTS_SUPPORT_WAITSCALE_H
#define ZECAM_TESTS_SUPPORT_WAITSCALE_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define ZECAM_HOST_SLOWNESS_MAX 40u
#define ZECAM_TIMEOUT_BASE_SLOWNESS 4u

/* The host's slowness from the text of /proc/loadavg ("0.52 0.61 0.70 2/812 4242") and the number of
 * online CPUs: the first field (the one-minute load) divided by cpus, rounded up, within
 * 1..ZECAM_HOST_SLOWNESS_MAX; 1 when either is unusable. The number is parsed by hand: a program that set
 * a locale with a decimal comma would read "70.45" as 70 with strtod, or worse. */
static inline unsigned zecam_host_slowness_of(const char* loadavg, long cpus) {
    if (!loadavg || cpus < 1) return 1u;
    while (*loadavg == ' ') ++loadavg;
    if (*loadavg < '0' || *loadavg > '9') return 1u;
    /* The load in hundredths: the kernel prints two decimals. */
    unsigned long hundredths = 0;
    for (; *loadavg >= '0' && *loadavg <= '9'; ++loadavg) {
        hundredths = hundredths * 10u + (unsigned long)(*loadavg - '0');
        if (hundredths > 100000000ul) return ZECAM_HOST_SLOWNESS_MAX; /* absurd: as slow as counted */
    }
    hundredths *= 100u;
    if (*loadavg == '.') {
        ++loadavg;
        if (*loadavg >= '0' && *loadavg <= '9') hundredths += 10u * (unsigned long)(*loadavg++ - '0');
        if (*loadavg >= '0' && *loadavg <= '9') hundredths += (unsigned long)(*loadavg - '0');
    }
    const unsigned long perCpu = (unsigned long)cpus * 100u;
    const unsigned long slowness = (hundredths + perCpu - 1u) / perCpu;
    if (slowness < 1u) return 1u;
    return slowness > ZECAM_HOST_SLOWNESS_MAX ? ZECAM_HOST_SLOWNESS_MAX : (unsigned)slowness;
}

/* The host's slowness now (see above); 1 when /proc/loadavg cannot be read. */
static inline unsigned zecam_host_slowness(void) {
    char text[128] = {0};
    FILE* f = fopen("/proc/loadavg", "r");
    if (!f) return 1u;
    const int got = fgets(text, (int)sizeof text, f) != NULL;
    fclose(f);
    return got ? zecam_host_slowness_of(text, sysconf(_SC_NPROCESSORS_ONLN)) : 1u;
}

/* Of each second that passes on a host of the given slowness, the thousandths that count against a test's
 * time-out: all of it up to ZECAM_TIMEOUT_BASE_SLOWNESS, base / slowness beyond (the slowness taken within
 * 1..ZECAM_HOST_SLOWNESS_MAX). */
static inline unsigned zecam_timeout_share_permille(unsigned slowness) {
    if (slowness > ZECAM_HOST_SLOWNESS_MAX) slowness = ZECAM_HOST_SLOWNESS_MAX;
    if (slowness <= ZECAM_TIMEOUT_BASE_SLOWNESS) return 1000u;
    return 1000u * ZECAM_TIMEOUT_BASE_SLOWNESS / slowness;
}

/* The sanitizer's part: ZECAM_WAIT_SCALE when it is a whole number in 1..100, else 1. */
static inline unsigned zecam_sanitizer_wait_scale(void) {
    const char* v = getenv("ZECAM_WAIT_SCALE");
    const long n = v ? strtol(v, NULL, 10) : 1;
    return n >= 1 && n <= 100 ? (unsigned)n : 1u;
}

/* The factor for a deadline computed now: the sanitizer's part times the host's slowness. */
static inline unsigned zecam_wait_scale(void) {
    return zecam_sanitizer_wait_scale() * zecam_host_slowness();
}

/* The wait for the first frame of a camera a launched program opens, in ms, on a host of the given
 * slowness: ZECAM_FIRST_FRAME_MS (which the build sets with the sanitizer's part in it) stretched by it, or
 * fallbackMs when it is unset or not a positive number (the caller scales that one itself). */
static inline unsigned zecam_first_frame_ms_at(unsigned fallbackMs, unsigned slowness) {
    const char* v = getenv("ZECAM_FIRST_FRAME_MS");
    const long ms = v ? atol(v) : 0;
    if (ms <= 0) return fallbackMs;
    const unsigned long long scaled = (unsigned long long)ms * slowness;
    return scaled > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)scaled;
}

/* The same on this host now. */
static inline unsigned zecam_first_frame_ms(unsigned fallbackMs) {
    return zecam_first_frame_ms_at(fallbackMs, zecam_host_slowness());
}

#endif /* ZECAM_TESTS_SUPPORT_WAITSCALE_H */
