// Module api, the top of the SDK: exports, start-up, enumeration, hot plug and opening by id. May
// include every layer below it.
//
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
// The INI step of start-up: the string-option table checks the listed values, the file's keys go into
// the INI record, then the model table is scaled by UsbBlockSize (ScaleModelTableByIni).
void ReadIniFile(const char* path);
// Rescales the model table's USB rows when the INI record's UsbBlockSize is not 100.
void ScaleModelTableByIni();
// Exit handler: stops the hot-plug watcher and the network manager, then the log.
void DllFini();
// Keeps the library loaded until the process ends; returns dlopen's handle.
void* PinLibrary();

} // namespace zecam
