// SNDCP in a radio booted with the default configuration (the P25 personality): SNDCP has been
// started with the personality, a client registering from the IP-stack task opens SAPs 6 and 0 and
// registers SNDCP with the packet-data channel access, and its deregistration closes them again
// once the clean-up has run in the PERS task, leaving the mobility state CLOSED.
#include <gtest/gtest.h>

#include <cstring>

#include "net/pdnet_sap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_provider.h"
#include "net/sndcp_s1.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 registered;
    u32 id;
    u32 open_saps;  // SAP 6 and SAP 0 found in the registry (0 to 2)
    u32 chan_slot;
    u32 valid;
    u32 closed_saps;
    u32 chan_slot_after;
    u32 state_after;
    u32 done;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

const SndcpClientOps kClient{
    [](const SndcpEstCnf *) {},
    [](const u8 *) {},
    [](const SndcpConInd *) {},
    [](const SndcpTxDataCnf *) {},
    [](ByteBuffer *const *) {},
};

u32 saps_found() {
    return (pdnet_sap_find(6, 0, nullptr) != 0 ? 1u : 0u) +
           (pdnet_sap_find(0, 0, nullptr) != 0 ? 1u : 0u);
}

int scenario() {
    Shared &s = *shared();
    wait_for([] { return db_is_open(1); }, 5000);
    kthread_delay(200);
    // The IP-stack task registers, as the IP bearer does.
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        u8 id = 9;
        shared()->registered = sndcp_s1_con_req(&kClient, &id);
        shared()->id = id;
    });
    in_task(TASK_PERS, [] {
        Shared &x = *shared();
        x.open_saps = saps_found();
        x.chan_slot = sndcp_chan_slot();
        x.valid = sndcp_client_valid(static_cast<u8>(x.id));
    });
    in_task(TASK_SISCM_LOW_LATENCY, [] { sndcp_s1_dis_req(static_cast<u8>(shared()->id)); });
    // The clean-up was posted to the PERS task ahead of this look.
    in_task(TASK_PERS, [] {
        Shared &x = *shared();
        x.closed_saps = 2 - saps_found();
        x.chan_slot_after = sndcp_chan_slot();
        x.state_after = sndcp_mm_get_state();
    });
    s.done = 1;
    return 0;
}

}  // namespace

TEST(SndcpBoot, AClientOpensAndClosesSndcpsServicesInTheBootedRadio) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.done, 1u);
    EXPECT_EQ(s.registered, 1u);
    EXPECT_EQ(s.id, 0u);
    EXPECT_EQ(s.open_saps, 2u);
    EXPECT_NE(s.chan_slot, u32{SNDCP_CHAN_NO_SLOT});
    EXPECT_EQ(s.valid, 1u);
    EXPECT_EQ(s.closed_saps, 2u);
    EXPECT_EQ(s.chan_slot_after, u32{SNDCP_CHAN_NO_SLOT});
    EXPECT_EQ(s.state_after, u32{SNDCP_MM_CLOSED});
}
