// tests/features/systab_test.cpp: the channel-mode switch: the current and previous mode, the
// table network as one published value, the routing of signalling transmit requests by mode (a
// SIBT burst in every mode, nothing carried in the modes without machinery), the per-mode hooks'
// audio participants and route groups, and the impossible modes.
#include "features/signalling/systab.h"

#include <cstring>
#include <string>
#include <vector>

#include "features/signalling/sig1.h"
#include "features/signalling/sig_ops.h"
#include "features/signalling/sigprof.h"
#include "storage/config_get.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

struct Call {
    char what;  // 's' submitted, 'r' refused/plain, 'p' participant, 'g' route group
    u32 a, b, c;
};
std::vector<Call> g_calls;

const SigCallOps kCallOps{
    .register_client = [](u32 kind) { return kind + 100; },
    .submit_request =
        [](u32 value, u8 slot, u32 kind, u32 mode_class, u16, u16, u8 flag_a, u8, u8 flag_c,
           SigCompletion) {
            g_calls.push_back({'s', value, slot, kind << 16 | mode_class << 8 | flag_a << 1 | flag_c});
        },
    .refuse_request =
        [](u32 slot, u32 value, u32, u32, u8, u8, u32 reason) {
            g_calls.push_back({'r', value, slot, reason});
        },
    .end_request = nullptr,
    .current_channel = nullptr,
};

// Instance B of the tone-digit transmitter, as the switch drives it.
struct DtmfBSeen {
    bool buffer_held;
    u32 applied;
    u32 resets;
    u32 requests;
};
DtmfBSeen g_b{};
const DtmfBOps kDtmfB{
    .apply_profile = [](const ToneProfileB *) { ++g_b.applied; },
    .alloc_tx_buffer = [] { g_b.buffer_held = true; },
    .free_tx_buffer = [] { g_b.buffer_held = false; },
    .reset = [] { ++g_b.resets; },
    .on_request = [](const SignalTxDescriptor *) { ++g_b.requests; },
};

const SystabOps kOps{
    .participant_active = [](u32 p) { g_calls.push_back({'p', p, 0, 0}); },
    .route_group = [](u32 g, u32 on) { g_calls.push_back({'g', g, on, 0}); },
    .output_update = nullptr,
    .apply_side_a = nullptr,
    .scan_pause = nullptr,
    .post_reset = nullptr,
};

class SystabTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        sig_set_call_ops(&kCallOps);
        systab_set_ops(&kOps);
        systab_set_dtmf_b_ops(&kDtmfB);
        g_calls.clear();
    }
    // A 0x1809 request of client kind 3 (flags: priority, emergency; option: bit 6).
    static void route(u32 kind, u8 flags = 0x08, u8 option = 0) {
        SystabTxRequest r{};
        r.head = TaskMessage{sizeof r, SYSTAB_MSG_TX_REQUEST, MSG_KIND_BUILT};
        r.value = 0x77;
        r.word = 3u << 24 | u32{flags} << 16;
        r.kind = kind;
        r.option = option;
        systab_route_tx_request(&r.head);
    }
    static std::string kinds() {
        std::string s;
        for (const Call &c : g_calls) {
            s += c.what;
        }
        return s;
    }
};

TEST_F(SystabTest, ModesMoveThroughPreviousAndTheTableNetworkIsOneValue) {
    EXPECT_EQ(systab_get_channel_mode(), SYSTAB_MODE_IDLE);
    EXPECT_EQ(systab_get_previous_mode(), SYSTAB_MODE_IDLE);
    u16 network = 0;
    EXPECT_EQ(systab_get_table_network(&network), 0);  // before any channel load
    EXPECT_EQ(network, 0xFFFF);

    systab_set_channel_mode(SYSTAB_MODE_MDC);
    systab_set_channel_mode(SYSTAB_MODE_OTHER_NET);
    EXPECT_EQ(systab_get_previous_mode(), SYSTAB_MODE_MDC);
    EXPECT_EQ(systab_set_mode_idle(), SYSTAB_MODE_IDLE);
    EXPECT_EQ(systab_get_previous_mode(), SYSTAB_MODE_OTHER_NET);

    systab_set_table_network(1, 0x0123);
    EXPECT_EQ(systab_get_table_network(&network), 1);
    EXPECT_EQ(network, 0x0123);
    systab_set_table_network(0, 0x0123);
    EXPECT_EQ(systab_get_table_network(&network), 0);
    EXPECT_EQ(network, 0xFFFF);
}

