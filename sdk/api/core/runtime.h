// Run-time facts of the process that start-up and the exports record and every layer may read: the
// processor count and the application's name.
#pragma once

#include <cstdint>
#include <string>

namespace zecam {

// Online processors, taken at start-up; sizes the pipelines' worker threads. 0 before start-up.
uint32_t OnlineCpus();
void SetOnlineCpus(uint32_t count);

// The application name kept by DllAppName; empty when none (an empty or null name clears it).
std::string AppName();
void SetAppName(const char* name);

} // namespace zecam
