/*
 * Describes the vendor control requests as one constant table and finds a row by its request code.
 * A row tells which way the data goes, whether the value and index words are scrambled with the
 * request key, and what the request is for. Nothing here sends or scrambles anything. The table
 * never changes at run time, so threads can read it without a lock.
 */
#include "usb/vendorrequest.h"

namespace zecam {

// Columns are code, direction, keyed value, keyed index and use. The two flags are separate
// because they can differ: 0x95 has only its index scrambled, 0x94 both words. A row holds one
// direction, so the exception of 0x17 for old revisions stands in its text alone. Keep codes
// unique, as the lookup stops at the first match.
const VendorRequestInfo kVendorRequests[] = {
    {0x01, ReqDir::Out, false, false, "legacy start/stop (bLegacyInit), index 15"},
    {0x0A, ReqDir::In, true, true, "register read, 2 bytes big-endian"},
    {0x0B, ReqDir::StatusRule, true, true, "register write"},
    {0x0C, ReqDir::In, false, false, "FPGA register read, 4 bytes"},
    {0x0D, ReqDir::StatusRule, true, true, "FPGA register write"},
    {0x10, ReqDir::In, false, false, "ISP version byte"},
    {0x11, ReqDir::Out, false, false, "R2630 format"},
    {0x17, ReqDir::Out, false, false, "legacy close (IN 2 bytes for revision 4 or less)"},
    {0x1E, ReqDir::In, false, false, "firmware version text"},
    {0x1F, ReqDir::In, false, false, "hardware version text"},
    {0x20, ReqDir::In, false, false, "data-port read"},
    {0x21, ReqDir::Out, false, false, "data-port write"},
    {0x22, ReqDir::Out, false, false, "hardware register triples"},
    {0x23, ReqDir::Out, false, false, "host OS version report"},
    {0x26, ReqDir::StatusRule, true, true, "sensor register write"},
    {0x28, ReqDir::In, false, false, "temperature / firmware-update read"},
    {0x29, ReqDir::Out, false, false, "firmware-update write"},
    {0x2A, ReqDir::StatusRule, false, false, "flush and model commands"},
    {0x2B, ReqDir::In, false, false, "EEPROM size, 2 bytes big-endian"},
    {0x30, ReqDir::Out, false, false, "device reset"},
    {0x31, ReqDir::Out, false, false, "programming channel command"},
    {0x32, ReqDir::In, false, false, "programming channel result"},
    {0x33, ReqDir::In, false, false, "firmware-updater command"},
    {0x34, ReqDir::In, false, false, "programming channel status"},
    {0x35, ReqDir::Out, false, false, "programming session begin/end"},
    {0x36, ReqDir::Out, false, false, "feed a camera pipe"},
    {0x37, ReqDir::In, false, false, "bulk stream stopped?"},
    {0x51, ReqDir::Out, false, false, "R2630 sensor register write"},
    {0x81, ReqDir::In, false, false, "ST4 guiding busy"},
    {0x82, ReqDir::Out, false, false, "ST4 guide pulse, direction 0"},
    {0x83, ReqDir::Out, false, false, "ST4 guide pulse, direction 1; enter the bootloader"},
    {0x84, ReqDir::Out, false, false, "ST4 guide pulse, direction 2"},
    {0x85, ReqDir::Out, false, false, "ST4 guide pulse, direction 3"},
    {0x86, ReqDir::Out, false, false, "ST4 guide pulse, direction 4"},
    {0x87, ReqDir::Out, false, false, "open session"},
    {0x88, ReqDir::Out, false, false, "close session"},
    {0x89, ReqDir::Out, false, false, "pause or resume the stream"},
    {0x8A, ReqDir::Out, false, false, "start the stream"},
    {0x8B, ReqDir::Out, false, false, "stop the stream"},
    {0x92, ReqDir::Out, false, false, "set the heartbeat period"},
    {0x93, ReqDir::In, false, false, "read the heartbeat period"},
    {0x94, ReqDir::Out, true, true, "enable or disable a hardware event"},
    {0x95, ReqDir::In, false, true, "hardware event enabled?"},
    {0xA0, ReqDir::Out, false, false, "bootloader programming channel"},
    {0xD9, ReqDir::Out, false, false, "block write into the ISP or flash buffer"},
    {0xDA, ReqDir::Out, false, false, "register pairs in one request"},
    {0xE0, ReqDir::Out, false, false, "restart into the bootloader"},
    {0xEB, ReqDir::In, false, false, "read UART bytes"},
    {0xEC, ReqDir::Out, false, false, "send UART bytes"},
    {0xED, ReqDir::Out, false, false, "LED control"},
    {0xEE, ReqDir::Out, false, false, "EEPROM write"},
    {0xEF, ReqDir::In, false, false, "EEPROM read"},
    {0xFE, ReqDir::Out, false, false, "reboot after a firmware update"},
};

// Counted here because the header declares the array without a length, so sizeof would not compile
// elsewhere. A row added above is counted without further change.
const size_t kVendorRequestCount = sizeof(kVendorRequests) / sizeof(kVendorRequests[0]);

// Compares the code with each row in turn: 0x0C matches at index 3, while 0x02 passes every row
// and gives null. The pointer leads into the static table, so it stays valid and must not be
// freed.
const VendorRequestInfo* FindVendorRequest(uint8_t code) {
    for (size_t i = 0; i < kVendorRequestCount; ++i)
        if (kVendorRequests[i].code == code) return &kVendorRequests[i];
    return nullptr;
}

} // namespace zecam
