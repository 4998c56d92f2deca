#pragma once

// The whole life of Lumora: the file-size limit's signal ignored (a write past the limit fails as on a
// full disk), identity, high-DPI set-up, the application object, the run-time libraries, the
// translation table and the main window. Returns the event loop's exit code, or -1 when the camera SDK
// or the network camera SDK cannot be bound (then no window is ever created).
int exe_main(int argc, char** argv);
