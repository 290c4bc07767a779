// tests/callctl/cp_task_test.cpp: the CP task's states and its message maps, the P25 channel
// state and its PERS snapshot, and the DSP opcodes' receivers by state.
#include "board/platform_table.h"
#include "callctl/cp_reg.h"
#include "features/signalling/sibt.h"
#include "runtime/bootargs.h"
#include "runtime/timer.h"
#include "storage/nvdefer.h"
#include "tests/callctl/cp_fixture.h"

namespace {

class CpTaskTest : public CpTest {};

}  // namespace

TEST_F(CpTaskTest, StartsInStartUpAndEntersItsOperatingStateOnce) {
    EXPECT_EQ(cp_get_state(), CP_STATE_STARTUP);
    struct Case {
        MessageId id;
        u16 state;
        u32 trunk_starts;
    };
    for (const Case c : {Case{CP_MSG_START_BASE, CP_STATE_BASE, 0},
                         Case{CP_MSG_START_P25, CP_STATE_P25, 1},
                         Case{CP_MSG_START_P25_B, CP_STATE_P25, 1}}) {
        cp_set_state(CP_STATE_STARTUP);
        cp_svc_reset_for_tests();  // each case is a boot of its own: the late start runs once
        p25_receiver_log() = {};
        const u32 loads = cp_reg_exempt_loads();
        send(c.id, {7});
        EXPECT_EQ(cp_get_state(), c.state) << std::hex << c.id;
        EXPECT_EQ(cp_start_flag(), 7);
        EXPECT_EQ(p25_receiver_log().trunk_starts, c.trunk_starts) << "cp_p25_start";
        EXPECT_EQ(cp_reg_exempt_loads() - loads, c.trunk_starts) << "the registration-exempt flag";
    }
}

TEST_F(CpTaskTest, StartUpDropsEverythingButItsOwnMessages) {
    send(0x1801);
    send(0x0803);
    send(0x1867, u32_body(0x293));
    EXPECT_EQ(cp_get_state(), CP_STATE_STARTUP);
    EXPECT_TRUE(pers().empty());
    send(CP_MSG_TX_ABORT);
    EXPECT_EQ(pers_count(CP_NOTE_TX_NONE), 1u) << "no transmission is running";
}

TEST_F(CpTaskTest, PowerDownIsAnsweredInEveryStateAndIsFinal) {
    rf_stops() = 0;
    send(CP_MSG_POWER_DOWN, {0});
    EXPECT_EQ(cp_get_state(), CP_STATE_DOWN);
    EXPECT_EQ(pers_count(CP_NOTE_POWERED_DOWN), 1u);
    EXPECT_EQ(rf_stops(), 0u) << "still starting: nothing to stop";
    send(CP_MSG_START_P25_B);
    send(0x1234);
    EXPECT_EQ(cp_get_state(), CP_STATE_DOWN) << "no way back but a restart";
}

TEST_F(CpTaskTest, PowerDownAfterTheStartStopsTheRfSectionOnce) {
    rf_stops() = 0;
    send(CP_MSG_START_P25_B);
    send(CP_MSG_POWER_DOWN, {0});
    send(CP_MSG_POWER_DOWN, {0});
    EXPECT_EQ(rf_stops(), 1u);
    EXPECT_EQ(pers_count(CP_NOTE_POWERED_DOWN), 2u);
}

// Every writer that holds an NV change back writes it at power-down, before the radio services
// hear that call control is down (their next step flushes the storage).
TEST_F(CpTaskTest, PowerDownWritesWhatEveryDeferredNvWriterHolds) {
    nvdefer_reset_for_tests();
    static u32 flushes;
    static size_t pers_at_flush;
    flushes = 0;
    nvdefer_register([] {
        ++flushes;
        pers_at_flush = pers().size();
    });
    send(CP_MSG_START_P25_B);
    const size_t before = pers().size();
    send(CP_MSG_POWER_DOWN, {0});
    EXPECT_EQ(flushes, 1u);
    EXPECT_EQ(pers_at_flush, before) << "0x0C3A follows the writes";
    EXPECT_EQ(pers_count(CP_NOTE_POWERED_DOWN), 1u);
    nvdefer_reset_for_tests();
}

