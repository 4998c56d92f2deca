/*
 * Walks a TIFF file's directory chain one directory at a time and copies a frame's strip bytes as
 * they are stored. Opening checks the header, settles the byte order for every later number and
 * parses the first directory; each further TinyTIFFReader_readIFD call replaces the current frame
 * with the one at the saved next offset. The getters and the strip copy work on that current
 * frame, so they must be called before the next directory is parsed. Parsing sets the error flag
 * but never clears it; TinyTIFFReader_getFrameData clears it first, so a parse error has to be
 * read before the strips are.
 */
#include "tinytiffreader.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Set at the ordinary end of the chain too, so this text alone does not mean a damaged file.
constexpr char kNoMoreImages[] = "no more images in TIF file";
constexpr char kMixedSampleSizes[] = "this library does not support different sample sizes in a single frame";
constexpr char kNotRecognized[] = "TIFF format not recognized";
constexpr char kShortStrip[] = "TINYTIFFReader was unable to read all necessary data from the strip!";

enum : uint16_t {
    TIFF_BYTE = 1,
    TIFF_ASCII = 2,
    TIFF_SHORT = 3,
    TIFF_LONG = 4,
    TIFF_RATIONAL = 5,
};

enum : uint16_t {
    TAG_IMAGE_WIDTH = 256,
    TAG_IMAGE_LENGTH = 257,
    TAG_BITS_PER_SAMPLE = 258,
    TAG_COMPRESSION = 259,
    TAG_PHOTOMETRIC = 262,
    TAG_FILL_ORDER = 266,
    TAG_IMAGE_DESCRIPTION = 270,
    TAG_STRIP_OFFSETS = 273,
    TAG_ORIENTATION = 274,
    TAG_SAMPLES_PER_PIXEL = 277,
    TAG_ROWS_PER_STRIP = 278,
    TAG_STRIP_BYTE_COUNTS = 279,
    TAG_X_RESOLUTION = 282,
    TAG_Y_RESOLUTION = 283,
    TAG_PLANAR_CONFIG = 284,
    TAG_RESOLUTION_UNIT = 296,
    TAG_TILE_FIRST = 322,
    TAG_TILE_LAST = 325,
    TAG_SAMPLE_FORMAT = 339,
};

// The initial values are what the getters report for a tag the directory lacks: one sample per
// pixel and compression 1, but 0 for width, height and bits per sample.
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t compression = 1;
    uint32_t rowsPerStrip = 0;
    std::vector<uint32_t> stripOffsets;
    std::vector<uint32_t> stripByteCounts;
    // True when as many values were read as the entry announced, and at least one; an array lying
    // outside the file leaves it false, and stripLayout then refuses the frame.
    bool hasOffsets = false;
    bool hasByteCounts = false;
    uint16_t samplesPerPixel = 1;
    uint32_t bitsPerSample = 0;
    uint16_t planarConfiguration = 1;
    uint16_t sampleFormat = 1;
    uint32_t imageLength = 0;
    uint8_t orientation = 1;
    uint8_t fillOrder = 1;
    uint32_t photometric = 1;
    bool tiled = false;
    float xResolution = 1.0f;
    float yResolution = 1.0f;
    uint16_t resolutionUnit = 1;
    std::string description;
};

} // namespace

// Owns the open file, so deleting the record is all the cleanup that a failed open needs.
struct TinyTIFFReaderRecord {
    FILE* file = nullptr;
    std::string lastError;
    int wasError = 0;
    bool bigEndian = false;
    uint32_t firstIFD = 0;
    uint32_t nextIFD = 0;
    uint64_t fileSize = 0;
    Frame frame;

    ~TinyTIFFReaderRecord() {
        // The file is null when fopen failed and the half-made record is being deleted.
        if (file) std::fclose(file);
    }

    void setError(const char* text) {
        wasError = 1;
        lastError = text;
    }

