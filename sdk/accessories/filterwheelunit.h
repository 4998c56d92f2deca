// FilterWheelUnit: the motorised filter wheel with 5, 7 or 8 slots, driven over the register channel of
// vendor requests. Registers (plain numbers before the request scrambling):
//   1 write  1 = reset (find home), always sent twice     1 read  byte 0 the slot; 0xFF 0xFF while moving
//   2 write  move to this slot (0-based)                   3 write direction of the next move (0/1)
//   4 write  slot count                                    6 write 0x105 at every open
// The slot count is kept in the wheel's EEPROM as an accessory configuration block of version 1 (the
// count, 4 bytes little-endian); the open takes a stored 5, 7 or 8 and ignores anything else.
//
// Slot counts: SetSlot accepts 1 to 255 (a count a slot byte can address) and refuses 0, with which no
// move would be valid, and counts above 255 with 0x80070057. A count other than 5, 7 or 8 holds until
// the next open, which opens with 7 slots.
#pragma once

#include "accessories/registerchannel.h"
#include "device/ifilterwheel.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

class PlBase;

class FilterWheelUnit : public IFILTERWHEEL {
public:
    void setChannel(RegisterChannel* channel) { m_channel = channel; }

    HRESULT SetPosition(int position) override;
    HRESULT GetPosition() override;
    HRESULT SetSlot(uint32_t count) override;
    HRESULT GetSlot() override;
    HRESULT SetSpeed(int value) override;
    HRESULT GetSpeed(int* value) override;

    // The open step after the transport's own open: the stored count, register 6, a reset.
    HRESULT OpenUnit(PlBase& controller);

    uint32_t slotCount = 7;
    int32_t currentSlot = 0; // the last slot commanded; 0 after a reset

private:
    HRESULT reset();

    RegisterChannel* m_channel = nullptr;
    PlBase* m_controller = nullptr; // for the EEPROM, once opened
};

} // namespace zecam
