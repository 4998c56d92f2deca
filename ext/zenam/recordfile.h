#pragma once

// What the two recorders of libzenam (the video writer and the stream recorder) share about the files
// they write.

struct AVDictionary;
struct AVFormatContext;

namespace zenam {

// The muxer options of a file that must play however its writing ends: an MP4 or MOV file gets its
// index at the start and its frames in fragments of at most a second (a fragment also starts at every
// key frame), each written to the file when it is complete. Other containers (Matroska, AVI) are
// readable as they grow without options. The caller frees the dictionary (null: no options).
AVDictionary* growingFileOptions(const AVFormatContext* out);

} // namespace zenam
