#pragma once
// Holds a TCP port on an address for as long as it lives, as another program that listens
// there would: the engine of a host that binds the same port then cannot open its server
// (the end-to-end tests and the soak).
#include <cstdint>
#include <string>

namespace E2e {

class PortHolder {
public:
    PortHolder(const char* address, uint16_t port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // Whether the port is held (bound and listening); `why` says what failed otherwise.
    bool Held() const { return held; }
    const std::string& Why() const { return why; }

private:
    uintptr_t socket;
    bool started = false;
    bool held = false;
    std::string why;
};

} // namespace E2e
