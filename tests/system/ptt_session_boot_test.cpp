// tests/system/ptt_session_boot_test.cpp: the push-to-talk sources and the transmit session in
// the booted radio (default configuration, the home channel through its repeater, sim/air's
// default scenario), read from the task message history:
// - the PTT side key's press and release reach the PERS task as input reports 0x1C71 (source 0):
//   call control hears the first source key (0x1803), which source owns the transmitter (0x183B),
//   the transmission (0x1804 through the operation registry) and its end (0x1866), and the last
//   source unkey (0x1803 again);
// - two sources: the one with the higher priority owns the transmitter; when it ends, the other
//   takes the transmitter over with a new 0x183B and no new transmission request;
// - presses deferred (sub-code 5) are kept and replayed in index order when the deferral ends;
// - a new press within 300 ms of a release keeps the source (it is not withdrawn): it asks for
//   the transmission again when its re-key window ends;
// - on a network that asks for an alert before transmitting, the request is announced (0x1865)
//   before the transmission;
// - off network mode one a source that asks for the channel itself sends the requester's call
//   request to the radio services, whose grant the requester hears (0x1C17) before the
//   transmission.
// On mode one the presses are granted by the data-service provider at once, without a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "callctl/sess_mode.h"
#include "features/feat_ptt.h"
#include "features/feat_txsess.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Shared {
    u32 step;
    u32 count;
    handled::Seen seen[96];
    u32 owner[8];  // the transmit session's current source at the scenario's looks
    u32 keyed[8];  // the sources' keyed flag at the same looks
    u32 state[8][3];  // the sources' states at the same looks
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

bool channel_ready(void) {
    return boot_settled() && wait_for([] { return sess_get_active_mode() == 1; }, 5'000) &&
           wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000);
}

handled::History &history(void) {
    static handled::History h({{TASK_CP, 0x1800, 0x18FF},
                               {TASK_PERS, 0x1C71, 0x1C71},
                               {TASK_PERS, 0x1C17, 0x1C17},
                               {TASK_PERS, 0x1C70, 0x1C70}});
    return h;
}

// The session's owner and whether a source keyed call control, at look n.
void look(u32 n) {
    Shared &s = *shared();
    s.owner[n] = in_task(TASK_PERS, [] { return feat_txs_current_for_tests(); });
    s.keyed[n] = in_task(TASK_PERS, [] { return u32{feat_ptt_any_keyed()}; });
    for (u32 i = 0; i < 3; ++i) {
        s.state[n][i] = in_task(TASK_PERS, [i] { return feat_ptt_state_for_tests(i); });
    }
}

// An input report 0x1C71 of this radio's own, as the line module sends it for the side key.
void input(u32 subcode, u8 on, u32 source, u8 byte24 = 0) {
    in_task(TASK_PERS, [=] {
        UiMessageBuf<FEAT_PTT_INPUT_BYTES> m(FEAT_PTT_MSG_INPUT);
        m.address(board_local_platform(), 0, board_local_platform(), 0);  // the requester: this radio
        m.put32(FEAT_PTT_IN_SUBCODE, subcode);
        m.put8(FEAT_PTT_IN_ON, on);
        m.put32(FEAT_PTT_IN_SOURCE, source);
        m.put8(FEAT_PTT_IN_NODE_FILTER, byte24);
        msg_send_copy(TASK_PERS, m.msg());
    });
}

void publish(void) {
    shared()->count = history().publish(shared()->seen);
    shared()->step = 2;
}

int side_key(void) {
    if (!channel_ready()) {
        return 1;
    }
    history().mark();
    sim::panel::press("PTT");
    history().watch(1500);
    look(0);
    sim::panel::release("PTT");
    history().watch(2000);
    look(1);
    publish();
    return 0;
}

int two_sources(void) {
    if (!channel_ready()) {
        return 1;
    }
    history().mark();
    input(FEAT_PTT_SUB_PRESS, 1, 1);  // the accessory PTT, priority 1
    history().watch(1000);
    look(0);
    sim::panel::press("PTT");  // the side key, priority 2
    history().watch(1000);
    look(1);
    sim::panel::release("PTT");
    history().watch(1000);
    look(2);
    input(FEAT_PTT_SUB_PRESS, 0, 1);
    history().watch(2000);
    look(3);
    publish();
    return 0;
}

