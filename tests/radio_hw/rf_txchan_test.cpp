// tests/radio_hw/rf_txchan_test.cpp: the RF mode machine's requests and answers, the sequencer
// controls on FPGA register 1 and the transmit inhibit tokens.
#include "radio_hw/audio_path.h"
#include "tests/radio_hw/rf_fixture.h"

namespace {

enum { A = 1, B = 2, C = 3 };

std::vector<RfTxStateReport> &state_reports() {
    static std::vector<RfTxStateReport> reports;
    return reports;
}

class RfModeTest : public RfTest {
  protected:
    RfTxChannel *a = nullptr;
    RfTxChannel *b = nullptr;
    RfTxChannel *silent = nullptr;  // no frequency

    void SetUp() override {
        RfTest::SetUp();
        state_reports().clear();
        in_iohi([] {
            fpga_banks_reset();
            rf_frontend_init();  // the band table and the synthesizer kind
            rf_rx_profile_load();
            rfseq_reset();
            rfseq_enable();
            rf_mode_init();
            rf_set_tx_state_hook([](const RfTxStateReport *r) { state_reports().push_back(*r); });
        });
        from_task([this] {
            const RfTxParams pa{.frequency = 806'012'500, .mode_index = 1, .power_level = 5};
            const RfTxParams pb{.frequency = 806'512'500, .mode_index = 1, .power_level = 2};
            const RfTxParams pz{.frequency = 0, .mode_index = 0, .power_level = 0};
            a = rf_chan_alloc(&pa);
            b = rf_chan_alloc(&pb);
            silent = rf_chan_alloc(&pz);
        });
    }
    void request(void (*op)(RfTxChannel *, RfModeCallback), RfTxChannel *ch, RfModeCallback cb) {
        from_task([=] { op(ch, cb); });
    }
    static RfModeView view() { return rf_mode_view_for_tests(); }
};

TEST_F(RfModeTest, ValidationRefusesWithItsCodes) {
    request(rf_request_idle, a, tx_answer<A>);     // nothing requested yet
    request(rf_request_rx, nullptr, tx_answer<B>);
    request(rf_request_rx, silent, tx_answer<C>);
    request(rf_request_tx_release, a, tx_answer<A>);  // not prepared
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{
                                {A, a, 6, 7}, {B, nullptr, 9, 1}, {C, silent, 9, 10}, {A, a, 8, 2}}));

    rf_answers().clear();
    request(rf_request_rx, a, tx_answer<A>);
    request(rf_request_rx, b, tx_answer<B>);  // a holds the RF
    request(rf_request_idle, b, tx_answer<B>);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{B, b, 8, 8}, {B, b, 8, 8}}));
    event(rf_seq_on_step_done);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{A, a, 3, 0}));
    EXPECT_EQ(view().status, static_cast<u32>(RF_SEQ_STEP_DONE_RX));

    rf_answers().clear();
    in_iohi([] { rf_mode_suspend(); });
    request(rf_request_tx, a, tx_answer<A>);
    request(rf_request_idle, a, tx_answer<A>);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{A, a, 0, 6}, {A, a, 0, 6}}));
}

TEST_F(RfModeTest, ATransmitRequestTakesThePreparedSequenceOver) {
    request(rf_request_tx_prepare, a, tx_answer<A>);
    EXPECT_EQ(reg_bit(1, 2), 1u) << "transmit selected";
    EXPECT_EQ(reg_bit(1, 3), 1u);
    EXPECT_EQ(reg_bit(1, 0), 0u) << "held: a prepare starts with hold 8";
    EXPECT_EQ(rf_hold_active(), 1u);

    request(rf_request_tx, a, tx_answer<B>);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{A, a, 4, 0}}));
    EXPECT_EQ(reg_bit(1, 0), 1u) << "the holds are released: the sequence runs into transmit";
    EXPECT_EQ(view().active_kind, static_cast<u32>(RF_KIND_TX));
    EXPECT_EQ(view().start, 0u) << "no new start";

    kernel_advance_ms(1000);
    event(rf_seq_on_tx_on);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{B, a, 5, 0}));
    ASSERT_EQ(state_reports().size(), 1u);
    EXPECT_EQ(state_reports()[0].on, 1u);
    EXPECT_EQ(state_reports()[0].high_power, 1u) << "power level 5";
    EXPECT_NE(rf_tx_on_time(), 0u);
    EXPECT_EQ(rf_fpga_reg2_state_is2(), 0u) << "the register, not the machine, says transmitting";

    request(rf_request_idle, a, tx_answer<C>);
    EXPECT_EQ(rf_tx_on_time(), 0u) << "a new request clears the transmitter-on time";
    EXPECT_EQ(reg_bit(1, 3), 0u);
    EXPECT_EQ(reg_bit(1, 2), 0u);
    event(rf_seq_on_rx_reached);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{C, a, 0, 0}));
    EXPECT_EQ(state_reports().back().on, 0u);
}

