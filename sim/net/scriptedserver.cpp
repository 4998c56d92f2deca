/*
 * Runs a small TCP server on loopback whose behaviour the caller scripts. Both start calls store
 * their settings and then call listen(), which binds a port and begins the accept thread; that
 * thread gives each connection its own thread in serve(). The settings are read without a lock, so
 * they must be set before listen(), and the reply function may run on several threads at once. The
 * loops poll for at most 50 ms at a time, so that they notice m_stop.
 */
#include "sim/net/scriptedserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace zenamsim {

ScriptedServer::~ScriptedServer() {
    stop();
}

bool ScriptedServer::start(Reply reply, bool closeAfterReply) {
    m_reply = std::move(reply);
    m_hold = false;
    m_closeAfterReply = closeAfterReply;
    return listen();
}

bool ScriptedServer::startHolding(int trickleMs) {
    m_hold = true;
    m_trickleMs = trickleMs;
    return listen();
}

bool ScriptedServer::listen() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the kernel picks a free one; getsockname() reads it back for port().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_port = ntohs(a.sin_port);
    m_threads.emplace_back([this] { acceptLoop(); });
    return true;
}

void ScriptedServer::stop() {
    // The threads are joined before m_fd is closed, as acceptLoop() still polls it. A second call
    // finds nothing left to do.
    m_stop = true;
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
    m_threads.clear();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::string ScriptedServer::cseq(const std::string& request) {
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // The leading newline lets the name match only at the start of a line: "\r\nCSeq: 7\r\n" gives
    // "7".
    const size_t at = lower.find("\ncseq:");
    if (at == std::string::npos) return std::string();
    size_t b = at + 6;
    while (b < request.size() && request[b] == ' ') ++b;
    const size_t e = request.find_first_of("\r\n", b);
    return request.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

void ScriptedServer::acceptLoop() {
    std::vector<std::thread> clients;
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_accepted;
        clients.emplace_back([this, fd] { serve(fd); });
    }
    // stop() joins only the accept thread, so the connection threads must end before this returns.
    for (std::thread& t : clients) t.join();
}

// Each connection ends when the client closes it or the server stops.
void ScriptedServer::serve(int fd) {
    // TCP keeps no message bounds: a head may come in pieces, or two in one read, so unanswered
    // bytes wait here.
    std::string pending;
    char buf[2048];
    int idleMs = 0;
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ++m_closedByClient;
                break;
            }
            pending.append(buf, static_cast<size_t>(n));
        }
        if (m_hold) {
            // Time is counted in polls: with m_trickleMs 120, a quiet client gets its space on the
            // third pass, after about 150 ms.
            idleMs += 50;
            if (m_trickleMs > 0 && idleMs >= m_trickleMs) {
                idleMs = 0;
                if (::send(fd, " ", 1, MSG_NOSIGNAL) != 1) {
                    ++m_closedByClient;
                    break;
                }
            }
            continue;
        }
        const size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const std::string request = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        const std::string reply = m_reply(request);
        if (reply.empty() || ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0 || m_closeAfterReply)
            break;
    }
    ::close(fd);
}

} // namespace zenamsim
