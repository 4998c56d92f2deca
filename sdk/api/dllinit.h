// Library start-up and exit: the one-time DllInit at the first guarded export call, DllFini at exit.
#pragma once

namespace zecam {

// Runs DllInit exactly once per process; concurrent first callers wait until it has finished.
void EnsureInit();
// Whether DllInit has completed (the once flag has run).
bool InitDone();

void DllInitOnce();
// Start-up: pin the library, open the log beside it, write the header, read the INI file.
void DllInit();
// Start-up from a given real path of the library (DllInit finds it with dladdr and realpath).
void DllInitFromPath(const char* libraryRealPath);
// Exit handler: stops the hot-plug watcher and the network manager, then the log.
void DllFini();
// Keeps the library loaded until the process ends; returns dlopen's handle.
void* PinLibrary();

} // namespace zecam

#include <cstdint>
#include <string>

namespace zecam {

// Online processors, taken at start-up; sizes the pipelines' worker threads.
uint32_t OnlineCpus();
// The application name kept by DllAppName; empty when none.
std::string AppName();

} // namespace zecam