int deferred(void) {
    if (!channel_ready()) {
        return 1;
    }
    history().mark();
    input(FEAT_PTT_SUB_DEFER, 1, FEAT_PTT_NO_SOURCE);
    input(FEAT_PTT_SUB_PRESS, 1, 2);
    input(FEAT_PTT_SUB_PRESS, 1, 1);
    history().watch(500);
    look(0);
    input(FEAT_PTT_SUB_DEFER, 0, FEAT_PTT_NO_SOURCE, 1);
    history().watch(3000);
    look(1);
    input(FEAT_PTT_SUB_PRESS, 0, 1);
    input(FEAT_PTT_SUB_PRESS, 0, 2);
    history().watch(2000);
    look(2);
    publish();
    return 0;
}

int rekey(void) {
    if (!channel_ready()) {
        return 1;
    }
    history().mark();
    sim::panel::press("PTT");
    history().watch(1000);
    sim::panel::release("PTT");
    history().watch(100);
    sim::panel::press("PTT");
    history().watch(1000);
    look(0);
    sim::panel::release("PTT");
    history().watch(2000);
    look(1);
    publish();
    return 0;
}

// The default configuration whose conventional P25 network (1, the home channel's) asks for an
// alert before each transmit request (0x1C81A).
std::string alert_configuration() {
    std::string cfg = codeplug::default_text();
    const std::string network = "  instance 1                    # conventional P25\n";
    const size_t n = cfg.find(network, cfg.find("record 200 "));
    if (n == std::string::npos) {
        return "";
    }
    cfg.insert(n + network.size(), "    26 = 1\n");
    return cfg;
}

// The channel as if it were off network mode one: the source's request goes to the radio
// services as the requester's call request.
int call_request(void) {
    if (!channel_ready()) {
        return 1;
    }
    in_task(TASK_PERS, [] {
        FeatPttOps ops = feat_ptt_ops_for_tests();
        ops.net_mode_one = [] { return u8{0}; };
        feat_ptt_set_ops(&ops);
    });
    history().mark();
    sim::panel::press("PTT");
    history().watch(1500);
    look(0);
    sim::panel::release("PTT");
    history().watch(2000);
    look(1);
    publish();
    return 0;
}

// The default configuration whose side key (PTT source 0) asks for the channel itself
// (0x11902, direct start).
std::string direct_start_configuration() {
    std::string cfg = codeplug::default_text();
    const std::string source = "  instance 0                    # the PTT side key\n";
    const size_t n = cfg.find(source, cfg.find("record 25 "));
    if (n == std::string::npos) {
        return "";
    }
    cfg.insert(n + source.size(), "    2 = 1\n");
    return cfg;
}

class PttSessionBoot : public testing::Test {
  protected:
    void SetUp() override { std::memset(shared(), 0, sizeof(Shared)); }
    void run(int (*scenario)(void), const std::string &configuration = "") {
        sim::BoardOptions o;
        o.air_scenario = sim::air::scenario_dir() + "/default.air";
        sim::Board board(o);
        ASSERT_EQ(codeplug::program(board, configuration.empty()
                                               ? codeplug::default_images()
                                               : codeplug::images_of(configuration))
                      .ended,
                  sim::Ended::RETURNED);
        const sim::Boot r = board.boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared()->step, 2u) << "the home channel never settled";
    }
    // Call control's messages of the sources and the session, in the order handled, from ms on.
    static std::vector<u16> cp_ids(u32 from_ms = 0, u32 to_ms = 0xFFFFFFFF) {
        std::vector<u16> out;
        for (u32 i = 0; i < shared()->count; ++i) {
            const handled::Seen &s = shared()->seen[i];
            const bool ptt = s.id == 0x1803 || s.id == 0x1804 || s.id == 0x1806 ||
                             s.id == FEAT_TXS_MSG_SOURCE || (s.id >= 0x1863 && s.id <= 0x1866);
            if (s.task == TASK_CP && ptt && s.at_ms >= from_ms && s.at_ms < to_ms) {
                out.push_back(s.id);
            }
        }
        return out;
    }
    static std::vector<u16> pers_ids(void) {
        return handled::ids_of(shared()->seen, shared()->count, TASK_PERS);
    }
    // When the nth message of this id reached its task (ms since the mark); ~0 when it did not.
    static u32 at(u16 id, u32 nth = 0) {
        for (u32 i = 0; i < shared()->count; ++i) {
            if (shared()->seen[i].id == id && nth-- == 0) {
                return shared()->seen[i].at_ms;
            }
        }
        return 0xFFFFFFFF;
    }
    static size_t count(const std::vector<u16> &ids, u16 id) {
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
    }
};

