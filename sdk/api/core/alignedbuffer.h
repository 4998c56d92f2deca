// A heap buffer aligned to 64 bytes with its capacity: the scratch, work and table buffers of the
// pipeline object. Growing frees the old buffer first and never copies; a failed allocation leaves the
// buffer empty (null data, capacity 0) and the caller falls back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zecam {

class AlignedBuffer {
public:
    static constexpr size_t kAlignment = 64;

    AlignedBuffer() = default;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    uint8_t* data() const { return data_.get(); }
    template <typename T>
    T* as() const {
        return reinterpret_cast<T*>(data_.get());
    }
    size_t capacity() const { return capacity_; }
    explicit operator bool() const { return data_ != nullptr; }

    // Frees the buffer and allocates exactly bytes (rounded up to the alignment, which aligned_alloc
    // requires). Returns the new data or null.
    uint8_t* allocate(size_t bytes);
    // Keeps the buffer when it holds at least bytes, else allocate(bytes).
    uint8_t* reserve(size_t bytes) { return capacity_ >= bytes && data_ ? data_.get() : allocate(bytes); }
    void reset() {
        data_.reset();
        capacity_ = 0;
    }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data_;
    size_t capacity_ = 0;
};

} // namespace zecam
