/*
 * Sends and reads wake bytes on one self-connected socket; when a setup step fails, m_sock stays
 * -1 and post and drain do nothing.
 */
#include "net/gwake.h"

#include "net/gsock.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zecam {

namespace {
constexpr unsigned char kWakeByte = 0x74;
}

GWake::GWake() {
    // Port 0 has the system pick a free port, which getsockname reads back for connect.
    int sock = socknew(SockAddr(htonl(INADDR_LOOPBACK), 0), false);
    if (sock < 0) return;
    sockaddr_in self{};
    socklen_t length = sizeof self;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        sockclose(sock);
        return;
    }
    m_sock = sock;
}

GWake::~GWake() {
    sockclose(m_sock);
}

void GWake::post() {
    if (m_sock >= 0) (void)::send(m_sock, &kWakeByte, 1, MSG_NOSIGNAL);
}

void GWake::drain() {
    unsigned char byte;
    // recv does not block, so the loop ends once nothing is queued.
    while (m_sock >= 0 && ::recv(m_sock, &byte, 1, 0) > 0) {
    }
}

} // namespace zecam