TEST_F(PttSessionBoot, TheSideKeysPressAndReleaseKeyAndUnkeyCallControl) {
    run(side_key);
    const Shared &s = *shared();
    // Press: keyed, source 0 owns the transmitter, the transmission, the PTT side's notice ended
    // once the transmission runs. Release: the end, no owner, unkeyed; the session's idle entry
    // names no owner again, and the source resets when its 300 ms re-key window has passed.
    EXPECT_EQ(cp_ids(), (std::vector<u16>{0x1803, 0x183B, 0x1804, 0x1866, 0x1806, 0x183B, 0x1803,
                                          0x183B, 0x1864, 0x1866}));
    EXPECT_EQ(pers_ids(), (std::vector<u16>{0x1C71, 0x1C70, 0x1C71, 0x1C70}))
        << "the side key's two input reports, each with its transmit notice, and no result report";
    EXPECT_LT(at(0x1804), 100u);
    EXPECT_GE(at(0x1806), 1400u);
    EXPECT_GE(at(0x1864), at(0x1806) + 300);
    EXPECT_EQ(s.owner[0], 0u);
    EXPECT_EQ(s.keyed[0], 1u);
    EXPECT_EQ(s.keyed[1], 0u);
    EXPECT_EQ(s.state[1][0], FEAT_PTT_IDLE);
}

TEST_F(PttSessionBoot, TwoSourcesArbitrateByPriorityWithOneTransmission) {
    run(two_sources);
    const Shared &s = *shared();
    // The accessory PTT (priority 1) transmits; the side key (priority 2) takes the transmitter
    // over and gives it back at its release; one transmission throughout.
    EXPECT_EQ(s.owner[0], 1u);
    EXPECT_EQ(s.owner[1], 0u);
    EXPECT_EQ(s.owner[2], 1u);
    EXPECT_EQ(s.keyed[2], 1u) << "the accessory still keys call control";
    EXPECT_EQ(s.keyed[3], 0u);
    const std::vector<u16> all = cp_ids();
    EXPECT_EQ(count(all, 0x1804), 1u);
    EXPECT_EQ(count(all, 0x1806), 1u);
    EXPECT_EQ(count(all, 0x1803), 2u) << "the first source keys, the last unkeys";
    EXPECT_EQ(cp_ids(900, 1900), (std::vector<u16>{0x183B, 0x1866}))
        << "the side key's press only names the new owner";
    EXPECT_EQ(cp_ids(1900, 2100), (std::vector<u16>{0x183B}))
        << "its release hands the transmitter back";
    EXPECT_GE(at(0x1806), 2900u) << "the transmission ends with the accessory's release";
}

