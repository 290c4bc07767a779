// sim/radio_main.cpp: the `radio` program. Boots the radio's firmware on this PC and boots it
// again after every restart, until the firmware powers the board down or Ctrl-C stops it.
//
//   radio [--state DIR] [--simulated] [--config FILE] [--boot-mode C] [--erase-event-log]
//         [--coap-port N] [--tun [NAME]] [--panel-port N] [--air FILE]
//
// The flash lives in DIR/flash.img (default ./state), so the radio keeps its state from one run
// to the next. On the first start of a state folder, and whenever --config is given, the
// configuration description FILE (default: the repository's sim/codeplug/default.cfg) is built
// into database images and programmed into the flash, in a boot of its own that runs in
// simulated time before the radio boots; databases that already hold those images are left as
// they are, and the program says which ones it changed. Otherwise the radio keeps what it has.
// Time runs with the wall clock unless --simulated is given, where it runs as fast as the
// firmware allows.
//
// In the test mode serial port 0 (UART channel 0, wired to UART unit 2) has this terminal as its
// far side, made raw for the time the program runs (sim/terminal.h); the other ports are on
// pseudo-terminals, made at every boot, whose names are printed then. The boot loader hands the
// firmware the boot mode character C at every start: '-' (the default) starts the radio normally,
// its ports given their configured roles, all three on pseudo-terminals; '%' is the test mode,
// which puts the command console on serial port 0, this terminal. --erase-event-log erases the event log (flash region 4) before the first
// boot, which starts it anew; the line before every boot says when the log is full and drops
// new events.
//
// The radio's host link (the tethered terminal's IP link) is relayed on 127.0.0.1: CoAP on UDP
// port N (0 takes a free one; without --coap-port 5683, or a free one when another program holds
// 5683), the over-the-air programming port and the network serial port on free ports; the
// program prints all three. The network serial port is bridged to serial port 1 at every boot. --tun puts the link on a TUN
// interface NAME (default radio0) instead, for a person who runs the radio as root inside a
// network namespace of their own (`unshare -n`); the radio is then at its own address.
//
// The front panel's keys and knobs take commands on 127.0.0.1, port N (0 takes a free one;
// without --panel-port 5700, or a free one when another program holds 5700), announced at every
// boot: "press 15", "hold 5 800", "knob 0 -2"
// (sim/panel.h).
//
// The P25 air around the radio (sim/air/air.h) is built at every boot from the scenario FILE
// (default: the repository's sim/air/scenarios/default.air, the repeater of the default
// channel); its log is DIR/air-log. The same control endpoint takes the air's lines: "play call
// tg=1 src=1234 for 3 s", "air log 20", "air captures".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/evlog_image.h"
#include "sim/supervisor.h"
#include "sim/terminal.h"

