// tests/services/pers_ports_boot_test.cpp: the configured port roles on the booted default radio,
// whose serial command interface is programmed on serial port 1, with the Bluetooth controller's
// model on the same port: the interface has the port after the start; the Bluetooth layer's start
// takes it over; a configured role that then comes for the port finds it held, is recorded and
// left without a port while the controller keeps it and the radio runs on; once the controller
// lets the port go, the same role gets it.
#include <gtest/gtest.h>

#include <cstring>

#include "bluetooth/bt_start.h"
#include "bluetooth/bt_uart.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
#include "services/pers_ports.h"
#include "services/pers_task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "tests/bluetooth/bt_boot_fixture.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Results {
    u32 sci_after_start;      // port 1's service once the interface started
    u32 bt_up;                // the Bluetooth layer's address (non-zero: started)
    u32 after_bt;             // port 1's service once the layer runs
    u32 after_clash;          // and after the interface's role came for it again
    u32 clash_recorded;
    u32 running;              // the PERS task still answers
    u32 after_release;        // port 1's service after the controller let it go and the role came
};
Results *const g_r = shared_page<Results>();

constexpr u32 PORT1 = 1;

int scenario() {
    Results *r = g_r;
    wait_for([] { return portmgr_port_service(PORT1) == SCI_SERVICE && sci_started() != 0; },
             60'000);
    r->sci_after_start = portmgr_port_service(PORT1);
    r->bt_up = btboot::bring_up() != 0 ? 1 : 0;
    r->after_bt = portmgr_port_service(PORT1);

    evlog_test_clear();
    in_task(TASK_PERS, [] { pers_assign_programmed_role(PERS_SVC_SERIAL_CMD, PORT1); });
    kthread_delay(20);
    r->after_clash = portmgr_port_service(PORT1);
    r->clash_recorded = evlog_test_seen(PERS_EVLOG_PORT_TAKEN) ? 1 : 0;
    r->running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;

    bt_uart_release();
    wait_for([] { return portmgr_port_service(PORT1) == PORTMGR_SERVICE_NONE; }, 2000);
    in_task(TASK_PERS, [] { pers_assign_programmed_role(PERS_SVC_SERIAL_CMD, PORT1); });
    wait_for([] { return portmgr_port_service(PORT1) == SCI_SERVICE; }, 2000);
    r->after_release = portmgr_port_service(PORT1);
    return 0;
}

TEST(PersPortsBoot, AConfiguredRoleOnAHeldPortIsRecordedAndTheHolderKeepsIt) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::Board board(btboot::options());
    // The default configuration with the serial command interface switched on (serial port 1).
    std::string text = codeplug::default_text();
    text.replace(text.find("    34 = 0 "), 11, "    34 = 1 ");
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    EXPECT_EQ(g_r->sci_after_start, SCI_SERVICE);
    EXPECT_EQ(g_r->bt_up, 1u);
    EXPECT_EQ(g_r->after_bt, BT_UART_SERVICE);
    EXPECT_EQ(g_r->after_clash, BT_UART_SERVICE);
    EXPECT_EQ(g_r->clash_recorded, 1u);
    EXPECT_EQ(g_r->running, 1u);
    EXPECT_EQ(g_r->after_release, SCI_SERVICE);
}

}  // namespace