TEST_F(CpTaskTest, BaseMapAnswersListedIdsAndIsFatalOnOthers) {
    send(CP_MSG_START_BASE);
    send(0x0803);
    send(0x0804);
    EXPECT_EQ(pers_count(CP_NOTE_0803), 1u);
    EXPECT_EQ(pers_count(CP_NOTE_0804), 1u);
    send(CP_MSG_NODE_QUERY);
    ASSERT_EQ(pers_count(CP_NOTE_NODE), 1u);
    const std::vector<u8> &node = pers().back();
    ASSERT_EQ(node.size(), 12u);
    EXPECT_EQ(node[8], board_local_platform());
    EXPECT_EQ(node[9], 0);
    EXPECT_EQ(node[10], board_local_platform());
    EXPECT_EQ(node[11], 0);
    send(0x1801);  // listed, its receiver not built yet: taken
    EXPECT_EQ(cp_get_state(), CP_STATE_BASE);
}

TEST_F(CpTaskTest, UnlistedIdsAndRepeatedStartsAreFatal) {
    send(CP_MSG_START_BASE);
    EXPECT_EXIT(send(0x1813), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0x1813, 0));
    EXPECT_EXIT(send(CP_MSG_START_BASE), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(CP_MSG_START_BASE, 0));
    EXPECT_EXIT(send(0x0100), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0x0100, 0));
}

TEST_F(CpTaskTest, ExtendedMapFallsBackToTheBaseMap) {
    enter_p25();
    send(0x0100);  // block 0: ignored in P25 operation
    send(0x0803);  // base map
    EXPECT_EQ(pers_count(CP_NOTE_0803), 1u);
    EXPECT_EXIT(send(0x1813), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0x1813, 0));
}

TEST_F(CpTaskTest, IdentityAndNacChangesAreRefusedOutsideTheTestPersonality) {
    enter_p25();
    std::vector<u8> set(28, 0);
    set[0] = 1;
    const u32 own = 0x123456;
    std::memcpy(&set[12], &own, 4);
    send(CP_MSG_CHAN_PARAMS, set, sizeof(CpChanParamsMsg));
    EXPECT_TRUE(recorded(CP_EVLOG_TEST_ONLY));
    for (MessageId id : {CP_MSG_TX_NAC, CP_MSG_RX_NAC, CP_MSG_UNIT_ID}) {
        evlog_test_clear();
        send(id, u32_body(id == CP_MSG_UNIT_ID ? own : 0x293));
        EXPECT_TRUE(recorded(CP_EVLOG_TEST_ONLY)) << std::hex << id;
    }
    in_cp([] {
        EXPECT_EQ(cp_chanstate_get()->own_unit_id, 0u);
        EXPECT_EQ(cp_chanstate_get()->transmit_nac, 0u);
        EXPECT_EQ(cp_chanstate_get()->receive_nac, 0u);
    });
    // Reading the parameters stays open: the answer goes to PERS.
    send(CP_MSG_CHAN_PARAMS, std::vector<u8>(28, 0), sizeof(CpChanParamsMsg));
    EXPECT_EQ(pers_count(CP_NOTE_CHAN_PARAMS), 1u);
}

TEST_F(CpTaskTest, TheTestPersonalitySetsTheNacsAndTheUnitIdWithAnEvent) {
    const char args[] = {'n', 'N', '-', 'A', '%', 0};  // boot mode '%'
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    enter_p25();
    evlog_test_clear();
    send(CP_MSG_TX_NAC, u32_body(0x293));
    send(CP_MSG_RX_NAC, u32_body(0xF7E));
    send(CP_MSG_UNIT_ID, u32_body(0x123456));
    EXPECT_TRUE(recorded(CP_EVLOG_TEST_SET));
    EXPECT_FALSE(recorded(CP_EVLOG_TEST_ONLY));
    in_cp([] {
        EXPECT_EQ(cp_chanstate_get()->transmit_nac, 0x293);
        EXPECT_EQ(cp_chanstate_get()->receive_nac, 0xF7E);
        EXPECT_EQ(cp_chanstate_get()->own_unit_id, 0x123456u);
    });
    bootargs_reset();
    sys_parse_boot_args();
}

TEST_F(CpTaskTest, OpcodeReceiversActOnlyInTheirStates) {
    // Opcode 23 is P25 only: dropped in base operation, taken in P25 operation.
    dsp_model_rx_script({{0x293, 5, {}}});
    send(CP_MSG_START_BASE);
    const u8 cnf[8] = {0, 1, 0, 0, 0x02, 0x93, 0, 5};
    dsp_model_send_unsolicited(23, cnf, sizeof cnf);
    kernel_advance_ms(5);
    EXPECT_EQ(p25_receiver_log().units, 0u);
}

