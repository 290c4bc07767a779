// sim/terminal.cpp
#include "sim/terminal.h"

#include <signal.h>
#include <unistd.h>

namespace sim {

namespace {

termios g_saved{};
volatile sig_atomic_t g_have_saved = 0;
pid_t g_owner = 0;  // the process that made the terminal raw
void (*g_on_stop)(int) = nullptr;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_stop_signal(int sig) {
    if (getpid() != g_owner) {
        // A boot's process: the signal acts on it as it did before.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    if (g_on_stop != nullptr) {
        g_on_stop(sig);
    }
}

void on_crash_signal(int sig) {
    if (getpid() == g_owner) {
        RawTerminal::restore();
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

RawTerminal::RawTerminal(void (*on_stop)(int)) {
    g_owner = getpid();
    g_on_stop = on_stop;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop_signal;
    for (int sig : kStopSignals) {
        sigaction(sig, &sa, nullptr);
    }
    sa.sa_handler = on_crash_signal;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : kCrashSignals) {
        sigaction(sig, &sa, nullptr);
    }
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &g_saved) != 0) {
        return;
    }
    g_have_saved = 1;
    termios t = g_saved;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    t.c_lflag |= ISIG;  // Ctrl-C stops the program
    t.c_oflag |= OPOST | ONLCR;  // the program's own lines end with LF
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
}

RawTerminal::~RawTerminal() {
    restore();
    for (int sig : kCrashSignals) {
        signal(sig, SIG_DFL);
    }
}

void RawTerminal::restore() {
    if (g_have_saved != 0 && getpid() == g_owner) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    }
}

}  // namespace sim
