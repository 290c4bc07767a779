// tests/system/kmm_sap_boot_test.cpp: key management's SAP transport in a radio booted with the
// default configuration: opening it registers the PERS task's clients of SAPs 40 and 41 with the
// packet-data registry, and closing it ends both registrations.
#include <gtest/gtest.h>

#include <cstring>

#include "keys/kmm_transport.h"
#include "net/pdnet_sap.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 opened;
    u32 kind;
    u32 registered[2];  // SAP 40, SAP 41 while open
    u32 left[2];        // after the close
    u32 done;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int scenario() {
    wait_for([] { return db_is_open(1); }, 5000);
    kthread_delay(200);
    in_task(TASK_PERS, [] {
        Shared &s = *shared();
        // The default configuration rekeys over the air: the bearer may have opened the SAP
        // transport already, and a second opening would find both SAPs taken.
        kmm_transport_close();
        s.opened = kmm_transport_open(KMM_TRANSPORT_SAP, 1);
        s.kind = kmm_transport_kind();
        s.registered[0] = pdnet_sap_find(KMM_SAP_FIRST, 0, nullptr);
        s.registered[1] = pdnet_sap_find(KMM_SAP_SECOND, 0, nullptr);
        kmm_transport_close();
        s.left[0] = pdnet_sap_find(KMM_SAP_FIRST, 0, nullptr);
        s.left[1] = pdnet_sap_find(KMM_SAP_SECOND, 0, nullptr);
    });
    shared()->done = 1;
    return 0;
}

}  // namespace

TEST(KmmSapBoot, TheSapTransportRegistersAndEndsTheClientsOfSaps40And41) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.done, 1u);
    EXPECT_EQ(s.opened, 1u);
    EXPECT_EQ(s.kind, u32{KMM_TRANSPORT_SAP});
    EXPECT_NE(s.registered[0], 0u);
    EXPECT_NE(s.registered[1], 0u);
    EXPECT_EQ(s.left[0], 0u);
    EXPECT_EQ(s.left[1], 0u);
}
