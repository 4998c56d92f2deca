/*
 * Replaces the buffer's memory, so pointers taken earlier dangle even when the new allocation
 * fails.
 */
#include "api/core/alignedbuffer.h"

namespace zecam {

uint8_t* AlignedBuffer::allocate(size_t bytes) {
    reset();
    if (bytes == 0) return nullptr;
    // Keeps the rounding below from wrapping to a tiny size.
    if (bytes > SIZE_MAX - kAlignment) return nullptr;
    const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    data_.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, rounded)));
    capacity_ = data_ ? bytes : 0;
    return data_.get();
}

} // namespace zecam
