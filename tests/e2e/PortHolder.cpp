/*
 * Occupies a TCP port by binding and listening on it for the object's lifetime, and records in why
 * the first step that failed. The destructor closes the socket and calls WSACleanup only when
 * WSAStartup succeeded.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "PortHolder.h"

namespace E2e {

PortHolder::PortHolder(const char* address, uint16_t port) : socket(static_cast<uintptr_t>(INVALID_SOCKET))
{
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        why = "no winsock";
        return;
    }
    // Set before any later step can fail, so the destructor still balances the startup.
    started = true;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        why = "no socket, error " + std::to_string(WSAGetLastError());
        return;
    }
    socket = static_cast<uintptr_t>(s);
    // Exclusive, as the engine binds: neither side may share the port with the other.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &at.sin_addr) != 1) {
        why = "bad address";
        return;
    }
    // No connection is ever accepted; listening only makes the port taken, as a server's would be.
    if (bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0 || listen(s, 1) != 0) {
        why = "port " + std::to_string(port) + " not held, error " + std::to_string(WSAGetLastError());
        return;
    }
    held = true;
}

PortHolder::~PortHolder()
{
    if (static_cast<SOCKET>(socket) != INVALID_SOCKET) {
        closesocket(static_cast<SOCKET>(socket));
    }
    if (started) {
        WSACleanup();
    }
}

} // namespace E2e
