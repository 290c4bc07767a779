// tests/radio_hw/rf_rxchan_test.cpp: the receive channel objects, the RF request arbiter's table
// and the receive profiles.
#include <algorithm>

#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "radio_hw/rf_level.h"
#include "tests/radio_hw/rf_fixture.h"

namespace {

enum { A = 1, B = 2, J = 3, W = 4 };

class RfArbiterTest : public RfTest {
  protected:
    RfRxChannel *a = nullptr;
    RfRxChannel *b = nullptr;
    RfRxChannel *job = nullptr;

    void SetUp() override {
        RfTest::SetUp();
        in_iohi([] {
            fpga_banks_reset();
            rf_frontend_init();  // the band table and the synthesizer kind
            rf_rx_profile_load();
            rf_arbiter_init();
            rf_fe_set_active();
        });
        from_task([this] {
            const RfRxParams pa{.frequency = 851'012'500, .type = 0, .sub_index = RF_RX_SUB_KEEP};
            const RfRxParams pb{.frequency = 851'512'500, .type = 0, .sub_index = RF_RX_SUB_KEEP};
            const RfRxParams pj{.frequency = 852'000'000, .type = 0, .sub_index = RF_RX_SUB_KEEP};
            a = rf_rxchan_create(&pa);
            b = rf_rxchan_create(&pb);
            job = rf_rxchan_create(&pj);
        });
        ASSERT_NE(a, nullptr);
        ASSERT_NE(job, nullptr);
    }
    void request(void (*post)(RfRxChannel *, RfRxCallback), RfRxChannel *ch, RfRxCallback cb) {
        from_task([=] { post(ch, cb); });
    }
    static RfArbiterView view() { return rf_arbiter_view_for_tests(); }
};

TEST_F(RfArbiterTest, TheTableRefusesStopsFromIdleAndPrimaryStartsUnderAJob) {
    request(rf_post_chan_release, a, rx_answer<A>);
    request(rf_post_job_release, job, rx_answer<J>);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{A, a, 6, 4}, {J, job, 6, 4}}));

    rf_answers().clear();
    request(rf_post_chan_request, a, rx_answer<A>);
    EXPECT_EQ(view().current, a);
    EXPECT_EQ(reg_bit(4, 3), 1u) << "the receive path is on";
    event(rf_arbiter_on_rx_state2);
    request(rf_post_job_request, job, rx_answer<J>);
    EXPECT_EQ(view().current, job) << "a job takes the receiver over from the primary channel";
    event(rf_arbiter_on_rx_state2);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{A, a, 3, 0}, {J, job, 3, 0}}));

    rf_answers().clear();
    request(rf_post_chan_request, b, rx_answer<B>);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{B, b, 6, 5}}));
    EXPECT_EQ(view().current, job) << "a refused request does not touch the receiver";
    // The refused start still named the primary channel: the job's end goes back to it.
    request(rf_post_job_release, job, rx_answer<J>);
    EXPECT_EQ(view().active_target, 1u);
    EXPECT_EQ(view().current, b);
    event(rf_arbiter_on_rx_state2);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{J, job, 3, 0}));
}

TEST_F(RfArbiterTest, ANewerRequestDisplacesThePendingOne) {
    request(rf_post_chan_request, a, rx_answer<A>);
    request(rf_post_chan_request, b, rx_answer<B>);
    EXPECT_EQ(view().pending_valid, 1u) << "the receiver is busy with a";
    request(rf_post_job_request, job, rx_answer<J>);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{B, b, 7, 5}}));
    EXPECT_EQ(view().pending_target, 2u);

    event(rf_arbiter_on_rx_state2);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{A, a, 3, 0}));
    EXPECT_EQ(view().current, job) << "the pending request starts on the event";
    event(rf_arbiter_on_rx_state2);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{J, job, 3, 0}));
    EXPECT_EQ(view().busy, 0u);
}