TEST_F(CpTaskTest, TestOptionsSetTheReceiveTiming) {
    enter_p25();
    std::vector<u8> body(10, 0xFF);
    const u16 ms = 250;
    std::memcpy(&body[0], &ms, 2);
    send(CP_MSG_TEST_OPTIONS, body);
    EXPECT_EQ(dsp_rx_timing_current(), 1200) << "250 ms at 4800 symbols per second";
    std::fill(body.begin(), body.end(), 0xFF);
    send(CP_MSG_TEST_OPTIONS, body);
    EXPECT_EQ(dsp_rx_timing_current(), DSP_RX_TIMING_DEFAULT);
}

namespace {

// The snapshot's two ends: a field in the record's first half and one in its second, which a
// write sets alike. A copy that mixed two writes would hold different values.
void write_both_ends(P25ChannelState *s, u16 value) {
    s->audio_state = value;
    s->identity_talkgroup = value;
}
bool torn(const P25ChannelState *c) { return c->audio_state != c->identity_talkgroup; }

u16 g_interrupting_write;
void interrupting_write() {
    // A CP write in the middle of the copy (once: the copy taken again meets no other).
    if (g_interrupting_write != 0) {
        write_both_ends(cp_chanstate_modify(), g_interrupting_write);
        g_interrupting_write = 0;
    }
}

}  // namespace

TEST_F(CpTaskTest, SnapshotCopiesOnlyAfterAWriteAndNeverTorn) {
    enter_p25();
    // A CP write that interrupts the copy between its halves: the copy is taken again.
    cp_chanstate_set_copy_hook(interrupting_write);
    for (u16 round = 1; round <= 20; ++round) {
        in_cp([round] { write_both_ends(cp_chanstate_modify(), round); }, 1);
        g_interrupting_write = static_cast<u16>(round + 1000);
        const u32 copies = cp_chanstate_copies();
        const P25ChannelState *c = cp_chanstate_snapshot();
        EXPECT_FALSE(torn(c)) << round;
        EXPECT_EQ(c->identity_talkgroup, round + 1000) << "the copy after the interruption";
        EXPECT_EQ(cp_chanstate_copies() - copies, 2u);
    }
    cp_chanstate_set_copy_hook(nullptr);
    const u32 before = cp_chanstate_copies();
    cp_chanstate_snapshot();
    EXPECT_EQ(cp_chanstate_copies(), before) << "no write since: no copy";

    // A CP writer that waits part way through its write: the snapshot keeps the last whole copy
    // until the CP task has finished that item.
    in_cp([] { write_both_ends(cp_chanstate_modify(), 7); }, 1);
    EXPECT_EQ(cp_chanstate_snapshot()->audio_state, 7u);
    in_cp([] {
        P25ChannelState *s = cp_chanstate_modify();
        s->audio_state = 8;
        task_sleep_ms(10);
        s->identity_talkgroup = 8;
    }, 1);
    const u32 deferred = cp_chanstate_deferred();
    const P25ChannelState *mid = cp_chanstate_snapshot();
    EXPECT_FALSE(torn(mid));
    EXPECT_EQ(mid->audio_state, 7u) << "the last whole copy";
    EXPECT_EQ(cp_chanstate_deferred() - deferred, 1u);
    kernel_advance_ms(20);
    const P25ChannelState *after = cp_chanstate_snapshot();
    EXPECT_FALSE(torn(after));
    EXPECT_EQ(after->audio_state, 8u);
}

TEST(CpChanstate, NacRulesAndSiteAddress) {
    P25ChannelState s{};
    s.receive_nac = 0x293;
    s.transmit_nac = 0x111;
    s.nac_override = P25_NAC_NONE;
    s.tx_with_rx_nac = 1;
    EXPECT_EQ(cp_chanstate_transmission_nac(&s), 0x293);
    s.nac_override = 0x555;
    EXPECT_EQ(cp_chanstate_transmission_nac(&s), 0x555);
    EXPECT_TRUE(cp_chanstate_accepts_nac(&s, 0x555));
    EXPECT_FALSE(cp_chanstate_accepts_nac(&s, 0x293));
    s.nac_override = P25_NAC_NONE;
    EXPECT_FALSE(cp_chanstate_accepts_nac(&s, 0x294));
    s.receive_nac = P25_NAC_ANY_B;
    EXPECT_TRUE(cp_chanstate_accepts_nac(&s, 0x294));
    s.receive_nac = 0x293;
    s.network_type = P25_NET_TRUNKED;
    s.site_nac = 0x7;
    EXPECT_TRUE(cp_chanstate_accepts_nac(&s, 0x294));
    EXPECT_EQ(cp_chanstate_transmission_nac(&s), 0x7);
}