TEST_F(SystabTest, RequestsGoByModeAndASibtBurstGoesInEveryMode) {
    struct Row {
        u32 mode;
        u32 kind;
        const char *calls;
        u32 reason;  // of the plain request or refusal
    };
    const Row rows[] = {
        {SYSTAB_MODE_IDLE, 10, "s", 0},         // before the first load: the burst still goes
        {SYSTAB_MODE_IDLE, 0, "r", 0x40},       // anything else is refused
        {SYSTAB_MODE_UNUSED, 0, "r", 0x40},
        {SYSTAB_MODE_NONE, 0, "r", 0x400},      // the plain channel request
        {SYSTAB_MODE_TONE_SEQ, 0, "r", 0x400},
        {SYSTAB_MODE_OTHER_NET, 3, "r", 0x400},
        {SYSTAB_MODE_OTHER_NET, 10, "s", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << ", kind " << row.kind);
        g_calls.clear();
        systab_set_channel_mode(row.mode);
        evlog_test_clear();
        route(row.kind);
        EXPECT_EQ(kinds(), row.calls);
        ASSERT_FALSE(g_calls.empty());
        EXPECT_EQ(g_calls[0].a, 0x77u);  // the transmit request value
        EXPECT_EQ(g_calls[0].b, 103u);   // the slot radio channel control gave client kind 3
        if (row.calls[0] == 'r') {
            EXPECT_EQ(g_calls[0].c, row.reason);
            EXPECT_EQ(recorded(SYSTAB_EVLOG_REFUSED), row.reason == 0x40);
        }
    }
    // Mode 2: every kind but the burst goes to instance B of the tone-digit transmitter.
    systab_set_channel_mode(SYSTAB_MODE_ENGINE);
    g_calls.clear();
    const u32 requests = g_b.requests;
    route(7);
    route(10);
    EXPECT_EQ(g_b.requests, requests + 1);
    EXPECT_EQ(kinds(), "s");
}

TEST_F(SystabTest, ASibtBurstCarriesTheRequestsEmergencyAndPriorityBits) {
    route(10, 0x80 | 0x40 | 0x08);
    route(10, 0x40 | 0x08);
    route(10, 0x08);
    ASSERT_EQ(kinds(), "sss");
    // requester kind 2, class 7; flag A the emergency bit, flag C the priority bit
    EXPECT_EQ(g_calls[0].c, 2u << 16 | 7u << 8 | 1u << 1 | 1u);
    EXPECT_EQ(g_calls[1].c, 2u << 16 | 7u << 8 | 1u << 1);
    EXPECT_EQ(g_calls[2].c, 2u << 16 | 7u << 8);
}

TEST_F(SystabTest, HooksActivateEachModesParticipantsAndRoutes) {
    struct Row {
        u32 mode;
        std::vector<u32> applied;       // participants of the channel-applied hook
        std::vector<u32> participants;  // of the participants hook
        u32 group;                      // route group of the audio hooks, 0 none
    };
    const Row rows[] = {
        {SYSTAB_MODE_SEQ_CALL, {6}, {7, 8}, 17},
        {SYSTAB_MODE_ENGINE, {}, {8, 8}, 0},
        {SYSTAB_MODE_TONE_SEQ, {9}, {8}, 18},
        {SYSTAB_MODE_MDC, {}, {8}, 0},
        {SYSTAB_MODE_OTHER_NET, {}, {8}, 0},
        {SYSTAB_MODE_IDLE, {}, {8}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode);
        systab_set_channel_mode(row.mode);
        std::vector<u32> got;
        g_calls.clear();
        systab_hook_channel_applied();
        for (const Call &c : g_calls) {
            got.push_back(c.a);
        }
        EXPECT_EQ(got, row.applied);
        got.clear();
        g_calls.clear();
        systab_hook_participants();
        for (const Call &c : g_calls) {
            got.push_back(c.a);
        }
        EXPECT_EQ(got, row.participants);
        g_calls.clear();
        systab_hook_audio_start();
        systab_hook_audio_stop();
        if (row.group == 0) {
            EXPECT_TRUE(g_calls.empty());
        } else {
            ASSERT_EQ(kinds(), "gg");
            EXPECT_EQ(g_calls[0].a, row.group);
            EXPECT_EQ(g_calls[0].b, 1u);
            EXPECT_EQ(g_calls[1].b, 0u);
        }
    }
}

