// Opening cameras by id string (device id, optional leading marker, optional options after ';'), and the
// operations on a device named by its id without opening it for streaming: replug, reset, busy test,
// the stored user name and serial number, and the network camera's address settings.
#pragma once

#include <zecam.h>

#include <cstdint>
#include <string>

namespace zecam {

class BaseImpl;

// An open string split into the device id and the configuration options: '$' puts "wb=rgb;ae=false",
// '@' puts "wb=rgb" in front of the options (only the first character is a marker); everything from the
// first ';' on (the ';' included) is appended to the options.
struct OpenRequest {
    std::string id;
    std::string options;
};
OpenRequest SplitOpenId(const char* id);

// A copy of id without one leading '!', '$', '%' or '@' and without the first ';' and all after it.
std::string CleanCamId(const char* id);

// The open path; each gives the device object or null.
BaseImpl* ApiOpen(const char* id);
BaseImpl* OpenImpl(const char* id);
BaseImpl* OpenGige(const char* id, const char* options);
BaseImpl* OpenUsb(const char* id, const char* options);
BaseImpl* OpenUsbByPid(uint16_t vid, uint16_t pid, const char* id, const char* options);

HRESULT ApiReplug(const char* id);
HRESULT ApiReset(const char* id);
HRESULT ApiPutName(const char* id, const char* name);
// name receives up to 64 bytes, always NUL-terminated.
HRESULT ApiGetName(const char* id, char* name);
// serial receives up to 32 bytes, always NUL-terminated.
HRESULT ApiQuerySerialNumber(const char* id, char* serial);
HRESULT ApiIsBusy(const char* id);
HRESULT ApiGigeWriteId(const char* id, const char* key, unsigned value, void* data);
HRESULT ApiGigeReadId(const char* id, const char* key, unsigned length, void* out);

} // namespace zecam
