// Builds TIFF files byte by byte, in either byte order, for the reader's tests: directories of
// entries (values placed in the entry or after the directory as the type and count ask), raw strips at
// chosen places, and hand-made faults (any next-directory offset, any counts).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TiffEntry {
    uint16_t tag;
    uint16_t type; // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
    std::vector<uint32_t> values;
    // The count written into the entry; by default the number of values (RATIONAL: pairs).
    int64_t count = -1;
    // When set, the entry's value field holds this offset and no values are placed.
    int64_t forcedOffset = -1;
};

struct TiffDir {
    std::vector<TiffEntry> entries;
    // The next-directory offset: -1 links to the following directory (0 after the last).
    int64_t next = -1;
};

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian) : m_big(bigEndian) {
        const char mark = bigEndian ? 'M' : 'I';
        m_bytes = {uint8_t(mark), uint8_t(mark)};
        put16(42);
        put32(0); // first directory, patched by finish()
    }

    // Appends raw bytes (a strip) and returns their offset.
    uint32_t addBlob(const std::vector<uint8_t>& data) {
        const uint32_t at = static_cast<uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return at;
    }

    // Writes the directories after everything added so far; returns the file's bytes.
    std::vector<uint8_t> finish(const std::vector<TiffDir>& dirs, int64_t firstOverride = -1) {
        std::vector<uint32_t> dirOffsets;
        std::vector<size_t> nextFields;
        for (const TiffDir& d : dirs) {
            if (m_bytes.size() % 2) m_bytes.push_back(0);
            dirOffsets.push_back(static_cast<uint32_t>(m_bytes.size()));
            put16(static_cast<uint16_t>(d.entries.size()));
            std::vector<std::pair<size_t, const TiffEntry*>> outside;
            for (const TiffEntry& e : d.entries) {
                put16(e.tag);
                put16(e.type);
                const uint32_t n = e.type == 5 ? uint32_t(e.values.size() / 2) : uint32_t(e.values.size());
                put32(e.count >= 0 ? uint32_t(e.count) : n);
                const size_t field = m_bytes.size();
                put32(0);
                const size_t bytes = e.values.size() * elementSize(e.type);
                if (e.forcedOffset >= 0) {
                    patch32(field, uint32_t(e.forcedOffset));
                } else if (bytes > 4 || e.type == 5) {
                    outside.emplace_back(field, &e);
                } else {
                    size_t at = field;
                    for (uint32_t v : e.values) at = putAt(at, v, elementSize(e.type));
                }
            }
            nextFields.push_back(m_bytes.size());
            put32(0);
            for (auto& [field, e] : outside) {
                if (m_bytes.size() % 2) m_bytes.push_back(0);
                patch32(field, uint32_t(m_bytes.size()));
                for (uint32_t v : e->values) {
                    const size_t size = elementSize(e->type);
                    m_bytes.resize(m_bytes.size() + size);
                    putAt(m_bytes.size() - size, v, size);
                }
            }
        }
        for (size_t i = 0; i < dirs.size(); ++i) {
            const int64_t next =
                dirs[i].next >= 0 ? dirs[i].next : (i + 1 < dirs.size() ? dirOffsets[i + 1] : 0);
            patch32(nextFields[i], uint32_t(next));
        }
        patch32(4, firstOverride >= 0 ? uint32_t(firstOverride) : (dirOffsets.empty() ? 0 : dirOffsets[0]));
        return m_bytes;
    }

private:
    static size_t elementSize(uint16_t type) { return type == 3 ? 2 : (type == 4 || type == 5) ? 4 : 1; }
    size_t putAt(size_t at, uint32_t v, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            const size_t shift = m_big ? 8 * (size - 1 - i) : 8 * i;
            m_bytes[at + i] = uint8_t(v >> shift);
        }
        return at + size;
    }
    void put16(uint16_t v) {
        m_bytes.resize(m_bytes.size() + 2);
        putAt(m_bytes.size() - 2, v, 2);
    }
    void put32(uint32_t v) {
        m_bytes.resize(m_bytes.size() + 4);
        putAt(m_bytes.size() - 4, v, 4);
    }
    void patch32(size_t at, uint32_t v) { putAt(at, v, 4); }

    bool m_big;
    std::vector<uint8_t> m_bytes;
};

// An interleaved RGB frame directory over the given strips.
inline TiffDir rgbFrameDir(uint32_t width, uint32_t height, const std::vector<uint32_t>& offsets,
                           const std::vector<uint32_t>& counts, uint32_t compression = 1) {
    return TiffDir{{
        {256, 4, {width}},
        {257, 4, {height}},
        {258, 3, {8, 8, 8}},
        {259, 3, {compression}},
        {262, 3, {2}},
        {273, 4, offsets},
        {277, 3, {3}},
        {278, 4, {height}},
        {279, 4, counts},
        {284, 3, {1}},
    }};
}