namespace {

constexpr int PANEL_PORT_DEFAULT = 5700;


sim::Board *g_board = nullptr;

void radio_on_signal(int) {
    if (g_board != nullptr) {
        g_board->stop();
    }
}

// The tethered terminal's request for a bridge, played by this program at every boot (a terminal
// can make the same request with a PUT on serial/v0): the program asks the port manager itself.
// Once the radio has entered a working personality (its ports have their configured roles), the
// first network serial port (port 5, the TCP server behind the relay's TCP forward) is bridged to
// serial port 1, when no role holds either port and the configuration describes port 5 as a TCP
// server.
constexpr u32 NETWORK_SERIAL_PORT = PORTMGR_PORT_NET_FIRST;
constexpr u32 SERIAL_PORT_1 = 1;
constexpr u32 NET_PROTOCOL_TCP_SERVER = 2;

PortBridge g_network_bridge;

// Task 10, after every assignment the personality's start posted.
void bridge_network_serial_port(void *) {
    u32 address = 0;
    u32 protocol = 0;
    u16 ip_port = 0;
    if (portmgr_port_service(SERIAL_PORT_1) != PORTMGR_SERVICE_NONE ||
        portmgr_port_service(NETWORK_SERIAL_PORT) != PORTMGR_SERVICE_NONE ||
        portmgr_net_config(NETWORK_SERIAL_PORT, &address, &protocol, &ip_port) == 0 ||
        protocol != NET_PROTOCOL_TCP_SERVER) {
        return;
    }
    portmgr_bridge(NETWORK_SERIAL_PORT, SERIAL_PORT_1, PORTMGR_BRIDGE_SERVICE_FIRST,
                   &PORTMGR_BRIDGE_OPS, &g_network_bridge);
}

// The PERS task, once the step that entered the personality (and posted its ports' roles) is
// over: the bridge goes behind those roles in task 10's queue.
void after_port_roles(void *) { msg_post_call(TASK_SISCM_LOW_LATENCY, bridge_network_serial_port); }

// The boot's scenario thread: waits for a working personality, asks for the bridge and ends
// (the boot goes on; a radio that halts never asks).
int request_network_bridge() {
    for (;;) {
        const u32 p = pers_get_personality();
        if (p == PERS_NORMAL || p == PERS_P25 || p == PERS_TEST) {
            break;
        }
        kthread_delay(5);
    }
    msg_post_call(TASK_PERS, after_port_roles);
    kthread_exit();
}

int radio_usage(const char *prog) {
    std::fprintf(stderr,
                 "usage: %s [--state DIR] [--simulated] [--config FILE] [--boot-mode C] "
                 "[--erase-event-log] [--coap-port N] [--tun [NAME]] [--panel-port N] "
                 "[--air FILE]\n",
                 prog);
    return 2;
}

// "0, 2 and 3" for the bits of changed.
std::string database_list(u32 changed) {
    std::string out;
    u32 left = static_cast<u32>(__builtin_popcount(changed));
    for (u32 n = 0; n < 32; ++n) {
        if ((changed & (1u << n)) == 0) {
            continue;
        }
        if (!out.empty()) {
            out += left == 1 ? " and " : ", ";
        }
        out += std::to_string(n);
        --left;
    }
    return out;
}

// A port number 0 to 65535 written in decimal.
bool parse_port(const char *text, u16 *out) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v > 0xFFFF) {
        return false;
    }
    *out = static_cast<u16>(v);
    return true;
}

// Where a person reaches the radio's host link.
void print_host_link(sim::Board &board) {
    const sim::net::HostLink *link = board.hostlink();
    if (link == nullptr) {
        return;
    }
    const sim::net::HostLinkOptions &o = link->options();
    // Only the loopback relay binds host ports; in TUN mode there is nothing to be taken.
    if (link->mode() != sim::net::HostLinkMode::TUN && o.coap_port != 0 &&
        link->coap_port() != o.coap_port) {
        std::fprintf(stderr, "radio: 127.0.0.1:%u is taken (another radio?): CoAP takes a free "
                             "port\n",
                     o.coap_port);
    }
    if (link->mode() == sim::net::HostLinkMode::TUN) {
        std::fprintf(stderr, "radio: host link on %s (%s/24); CoAP at coap://%s/\n",
                     o.tun_name.c_str(), sim::net::ipv4_text(o.peer_address).c_str(),
                     sim::net::ipv4_text(o.radio_address).c_str());
        return;
    }
    std::fprintf(stderr,
                 "radio: CoAP at coap://127.0.0.1:%u/ (the OTAP bearer on UDP "
                 "127.0.0.1:%u, network serial port on TCP 127.0.0.1:%u)\n",
                 link->coap_port(), link->otap_port(), link->serial_port());
}

struct Arguments {
    sim::BoardOptions options;
    std::string config = codeplug::default_path();
    bool config_given = false;
    bool erase_event_log = false;
};

