// The P25 emergency of the PERS task: the state request and its answers (0x1860 to call control,
// 0x1C8A to the requester), and the emergency alarm: access, the report, the repeat at the period
// until cancelled, an acknowledge that does not stop the repeats, a zero period taken as the default,
// the location service's report status ending it with its result record; the emergency call
// request's preparation leaves the active call service. An attempt of the emergency's alarm cycle
// runs this alarm: the network's acknowledge hands it to its timed transmission (0x1804) once, a
// result that comes first ends it without one, and the attempt's end stops the repeats.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "features/feat_alarm.h"
#include "features/feat_appf.h"
#include "features/feat_emerg.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_opreg.h"
#include "location/loc_emg.h"
#include "net/dsvc_access.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "services/p25app_data.h"
#include "services/p25app_emerg.h"
#include "services/p25app_gcall.h"
#include "services/p25app_slots.h"
#include "storage/config_db.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

std::vector<u8> g_cp_states;                 // 0x1860 byte 8
std::vector<std::vector<u8>> g_answers;      // 0x1C8A
TaskHandler g_cp_more = nullptr;             // a fixture's further handling of the tasks' messages
TaskHandler g_pers_more = nullptr;

class P25AppEmergTest : public P25SigTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, [](TaskMessage *m) {
            if (m->id == P25APP_MSG_EMERGENCY_STATE) {
                g_cp_states.push_back(reinterpret_cast<const u8 *>(m)[8]);
            }
            if (g_cp_more != nullptr) {
                g_cp_more(m);
            }
        });
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == P25APP_MSG_EMERGENCY_ANSWER) {
                const u8 *b = reinterpret_cast<const u8 *>(m);
                g_answers.emplace_back(b, b + P25APP_EMERGENCY_ANSWER_LEN);
            }
            if (g_pers_more != nullptr) {
                g_pers_more(m);
            }
        });
        g_cp_states.clear();
        g_answers.clear();
        db_init(true);  // no configuration
        in_pers([] { p25app_emerg_reset_for_tests(); });
    }
    void TearDown() override {
        in_pers([] { p25app_emerg_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    static u32 alarm_state() {
        u32 s = 99;
        in_pers([&s] { s = p25app_alarm_state(); });
        return s;
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
};

TEST_F(P25AppEmergTest, AStateRequestAnswersWithTheWishAndPostsTheEffectiveState) {
    // No configuration is open here: the effective state stays off whatever the wish.
    struct Step {
        u32 mode;
        u8 requested;
    } steps[] = {{1, 1}, {2, 0}, {2, 1}, {3, 1}, {0, 0}};
    u8 tag = 0x40;
    for (const Step &s : steps) {
        in_pers([&s, tag] { p25app_emergency_set(s.mode, tag, 7, 3); });
        ASSERT_FALSE(g_answers.empty());
        const std::vector<u8> &a = g_answers.back();
        EXPECT_EQ(a[8], 7u);
        EXPECT_EQ(a[9], 3u);
        EXPECT_EQ(a[11], 2u);
        EXPECT_EQ(a[12], s.requested) << "mode " << s.mode;
        EXPECT_EQ(a[13], tag);
        EXPECT_EQ(g_cp_states.back(), 0u);
        ++tag;
    }
    EXPECT_EQ(g_answers.size(), 5u);
}

TEST_F(P25AppEmergTest, TheAlarmRepeatsAtItsPeriodThroughAnAcknowledgeUntilCancelled) {
    in_pers([] { p25app_alarm_service_start(); });
    // An acknowledge before the alarm runs changes nothing.
    SignallingMessage ack{};
    ack.key = 0x20;
    in_cp([&ack] { sig_dispatch_message(&ack); });
    EXPECT_EQ(alarm_state(), EMALARM_IDLE);
    in_pers([] { p25app_alarm_trigger(1); });
    // Access is granted, the location report is not sent (reporting is off without a configuration),
    // the alarm is sent.
    EXPECT_EQ(alarm_state(), EMALARM_SENT);
    EXPECT_EQ(g_cp_states, std::vector<u8>{1});
    in_pers([] { p25app_alarm_trigger(1); });  // a second start while it runs: ignored
    in_cp([&ack] { sig_dispatch_message(&ack); });
    EXPECT_EQ(alarm_state(), EMALARM_ACKNOWLEDGED);
    // The repeat comes at the period (10 s here) even after the acknowledge.
    advance(EMALARM_DEFAULT_PERIOD_MS - 10);
    EXPECT_EQ(g_cp_states.size(), 1u);
    advance(20);
    EXPECT_EQ(g_cp_states.size(), 2u);
    EXPECT_EQ(alarm_state(), EMALARM_SENT);
    advance(EMALARM_DEFAULT_PERIOD_MS + 20);  // the period runs again from the repeat's report
    EXPECT_EQ(g_cp_states.size(), 3u);
    in_pers([] { p25app_alarm_trigger(0); });
    EXPECT_EQ(alarm_state(), EMALARM_IDLE);
    EXPECT_EQ(g_cp_states.back(), 0u);
    advance(3 * EMALARM_DEFAULT_PERIOD_MS);
    EXPECT_EQ(g_cp_states.size(), 4u);
    in_pers([] { p25app_alarm_trigger(0); });  // a cancel in IDLE: ignored
    EXPECT_EQ(g_cp_states.size(), 4u);
}

TEST_F(P25AppEmergTest, TheEmergencyCallRequestLeavesTheActiveCallServiceAndPostsEmergencyOn) {
    in_cp([] { trunk_listeners_init(); });
    in_pers([] {
        dsvc_reset_for_tests();
        p25app_slots_start(nullptr);
        for (u32 t = 0; t < P25_SLOTS; ++t) {
            p25app_slot_create(t);
        }
        p25app_data_set_call_service(1);
        p25app_emerg_call_prepare();
    });
    u32 service = 0;
    in_pers([&service] { service = p25app_data_call_service(); });
    EXPECT_EQ(service, P25APP_CALL_SERVICE_NONE);
    EXPECT_EQ(p25app_emerg_call_state(), EMCALL_STARTED);
    EXPECT_EQ(g_cp_states, std::vector<u8>{1});
    in_pers([] {
        p25app_emergency_stop();
        p25app_gcall_reset_for_tests();
        p25app_slots_reset_for_tests();
        dsvc_reset_for_tests();
    });
    EXPECT_EQ(g_cp_states.back(), 0u);
}

TEST_F(P25AppEmergTest, TheLocationReportStatusEndsARunningAlarmWithItsResult) {
    in_pers([] { p25app_alarm_service_start(); });
    const LocReportStatus status{"report sent", 0, 0, 7};
    // In IDLE a status changes nothing.
    p25app_alarm_report_status(&status);
    run();
    EXPECT_TRUE(g_cp_states.empty());
    in_pers([] { p25app_alarm_trigger(1); });
    ASSERT_EQ(alarm_state(), EMALARM_SENT);
    p25app_alarm_report_status(&status);
    run();
    EXPECT_EQ(alarm_state(), EMALARM_IDLE);
    EXPECT_EQ(g_cp_states, (std::vector<u8>{1, 0}));
    advance(2 * EMALARM_DEFAULT_PERIOD_MS);  // no repeat after the result
    EXPECT_EQ(g_cp_states.size(), 2u);
}

TEST_F(P25AppEmergTest, TheResultRecordKeepsAtMostThirtyThreeBytesOfText) {
    const std::string long_text(40, 'x');
    const struct {
        const char *text;
        u8 length;
    } cases[] = {{nullptr, 0}, {"", 0}, {"ok", 2}, {long_text.c_str(), EMALARM_RESULT_TEXT_MAX}};
    for (const auto &c : cases) {
        const EmergencyAlarmResult r = p25app_alarm_result_record(9, c.text);
        EXPECT_EQ(r.value, 9u);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(std::string(r.text), std::string(c.text != nullptr ? c.text : "", c.length));
    }
}

// ---- the alarm cycle's attempts ----------------------------------------------------------------

u32 g_field[0x20];
u32 g_tx_requests = 0;  // 0x1804 to call control
u32 g_releases = 0;     // 0x1806 to call control

// Call control accepts an operation (0x0C0B) and ends it at its release (0x0C09).
void cp_answers(TaskMessage *m) {
    if (m->id != FEAT_CP_OP_TX && m->id != FEAT_OPREG_MSG_RELEASE) {
        return;
    }
    (m->id == FEAT_CP_OP_TX ? g_tx_requests : g_releases) += 1;
    u32 word = 0;
    std::memcpy(&word, reinterpret_cast<const u8 *>(m) + 12, sizeof word);
    const u32 slot = feat_cp_op_slot(word);
    alignas(8) u8 a[16] = {};
    TaskMessage *h = reinterpret_cast<TaskMessage *>(a);
    *h = TaskMessage{16, static_cast<MessageId>(m->id == FEAT_CP_OP_TX ? 0x0C0B : 0x0C09),
                     MSG_KIND_INLINE};
    std::memcpy(a + 8, &slot, sizeof slot);
    msg_send_copy(TASK_PERS, h);
}

class P25AppAlarmCycleTest : public P25AppEmergTest {
  protected:
    void SetUp() override {
        P25AppEmergTest::SetUp();
        g_tx_requests = g_releases = 0;
        std::fill(std::begin(g_field), std::end(g_field), 0);
        g_field[0x07] = 3;  // no limit of its own
        g_field[0x09] = 5;  // s of interval
        g_field[0x0A] = 2;  // s of transmission
        g_field[0x1D] = 1;  // no follow-up
        g_cp_more = cp_answers;
        g_pers_more = [](TaskMessage *m) {
            switch (m->id) {
            case FEAT_EMERG_MSG_ALARM_INTERVAL: feat_alarm_on_timer_a(); break;
            case FEAT_EMERG_MSG_ALARM_TX: feat_alarm_on_timer_b(); break;
            case 0x0C0B: feat_opreg_on_0c0b(m); break;
            case 0x0C09: feat_opreg_on_0c09(m); break;
            default: break;
            }
        };
        FeatEmergProcOps proc{};
        proc.profile_value = [](u16, u32 field) {
            return static_cast<u16>(field < 0x20 ? g_field[field] : 0);
        };
        feat_emerg_proc_set_ops(&proc);
        FeatAlarmOps ops{};  // as the radio wires the cycle to this alarm
        ops.p25_alarm_start = p25app_emergency_alarm_start;
        ops.p25_alarm_over = p25app_emergency_alarm_over;
        feat_alarm_set_ops(&ops);
        in_pers([] {
            feat_emerg_reset_record();
            feat_emerg_record()->profile = 5;
            p25app_alarm_service_start();
        });
    }
    void TearDown() override {
        in_pers([] {
            feat_alarm_reset();
            feat_emerg_reset_record();
            feat_appf_reset_for_tests();
        });
        feat_alarm_set_ops(nullptr);
        feat_emerg_proc_set_ops(nullptr);
        P25AppEmergTest::TearDown();
        g_cp_more = g_pers_more = nullptr;
    }
    static void acknowledge() {
        SignallingMessage ack{};
        ack.key = 0x20;
        in_cp([&ack] { sig_dispatch_message(&ack); });
    }
    static u32 cycle_state() {
        u32 s = 99;
        in_pers([&s] { s = feat_alarm_state(); });
        return s;
    }
    static u32 attempts() {
        u32 n = 99;
        in_pers([&n] { n = feat_alarm_attempts(); });
        return n;
    }
};

// Without an acknowledge (no site) the attempt waits through the alarm's repeats. The site's
// acknowledge opens the timed transmission once, whatever acknowledges follow; the transmission's
// end closes and counts the attempt, stops the alarm's repeats and releases the transmission; after
// the interval the next attempt starts the alarm afresh. A result of the alarm that comes after the
// hand-over is not the attempt's: its transmission runs its time and is released.
TEST_F(P25AppAlarmCycleTest, TheAcknowledgeOpensTheAttemptsTransmissionOnceAndItsEndStopsTheAlarm) {
    in_pers([] { feat_alarm_start(); });
    EXPECT_EQ(cycle_state(), FEAT_ALARM_ATTEMPT);
    EXPECT_EQ(alarm_state(), EMALARM_SENT);
    advance(2 * EMALARM_DEFAULT_PERIOD_MS + 20);
    EXPECT_EQ(cycle_state(), FEAT_ALARM_ATTEMPT);
    EXPECT_EQ(g_tx_requests, 0u);
    EXPECT_EQ(g_cp_states, (std::vector<u8>{1, 1, 1}));  // the alarm and its two repeats

    acknowledge();
    acknowledge();
    EXPECT_EQ(g_tx_requests, 1u);
    EXPECT_EQ(cycle_state(), FEAT_ALARM_AWAIT_TX_END);
    advance(2020);  // the transmission time
    EXPECT_EQ(attempts(), 1u);
    EXPECT_EQ(g_releases, 1u);
    EXPECT_EQ(cycle_state(), FEAT_ALARM_INTERVAL);
    EXPECT_EQ(alarm_state(), EMALARM_IDLE);
    EXPECT_EQ(g_cp_states.back(), 0u);  // emergency off with the alarm's end
    const size_t states = g_cp_states.size();
    advance(4900);
    EXPECT_EQ(g_cp_states.size(), states);  // no repeat after the attempt's end
    advance(120);
    EXPECT_EQ(cycle_state(), FEAT_ALARM_ATTEMPT);
    EXPECT_EQ(alarm_state(), EMALARM_SENT);
    EXPECT_EQ(g_tx_requests, 1u);

    acknowledge();
    EXPECT_EQ(g_tx_requests, 2u);
    const LocReportStatus status{"", 0, 0, FEAT_ALARM_COUNTED_BITS};
    p25app_alarm_report_status(&status);
    run();
    EXPECT_EQ(alarm_state(), EMALARM_IDLE);
    EXPECT_EQ(cycle_state(), FEAT_ALARM_AWAIT_TX_END);
    EXPECT_EQ(attempts(), 1u);
    advance(2020);
    EXPECT_EQ(attempts(), 2u);
    EXPECT_EQ(g_releases, 2u);
    EXPECT_EQ(cycle_state(), FEAT_ALARM_INTERVAL);
}

// A result before any acknowledge ends the attempt without a transmission: it counts only with
// one of the bits 0x408004, and the next attempt starts the alarm afresh after the interval.
TEST_F(P25AppAlarmCycleTest, AResultBeforeTheAcknowledgeEndsTheAttemptWithoutATransmission) {
    const struct {
        u32 value;
        u32 counted;
    } cases[] = {{0, 0}, {0x10, 0}, {0x4, 1}, {0x8000, 1}, {0x400000, 1}};
    u32 counted = 0;
    for (const auto &c : cases) {
        ASSERT_EQ(cycle_state(), c.value == 0 ? FEAT_ALARM_IDLE : FEAT_ALARM_INTERVAL);
        if (c.value == 0) {
            in_pers([] { feat_alarm_start(); });
        } else {
            advance(5020);  // the interval
        }
        ASSERT_EQ(cycle_state(), FEAT_ALARM_ATTEMPT) << c.value;
        ASSERT_EQ(alarm_state(), EMALARM_SENT) << c.value;
        const LocReportStatus status{"", 0, 0, c.value};
        p25app_alarm_report_status(&status);
        run();
        counted += c.counted;
        EXPECT_EQ(cycle_state(), FEAT_ALARM_INTERVAL) << c.value;
        EXPECT_EQ(attempts(), counted) << c.value;
        EXPECT_EQ(alarm_state(), EMALARM_IDLE);
    }
    EXPECT_EQ(g_tx_requests, 0u);
}

// A cycle stopped while its attempt waits for the network's answer stops the alarm's repeats: the
// radio sends no emergency alarm after its emergency has ended.
TEST_F(P25AppAlarmCycleTest, AStopWhileTheAttemptWaitsForTheAnswerStopsTheAlarm) {
    in_pers([] { feat_alarm_start(); });
    ASSERT_EQ(alarm_state(), EMALARM_SENT);
    bool idle = false;
    in_pers([&idle] { idle = feat_alarm_stop(); });
    EXPECT_TRUE(idle);
    EXPECT_EQ(alarm_state(), EMALARM_IDLE);
    EXPECT_EQ(g_cp_states, (std::vector<u8>{1, 0}));
    advance(3 * EMALARM_DEFAULT_PERIOD_MS);
    acknowledge();
    EXPECT_EQ(g_cp_states.size(), 2u);
    EXPECT_EQ(g_tx_requests, 0u);
}

TEST_F(P25AppEmergTest, AConfiguredPeriodOfZeroIsTakenAsTheDefault) {
    EXPECT_EQ(p25app_alarm_period_of(0), EMALARM_DEFAULT_PERIOD_MS);
    EXPECT_EQ(p25app_alarm_period_of(2500), 2500u);
}

}  // namespace
