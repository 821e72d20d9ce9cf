/*
 * Holds its own duplicate of a socket descriptor so that interrupt() can shut the connection down
 * from another thread. Moves hand the descriptor over and leave the source empty, so each
 * descriptor is closed once.
 */
#include "platform/socket_interrupt.h"

#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace klangor {

SocketInterrupt::SocketInterrupt(std::intptr_t socket) {
    if (socket >= 0) {
        // Close-on-exec: a program started meanwhile must not keep the connection open.
        handle_ = ::fcntl(static_cast<int>(socket), F_DUPFD_CLOEXEC, 0);
    }
}

SocketInterrupt::~SocketInterrupt() {
    close();
}

SocketInterrupt::SocketInterrupt(SocketInterrupt&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

SocketInterrupt& SocketInterrupt::operator=(SocketInterrupt&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

void SocketInterrupt::interrupt() {
    // shutdown acts on the socket itself, which both descriptors share, so the owner's blocked
    // call returns; closing this duplicate would only drop this handle.
    if (handle_ >= 0) {
        ::shutdown(static_cast<int>(handle_), SHUT_RDWR);
    }
}

void SocketInterrupt::close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

} // namespace klangor
