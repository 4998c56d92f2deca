#include "obscmos.h"

#include "platform/uvcframeconvert.h"

#include <cstring>

void ObSCMOS::eventCallback(void* context, int width, int height, void* data) {
    // The last row of a frame is replaced by the one above it; a frame of one row has none above.
    if (height >= 2 && width > 0) {
        const size_t row = rgbRowBytes(width);
        auto* rows = static_cast<uint8_t*>(data);
        std::memcpy(rows + row * size_t(height - 1), rows + row * size_t(height - 2), row);
    }
    emit static_cast<ObSCMOS*>(context)->imageCome(data, width, height);
}

bool ObSCMOS::isColorTemptureSupport() {
    long min = -1, max = -1, def = -1;
    getDefaultColorTempture(&min, &max, &def);
    return min > 0 && min < max && min <= def && def <= max;
}
