#pragma once

// libzenam's log: one line per event ("[YYYY-MM-DD HH:MM:SS] tag: text") appended to zenam.log in the
// folder given to Zenam_put_LogDir; nothing is written until a folder is given. Addresses are logged
// without credentials.

#include <string>

namespace zenam {

bool setLogDir(const std::string& dir);
void logLine(const char* tag, const std::string& text);

} // namespace zenam
