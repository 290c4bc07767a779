// tests/services/chan_notify_test.cpp: call control's channel notifications on the PERS side:
// the wait for a P25 registration after a channel load (done, refused, still pending until the
// 5,000 ms time-out, and a second wait that ends the first and its listener), and the link
// report relayed as 0x2C00.
#include "services/chan_notify.h"

#include <gtest/gtest.h>

#include "tests/services/dreq_fixture.h"

namespace {

using ChanNotifyTest = DreqTest;

constexpr P25GroupAddress GROUP{0x0101, 0x2A3, 0xBEE00};

// On a trunked network and not registered: a client's channel load waits for the registration.
void trunked_unregistered() {
    ChannelContext ctx{};
    ctx.network_type = 3;
    chan_ctx_publish(ctx);
    p25app_reg_reset_for_tests();
}

RegistrationRecord registration() {
    RegistrationRecord r{};
    r.status = 0x101;
    r.registration_word = 1;
    return r;
}

// A client channel request that asks for a registration wait, starting: the head above the base.
u32 start_client_waiting_for_load(u32 word1) {
    dreq_insert(DreqTest::base_record());
    DataRequest *r = DreqTest::record(DREQ_TYPE_CHANNEL, 8, DREQ_NO_TARGET, word1);
    r->client_byte = 1;
    const u32 i = dreq_insert(r);
    dreq_set_state(i, DREQ_STARTING);
    dreq_set_starting(i);
    dreq_set_active(i);
    return i;
}

TEST_F(ChanNotifyTest, RegistrationDoneConfirmsTheStart) {
    u32 c = DREQ_NONE;
    in_pers([&] {
        trunked_unregistered();
        ids_select_group_now(GROUP);  // a group selection waits for its affiliation
        c = start_client_waiting_for_load(1);
    });
    notify(PERS_MSG_CHANNEL_LOADED);
    in_pers([&] {
        EXPECT_EQ(dreq_get_state(c), DREQ_LOADED);
        EXPECT_EQ(sreq_svc_link_ready(), 1);
        EXPECT_EQ(p25app_listener_count(), 1u);
        // Registered while the selected group is not affiliated yet: the wait goes on.
        p25app_post_registration(registration());
    });
    in_pers([&] {
        EXPECT_EQ(dreq_get_state(c), DREQ_LOADED);
        // The affiliation completes the registration.
        p25app_post_affiliation(GroupAffiliationRecord{GROUP.talkgroup, 0, GROUP});
    });
    in_pers([&] {
        EXPECT_EQ(dreq_get_state(c), DREQ_ACTIVE);
        EXPECT_EQ(p25app_listener_count(), 0u);
        EXPECT_EQ(sreq_svc_link_ready(), 0);
    });
    EXPECT_EQ(calls(), std::vector<std::string>{"started 1"});
}

TEST_F(ChanNotifyTest, RegistrationRefusedOrTimedOutFailsWithReasonOne) {
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "timed out");
        calls().clear();
        u32 c = DREQ_NONE;
        in_pers([&] {
            dreq_queue_reset();
            trunked_unregistered();
            ids_select_group_now(GROUP);
            c = start_client_waiting_for_load(1);
        });
        notify(PERS_MSG_CHANNEL_LOADED);
        if (refuse) {
            // Registered (the group still pending), then the registration ends and is cleared.
            in_pers([] { p25app_post_registration(registration()); });
            in_pers([] { p25app_post_deregistration(1); });
        } else {
            kernel_advance_ms(DREQ_REGISTRATION_WAIT_MS - 100);
            in_pers([&] { EXPECT_EQ(dreq_get_state(c), DREQ_LOADED); });
            kernel_advance_ms(200);
        }
        run();
        EXPECT_EQ(calls(), std::vector<std::string>{"failed 1 1"});
        in_pers([] { EXPECT_EQ(p25app_listener_count(), 0u); });
    }
}

