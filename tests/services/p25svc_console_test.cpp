// tests/services/p25svc_console_test.cpp: the console's P25 service commands in the PERS task:
// the maker-specific test payloads by sub-command (fixed octets), the inhibit and uninhibit
// payloads refused outside the test personality with their event, the packet-data test leaving
// the packet-data interface's live state in place when run twice, and the option's range.
#include "services/p25svc_console.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "callctl/cp_tx.h"
#include "p25sig/pdata/pdch.h"
#include "p25sig/rx/sig_msg.h"
#include "runtime/bootargs.h"
#include "tests/services/dreq_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

class P25SvcConsoleTest : public DreqTest {
  protected:
    void TearDown() override {
        // A payload sent starts the signalling registry, whose lists live on this test's heap.
        in_pers([] { sig_registry_reset_for_tests(); });
        DreqTest::TearDown();
    }
    static u32 command(void (*handler)(const ConsoleCommandMessage *, ConsoleCommandMessage *), u32 id,
                       std::vector<s32> params, bool empty = false) {
        static ConsoleCommandMessage cmd;
        static ConsoleCommandMessage reply;
        cmd = ConsoleCommandMessage{};
        cmd.body.code = id;
        cmdarg_init(&cmd.body.arg, empty ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
        for (s32 v : params) {
            cmdarg_int_append(&cmd.body.arg, v);
        }
        cmdarg_reply_init(&reply.body, id);
        reply.body.code = 1;
        post_call_to_task(TASK_PERS, [handler] { handler(&cmd, &reply); });
        run();
        return reply.body.code;
    }
};

TEST(P25SvcPayload, OctetsBySubCommand) {
    using O = std::array<u8, P25SVC_MFR_OCTETS>;
    const struct {
        u32 sub;
        u32 value;
        O octets;
    } cases[] = {
        {0, 0x1ABCD, {0, 0, 0, 0, 0x00, 0xAB, 0xCD, 0, 0, 0}},  // v taken as 16 bits
        {1, 0x1234, {0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0}},
        {2, 0x1234, {0, 0, 0, 0, 0x00, 0x12, 0x34, 0, 0, 0}},
        {3, 0x0042, {0, 0, 0, 0x01, 0x12, 0x34, 0x56, 0x00, 0x00, 0x42}},
        {4, 0x0042, {0, 0, 0, 0x7F, 0x12, 0x34, 0x56, 0x00, 0x00, 0x42}},
        {5, 0x0042, {0, 0, 0, 0x7E, 0x12, 0x34, 0x56, 0x00, 0x00, 0x42}},
        {6, 0xFFFF, {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF}},
    };
    for (const auto &c : cases) {
        O out{};
        ASSERT_TRUE(p25svc_mfr_payload(c.sub, c.value, 0x123456, out.data())) << c.sub;
        EXPECT_EQ(out, c.octets) << c.sub;
    }
    O out{};
    EXPECT_FALSE(p25svc_mfr_payload(7, 1, 0x123456, out.data()));
}

TEST_F(P25SvcConsoleTest, InhibitPayloadsOnlyInTheTestPersonality) {
    evlog_test_clear();
    EXPECT_EQ(command(p25svc_mfr_test_console, P25SVC_MFR_TEST_ID, {4, 1}), CMDARG_STATUS_FAILED);
    EXPECT_TRUE(evlog_test_seen(P25SVC_EVLOG_INHIBIT_REFUSED));
    evlog_test_clear();
    EXPECT_EQ(command(p25svc_mfr_test_console, P25SVC_MFR_TEST_ID, {5, 1}), CMDARG_STATUS_FAILED);
    EXPECT_TRUE(evlog_test_seen(P25SVC_EVLOG_INHIBIT_REFUSED));
    for (const std::vector<s32> &bad : {std::vector<s32>{7, 1}, {-1, 1}, {1}, {1, 2, 3}}) {
        EXPECT_EQ(command(p25svc_mfr_test_console, P25SVC_MFR_TEST_ID, bad), CMDARG_STATUS_BAD_PARAMETERS);
    }
}

TEST_F(P25SvcConsoleTest, InTheTestPersonalityEachInhibitPayloadIsSentAndRecorded) {
    const char args[] = {'n', 'N', '-', 'A', '%', 0};  // boot mode '%'
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    for (const s32 sub : {4, 5}) {
        SCOPED_TRACE(sub);
        evlog_test_clear();
        EXPECT_EQ(command(p25svc_mfr_test_console, P25SVC_MFR_TEST_ID, {sub, 0x42}), CMDARG_STATUS_DONE);
        EXPECT_TRUE(evlog_test_seen(P25SVC_EVLOG_INHIBIT_TEST));
        EXPECT_FALSE(evlog_test_seen(P25SVC_EVLOG_INHIBIT_REFUSED));
    }
    evlog_test_clear();
    EXPECT_EQ(command(p25svc_mfr_test_console, P25SVC_MFR_TEST_ID, {3, 0x42}), CMDARG_STATUS_DONE);
    EXPECT_FALSE(evlog_test_seen(P25SVC_EVLOG_INHIBIT_TEST)) << "only the inhibit payloads are recorded";
    bootargs_reset();
    sys_parse_boot_args();
}

TEST_F(P25SvcConsoleTest, ThePacketDataTestLeavesTheLiveStateInPlace) {
    static const PdchClientOps kOps{};
    in_pers([] {
        pdch_api_init();
        u8 slot = 0xFF;
        (void)pdch_register(&kOps, &slot);
    });
    const auto used = [] {
        PdchView v{};
        in_pers([&v] { v = pdch_view(); });
        return v.slot_used[0] + v.slot_used[1];
    };
    const u32 before = static_cast<u32>(used());
    ASSERT_EQ(before, 1u);
    EXPECT_EQ(command(p25svc_pd_test_console, P25SVC_PD_TEST_ID, {}, true), CMDARG_STATUS_DONE);
    EXPECT_EQ(command(p25svc_pd_test_console, P25SVC_PD_TEST_ID, {1, 2, 3}), CMDARG_STATUS_DONE);
    // Ten and twelve values: the payload goes out; the start-up the command relies on is not
    // run again.
    const std::vector<s32> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(command(p25svc_pd_test_console, P25SVC_PD_TEST_ID, ten), CMDARG_STATUS_DONE);
    EXPECT_EQ(command(p25svc_pd_test_console, P25SVC_PD_TEST_ID, ten), CMDARG_STATUS_DONE);
    EXPECT_EQ(command(p25svc_pd_test_console, P25SVC_PD_TEST_ID, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
              CMDARG_STATUS_DONE);
    EXPECT_EQ(static_cast<u32>(used()), before) << "752 twice: the registration stays";
}

TEST_F(P25SvcConsoleTest, TheOptionTakesZeroOrOne) {
    EXPECT_EQ(command(p25svc_option_console, P25SVC_OPTION_ID, {2}), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(command(p25svc_option_console, P25SVC_OPTION_ID, {}), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(command(p25svc_option_console, P25SVC_OPTION_ID, {1}), CMDARG_STATUS_DONE);
}

}  // namespace
