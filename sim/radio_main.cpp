// sim/radio_main.cpp: the `radio` program. Boots the radio's firmware on this PC and boots it
// again after every restart, until the firmware powers the board down or Ctrl-C stops it.
//
//   radio [--state DIR] [--simulated] [--config FILE] [--boot-mode C] [--erase-event-log]
//
// The flash lives in DIR/flash.img (default ./state), so the radio keeps its state from one run
// to the next. Before the first boot the configuration description FILE (default: the
// repository's sim/codeplug/default.cfg) is built into database images and programmed into the
// flash, in a boot of its own; databases that already hold those images are left as they are. Time runs with the wall clock unless --simulated is given, where it runs as fast
// as the firmware allows. Serial port 0 (UART channel 0, wired to UART unit 2) has this terminal
// as its far side; ports 1 and 2 (units 0 and 1) are on pseudo-terminals, made at every boot,
// whose names are printed then. The boot loader hands the firmware the boot mode character C at
// every start: '%' (the default) is the test mode, which puts the command console on serial port
// 0; '-' starts the radio normally, with port 0 left to its start-up owner. --erase-event-log
// erases the event log (flash region 4) before the first boot, which starts it anew; the line
// before every boot says when the log is full and drops new events.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "sim/codeplug/program.h"
#include "sim/evlog_image.h"
#include "sim/supervisor.h"

namespace {

sim::Board *g_board = nullptr;

void radio_on_signal(int) {
    if (g_board != nullptr) {
        g_board->stop();
    }
}

int radio_usage(const char *prog) {
    std::fprintf(stderr,
                 "usage: %s [--state DIR] [--simulated] [--config FILE] [--boot-mode C] "
                 "[--erase-event-log]\n",
                 prog);
    return 2;
}

// The terminal as it was at start; the firmware's UART may change its modes.
struct TerminalKeeper {
    termios saved{};
    bool have = false;
    TerminalKeeper() { have = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0; }
    ~TerminalKeeper() {
        if (have) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    sim::BoardOptions options;
    options.state_dir = "state";
    options.clock = KClockMode::REAL_TIME;
    options.wall_limit_ms = 0;  // the radio runs until it is stopped
    options.announce_boots = true;
    options.boot_mode = '%';
    std::string config = codeplug::default_path();
    bool erase_event_log = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) {
            options.state_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--simulated") == 0) {
            options.clock = KClockMode::SIMULATED;
        } else if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            config = argv[++i];
        } else if (std::strcmp(argv[i], "--boot-mode") == 0 && i + 1 < argc &&
                   std::strlen(argv[i + 1]) == 1) {
            options.boot_mode = argv[++i][0];
        } else if (std::strcmp(argv[i], "--erase-event-log") == 0) {
            erase_event_log = true;
        } else {
            return radio_usage(argv[0]);
        }
    }
    options.uarts[2] = {UartFarKind::STDIO, 0};  // serial port 0
    options.uarts[0] = {UartFarKind::PTY, 0};    // serial port 1
    options.uarts[1] = {UartFarKind::PTY, 0};    // serial port 2

    codeplug::Description description;
    codeplug::Images images;
    std::string error;
    if (!codeplug::parse_file(config, &description, &error) ||
        !codeplug::build_all(description, &images, &error)) {
        std::fprintf(stderr, "radio: %s\n", error.c_str());
        return 1;
    }

    TerminalKeeper terminal;
    std::unique_ptr<sim::Board> board;
    try {
        board = std::make_unique<sim::Board>(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "radio: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "radio: state in %s; Ctrl-C stops the radio\n",
                 board->state_dir().c_str());
    if (erase_event_log) {
        sim::evlog_image_erase(board->flash().image());
        std::fprintf(stderr, "radio: the event log is erased; the next boot starts it anew\n");
    }

    std::fprintf(stderr, "radio: programming the configuration of %s\n", config.c_str());
    const sim::Boot programmed = codeplug::program(*board, images);
    if (programmed.ended != sim::Ended::RETURNED || (programmed.code & 0x8000'0000u) != 0) {
        std::fprintf(stderr, "radio: programming the configuration failed: %s (0x%X)\n",
                     boot_end_name(programmed.ended), programmed.code);
        return 1;
    }
    std::fprintf(stderr, "radio: %u of the databases changed\n", programmed.code);

    g_board = board.get();
    struct sigaction sa {};
    sa.sa_handler = radio_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const sim::Boot last = board->run([&board](const sim::Boot &b) {
        if (board->stopped()) {
            return;
        }
        std::fprintf(stderr, "radio: boot %u ended: %s (0x%X)\n", board->boots(),
                     boot_end_name(b.ended), b.code);
    });
    g_board = nullptr;
    if (board->stopped()) {
        std::fprintf(stderr, "\nradio: stopped; the flash is kept in %s\n",
                     board->state_dir().c_str());
        return 0;
    }
    if (last.ended == sim::Ended::POWER_DOWN) {
        std::fprintf(stderr, "radio: the radio powered itself down\n");
        return 0;
    }
    std::fprintf(stderr, "radio: the board stopped: %s (0x%X)\n", boot_end_name(last.ended),
                 last.code);
    return 1;
}
