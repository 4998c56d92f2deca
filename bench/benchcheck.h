// Every kernel benchmark checks its output once against a reference before it times anything: the
// library's plain loops (the vector kernels switched off; the unit tests hold those to the formulas) or a
// plain scalar form written here. A mismatch ends the program with an error, so the ctest smoke run fails.
#pragma once

#include "pixel/bandkernels.h"
#include "pixel/demosaic.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zecam::bench {

// While alive, the demosaic and the band kernels run their plain x86-64 loops.
class PlainKernels {
public:
    PlainKernels() : demosaic(g_demosaicSimdLimit.load()), band(g_bandSimdLimit.load()) {
        g_demosaicSimdLimit = 0;
        g_bandSimdLimit = 0;
    }
    ~PlainKernels() {
        g_demosaicSimdLimit = demosaic;
        g_bandSimdLimit = band;
    }
    PlainKernels(const PlainKernels&) = delete;
    PlainKernels& operator=(const PlainKernels&) = delete;

private:
    int demosaic, band;
};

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