TEST_F(CpTaskTest, ToneTimingStepsByOpcodes52And53) {
    send(CP_MSG_START_BASE);
    const u8 zero[2] = {};
    in_cp([] { feat_sibt_reset_for_tests(); }, 1);  // decoder duration 0
    dsp_model_send_unsolicited(52, zero, 2);  // phase 0, duration 0: phase 1 and no timer
    kernel_advance_ms(5);
    EXPECT_EQ(feat_sibt_timing().state, 1u);
    EXPECT_EQ(feat_sibt_timing().timer_left, 0u);
    in_cp([] {
        SibtConfig c{};
        c.decoder_ms = 300;
        feat_sibt_set_config(&c);
    }, 1);
    ASSERT_EQ(feat_sibt_timing().state, 0u);
    dsp_model_send_unsolicited(52, zero, 2);
    kernel_advance_ms(105);
    ASSERT_NE(feat_sibt_timing().timer_left, 0u);
    dsp_model_send_unsolicited(53, zero, 2);  // phase 1 -> 2, elapsed = duration - remaining
    kernel_advance_ms(5);
    EXPECT_EQ(feat_sibt_timing().state, 2u);
    EXPECT_NEAR(feat_sibt_timing().elapsed, 100, 20);
    EXPECT_GE(feat_sibt_timing().timer_left, 80u) << "restarted for 100 ms (whole ticks)";
    EXPECT_LE(feat_sibt_timing().timer_left, 110u);
    in_cp([] { feat_sibt_reset_for_tests(); }, 1);
}

TEST_F(CpTaskTest, ChannelStateAccessorsOfTheSiteAndTheOptionFlags) {
    cp_chanstate_reset();
    P25ChannelState *s = cp_chanstate_modify();
    s->site_system_id = 0x3A;
    s->site_wacn = 0xBEE00;
    s->home_system_id = 0x3B;
    s->home_wacn = 0xBEE00;
    s->network_type = 1;  // conventional
    P25Address a = cp_chanstate_site_address(77);
    EXPECT_EQ(a.unit_id, 77u);
    EXPECT_EQ(a.system_id, 0);
    EXPECT_EQ(a.wacn, 0u);
    EXPECT_FALSE(cp_chanstate_is_roaming());
    s->network_type = P25_NET_TRUNKED;
    EXPECT_TRUE(cp_chanstate_is_roaming());
    a = cp_chanstate_site_address(77);
    EXPECT_EQ(a.system_id, 0x3A);
    s->roaming_suppressed = 1;
    EXPECT_FALSE(cp_chanstate_is_roaming()) << "whatever the site's identity";
    cp_chanstate_set_flag7(1);
    EXPECT_EQ(cp_chanstate_flag7(), 1u);
    cp_chanstate_set_flag7(2);
    EXPECT_EQ(cp_chanstate_flag7(), 0u) << "only 1 sets it";
    cp_chanstate_set_flag6(1);
    EXPECT_EQ(cp_chanstate_get()->option_flags, 0x40);
    const u32 copies = cp_chanstate_copies();
    EXPECT_EQ(cp_chanstate_snapshot()->option_flags, 0x40);
    cp_chanstate_snapshot();
    EXPECT_EQ(cp_chanstate_copies(), copies + 1) << "the second call copies nothing";
}

TEST_F(CpTaskTest, AModeSessionClaimAboveTwoIsRecordedAndIgnored) {
    enter_p25();
    send(CP_MSG_CLAIM_SESSION, u32_body(3));
    EXPECT_TRUE(recorded(CP_EVLOG_SESSION));
    EXPECT_EQ(cp_get_state(), CP_STATE_P25);
}

TEST_F(CpTaskTest, ATransmitOnAMixedChannelThatForbidsTheDigitalPathClearsItsFlag) {
    send(CP_MSG_START_BASE);
    struct Case {
        u32 network, saved, current_after;
    };
    for (const Case c : {Case{2, 0, 0}, Case{6, 1, 1}, Case{1, 0, 1}}) {
        in_cp([&] {
            P25ChannelState *s = cp_chanstate_modify();
            s->network_type = c.network;
            s->digital_tx_saved = c.saved;
            s->digital_tx_current = 1;
        }, 0);
        send(0x1804);
        in_cp([&] { EXPECT_EQ(cp_chanstate_get()->digital_tx_current, c.current_after) << c.network; }, 0);
    }
}
