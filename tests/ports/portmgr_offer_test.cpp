// tests/ports/portmgr_offer_test.cpp: the bridge offers with the radio booted under the supervisor
// and the default configuration's network port record in database 1 (record 94: port 5 a TCP
// server on 4001): with all UARTs free, UART 0 is offered port 5 as service 10 and UARTs 1 and 2
// get no port.
#include <gtest/gtest.h>

#include <string>

#include "ports/portmgr.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace {

PortSnapshotEntry g_offers[PORTMGR_SNAPSHOT_ENTRIES];
void keep_offers(const PortSnapshotEntry *s) {
    for (u32 i = 0; i < PORTMGR_SNAPSHOT_ENTRIES; ++i) {
        g_offers[i] = s[i];
    }
}

// Returns UART 0's offer as port | service << 8 | TCP port << 16 when UARTs 1 and 2 have none.
int read_offers() {
    task_sleep_ms(2000);  // well after the release
    portmgr_set_listener(keep_offers);
    if (g_offers[1].net_port != PORTMGR_NO_PORT || g_offers[2].net_port != PORTMGR_NO_PORT) {
        return -1;
    }
    return static_cast<int>(g_offers[0].net_port | g_offers[0].service << 8 |
                            u32{g_offers[0].tcp_port} << 16);
}

TEST(PortmgrOffers, UartZeroIsOfferedTheFirstTcpPortAsService10) {
    codeplug::Images images = codeplug::default_images();
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(read_offers);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 5u | 10u << 8 | 4001u << 16);
}

}  // namespace