// Each class's apply, leave and enter reach the class's own operations: class 1 keeps its
// receive service across class-1 channels and reloads its lists, templates and channel each
// time; class 2 holds its buffer while the mode lasts and starts the engine on every entry;
// class 3's collector reports through the sequence report.
TEST_F(SystabTest, ClassBranchesReachTheirOwners) {
    // Moves from mode `from` to mode `to` as a channel load does, on channel `channel`.
    auto load = [](u32 from, u32 to, u16 channel) {
        systab_set_channel_mode(from);
        systab_set_table_network(1, 4);
        systab_set_channel_mode(to);
        SystabClassRecord cls{};
        cls.signalling_class = to;
        systab_apply_class_data(&cls);
        systab_leave_channel_mode();
        systab_enter_channel_mode(channel);
    };

    const u32 applied1 = sig1_state().applied;
    evlog_test_forget_input_lines();
    evlog_test_clear();
    load(SYSTAB_MODE_NONE, SYSTAB_MODE_SEQ_CALL, 12);
    EXPECT_EQ(sig1_state().applied, applied1 + 1);
    EXPECT_TRUE(sig1_state().service_running);
    EXPECT_EQ(sig1_state().scan_hold, &systab_scan_hold);
    EXPECT_FALSE(sig1_state().lists_loaded) << "no configuration here: the lists stay empty";
    EXPECT_TRUE(evlog_test_seen(SIG1_EVLOG_NO_LISTS)) << "the lists were asked for";
    EXPECT_EQ(sig1_state().rx_network, 4);
    EXPECT_EQ(sig1_state().tx_network, 4);
    EXPECT_EQ(sig1_state().channel, 12);

    // Class 1 to class 1: the lists are released and reloaded, the service keeps running.
    sig1_service_stop();  // marks whether the enter starts it again
    evlog_test_forget_input_lines();
    evlog_test_clear();
    load(SYSTAB_MODE_SEQ_CALL, SYSTAB_MODE_SEQ_CALL, 13);
    EXPECT_FALSE(sig1_state().service_running);
    EXPECT_TRUE(evlog_test_seen(SIG1_EVLOG_NO_LISTS));
    EXPECT_EQ(sig1_state().channel, 13);
    sig1_service_start(nullptr, systab_scan_hold, nullptr);

    // Class 1 to class 2: the class-1 service stops and its lists go; class 2 takes its buffer.
    const DtmfBSeen before = g_b;
    load(SYSTAB_MODE_SEQ_CALL, SYSTAB_MODE_ENGINE, 14);
    EXPECT_FALSE(sig1_state().service_running);
    EXPECT_FALSE(sig1_state().lists_loaded);
    EXPECT_TRUE(g_b.buffer_held);
    EXPECT_EQ(g_b.applied, before.applied + 1);
    EXPECT_EQ(g_b.resets, before.resets + 1);

    // Class 2 to class 2 keeps the buffer and resets it again; leaving class 2 frees it.
    g_b.buffer_held = false;  // marks whether the enter allocates again
    load(SYSTAB_MODE_ENGINE, SYSTAB_MODE_ENGINE, 15);
    EXPECT_FALSE(g_b.buffer_held);
    EXPECT_EQ(g_b.resets, before.resets + 2);
    g_b.buffer_held = true;
    load(SYSTAB_MODE_ENGINE, SYSTAB_MODE_TONE_SEQ, 16);
    EXPECT_FALSE(g_b.buffer_held);

    // Class 3: the collector completes through the sequence report.
    ASSERT_EQ(feat_sigprof_completion_for_tests(), &systab_seq_report);
    EXPECT_EQ(feat_sigprof_scan_hold_for_tests(), &systab_scan_hold);
    const u32 reports = systab_seq_reports(nullptr);
    feat_sigprof_completion_for_tests()(2);
    u32 last = 0;
    EXPECT_EQ(systab_seq_reports(&last), reports + 1);
    EXPECT_EQ(last, 2u);
}

TEST_F(SystabTest, AModeAboveSevenIsAnImpossibleState) {
    EXPECT_EXIT(
        {
            systab_set_channel_mode(8);
            systab_hook_channel_applied();
        },
        testing::ExitedWithCode(4), "fatal: code=0x8 ");
}

}  // namespace