TEST_F(PttSessionBoot, DeferredPressesAreKeptAndReplayedWhenTheDeferralEnds) {
    run(deferred);
    const Shared &s = *shared();
    // While deferred: the first kept press keys call control, nothing is requested.
    EXPECT_EQ(cp_ids(0, 400), (std::vector<u16>{0x1803}));
    EXPECT_EQ(s.keyed[0], 1u);
    EXPECT_EQ((std::vector<u32>{s.state[0][1], s.state[0][2]}),
              (std::vector<u32>{FEAT_PTT_IDLE, FEAT_PTT_IDLE}));
    // The replay presses source 1, then source 2, which has the higher priority (its default,
    // its index) and transmits. The data-service provider serves one request at a time, so
    // source 1 still waits for its answer.
    EXPECT_EQ(cp_ids(400, 3000), (std::vector<u16>{0x183B, 0x1804, 0x1866}));
    EXPECT_EQ(s.owner[1], 2u);
    EXPECT_EQ(s.state[1][2], FEAT_PTT_TRANSMITTING);
    EXPECT_EQ(s.state[1][1], FEAT_PTT_REQUESTED);
    EXPECT_EQ(s.keyed[2], 0u);
    EXPECT_EQ((std::vector<u32>{s.state[2][1], s.state[2][2]}),
              (std::vector<u32>{FEAT_PTT_IDLE, FEAT_PTT_IDLE}))
        << "both released";
}

TEST_F(PttSessionBoot, AReKeyWithin300MsStaysInTheSessionAndStartsAgainWhenTheWindowEnds) {
    run(rekey);
    const Shared &s = *shared();
    // Released after 1 s, pressed again 100 ms later: the session has ended, but the source is
    // not reset (no 0x1864): it asks again for the transmission when its 300 ms window ends.
    EXPECT_EQ(cp_ids(), (std::vector<u16>{0x1803, 0x183B, 0x1804, 0x1866, 0x1806, 0x183B,
                                          0x1803, 0x183B, 0x1803, 0x183B, 0x1804, 0x1866, 0x1806,
                                          0x183B, 0x1803, 0x183B, 0x1864, 0x1866}));
    EXPECT_GE(at(0x1804, 1), at(0x1806) + 300);
    EXPECT_LE(at(0x1804, 1), at(0x1806) + 400);
    EXPECT_EQ(s.owner[0], 0u);
    EXPECT_EQ(s.keyed[0], 1u);
    EXPECT_EQ(s.keyed[1], 0u);
}

// Off network mode one the press of a source that asks for the channel itself is the requester's
// call request to the radio services; their grant is reported to the requester (0x1C17) and the
// source transmits.
TEST_F(PttSessionBoot, OffModeOneTheGrantedCallRequestIsReportedAndTransmits) {
    const std::string cfg = direct_start_configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration's PTT sources moved";
    run(call_request, cfg);
    const Shared &s = *shared();
    EXPECT_EQ(pers_ids(), (std::vector<u16>{0x1C71, 0x1C70, 0x1C17, 0x1C71, 0x1C70}))
        << "the press with its transmit notice, the grant's report; the release";
    const std::vector<u16> ids = cp_ids();
    EXPECT_EQ(count(ids, 0x1804), 1u);
    EXPECT_EQ(count(ids, 0x1806), 1u);
    EXPECT_LE(at(0x1C17), at(0x1804)) << "the transmission follows the grant";
    EXPECT_EQ(s.owner[0], 0u);
    EXPECT_EQ(s.keyed[1], 0u);
}

// On a network that asks for an alert before transmitting, the press announces its request
// (0x1865) before the transmission, and the release's end notice (0x1866) waits for the alert
// tone to have sounded.
TEST_F(PttSessionBoot, ANetworkAskingForAnAlertAnnouncesTheRequestBeforeTransmitting) {
    const std::string cfg = alert_configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration's network records moved";
    run(side_key, cfg);
    const std::vector<u16> ids = cp_ids();
    ASSERT_GE(count(ids, 0x1865), 1u) << "the request was not announced";
    EXPECT_EQ(std::vector<u16>(ids.begin(), ids.begin() + 4),
              (std::vector<u16>{0x1803, 0x1865, 0x183B, 0x1804}))
        << "keyed, the announced request, the owner, then the transmission";
    EXPECT_EQ(count(ids, 0x1804), 1u);
    EXPECT_EQ(count(ids, 0x1806), 1u);
    EXPECT_GT(at(0x1866, 1), at(0x1806)) << "the end notice follows the end";
}

}  // namespace