// Parses the command line; false (after the usage line) when it does not fit.
bool parse_arguments(int argc, char **argv, Arguments *a) {
    a->options.state_dir = "state";
    a->options.clock = KClockMode::REAL_TIME;
    a->options.wall_limit_ms = 0;  // the radio runs until it is stopped
    a->options.announce_boots = true;
    a->options.boot_mode = '-';
    a->options.end_at_power_down = true;
    a->options.hostlink.mode = sim::net::HostLinkMode::RELAY;
    a->options.hostlink.coap_port = sim::net::RADIO_COAP_PORT;
    a->options.hostlink.coap_port_or_free = true;  // a second radio on this PC takes a free one
    a->options.panel_port = PANEL_PORT_DEFAULT;
    a->options.panel_port_or_free = true;
    a->options.air_scenario = sim::air::default_scenario();
    u16 panel_port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) {
            a->options.state_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--simulated") == 0) {
            a->options.clock = KClockMode::SIMULATED;
        } else if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            a->config = argv[++i];
            a->config_given = true;
        } else if (std::strcmp(argv[i], "--boot-mode") == 0 && i + 1 < argc &&
                   std::strlen(argv[i + 1]) == 1) {
            a->options.boot_mode = argv[++i][0];
        } else if (std::strcmp(argv[i], "--erase-event-log") == 0) {
            a->erase_event_log = true;
        } else if (std::strcmp(argv[i], "--coap-port") == 0 && i + 1 < argc &&
                   parse_port(argv[i + 1], &a->options.hostlink.coap_port)) {
            a->options.hostlink.coap_port_or_free = false;  // a port asked for is that port
            ++i;
        } else if (std::strcmp(argv[i], "--tun") == 0) {
            a->options.hostlink.mode = sim::net::HostLinkMode::TUN;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                a->options.hostlink.tun_name = argv[++i];
            }
        } else if (std::strcmp(argv[i], "--panel-port") == 0 && i + 1 < argc &&
                   parse_port(argv[i + 1], &panel_port)) {
            a->options.panel_port = panel_port;
            a->options.panel_port_or_free = false;
            ++i;
        } else if (std::strcmp(argv[i], "--air") == 0 && i + 1 < argc) {
            a->options.air_scenario = argv[++i];
        } else {
            radio_usage(argv[0]);
            return false;
        }
    }
    // The test start puts the console on port 0, this terminal; a normal start gives the ports
    // the configured roles, so all three are pseudo-terminals.
    if (a->options.boot_mode == '%') {
        a->options.uarts[2] = {UartFarKind::STDIO, 0, true, "serial port 0"};
    } else {
        a->options.uarts[2] = {UartFarKind::PTY, 0, false,
                               "serial port 0 (the serial interface command module after a halt)"};
    }
    a->options.uarts[0] = {UartFarKind::PTY, 0, false, "serial port 1"};
    a->options.uarts[1] = {UartFarKind::PTY, 0, false, "serial port 2 (the GPS receiver)"};
    return true;
}

