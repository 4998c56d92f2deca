#pragma once

// The video file writer behind Zenam_OpenVideo/WriteVideo/CloseVideo, on FFmpeg's libavformat and
// libavcodec. Frames come in as 24-bit RGB (R, G, B bytes) with rows padded to a multiple of 4 bytes,
// as the camera SDK delivers them, each with its time in milliseconds since the recording clock
// started; they leave as H.264 (or the container's own video codec when the named encoder is missing)
// in the container that the file extension names (.mp4, .avi, .mkv, ...).
//
// Choices of this writer:
// - flags is reserved (0); quality 1..100 maps to x264's constant rate factor 18 + (100 - quality) x 33
//   / 100 (100 = visually lossless, 1 = smallest); other encoders get a bit rate that grows with it.
// - Time stamps are the caller's milliseconds (time base 1/1000) less those of the first frame, so a
//   file starts at 0 whenever its clock started, made strictly increasing. Every
//   packet carries its duration, the time to the next frame (the last one: the mean frame interval),
//   so that containers such as MP4 keep the last frame.
// - An odd width or height is rounded up to even for the 4:2:0 encoder (the picture is scaled to it).
// One writer is used by one thread at a time; the internal lock only keeps a misuse from corrupting it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zenam {

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Opens path for frames of width x height at about fps frames per second; false on any failure
    // (nothing is left open then).
    bool open(int width, int height, int fps, int flags, int quality, const std::string& path,
              const char* codec);
    // Encodes one frame taken at timeMs; 0 on success, a negative status otherwise.
    int32_t write(const void* rgb24, int timeMs);
    // Flushes the encoder, writes the trailer and closes the file.
    void close();

private:
    struct State;
    int32_t writePacketsLocked(bool flush);
    void closeLocked();

    std::mutex m_lock;
    std::unique_ptr<State> m_s;
};

} // namespace zenam
