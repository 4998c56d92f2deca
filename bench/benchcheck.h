// Every kernel benchmark checks its output once against a reference before it times anything: the
// library's plain loops (the vector kernels switched off; the unit tests hold those to the formulas) or a
// plain scalar form written here. A mismatch ends the program with an error, so the ctest smoke run fails.
#pragma once

#include "pixel/bandkernels.h"
#include "pixel/demosaic.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace zecam::bench {

// The vector levels the pixel kernels' dispatch chooses between, widest first. A benchmark held to one
// runs, in every kernel, the widest build that kernel has at or below it (kernels without an SSSE3 build
// run their plain loops at kSsse3), as on a processor whose widest vector instructions are those.
enum class Level { kScalar = 0, kSsse3 = 1, kAvx2 = 2, kAvx512 = 3 };

struct LevelName {
    Level level;
    const char* name;
};
inline constexpr LevelName kLevels[] = {
    {Level::kAvx512, "avx512"}, {Level::kAvx2, "avx2"}, {Level::kSsse3, "ssse3"}, {Level::kScalar, "scalar"}};

// Whether this processor has the instructions of a level (AVX-512 as the kernels use it: BW and VBMI).
inline bool LevelOnThisProcessor(Level level) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    switch (level) {
    case Level::kAvx512:
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    case Level::kAvx2:
        return __builtin_cpu_supports("avx2");
    case Level::kSsse3:
        return __builtin_cpu_supports("ssse3");
    case Level::kScalar:
        return true;
    }
    return false;
#else
    return level == Level::kScalar;
#endif
}

// While alive, the demosaic and the band kernels run at most the builds of a level (the test switches
// g_demosaicSimdLimit and g_bandSimdLimit, on the same scale); the previous limits come back after.
class HeldLevel {
public:
    explicit HeldLevel(Level level) : demosaic(g_demosaicSimdLimit.load()), band(g_bandSimdLimit.load()) {
        g_demosaicSimdLimit = int(level);
        g_bandSimdLimit = int(level);
    }
    ~HeldLevel() {
        g_demosaicSimdLimit = demosaic;
        g_bandSimdLimit = band;
    }
    HeldLevel(const HeldLevel&) = delete;
    HeldLevel& operator=(const HeldLevel&) = delete;

private:
    int demosaic, band;
};

// While alive, the demosaic and the band kernels run their plain x86-64 loops.
class PlainKernels : public HeldLevel {
public:
    PlainKernels() : HeldLevel(Level::kScalar) {}
};

// Registers body(state) as "<name>/<level>" for every level this processor has (a level it lacks
// cannot be timed here), widest first; returns the registrations for their arguments.
template <typename Body>
std::vector<benchmark::internal::Benchmark*> RegisterLevels(const std::string& name, Body body) {
    std::vector<benchmark::internal::Benchmark*> out;
    for (const LevelName& l : kLevels)
        if (LevelOnThisProcessor(l.level))
            out.push_back(benchmark::RegisterBenchmark((name + "/" + l.name).c_str(),
                                                       [body, l](benchmark::State& state) {
                                                           HeldLevel held(l.level);
                                                           body(state);
                                                       }));
    return out;
}

// got and want agree in the samples where included(i) holds (all of them by default).
template <typename T, typename Included>
void ExpectSame(const char* what, const std::vector<T>& got, const std::vector<T>& want, Included included) {
    if (got.size() != want.size()) {
        std::fprintf(stderr, "%s: %zu samples, the reference has %zu\n", what, got.size(), want.size());
        std::exit(1);
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i] && included(i)) {
            std::fprintf(stderr, "%s: differs from the reference at sample %zu: %u, expected %u\n", what, i,
                         unsigned(got[i]), unsigned(want[i]));
            std::exit(1);
        }
    }
}

template <typename T>
void ExpectSame(const char* what, const std::vector<T>& got, const std::vector<T>& want) {
    ExpectSame(what, got, want, [](size_t) { return true; });
}

// How Paired times each side: the calling thread's processor time (one thread on each side: on a loaded
// machine the wall clock also counts the time other programs hold the processor), or the wall clock
// (several threads on each side).
enum class PairClock { kThread, kWall };

inline double PairSeconds(PairClock clock) {
    if (clock == PairClock::kWall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Ours and the peer's counterpart in turns on the same data, each called once before timing (so that
// neither times its output's first touch), the side going first alternating. prepare() runs before each
// call untimed (e.g. restoring an input the step changes in place). The time reported is ours (register
// with UseManualTime); the counters give the peer's mean time ("<peer>_ms") and the median over the
// iterations of our time over the peer's ("ours_per_<peer>": below 1, ours faster).
template <typename Prepare, typename Ours, typename Theirs>
void Paired(benchmark::State& state, const char* peer, PairClock clock, Prepare prepare, Ours ours,
            Theirs theirs) {
    prepare();
    ours();
    prepare();
    theirs();
    std::vector<double> ratios;
    double peerSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0, other = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isOurs = (turn == 0) == oursFirst;
            prepare();
            const double t0 = PairSeconds(clock);
            if (isOurs)
                ours();
            else
                theirs();
            benchmark::ClobberMemory();
            (isOurs ? mine : other) = PairSeconds(clock) - t0;
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(mine);
        peerSeconds += other;
        ratios.push_back(mine / other);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    state.counters[std::string(peer) + "_ms"] = 1000 * peerSeconds / double(n);
    state.counters[std::string("ours_per_") + peer] = median;
}

template <typename Ours, typename Theirs>
void Paired(benchmark::State& state, const char* peer, Ours ours, Theirs theirs) {
    Paired(
        state, peer, PairClock::kThread, [] {}, ours, theirs);
}

// step(out) writes the benchmark's output; run once as chosen and once with the plain loops.
template <typename T, typename Step>
void ExpectSameAsPlainKernels(const char* what, size_t samples, Step step) {
    std::vector<T> got(samples, T(0x5A)), want(samples, T(0x5A));
    step(got);
    {
        PlainKernels plain;
        step(want);
    }
    ExpectSame(what, got, want);
}

} // namespace zecam::bench
