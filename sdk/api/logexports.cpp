// The logging exports. DllputPrivateFlag, DllgetPrivateFlag, Zecam_log_File and Zecam_log_Level work on
// the log state directly without initialising the library, so an application can name its log file
// and set flags before the first initialisation sees them.
#include "api/core/log.h"
#include "api/exportframe.h"

#include <zecam.h>

using namespace zecam;

ZECAM_API HRESULT DllputPrivateFlag(unsigned set, unsigned clear) {
    EditPrivateFlag(set, clear);
    return ZECAM_S_OK;
}

ZECAM_API unsigned DllgetPrivateFlag(void) {
    return PrivateFlag();
}

ZECAM_API void DlllogV(int type, const char* format, va_list args) {
    EnsureInit();
    if (LogIsOpen() && format && LogTypePasses(type)) LogVPrint(format, args);
}

ZECAM_API void Dlllog(int type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DlllogV(type, format, args);
    va_end(args);
}

ZECAM_API void Dlllogstr(int type, const char* text) {
    EnsureInit();
    if (LogIsOpen() && text && LogTypePasses(type)) LogWriteLine(text);
}

ZECAM_API HRESULT Zecam_log_File(const char* path) {
    return ExportCall("Api_log_File", [&] { return LogSetApplicationFile(path); });
}

ZECAM_API HRESULT Zecam_log_Level(unsigned level) {
    return LogSetLevel(level);
}

ZECAM_API void Zecam_log(int cls, const char* format, ...) {
    EnsureInit();
    if (!LogIsOpen() || !format || !LogTypePasses(cls)) return;
    va_list args;
    va_start(args, format);
    LogVPrint(format, args);
    va_end(args);
}

ZECAM_API void Zecam_log_str(int cls, const char* text) {
    EnsureInit();
    if (LogIsOpen() && text && LogTypePasses(cls)) LogWriteLine(text);
}
