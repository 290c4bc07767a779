// tests/p25sig/trunk_mode_test.cpp: the trunked channel mode's starts and what they answer. Call
// control's services are seen through a wrapper of cp_svc_submit (the test links with
// --wrap): the test takes the lending the mode submits and plays the services' completion
// through the client table it was given.
// - A start for the radio services tells them 0x0C11; a completion that failed tells them 0x0C12
//   with value 1 (code 0) or 2 (codes 1 and 2, and a code the services never give, recorded).
// - A start for the scan procedures is one at a time: a second one while the first waits is
//   refused and recorded; its completion answers the callback (0 loaded, 1 not).
#include <cstring>
#include <vector>

#include "callctl/cp_svc.h"
#include "p25sig/trunking/trunk_mode.h"
#include "storage/evlog.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

struct Submitted {
    u32 kind;
    const UpperClientOps *client;
};
std::vector<Submitted> &submitted() {
    static std::vector<Submitted> v;
    return v;
}

// The radio services' notices: id and, for 0x0C12, the value word at 8.
struct Notice {
    u16 id;
    u32 value;
};
std::vector<Notice> &notices() {
    static std::vector<Notice> v;
    return v;
}

std::vector<u32> &ready() {
    static std::vector<u32> v;
    return v;
}

}  // namespace

extern "C" u32 __wrap__Z13cp_svc_submitjPKv(u32 kind, const void *params) {
    Submitted s{kind, nullptr};
    if (kind == CP_SVC_LEND) {
        s.client = static_cast<const CpSvcLend *>(params)->client;
    }
    submitted().push_back(s);
    return 0;
}

namespace {

class TrunkModeTest : public P25SigTest {
  protected:
    void SetUp() override {
        // As P25SigTest, with a PERS task that keeps the mode's notices.
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, ignore);
        bind(TASK_PERS, keep);
        submitted().clear();
        notices().clear();
        ready().clear();
        in_cp([] { trunk_mode_reset_for_tests(); });
        evlog_test_clear();
    }
    void TearDown() override {
        in_cp([] { trunk_mode_reset_for_tests(); });
        P25SigTest::TearDown();
    }

    static void keep(TaskMessage *m) {
        if (m->id != TRUNK_MSG_MODE_STARTED && m->id != TRUNK_MSG_MODE_REFUSED) {
            return;
        }
        u32 value = 0;
        if (m->length >= 12) {
            std::memcpy(&value, reinterpret_cast<const u8 *>(m) + 8, sizeof value);
        }
        notices().push_back({m->id, value});
    }

    // The services end the last lending: ok, detail.
    static void complete(u32 ok, u32 detail) {
        ASSERT_FALSE(submitted().empty());
        const UpperClientOps *c = submitted().back().client;
        ASSERT_NE(c, nullptr);
        in_cp([c, ok, detail] { c->result(ok, detail, nullptr); });
    }
};

void scan_ready(u32 result) { ready().push_back(result); }

TEST_F(TrunkModeTest, AStartForTheServicesIsALendingAndItsFailuresAreReported) {
    in_cp([] { trunk_mode_start(2); });
    ASSERT_EQ(submitted().size(), 1u);
    EXPECT_EQ(submitted()[0].kind, CP_SVC_LEND);
    EXPECT_EQ(in_cp_value(+[] { return static_cast<u32>(trunk_mode_network()); }), 2u);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].id, TRUNK_MSG_MODE_STARTED);

    // failure code -> value in 0x0C12; 7 is no code of the services.
    const struct {
        u32 detail;
        u32 value;
    } cases[] = {{0, 1}, {1, 2}, {2, 2}, {7, 2}};
    for (const auto &c : cases) {
        notices().clear();
        complete(0, c.detail);
        ASSERT_EQ(notices().size(), 1u) << c.detail;
        EXPECT_EQ(notices()[0].id, TRUNK_MSG_MODE_REFUSED) << c.detail;
        EXPECT_EQ(notices()[0].value, c.value) << c.detail;
    }
    EXPECT_TRUE(evlog_test_seen(TRUNK_MODE_EVLOG_LOAD_CODE));
}

TEST_F(TrunkModeTest, TheScanProceduresStartTheModeOneAtATime) {
    u32 first = 9;
    u32 second = 9;
    in_cp([&first, &second] {
        first = trunk_mode_start_for_scan(scan_ready);
        second = trunk_mode_start_for_scan(scan_ready);
    });
    EXPECT_EQ(first, 0u);
    EXPECT_NE(second, 0u) << "a second start while the first waits";
    EXPECT_TRUE(evlog_test_seen(TRUNK_MODE_EVLOG_SCAN_BUSY));
    ASSERT_EQ(submitted().size(), 1u);

    complete(0, 1);  // the session was busy
    EXPECT_EQ(ready(), (std::vector<u32>{1}));
    EXPECT_TRUE(notices().empty()) << "the radio services hear nothing of the scan's start";

    // The callback is free again: the next start waits for its own completion. The load on
    // success reads the configuration, which this test does not open: only the answer is seen.
    in_cp([&first] { first = trunk_mode_start_for_scan(scan_ready); });
    EXPECT_EQ(first, 0u);
    ASSERT_EQ(submitted().size(), 2u);
    complete(0, 0);
    EXPECT_EQ(ready(), (std::vector<u32>{1, 1}));
}

}  // namespace
