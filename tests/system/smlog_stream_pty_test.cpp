// tests/system/smlog_stream_pty_test.cpp: the system-management log's stream on a host
// pseudo-terminal, as a reviewer watches it with socat or picocom. The radio is programmed for
// streaming (field 0x10933 = 1) on port id 1 (serial port 1), which the test opens as the peer;
// it runs under the supervisor in real time. TEST records come out as 40-byte frames (length 38,
// "SMLOG/1/TEST-2/", the record). Then the port is taken from the log (its endpoint goes with
// it): a record committed afterwards is dropped with an event and the radio goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "instrumentation/smlog.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "services/pers_ports.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/pty_radio.h"
#include "tests/system/smlog_stream.h"

namespace {

using namespace smlogstream;

constexpr u32 PORT = 1;
constexpr unsigned UNIT = ptyradio::PORT1_UNIT;

struct Shared {
    char tty[64];
    u32 opened;    // the TEST category is open with the port attached
    u32 commit;    // the test asks for RECORDS records
    u32 committed;
    u32 detach;    // the test asks: take the port from the log, then commit one record
    u32 dropped;   // that record was dropped with its event, and the radio went on
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int scenario() {
    Shared &s = *shared();
    const char *name = uart_model_pty_name(UNIT);
    std::strncpy(s.tty, name != nullptr ? name : "", sizeof s.tty - 1);
    wait_for_stream_port();
    s.opened = open_test_category();
    for (;;) {
        if (s.commit != 0 && s.committed == 0) {
            for (u8 i = 0; i < RECORDS; ++i) {
                commit_test_record(i);
            }
            s.committed = 1;
        }
        if (s.detach != 0 && s.dropped == 0) {
            evlog_test_clear();
            portmgr_post_release(PORT);
            while (portmgr_ports_of_service(PERS_SVC_SMLOG).first != PORTMGR_NO_PORT) {
                kthread_delay(1);
            }
            commit_test_record(9);
            kthread_delay(20);
            s.dropped = evlog_test_seen(SMLOG_EVLOG_STREAM) ? 1 : 2;
        }
        kthread_delay(2);
    }
}

using Radio = ptyradio::Radio<Shared>;

}  // namespace

TEST(SmlogStreamPty, FramesOnThePseudoTerminalAndADetachedPortCostsOnlyTheRecord) {
    Radio radio(scenario, codeplug::images_of(stream_configuration()));
    ASSERT_TRUE(radio.until([](const Shared &s) { return s.opened != 0 && s.tty[0] != '\0'; }));
    const int fd = ptyradio::open_raw(shared()->tty);
    ASSERT_GE(fd, 0) << shared()->tty;

    shared()->commit = 1;
    const std::string got =
        ptyradio::read_until(fd, [](const std::string &g) { return g.size() >= RECORDS * FRAME; });
    ASSERT_EQ(got.size(), RECORDS * FRAME);
    const std::string path = "SMLOG/1/TEST-2/";
    for (u32 i = 0; i < RECORDS; ++i) {
        const std::string f = got.substr(i * FRAME, FRAME);
        EXPECT_EQ(f[0], '\0');
        EXPECT_EQ(f[1], 38) << "the length field";
        EXPECT_EQ(f.substr(2, path.size()), path);
        EXPECT_EQ(static_cast<u8>(f[2 + path.size() + L - 2]), i) << "in the order committed";
    }

    shared()->detach = 1;
    ASSERT_TRUE(radio.until([](const Shared &s) { return s.dropped != 0; }));
    EXPECT_EQ(shared()->dropped, 1u) << "the record after the detach was not recorded as dropped";
    close(fd);
}