TEST_F(ChanNotifyTest, ASecondWaitEndsTheFirstAndItsListener) {
    // More waits than the application has listener slots: each new wait gives the old one's
    // listener back, so none is left over.
    for (u32 n = 0; n < P25APP_REG_LISTENERS + 2; ++n) {
        in_pers([&] {
            dreq_queue_reset();
            trunked_unregistered();
            start_client_waiting_for_load(n);
        });
        notify(PERS_MSG_CHANNEL_LOADED);
    }
    in_pers([] {
        EXPECT_EQ(p25app_listener_count(), 1u);
        EXPECT_EQ(sreq_svc_link_ready(), 1);
    });
    // Only the last wait times out.
    calls().clear();
    kernel_advance_ms(DREQ_REGISTRATION_WAIT_MS + 100);
    run();
    EXPECT_EQ(calls(), std::vector<std::string>{"failed " +
                                                std::to_string(P25APP_REG_LISTENERS + 1) + " 1"});
}

TEST_F(ChanNotifyTest, LoadWithoutClientByteCompletesAtOnce) {
    u32 c = DREQ_NONE;
    in_pers([&] {
        trunked_unregistered();
        c = start_client_waiting_for_load(1);
        dreq_remove(c);
        c = dreq_insert(DreqTest::record(DREQ_TYPE_CHANNEL, 8, DREQ_NO_TARGET, 2));
        dreq_set_state(c, DREQ_STARTING);
        dreq_set_starting(c);
        dreq_set_active(c);
    });
    notify(PERS_MSG_CHANNEL_LOADED);
    in_pers([&] {
        EXPECT_EQ(dreq_get_state(c), DREQ_ACTIVE);
        EXPECT_EQ(p25app_listener_count(), 0u);
        EXPECT_EQ(sreq_svc_link_ready(), 0);
    });
}

// A load the active request did not ask for (call control moved on a channel of its own) starts
// no registration wait for it and leaves it active.
TEST_F(ChanNotifyTest, ALoadWhileTheRequestIsActiveLeavesItAlone) {
    u32 c = DREQ_NONE;
    in_pers([&] {
        trunked_unregistered();
        c = start_client_waiting_for_load(1);
        dreq_set_state(c, DREQ_ACTIVE);
    });
    notify(PERS_MSG_CHANNEL_LOADED);
    in_pers([&] {
        EXPECT_EQ(dreq_get_state(c), DREQ_ACTIVE);
        EXPECT_EQ(p25app_listener_count(), 0u);
        EXPECT_EQ(sreq_svc_link_ready(), 0);
    });
    EXPECT_TRUE(calls().empty());
}

TEST_F(ChanNotifyTest, LinkReportIsRelayed) {
    const struct {
        u32 sub;
        u8 byte18;
    } cases[] = {{0, 1}, {1, 0}, {4, 1}, {5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sub);
        pers().clear();
        Bytes body(12, 0);
        const u32 node = 0x108;
        std::memcpy(body.data(), &node, 4);
        std::memcpy(body.data() + 4, &c.sub, 4);
        const u16 entry = 0x1234;
        std::memcpy(body.data() + 8, &entry, 2);
        body[10] = 7;
        body[11] = 9;
        notify(PERS_MSG_LINK_REPORT, body, 20);
        ASSERT_EQ(pers().size(), 1u);
        const Bytes &m = pers()[0];
        ASSERT_EQ(m.size(), 20u);
        EXPECT_EQ(id_of(m), PERS_MSG_ENTRY_NAME_REPORT);
        EXPECT_EQ(m[8], 0x08);
        EXPECT_EQ(m[9], c.sub);
        u32 e = 0;
        std::memcpy(&e, m.data() + 12, 4);
        EXPECT_EQ(e, 0x1234u);
        EXPECT_EQ(m[16], 7);
        EXPECT_EQ(m[17], 9);
        EXPECT_EQ(m[18], c.byte18);
    }
    // A report shorter than its payload is dropped and recorded.
    pers().clear();
    notify(PERS_MSG_LINK_REPORT, {}, 12);
    EXPECT_TRUE(pers().empty());
    EXPECT_TRUE(evlog_test_seen(CHAN_NOTIFY_EVLOG_SHORT));
}

}  // namespace