TEST_F(RfArbiterTest, ARequestWhileTheSequencerIsBusySwitchesThePathOffFirst) {
    event(rf_arbiter_on_rx_state3);
    const u32 strobes = fpga_rf_model_rx_strobes();
    request(rf_post_chan_request, a, rx_answer<A>);
    EXPECT_EQ(reg_bit(4, 3), 0u) << "path off while the sequencer reports state 3";
    EXPECT_EQ(view().current, nullptr);
    EXPECT_EQ(view().pending_valid, 1u);

    event(rf_arbiter_on_rx_state1);
    EXPECT_TRUE(rf_answers().empty()) << "the path-off step has no caller to answer";
    EXPECT_EQ(view().current, a);
    EXPECT_EQ(fpga_rf_model_rx_strobes(), strobes + 1) << "the load strobe";
    EXPECT_EQ(reg_bit(4, 3), 1u);
    event(rf_arbiter_on_rx_state2);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{A, a, 3, 0}}));

    request(rf_post_chan_release, a, rx_answer<A>);
    EXPECT_EQ(reg_bit(4, 3), 0u);
    event(rf_arbiter_on_rx_state1);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{A, a, 0, 0}));
}

TEST_F(RfArbiterTest, BadHandlesAndAMissingFrequencyAreAnsweredNotFatal) {
    RfRxChannel *none = nullptr;
    from_task([&] {
        const RfRxParams p{.frequency = 0, .type = 0, .sub_index = RF_RX_SUB_KEEP};
        none = rf_rxchan_create(&p);
        rf_rxchan_invalidate(b);
    });
    request(rf_post_chan_request, nullptr, rx_answer<A>);
    request(rf_post_chan_request, b, rx_answer<B>);
    request(rf_post_chan_request, none, rx_answer<J>);
    EXPECT_EQ(rf_answers(),
              (std::vector<RfAnswer>{{A, nullptr, 9, 1}, {B, b, 9, 1}, {J, none, 9, 7}}));
    EXPECT_EQ(view().busy, 0u);
    from_task([&] { rf_rxchan_configure(b, rx_answer<B>, 1, 0, 0, 0); });
    EXPECT_EQ(rf_answers().back(), (RfAnswer{B, b, 8, 1}));
}

TEST_F(RfArbiterTest, TheTenthObjectIsTheLastAndAGivenBackOneIsTakenAgain) {
    std::vector<RfRxChannel *> rx;
    std::vector<RfTxChannel *> tx;
    from_task([&] {
        for (u32 i = 0; i < RF_RXCHAN_POOL; ++i) {  // three are in use already
            rx.push_back(rf_rxchan_create(nullptr));
        }
        const RfTxParams p{.frequency = 851'000'000, .mode_index = 0, .power_level = 1};
        for (u32 i = 0; i <= RF_TXCHAN_POOL; ++i) {
            tx.push_back(rf_chan_alloc(&p));
        }
    });
    EXPECT_EQ(std::count(rx.begin(), rx.end(), nullptr), 3);
    EXPECT_EQ(tx.back(), nullptr) << "the eleventh transmit channel";
    EXPECT_EQ(std::count(tx.begin(), tx.end(), nullptr), 1);
    RfRxChannel *again = nullptr;
    from_task([&] {
        rf_rxchan_invalidate(b);
        again = rf_rxchan_create(nullptr);
    });
    EXPECT_EQ(again, b);
}