    bool seek(uint64_t pos) {
        // fseeko accepts positions past the end, so the bound is tested here. The end itself is
        // allowed; a read from there then fails as short.
        return pos <= fileSize && fseeko(file, static_cast<off_t>(pos), SEEK_SET) == 0;
    }
    // Whole reads only: a short read is a failure, and the bytes asked for are then zero.
    bool readBytes(void* out, size_t n) {
        const size_t got = std::fread(out, 1, n, file);
        if (got == n) return true;
        std::memset(static_cast<char*>(out) + got, 0, n - got);
        return false;
    }
    uint16_t u16(const uint8_t* b) const {
        // The bytes 2A 00 give 42 in a little-endian file, 00 2A give 42 in a big-endian one,
        // whatever the host's own order.
        return bigEndian ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
    }
    uint32_t u32(const uint8_t* b) const {
        // Each byte is widened before its shift: as an int, a top byte of 0x80 or more would not
        // fit after a shift by 24.
        return bigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                         : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    }
    // The value is stored even when the read fails, made from the bytes that arrived and zeros for
    // the rest, so callers must test the result before they rely on it.
    bool read16(uint16_t* v) {
        uint8_t b[2];
        const bool ok = readBytes(b, 2);
        *v = u16(b);
        return ok;
    }
    bool read32(uint32_t* v) {
        uint8_t b[4];
        const bool ok = readBytes(b, 4);
        *v = u32(b);
        return ok;
    }
    // True when count elements of size bytes from offset lie inside the file.
    bool inFile(uint64_t offset, uint64_t count, uint64_t size) const {
        // The division comes first so that count * size cannot overflow; size must not be 0. In a
        // file of 1000 bytes, 250 elements of 4 bytes fit at offset 0, but at offset 4 they would
        // end at 1004 and are refused.
        return count <= fileSize / size && offset <= fileSize && offset + count * size <= fileSize;
    }
};

namespace {

// The values of one directory entry as unsigned 32-bit numbers (RATIONAL: numerator, denominator
// pairs); empty when they lie outside the file. The file position is left after the entry's value
// field.
std::vector<uint32_t> readEntryValues(TinyTIFFReaderRecord* r, uint16_t type, uint32_t count,
                                      const uint8_t field[4], uint64_t fieldPos) {
    std::vector<uint32_t> values;
    auto readAt = [&](uint32_t offset, uint64_t elementSize, uint64_t n) {
        // Must precede the allocation: count comes from the file, and this keeps the buffer no
        // larger than the file itself.
        if (!r->inFile(offset, n, elementSize) || !r->seek(offset)) return;
        std::vector<uint8_t> raw(static_cast<size_t>(n * elementSize));
        if (!r->readBytes(raw.data(), raw.size())) return;
        // Sized after the whole read has succeeded, so the result holds all the values or none.
        values.resize(static_cast<size_t>(n));
        for (size_t i = 0; i < values.size(); ++i) {
            const uint8_t* b = raw.data() + i * elementSize;
            values[i] = elementSize == 1 ? b[0] : elementSize == 2 ? r->u16(b) : r->u32(b);
        }
    };
    switch (type) {
    case TIFF_SHORT:
        // The field has room for two 16-bit values; from three on it holds an offset instead.
        if (count > 2) {
            readAt(r->u32(field), 2, count);
        } else {
            // Short values are packed from the start of the field in both byte orders, so the
            // first is read from its first two bytes, not taken from a 32-bit number.
            if (count >= 1) values.push_back(r->u16(field));
            if (count == 2) values.push_back(r->u16(field + 2));
        }
        break;
    case TIFF_LONG:
        if (count > 1)
            readAt(r->u32(field), 4, count);
        else if (count == 1)
            values.push_back(r->u32(field));
        break;
    case TIFF_RATIONAL:
        // One rational takes 8 bytes and never fits in the field, so the field is an offset even
        // for a count of 1, which yields two values.
        if (count <= UINT32_MAX / 2) readAt(r->u32(field), 4, uint64_t(count) * 2);
        break;
    case TIFF_BYTE:
    case TIFF_ASCII:
        if (count > 4)
            readAt(r->u32(field), 1, count);
        else
            values.assign(field, field + count);
        break;
    default:
        // For other types the field is given as one plain number whatever the count is; a strip
        // array of such a type with a count above 1 then fails its size test.
        values.push_back(r->u32(field));
        break;
    }
    r->seek(fieldPos + 4);
    return values;
}

} // namespace

