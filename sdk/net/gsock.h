// UDP socket helpers of the network transport: every socket is non-blocking IPv4 UDP.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zecam {

// A new non-blocking UDP socket, with SO_BROADCAST when asked; -1 on failure ("socksetopt").
int socksetopt(bool broadcast);
// socksetopt, then bound to address; -1 on failure ("socknew").
int socknew(const sockaddr_in& address, bool broadcast);
// Sends data, padded with zeros to 30 bytes when shorter; logs a failed send ("socksendto", the
// unpadded length) and returns what the send returned.
long socksendto(int sock, const void* data, size_t length, const sockaddr_in& address);
// Closes a socket when open and sets it to -1.
void sockclose(int& sock);

sockaddr_in SockAddr(uint32_t addressNetworkOrder, uint16_t port);
// Dotted text of an address in network byte order.
std::string SockText(uint32_t addressNetworkOrder);

} // namespace zecam
