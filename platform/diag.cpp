// platform/diag.cpp: the diagnostic stream on the host's standard error stream.
#include "platform/diag.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

// write(2) straight to the descriptor: it is safe in a signal handler (the trap path runs in
// one) and never waits behind the C library's stream lock, which a trapped thread may hold.
void diag_write(const char *text) {
    if (text == nullptr) {
        return;
    }
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // nothing more can be done for a closed or broken stream
        }
        text += n;
        left -= static_cast<size_t>(n);
    }
}