TinyTIFFReaderRecord* TinyTIFFReader_open(const char* path) {
    if (!path) return nullptr;
    struct stat st {};
    // Asked before fopen, since opening a pipe could block. The size found here is the limit for
    // all later offset checks.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
    auto* r = new TinyTIFFReaderRecord;
    r->fileSize = static_cast<uint64_t>(st.st_size);
    r->file = std::fopen(path, "rb");
    uint8_t mark[2];
    uint16_t magic = 0;
    uint32_t first = 0;
    if (!r->file || !r->readBytes(mark, 2) || mark[0] != mark[1] || (mark[0] != 'I' && mark[0] != 'M')) {
        delete r;
        return nullptr;
    }
    // Must be set before the magic number is read, because read16 and read32 decode by it.
    r->bigEndian = mark[0] == 'M';
    if (!r->read16(&magic) || magic != 42 || !r->read32(&first)) {
        delete r;
        return nullptr;
    }
    r->firstIFD = r->nextIFD = first;
    TinyTIFFReader_readIFD(r);
    return r;
}

void TinyTIFFReader_close(TinyTIFFReaderRecord* record) {
    delete record;
}

int TinyTIFFReader_wasError(TinyTIFFReaderRecord* record) {
    return record ? record->wasError : 1;
}

const char* TinyTIFFReader_getLastError(TinyTIFFReaderRecord* record) {
    return record ? record->lastError.c_str() : "";
}

