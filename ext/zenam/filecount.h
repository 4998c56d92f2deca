#pragma once

// The frames of a recording that are in its file. A muxer takes a packet long before the packet reaches
// the disk: an MP4 fragment or a Matroska cluster is written whole when the next one begins, so a
// recording whose disk fills before its first fragment is written holds no frame although the muxer
// took many. The file is written with flush_packets, so its length after a write without error is on
// disk; when it has grown past where it stood, every packet taken before the one just written is in
// it (that one may open the next fragment). A file whose end was written without error holds them all.

#include <cstdint>

struct AVFormatContext;

namespace zenam {

class FileCount {
public:
    // The header is written: the file's length so far.
    void started(const AVFormatContext* out);
    // The muxer took one more packet without error.
    void written(const AVFormatContext* out);
    // The file's end (trailer) was written and the file closed without error.
    void ended() { m_kept = m_taken; }

    // Packets known to be in the file.
    int64_t kept() const { return m_kept; }
    // The file's bytes up to the end of its last whole write.
    int64_t wholeEnd() const { return m_wholeEnd; }

private:
    int64_t m_taken = 0;
    int64_t m_kept = 0;
    int64_t m_wholeEnd = 0;
};

} // namespace zenam
