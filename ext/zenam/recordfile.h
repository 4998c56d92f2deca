#pragma once

// What the two recorders of libzenam (the video writer and the stream recorder) share about the files
// they write.

#include <cstdint>
#include <string>

struct AVDictionary;
struct AVFormatContext;

namespace zenam {

// The muxer options of a file that must play however its writing ends: an MP4 or MOV file gets its
// index at the start and its frames in fragments of at most a second (a fragment also starts at every
// key frame), each written to the file when it is complete. Other containers (Matroska, AVI) are
// readable as they grow without options. The caller frees the dictionary (null: no options).
AVDictionary* growingFileOptions(const AVFormatContext* out);

// The bytes of out's file that are whole: every packet the muxer took so far is on disk (the file is
// written with flush_packets), so the position after a write without error ends a whole box or packet.
// 0 when out writes no file or its output failed.
int64_t wholeFileEnd(const AVFormatContext* out);

// After a failed write the file may end in a piece of a box (the disk took part of it), which readers
// refuse: the file is cut back to end, the end of its last whole write.
void cutToWhole(const std::string& path, int64_t end);

} // namespace zenam
