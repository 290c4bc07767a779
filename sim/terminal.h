// sim/terminal.h: the `radio` program's own terminal while the radio runs on it.
//
// Serial port 0's far side is this terminal. A terminal in its usual line mode hands over nothing
// until Enter and turns Enter (CR) into LF, while the radio's console ends a line at CR and ends
// its own lines with a bare CR. So for the time the radio runs the terminal is raw: every key
// goes to the line at once, and the UART's far side maps for a person (Enter and LF arrive as
// CR, Backspace as BS, typed bytes are echoed, a CR sent shows as CR LF; see UartFarSide). Ctrl-C
// still stops the program, and Ctrl-Z does not suspend it (a suspended program would leave the
// terminal raw).
//
// The terminal's modes are put back however the program ends: a normal return, Ctrl-C, SIGTERM,
// SIGHUP, SIGQUIT, an exception, or a crash of the program itself (SIGSEGV, SIGABRT and the
// like: the handler restores the terminal and lets the signal end the program as before). A
// boot's process inherits the handlers but never touches the terminal's modes: only the process
// that made the terminal raw restores it.
//
// Calls: one RawTerminal at a time, made and destroyed on the main thread.
#pragma once
#include <termios.h>

namespace sim {

class RawTerminal {
  public:
    // Makes standard input raw when it is a terminal; on_stop, when given, runs (in a signal
    // handler: async-signal-safe only) for SIGINT, SIGTERM, SIGHUP and SIGQUIT.
    explicit RawTerminal(void (*on_stop)(int) = nullptr);
    ~RawTerminal();
    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;

    bool raw() const { return raw_; }
    // Puts the saved modes back now (also done by the destructor). Async-signal-safe.
    static void restore();

  private:
    bool raw_ = false;
};

}  // namespace sim
