/*
 * Wraps the POSIX UDP calls of the transport, so that a failed step while making a socket logs
 * errno and closes what was opened before -1 is returned. Binding builds on plain creation, and
 * addresses stay in network byte order throughout, while ports come in host order.
 */
#include "net/gsock.h"

#include "api/core/log.h"
#include "net/gpacket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zecam {

int socksetopt(bool broadcast) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (sock < 0) {
        ZLOG_E("%s: errno = %u", "socksetopt", unsigned(errno));
        return -1;
    }
    const int on = 1;
    if (broadcast && ::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        // Logged before the close, which may overwrite errno.
        ZLOG_E("%s: errno = %u", "socksetopt", unsigned(errno));
        ::close(sock);
        return -1;
    }
    return sock;
}

int socknew(const sockaddr_in& address, bool broadcast) {
    const int sock = socksetopt(broadcast);
    if (sock < 0) return -1;
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ZLOG_E("%s: errno = %u", "socknew", unsigned(errno));
        ::close(sock);
        return -1;
    }
    return sock;
}

long socksendto(int sock, const void* data, size_t length, const sockaddr_in& address) {
    uint8_t padded[kGMinDatagram];
    const void* send = data;
    size_t sendLength = length;
    // A 12-byte packet goes out as 30 bytes, its own 12 and then 18 zeros; one of 30 or more is
    // sent straight from the caller's buffer.
    if (length < kGMinDatagram) {
        std::memset(padded, 0, sizeof padded);
        // Skipping memcpy at length 0 allows a null data pointer, which memcpy must not get.
        if (length) std::memcpy(padded, data, length);
        send = padded;
        sendLength = kGMinDatagram;
    }
    const long sent = ::sendto(sock, send, sendLength, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent <= 0) ZLOG_E("%s: errno = %u, len = %u", "socksendto", unsigned(errno), unsigned(length));
    // Counts the padding too: a 12-byte packet that was sent returns 30.
    return sent;
}

void sockclose(int& sock) {
    if (sock >= 0) ::close(sock);
    // With -1 stored, a second call cannot close a descriptor number that the system has since
    // given out again.
    sock = -1;
}

sockaddr_in SockAddr(uint32_t addressNetworkOrder, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addressNetworkOrder;
    a.sin_port = htons(port);
    return a;
}

std::string SockText(uint32_t addressNetworkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addressNetworkOrder;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace zecam
