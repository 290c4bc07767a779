// tests/sockets/lwip_port_test.cpp: a failed lwIP assertion in a booted radio takes the fatal
// path: the boot ends FATAL with a crash record that the next start reports.
#include <gtest/gtest.h>

#include "lwip/pbuf.h"

#include "platform/hw/board.h"
#include "runtime/crash.h"
#include "sim/supervisor.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

// pbuf_alloc asserts on a buffer type it does not know.
int allocate_an_unknown_buffer_type() {
    pbuf *p = pbuf_alloc(PBUF_RAW, 16, static_cast<pbuf_type>(0x77));
    return p == nullptr ? 1 : 2;
}

int report_pending() { return errdump_report_pending() ? 1 : 0; }

TEST(LwipPort, AnAssertionEndsTheBootFatalWithACrashRecord) {
    sim::Board board;
    const sim::Boot crash = board.boot(allocate_an_unknown_buffer_type);
    ASSERT_EQ(crash.ended, sim::Ended::FATAL);  // not CRASHED: the process did not just abort
    const CrashDump &d = reinterpret_cast<const CrashBlock *>(
                             board.kept_ram().data() + (CRASH_BLOCK_ADDR - BOARD_RAM_BASE))
                             ->dump;
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.type, CRASH_TYPE_FATAL);
    EXPECT_EQ(d.code, crash.code);
    EXPECT_NE(d.code, 0u);  // the assertion's line
    const sim::Boot next = board.boot(report_pending);
    ASSERT_EQ(next.ended, sim::Ended::RETURNED);
    EXPECT_EQ(next.code, 1u);
}

}  // namespace