TEST_F(RfArbiterTest, ApplyingTheCurrentChannelUnchangedLeavesTheHardwareAlone) {
    in_iohi([this] { rf_rxchan_apply(a); });
    const u32 profile_cmds = dsp_model_count_of(150);
    EXPECT_EQ(profile_cmds, 1u);
    in_iohi([this] { rf_rxchan_apply(a); });
    EXPECT_EQ(dsp_model_count_of(150), profile_cmds);

    u32 hooked = 0;
    static u32 *hook_seen;
    hook_seen = &hooked;
    in_iohi([] { rf_set_chan_hook([](u32 f, u32 dir) { *hook_seen = f + dir; }); });
    from_task([this] { rf_rxchan_configure(a, rx_answer<A>, 851'025'000, 0, RF_RX_SUB_KEEP, 0); });
    EXPECT_EQ(rf_answers().back(), (RfAnswer{A, a, 8, 0}));
    EXPECT_EQ(hooked, 851'025'000u);
    in_iohi([this] { rf_rxchan_apply(a); });
    EXPECT_EQ(dsp_model_count_of(150), profile_cmds + 1) << "a changed channel is applied again";
    EXPECT_EQ(rf_rxchan_get_frequency(a), 851'025'000u);
    EXPECT_EQ(rf_rxchan_get_frequency(nullptr), 851'025'000u) << "the current channel's";
    // The channel word the status records carry is the frequency: of the object given, else of
    // the channel on the receiver.
    EXPECT_EQ(rf_get_channel_word(b), 851'512'500u);
    EXPECT_EQ(rf_get_channel_word(nullptr), 851'025'000u);
    from_task([this] { rf_rxchan_invalidate(b); });
    EXPECT_EQ(rf_get_channel_word(b), 851'025'000u) << "an object given back is not read";
}

TEST_F(RfArbiterTest, TheChannelWordIsZeroWithNoChannelOnTheReceiver) {
    EXPECT_EQ(rf_get_channel_word(nullptr), 0u);
    EXPECT_EQ(rf_get_channel_word(a), 851'012'500u);
}

TEST_F(RfArbiterTest, OneStateTwoWaiterAtATime) {
    from_task([] {
        rf_post_rx_state2_wait(rx_answer<W>);
        rf_post_rx_state2_wait(rx_answer<A>);
    });
    EXPECT_TRUE(recorded(RF_ARB_EVLOG_WAITER));
    event(rf_arbiter_on_rx_state2);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{W, nullptr, 3, 0}}));
    event(rf_arbiter_on_rx_state2);
    EXPECT_EQ(rf_answers().size(), 1u) << "the waiter is answered once";
}

// With a closed database the profile words are the defaults: command 9 gets 10500, 16800,
// 21000, 16800 and command 8 gets 13030, 8143, 6515, 8143.
TEST_F(RfArbiterTest, ProfilesSendTheirWordsAndASubIndexOverridesCommand8) {
    const u16 cmd9[] = {10500, 16800, 21000, 16800};
    const u16 cmd8[] = {13030, 8143, 6515, 8143};
    for (u32 p = 0; p < RF_RX_PROFILES; ++p) {
        EXPECT_EQ(rf_rx_profile_word(RF_RX_PROFILES + p), cmd9[p]);
        EXPECT_EQ(rf_rx_profile_word(p), cmd8[p]);
    }
    struct Case {
        u32 profile, sub;
        u16 cmd150_first, cmd8;
    };
    const Case cases[] = {{3, 0, 3, 8143}, {3, 2, 3, 10085}, {0, 0, 1, 13030}, {2, 8, 4, 10085}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << c.profile << " sub " << c.sub);
        in_iohi([c] { rf_rx_profile_apply(c.profile, c.sub); });
        EXPECT_EQ(last_arg(150, 0), c.cmd150_first);
        EXPECT_EQ(last_arg(150, 1), c.sub);
        EXPECT_EQ(last_arg(8), c.cmd8);
    }
    const u32 before = dsp_model_count_of(8);
    in_iohi([] {
        rf_rx_profile_apply(4, 0);
        rf_rx_profile_apply(0, 9);
    });
    EXPECT_EQ(dsp_model_count_of(8), before) << "out of range: nothing is sent";
    in_iohi([] { rf_send_profile_word(1); });
    EXPECT_EQ(last_arg(9), 16800);
    EXPECT_EQ(rf_rx_profile_for_type(2, 0), 2u);
    EXPECT_EQ(rf_rx_profile_for_type(7, 0), 0u);
}

}  // namespace