void TinyTIFFReader_readIFD(TinyTIFFReaderRecord* r) {
    if (!r) return;
    // Reset before anything can fail, so after an error no value of the previous frame remains
    // visible.
    r->frame = Frame();
    const uint64_t at = r->nextIFD;
    if (at == 0 || at + 2 >= r->fileSize) {
        r->setError(kNoMoreImages);
        return;
    }
    uint16_t n = 0;
    // Room is needed for all 12-byte entries and the 4-byte next offset behind them: 10 entries
    // take 124 bytes after the entry count.
    if (!r->seek(at) || !r->read16(&n) || !r->inFile(at + 2, uint64_t(n) * 12 + 4, 1)) {
        r->setError(kNotRecognized);
        // Ends the chain, so a further call reports no more images instead of trying this
        // directory again.
        r->nextIFD = 0;
        return;
    }
    Frame& f = r->frame;
    for (uint16_t i = 0; i < n; ++i) {
        const uint64_t entry = at + 2 + uint64_t(i) * 12;
        uint8_t raw[12];
        // Each entry is sought anew, as fetching the previous entry's values may have moved the
        // file position elsewhere.
        if (!r->seek(entry) || !r->readBytes(raw, sizeof raw)) {
            r->setError(kNotRecognized);
            break;
        }
        const uint16_t tag = r->u16(raw);
        const uint16_t type = r->u16(raw + 2);
        const uint32_t count = r->u32(raw + 4);
        const std::vector<uint32_t> v = readEntryValues(r, type, count, raw + 8, entry + 8);
        // A value that could not be read counts as 0 and replaces the frame's initial value,
        // unlike a tag that is absent.
        const uint32_t first = v.empty() ? 0 : v[0];
        switch (tag) {
        case TAG_IMAGE_WIDTH:
            f.width = first;
            break;
        case TAG_IMAGE_LENGTH:
            f.imageLength = first;
            break;
        case TAG_BITS_PER_SAMPLE:
            f.bitsPerSample = first;
            // Samples of 8, 8, 8 bits pass; 8, 8, 4 set the error, yet the frame keeps 8 and the
            // remaining tags are still parsed.
            for (uint32_t b : v) {
                if (b != first) {
                    r->setError(kMixedSampleSizes);
                    break;
                }
            }
            break;
        case TAG_COMPRESSION:
            f.compression = static_cast<uint16_t>(first);
            break;
        case TAG_PHOTOMETRIC:
            f.photometric = first;
            break;
        case TAG_FILL_ORDER:
            f.fillOrder = static_cast<uint8_t>(first);
            break;
        case TAG_IMAGE_DESCRIPTION:
            f.description.clear();
            for (uint32_t c : v) {
                // The text ends at its first zero byte, even when the entry's count goes further.
                if (c == 0) break;
                f.description.push_back(static_cast<char>(c));
            }
            break;
        case TAG_STRIP_OFFSETS:
            f.stripOffsets = v;
            f.hasOffsets = v.size() == count && count > 0;
            break;
        case TAG_ORIENTATION:
            f.orientation = static_cast<uint8_t>(first);
            break;
        case TAG_SAMPLES_PER_PIXEL:
            f.samplesPerPixel = static_cast<uint16_t>(first);
            break;
        case TAG_ROWS_PER_STRIP:
            f.rowsPerStrip = first;
            break;
        case TAG_STRIP_BYTE_COUNTS:
            f.stripByteCounts = v;
            f.hasByteCounts = v.size() == count && count > 0;
            break;
        case TAG_X_RESOLUTION:
            // In another type the second value would be no denominator. A zero denominator leaves
            // the value as it was; 720000 over 10000 gives 72.
            if (type == TIFF_RATIONAL && v.size() >= 2 && v[1] != 0)
                f.xResolution = float(v[0]) / float(v[1]);
            break;
        case TAG_Y_RESOLUTION:
            if (type == TIFF_RATIONAL && v.size() >= 2 && v[1] != 0)
                f.yResolution = float(v[0]) / float(v[1]);
            break;
        case TAG_PLANAR_CONFIG:
            f.planarConfiguration = static_cast<uint16_t>(first);
            break;
        case TAG_RESOLUTION_UNIT:
            f.resolutionUnit = static_cast<uint16_t>(first);
            break;
        case TAG_SAMPLE_FORMAT:
            f.sampleFormat = static_cast<uint16_t>(first);
            break;
        default:
            if (tag >= TAG_TILE_FIRST && tag <= TAG_TILE_LAST) f.tiled = true;
            break;
        }
    }
    f.height = f.imageLength;
    uint32_t next = 0;
    // The next offset follows the last entry. If it cannot be read, 0 ends the chain and the frame
    // just parsed stays usable.
    if (!r->seek(at + 2 + uint64_t(n) * 12) || !r->read32(&next)) next = 0;
    r->nextIFD = next;
}

uint32_t TinyTIFFReader_countFrames(TinyTIFFReaderRecord* r) {
    if (!r) return 0;
    const off_t pos = ftello(r->file);
    uint32_t frames = 0;
    std::set<uint32_t> seen;
    // The insertion fails for an offset already visited, which bounds the walk: a chain 8, 200, 8
    // counts 2.
    for (uint32_t at = r->firstIFD; at != 0 && seen.insert(at).second;) {
        uint16_t n = 0;
        if (!r->seek(at) || !r->read16(&n)) break;
        // Counted as soon as its entry count can be read, so the total may include a directory
        // that TinyTIFFReader_readIFD refuses for entries reaching past the end.
        ++frames;
        uint32_t next = 0;
        if (!r->seek(uint64_t(at) + 2 + uint64_t(n) * 12) || !r->read32(&next)) break;
        at = next;
    }
    fseeko(r->file, pos, SEEK_SET);
    return frames;
}

