#pragma once

// A camera address that misbehaves, for tests of how failures are told apart: a TCP server on
// 127.0.0.1 that answers each request it reads with what a reply function makes of it (a refusal,
// "not found", bytes that are no stream), or that keeps every connection open and trickles a byte now
// and then without ever finishing a reply (a server that holds a client's open).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zenamsim {

class ScriptedServer {
public:
    // The reply to one request (its head, up to the blank line); an empty reply closes the connection.
    using Reply = std::function<std::string(const std::string& request)>;

    ScriptedServer() = default;
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Answers every request of every connection with reply(request); closeAfterReply: the server closes
    // the connection after its first reply (a body of no stated length ends there). False when no
    // socket can be made.
    bool start(Reply reply, bool closeAfterReply = false);
    // Keeps every connection open without ever finishing a reply: one space every trickleMs
    // milliseconds (0: nothing at all, a server that stalls).
    bool startHolding(int trickleMs);
    void stop();

    int port() const { return m_port; }
    // Connections accepted so far, and those the client has closed.
    int accepted() const { return m_accepted.load(); }
    int closedByClient() const { return m_closedByClient.load(); }

    // The CSeq header of an RTSP request ("" without one).
    static std::string cseq(const std::string& request);

private:
    bool listen();
    void acceptLoop();
    void serve(int fd);

    Reply m_reply;
    bool m_hold = false;
    bool m_closeAfterReply = false;
    int m_trickleMs = 0;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_closedByClient{0};
    std::mutex m_lock;
    std::vector<int> m_clients;
    std::vector<std::thread> m_threads;
};

} // namespace zenamsim