TEST_F(RfModeTest, PendingRequestsAreDisplacedByNewerOnes) {
    request(rf_request_rx, a, tx_answer<A>);
    request(rf_request_rx, a, tx_answer<B>);
    request(rf_request_tx_prepare, a, tx_answer<C>);
    EXPECT_EQ(rf_answers(), (std::vector<RfAnswer>{{B, a, 7, 8}}));
    request(rf_request_tx, a, tx_answer<A>);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{C, a, 4, 0})) << "a pending prepare gives way";

    event(rf_seq_on_step_done);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{A, a, 3, 0})) << "the receive request completes";
    EXPECT_EQ(view().active_kind, static_cast<u32>(RF_KIND_TX));
    EXPECT_EQ(reg_bit(1, 0), 1u) << "a transmit starts released";
    event(rf_seq_on_failed);
    EXPECT_EQ(rf_answers().back(), (RfAnswer{A, a, 2, 0}));
    EXPECT_EQ(view().busy, 0u);
}

TEST_F(RfModeTest, InhibitTokensHoldTheSequencer) {
    u8 t1 = RF_TX_TOKEN_NONE;
    u8 t2 = RF_TX_TOKEN_NONE;
    from_task([&] {
        rf_tx_inhibit_take(&t1);
        const u8 held = t1;
        rf_tx_inhibit_take(&t1);  // already holding: nothing
        EXPECT_EQ(t1, held);
        rf_tx_inhibit_take(&t2);
    });
    EXPECT_NE(t1, t2);
    EXPECT_EQ(reg_bit(1, 0), 0u);
    EXPECT_EQ(rf_hold_active(), 1u);
    from_task([&] { rf_tx_inhibit_give(&t1, 0); });
    EXPECT_EQ(rf_hold_active(), 1u) << "one token is still out";
    from_task([&] { rf_tx_inhibit_give(&t2, 1); });
    EXPECT_EQ(t2, RF_TX_TOKEN_NONE);
    EXPECT_EQ(rfseq_hold_mask(), static_cast<u32>(RFSEQ_HOLD_GIVEN)) << "given back with hold";
    request(rf_request_tx, a, tx_answer<A>);
    EXPECT_EQ(rf_hold_active(), 0u) << "a start takes the give-back hold away";
    EXPECT_EQ(reg_bit(1, 0), 1u);
}

TEST_F(RfModeTest, ConfigurationAndPowerLevelAnswers) {
    static u64 hook_freq;
    in_iohi([] { rf_set_freq_hook([](u32 f, u32 dir) { hook_freq = u64{f} * 10 + dir; }); });
    from_task([this] { rf_chan_configure(b, tx_answer<B>, 806'025'000, 2, 6); });
    EXPECT_EQ(rf_answers().back(), (RfAnswer{B, b, 8, 0}));
    EXPECT_EQ(hook_freq, 8'060'250'001u);
    EXPECT_EQ(rf_chan_get_frequency(b), 806'025'000u);
    EXPECT_EQ(rf_chan_get_frequency(nullptr), 806'025'000u) << "b became current: none was";
    EXPECT_EQ(rf_chan_get_power_row(nullptr), 6u);
    from_task([this] { rf_post_io_request(b, tx_answer<B>, 3); });
    EXPECT_EQ(rf_answers().back(), (RfAnswer{B, b, 8, 0}));
    EXPECT_EQ(rf_chan_get_power_level(b), 3u);
    from_task([] { rf_post_io_request(nullptr, tx_answer<C>, 3); });
    EXPECT_EQ(rf_answers().back(), (RfAnswer{C, nullptr, 8, 1}));
}

TEST_F(RfModeTest, AudioPathSwitchesSendTheirCommandsAndSetThePathMode) {
    struct Case {
        const char *name;
        void (*op)(void);
        std::vector<u16> commands;
        u32 path_mode;
    };
    const Case cases[] = {
        {"receive on", rf_rx_audio_on, {5, 79}, 1},
        {"transmit on", rf_tx_audio_on, {4, 6}, 2},
        {"enter the receive path", rf_enter_rx_path, {5, 79}, 1},
        {"back to receive", rf_return_to_rx, {5, 79}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = dsp_model_requests().size();
        from_task([&] { c.op(); });
        std::vector<u16> sent;
        for (size_t i = before; i < dsp_model_requests().size(); ++i) {
            sent.push_back(dsp_model_requests()[i].command);
        }
        EXPECT_EQ(sent, c.commands);
        EXPECT_EQ(audio_radio_path_mode(), c.path_mode);
    }
}

}  // namespace
