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
// - The caller's thread (a camera's frame delivery) only copies the frame into a queue of a few slots
//   made at open; a thread of the writer converts and encodes them, the encoder and the colour
//   conversion using the machine's cores. A frame that finds the queue full is dropped and counted: the
//   live view keeps its rate and the frames in the file keep their own times.
// - MP4 and MOV are written in fragments of at most a second with the index at the start, and every
//   write error is caught: when the disk fills, the recording ends and what was written plays.
// One writer is used by one thread at a time; the internal lock only keeps a misuse from corrupting it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Queues one frame taken at timeMs: 0 when queued, ZENAM_S_DROPPED when the queue was full,
    // ZENAM_E_WRITEFAULT once the file could not be written, another negative status otherwise.
    int32_t write(const void* rgb24, int timeMs);
    // Encodes what is queued, writes the end of the file and closes it: 0, ZENAM_E_WRITEFAULT (the file
    // keeps the frames written whole before the failure), or ZENAM_E_NODATA when no frame reached the
    // file, whatever ended it (a disk that filled before the first fragment was written included): it is
    // removed then. Nothing open: ZENAM_E_FAIL.
    int32_t close();

    // Frames dropped because the queue was full, since open.
    int64_t dropped() const;
    // The number of queue slots (made at open from the frame size).
    int queueDepth() const;

private:
    struct State;
    void encodeLoop();
    int32_t encodeFrame(int slot, int timeMs);
    int32_t writePackets(bool flush);
    int32_t closeLocked();

    std::mutex m_lock; // serialises open, write and close
    std::unique_ptr<State> m_s;
    // The queue between write() and the encoder thread: slots [head, head + count) are filled.
    mutable std::mutex m_qLock;
    std::condition_variable m_qWake;
    int m_head = 0;
    int m_count = 0;
    bool m_stopping = false;
    int32_t m_error = 0; // the first failure of the encoder thread; no frame is taken after it
    int64_t m_dropped = 0;
    std::thread m_thread;
};

} // namespace zenam