// Builds the description's images; false (after the line at fault) when it does not parse or
// fit.
bool build_configuration(const std::string &path, codeplug::Images *images) {
    codeplug::Description description;
    std::string error;
    if (!codeplug::parse_file(path, &description, &error) ||
        !codeplug::build_all(description, images, &error)) {
        std::fprintf(stderr, "radio: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Programs the configuration on the first start of the state folder or when one was given
// (images: built from it already). False when the program must end.
bool program_configuration(sim::Board &board, const Arguments &a, codeplug::Images images) {
    if (!a.config_given && codeplug::state_programmed(board)) {
        return true;  // the radio keeps what is programmed
    }
    if (!a.config_given && !build_configuration(a.config, &images)) {
        return false;
    }
    std::fprintf(stderr, "radio: programming the configuration of %s%s\n", a.config.c_str(),
                 a.config_given ? "" : " (the first start of this state folder)");
    u32 changed = 0;
    const sim::Boot programmed = codeplug::program(board, images, &changed);
    if (programmed.ended != sim::Ended::RETURNED || (programmed.code & 0x8000'0000u) != 0) {
        std::fprintf(stderr, "radio: programming the configuration failed: %s (0x%X)\n",
                     boot_end_name(programmed.ended), programmed.code);
        return false;
    }
    if (changed == 0) {
        std::fprintf(stderr, "radio: the databases already held this configuration\n");
    } else {
        std::fprintf(stderr, "radio: the configuration changed database%s %s\n",
                     __builtin_popcount(changed) == 1 ? "" : "s", database_list(changed).c_str());
    }
    if (!codeplug::mark_programmed(board, a.config)) {
        std::fprintf(stderr, "radio: could not mark %s as programmed (%s): the next start "
                             "programs it again\n",
                     board.state_dir().c_str(), std::strerror(errno));
    }
    return true;
}

int run_radio(const Arguments &a) {
    // A configuration given is checked before anything else is done.
    codeplug::Images images;
    if (a.config_given && !build_configuration(a.config, &images)) {
        return 1;
    }
    std::unique_ptr<sim::Board> board;
    try {
        board = std::make_unique<sim::Board>(a.options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "radio: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "radio: state in %s; Ctrl-C stops the radio\n",
                 board->state_dir().c_str());
    print_host_link(*board);
    if (a.options.panel_port > 0 && board->panel_port() == 0) {
        std::fprintf(stderr, "radio: the front panel control is off: no port on 127.0.0.1 can be "
                             "bound (is the loopback interface down?)\n");
    } else if (a.options.panel_port > 0 && board->panel_port() != a.options.panel_port) {
        std::fprintf(stderr, "radio: 127.0.0.1:%d is taken (another radio?): the front panel "
                             "takes 127.0.0.1:%d\n",
                     a.options.panel_port, board->panel_port());
    }
    if (a.erase_event_log) {
        sim::evlog_image_erase(board->flash().image());
        std::fprintf(stderr, "radio: the event log is erased; the next boot starts it anew\n");
    }
    g_board = board.get();
    if (!program_configuration(*board, a, std::move(images))) {
        g_board = nullptr;
        return 1;
    }
    if (board->stopped()) {
        g_board = nullptr;
        std::fprintf(stderr, "radio: stopped\n");
        return 0;
    }

    const sim::Boot last = board->run(
        [&board](const sim::Boot &b) {
            if (board->stopped()) {
                return;
            }
            std::fprintf(stderr, "radio: boot %u ended: %s (0x%X)\n", board->boots(),
                         boot_end_name(b.ended), b.code);
        },
        a.options.hostlink.mode == sim::net::HostLinkMode::OFF ? nullptr : request_network_bridge);
    g_board = nullptr;
    if (board->stopped()) {
        std::fprintf(stderr, "\nradio: stopped; the flash is kept in %s\n",
                     board->state_dir().c_str());
        return 0;
    }
    if (last.ended == sim::Ended::POWER_DOWN) {
        // A '^' read on serial port 0 by the console (the test start only) sets the loader's port
        // to port 0 and asks for this.
        if (last.code == 'A') {
            std::fprintf(stderr, "radio: the radio powered itself down; its boot loader's port "
                                 "is now serial port 0 (a '^' typed there asks for both)\n");
        } else {
            std::fprintf(stderr, "radio: the radio powered itself down\n");
        }
        std::fprintf(stderr, "radio: nothing here presses its power key, so the program ends; "
                             "the flash is kept in %s, and the next start boots it again\n",
                     board->state_dir().c_str());
        return 0;
    }
    std::fprintf(stderr, "radio: the board stopped: %s (0x%X)\n", boot_end_name(last.ended),
                 last.code);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    Arguments a;
    if (!parse_arguments(argc, argv, &a)) {
        return 2;
    }
    sim::RawTerminal terminal(radio_on_signal);
    try {
        return run_radio(a);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "radio: %s\n", e.what());
        return 1;
    }
}
