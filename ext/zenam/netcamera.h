#pragma once

// One opened network camera: an FFmpeg demuxer on its stream address (RTSP with H.264 or MJPEG, MJPEG
// over HTTP), a decoder, and one reader thread (started by start()) that reads the stream, records its
// packets when asked, decodes each picture into 24-bit BGR of the size announced at open and announces
// it with event 4. pull() hands out the newest picture once.
//
// Parameters are what the stream offers: the picture size (resolution index 0 only), and the software
// stages of the conversion: brightness, contrast and saturation (colour conversion) and the flips.
// Everything else is reported unavailable.
//
// Failure rules: opening gives up after 10 s; a stream that delivers nothing for 5 s, ends or fails
// gives event 0x80 once, with the reason (stalled: ZENAM_REASON_TIMEOUT, otherwise ZENAM_REASON_LOST),
// and the reader stops (a live stream never ends on its own). Closing interrupts
// any blocking network call at once. If the picture size changes mid-stream, pictures keep the size
// announced at open (scaled) and event 3 reports parameter 39: the caller reopens to take the new size.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zenam {

using EventSink = std::function<void(unsigned event, unsigned param)>;

class NetCamera {
public:
    ~NetCamera();
    NetCamera(const NetCamera&) = delete;
    NetCamera& operator=(const NetCamera&) = delete;

    // Connects and reads the stream's format; null on failure (error tells why, without credentials;
    // reason gives it as a ZENAM_REASON_* code). Setting *cancel from another thread ends it at once.
    static std::unique_ptr<NetCamera> open(const std::string& url, const std::string& transport,
                                           std::string* error, int* reason = nullptr,
                                           const std::atomic<bool>* cancel = nullptr);

    int32_t start(EventSink sink);
    void stop();
    bool running() const { return m_thread.joinable(); }
    // True while the started stream delivers: its reader runs and a packet of the picture stream
    // arrived within the stall time. Any thread.
    bool delivering() const;

    // Copies the newest picture (bits 24: BGR, rows padded to 4 bytes) of the size announced at open;
    // ZENAM_E_PENDING when there is none since the last pull.
    int32_t pull(void* buffer, int bits, int* width, int* height);
    void size(int* width, int* height) const;

    int32_t getPara(unsigned id, int* value);
    int32_t putPara(unsigned id, int value);
    // Starts writing the received stream into path (container from the extension) from its next key
    // frame; null path stops and finishes the file: 0, ZENAM_E_WRITEFAULT when its end could not be
    // written, ZENAM_E_NODATA when no frame reached it (the file is removed). The sink hears
    // ZENAM_EVENT_RECORD while the recording waits for a key frame, when it starts writing, and when a
    // write fails (the recording has stopped then).
    int32_t record(const char* path);

    // Bytes of one picture of width x height at 24 bits, rows padded to 4 bytes.
    static size_t frameBytes(int width, int height);

    // The parameter table: {id, minimum, maximum, default} of each parameter offered.
    struct Para {
        unsigned id;
        int min;
        int max;
        int def;
    };
    static const std::vector<Para>& paras();

private:
    struct Av;
    struct Recorder;
    NetCamera();
    static int interruptCb(void* self);
    void run();
    void decode();
    void convert();
    void recordPacket();
    unsigned recordPacketLocked();
    int32_t finishRecordLocked();
    void setDeadline(int ms);

    std::unique_ptr<Av> m_av;
    std::unique_ptr<Recorder> m_rec;
    // How the recording that a write failure ended was finished, for the next record(nullptr).
    int32_t m_failedEnd = 0;
    std::mutex m_recLock;
    EventSink m_sink;
    std::thread m_thread;
    std::atomic<bool> m_abort{false};
    const std::atomic<bool>* m_cancel = nullptr; // the caller's cancel flag while opening
    std::atomic<int64_t> m_deadline{0};
    std::atomic<int64_t> m_lastPacketMs{0}; // steady ms of the newest picture packet; 0 none yet
    std::atomic<bool> m_readerEnded{false};
    int m_width = 0;
    int m_height = 0;
    bool m_sizeReported = false;

    // Software stages (read by the reader thread, written by putPara).
    std::atomic<int> m_brightness{0};
    std::atomic<int> m_contrast{100};
    std::atomic<int> m_saturation{100};
    std::atomic<bool> m_colourDirty{true};
    std::atomic<int> m_vflip{0};
    std::atomic<int> m_hflip{0};

    // Newest picture: m_back is written by the reader thread only; swapped with m_front under m_lock.
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_front;
    std::vector<uint8_t> m_back;
    bool m_fresh = false;
};

} // namespace zenam
