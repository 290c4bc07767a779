// The key-management transport over UDP in a radio booted with the default configuration: opened
// for the conventional network, it reads the network's settings record (record 233, instance 0),
// tells the facility's port, binds the radio's port and reports itself open.
#include <gtest/gtest.h>

#include <cstring>

#include "net/kmm_udp.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"

namespace {

constexpr u16 CONVENTIONAL_NETWORK = 1;

struct Shared {
    u32 open_result;
    u32 opened;
    u32 port_told;
    u32 closed_open;
    KmmUdpView view;
    u32 done;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int scenario() {
    wait_for([] { return db_is_open(1); }, 5000);
    kthread_delay(200);
    shared()->open_result = in_task(TASK_PERS, [] {
        return kmm_udp_open(
            TASK_PERS, [](u32 ok) { shared()->opened = ok + 1; }, nullptr, nullptr, nullptr,
            [](u16 port) { shared()->port_told = port; }, CONVENTIONAL_NETWORK);
    });
    wait_for([] { return shared()->opened != 0; }, 2000);
    in_task(TASK_PERS, [] {
        shared()->view = kmm_udp_view();
        kmm_udp_close();
        shared()->closed_open = kmm_udp_is_open();
    });
    shared()->done = 1;
    return 0;
}

}  // namespace

TEST(KmmUdpBoot, TheNetworksSettingsRecordGivesThePeerAndThePorts) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.done, 1u);
    EXPECT_EQ(s.open_result, 1u);
    EXPECT_EQ(s.port_told, KMM_UDP_DEFAULT_PORT);
    EXPECT_EQ(s.opened, 2u);  // the open callback said 1
    EXPECT_EQ(s.view.state, KMM_UDP_OPEN);
    EXPECT_EQ(s.view.peer_address, KMM_UDP_DEFAULT_PEER);
    EXPECT_EQ(s.view.peer_port, KMM_UDP_DEFAULT_PORT);
    EXPECT_EQ(s.view.local_port, KMM_UDP_DEFAULT_PORT);
    EXPECT_EQ(s.view.defaults, 0u);  // configured, so success waits for the link's notice
    EXPECT_EQ(s.closed_open, 0u);
}