namespace {

// The frame's strip layout, when it can be read at all: both arrays, of one length, every strip
// inside the file, and a sum of byte counts that fits in the file.
bool stripLayout(const TinyTIFFReaderRecord* r, uint64_t* total) {
    const Frame& f = r->frame;
    if (!f.hasOffsets || !f.hasByteCounts || f.stripOffsets.size() != f.stripByteCounts.size()) return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < f.stripOffsets.size(); ++i) {
        if (!r->inFile(f.stripOffsets[i], f.stripByteCounts[i], 1)) return false;
        sum += f.stripByteCounts[i];
    }
    // Strips may overlap, so the sum needs its own test: two strips of 600 bytes can each lie
    // inside a file of 1000, but together they make 1200. The 32-bit limit keeps the cast in
    // TinyTIFFReader_getFrameDataSize exact.
    if (sum > r->fileSize || sum > UINT32_MAX) return false;
    *total = sum;
    return true;
}

} // namespace

uint32_t TinyTIFFReader_getFrameDataSize(TinyTIFFReaderRecord* r) {
    uint64_t total = 0;
    if (!r || !stripLayout(r, &total)) return 0;
    return static_cast<uint32_t>(total);
}

int TinyTIFFReader_getFrameData(TinyTIFFReaderRecord* r, void* buffer) {
    if (!r) return 0;
    const off_t pos = ftello(r->file);
    r->wasError = 0;
    r->lastError.clear();
    uint64_t total = 0;
    // The same layout test gives the size to the caller, so a copy that passes it writes no more
    // than TinyTIFFReader_getFrameDataSize returned for this frame.
    if (!stripLayout(r, &total) || !buffer) {
        r->setError(kNotRecognized);
        fseeko(r->file, pos, SEEK_SET);
        return 0;
    }
    const Frame& f = r->frame;
    // Samples stored in separate planes skip the copy as well: buffer stays untouched and the
    // result is still 1.
    if (f.samplesPerPixel >= 2 && f.planarConfiguration == 1) {
        auto* out = static_cast<char*>(buffer);
        uint64_t done = 0;
        for (size_t i = 0; i < f.stripOffsets.size(); ++i) {
            const uint32_t count = f.stripByteCounts[i];
            // A strip that reaches past the end of the file is read as far as it goes; the rest of
            // its place is zero, never left as it was.
            if (!r->seek(f.stripOffsets[i])) {
                std::memset(out + done, 0, count);
                r->setError(kShortStrip);
            } else if (!r->readBytes(out + done, count)) {
                r->setError(kShortStrip);
            }
            // Advances after a failed strip too, so later strips keep their places: with byte
            // counts 100 and 50 the second starts at 100 either way.
            done += count;
        }
    }
    fseeko(r->file, pos, SEEK_SET);
    return r->wasError ? 0 : 1;
}

uint32_t TinyTIFFReader_getWidth(TinyTIFFReaderRecord* r) {
    return r ? r->frame.width : 0;
}

uint32_t TinyTIFFReader_getHeight(TinyTIFFReaderRecord* r) {
    return r ? r->frame.height : 0;
}

uint16_t TinyTIFFReader_getSamplesPerPixel(TinyTIFFReaderRecord* r) {
    return r ? r->frame.samplesPerPixel : 0;
}

uint32_t TinyTIFFReader_getBitsPerSample(TinyTIFFReaderRecord* r) {
    return r ? r->frame.bitsPerSample : 0;
}

uint16_t TinyTIFFReader_getCompression(TinyTIFFReaderRecord* r) {
    return r ? r->frame.compression : 0;
}

// The pointer refers to the current frame's own text and is no longer valid once another directory
// is parsed or the record is closed.
const char* TinyTIFFReader_getImageDescription(TinyTIFFReaderRecord* r) {
    return r ? r->frame.description.c_str() : "";
}
