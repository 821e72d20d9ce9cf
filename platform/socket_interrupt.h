#pragma once

#include <cstdint>

namespace klangor {

// A second handle on a network connection's socket, held apart from the library that owns the
// connection, so that another thread can break off a call that blocks on it: the library finds the
// connection closed and returns at once, even when the other side has stopped answering. Because it
// is a handle of its own, the socket it names cannot be closed and its number reused by something
// else while this exists. Not thread-safe itself: its owner guards it.
class SocketInterrupt {
public:
    SocketInterrupt() = default;
    // Takes a second handle on `socket`; empty when that fails or `socket` is negative.
    explicit SocketInterrupt(std::intptr_t socket);
    ~SocketInterrupt();
    SocketInterrupt(SocketInterrupt&& other) noexcept;
    SocketInterrupt& operator=(SocketInterrupt&& other) noexcept;
    SocketInterrupt(const SocketInterrupt&) = delete;
    SocketInterrupt& operator=(const SocketInterrupt&) = delete;

    bool empty() const { return handle_ < 0; }
    // Shuts the connection down in both directions; a blocked read or wait on it returns.
    void interrupt();

private:
    void close();

    std::intptr_t handle_ = -1;
};

} // namespace klangor
