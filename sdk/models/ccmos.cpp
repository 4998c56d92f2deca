#include "models/ccmos.h"

namespace zecam {

uint8_t CCmos::GetRegReadRequest() {
    return kReqRegRead;
}

uint8_t CCmos::GetRegWriteRequest() {
    return kReqRegWrite;
}

HRESULT CCmos::WriteRegCmos(uint16_t address, uint16_t value) {
    return WriteKeyed(GetRegWriteRequest(), address, value);
}

} // namespace zecam
