// Which of its code paths OpenCV takes in this run, for the benches that time it beside ours.
//
// Our narrower levels ("/avx2", "/ssse3") are what a processor without the wider vectors runs, and OpenCV
// runs narrower code there too; by default it takes the widest path its build has for this processor.
// OPENCV_CPU_DISABLE (read by OpenCV as it loads) takes paths away, so that a bench can time ours at a
// level beside OpenCV as a processor of that level runs it:
//   "AVX512-SKX"                                      a processor with AVX2 but not AVX-512;
//   "AVX2,AVX512-SKX"                                 one with AVX but not AVX2 (ours: SSSE3);
//   "SSE4.1,SSE4.2,POPCNT,FP16,AVX,AVX2,AVX512-SKX"   one with SSSE3 alone.
// The path in effect heads the output ("opencv_code_path").
#pragma once

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

namespace zecam::bench {

// The widest of the paths that Debian's OpenCV dispatches to that it takes here; "baseline" where it takes
// none (its build's own instructions: SSE2 in Debian's).
inline const char* OpenCvCodePath() {
    if (cv::checkHardwareSupport(CV_CPU_AVX512_SKX)) return "AVX512-SKX";
    if (cv::checkHardwareSupport(CV_CPU_AVX2)) return "AVX2";
    if (cv::checkHardwareSupport(CV_CPU_AVX)) return "AVX";
    if (cv::checkHardwareSupport(CV_CPU_SSE4_2)) return "SSE4.2";
    if (cv::checkHardwareSupport(CV_CPU_SSE4_1)) return "SSE4.1";
    return "baseline";
}

// Heads the bench's output with OpenCV's path; call before benchmark::RunSpecifiedBenchmarks.
inline void ReportOpenCvCodePath() {
    benchmark::AddCustomContext("opencv_code_path", OpenCvCodePath());
}

} // namespace zecam::bench
