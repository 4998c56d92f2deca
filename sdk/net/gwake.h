// The loop thread's wake socket: a loopback UDP socket connected to itself. Any thread that queues a
// command for the loop sends one byte 0x74 on it, which cuts the loop's select short.
#pragma once

namespace zecam {

class GWake {
public:
    GWake();
    ~GWake();
    GWake(const GWake&) = delete;
    GWake& operator=(const GWake&) = delete;

    // -1 when the socket could not be made (the loop then only wakes on its 5 ms select time-out).
    int fd() const { return m_sock; }
    void post();
    // Reads every pending wake byte.
    void drain();

private:
    int m_sock = -1;
};

} // namespace zecam
