// tests/serial/sci_pty_test.cpp: the whole radio under the supervisor in real time, the serial
// command interface programmed on serial port 1, a host pseudo-terminal, and the project's
// terminal script (tests/serial/sci_peer.py, which builds and checks frames from the frame rules)
// on it: prompts and error frames, the checksum echo, an unfittable 's' length, and transparent
// mode left by its escape sequence. The script's byte record is left in the test's temporary
// folder for a reviewer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ports/portmgr.h"
#include "serial/sci_frame.h"
#include "tests/support/netns.h"
#include "tests/support/pty_radio.h"

#ifndef SCI_TOOLS_DIR
#error "SCI_TOOLS_DIR names tests/serial"
#endif

namespace {

struct Shared {
    u32 ready;
    char tty[64];
};

// The default configuration with its serial command interface record switched on.
std::string sci_configuration() {
    std::string text = codeplug::default_text();
    text.replace(text.find("    34 = 0 "), 11, "    34 = 1 ");
    return text;
}

int interface_on_port1() {
    wait_for([] { return portmgr_ports_of_service(SCI_SERVICE).first != PORTMGR_NO_PORT &&
                         sci_started() != 0; },
             60'000);
    // The packet-data bearer's address report goes out when the bearer comes up: the script
    // starts after it.
    conventional_data_up();
    Shared *s = shared_page<Shared>();
    std::snprintf(s->tty, sizeof s->tty, "%s", uart_model_pty_name(ptyradio::PORT1_UNIT));
    s->ready = sci_started();
    for (;;) {
        kthread_delay(100);
    }
    return 0;
}
Shared *const g_at_start = shared_page<Shared>();

void run_peer(const char *what) {
    ptyradio::Radio<Shared> radio(interface_on_port1,
                                  codeplug::images_of(sci_configuration()));
    ASSERT_TRUE(ptyradio::Radio<Shared>::until([](const Shared &s) { return s.ready != 0; }))
        << "the interface never started on serial port 1";
    char dir[] = "/tmp/sci-pty-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    netns::Tool peer;
    ASSERT_TRUE(peer.start({netns::python(), std::string(SCI_TOOLS_DIR) + "/sci_peer.py",
                            shared_page<Shared>()->tty, what, "--log",
                            std::string(dir) + "/line.txt"}));
    EXPECT_TRUE(peer.wait_line("done 0 failed")) << peer.text();
}

TEST(SciPty, FramesFromTheTerminalScript) { run_peer("frames"); }

TEST(SciPty, TransparentModeLeftByTheEscapeSequence) { run_peer("transparent"); }

TEST(SciPty, CommandsFromTheTerminalScript) { run_peer("commands"); }

}  // namespace
