// tests/ports/portmgr_offer_test.cpp: the bridge offers with the radio booted under the supervisor
// and network port records in database 1 (record 94: port 5 a TCP server on 4001, port 6 UDP on
// 4002; record 236: the bind address): with all UARTs free, UART 0 is offered port 5 as service
// 10 and UARTs 1 and 2 get no port.
#include <gtest/gtest.h>

#include <string>

#include "ports/portmgr.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace {

constexpr const char *kNetRecords = R"(
record 94                       # serial ports over IP
  fields 3
  fields 0-1 bits 32            # port identifier, protocol (1 UDP, 2 TCP server)
  field 2 bits 16               # IP port
  instance 0
    0 = 5
    1 = 2
    2 = 4001
  instance 1
    0 = 6
    1 = 1
    2 = 4002

)";
constexpr const char *kBindRecord = R"(
record 236                      # IP settings
  fields 4
  fields 0-2 bits 8
  field 3 bits 8 count 4        # bind address
  instance 0
    3 = 127, 0, 0, 1

)";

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

std::string with_net_records(std::string text) {
    const size_t networks = text.find("record 200");
    const size_t db2 = text.find("database 2");
    if (networks == std::string::npos || db2 == std::string::npos) {
        return {};
    }
    const size_t db2_line = text.rfind("\n# ---", db2);
    text.insert(db2_line == std::string::npos ? db2 : db2_line + 1, kBindRecord);
    text.insert(networks, kNetRecords);
    return text;
}

TEST(PortmgrOffers, UartZeroIsOfferedTheFirstTcpPortAsService10) {
    codeplug::Description d;
    std::string error;
    std::string text;
    {
        FILE *f = std::fopen(codeplug::default_path().c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            text.append(buf, n);
        }
        std::fclose(f);
    }
    text = with_net_records(text);
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(codeplug::parse(text, &d, &error)) << error;
    codeplug::Images images;
    ASSERT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(read_offers);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 5u | 10u << 8 | 4001u << 16);
}

}  // namespace
