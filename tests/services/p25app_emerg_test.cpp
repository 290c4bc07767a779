// The P25 emergency of the PERS task: the state request and its answers (0x1860 to call control,
// 0x1C8A to the requester), and the emergency alarm: access, the report, the repeat at the period
// until cancelled, an acknowledge that does not stop the repeats, a zero period taken as the default,
// the location service's report status ending it with its result record; the emergency call
// request's preparation leaves the active call service.
#include <string>
#include <vector>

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
        });
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == P25APP_MSG_EMERGENCY_ANSWER) {
                const u8 *b = reinterpret_cast<const u8 *>(m);
                g_answers.emplace_back(b, b + P25APP_EMERGENCY_ANSWER_LEN);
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
    // Access is granted, the location report is not sent (no report queue yet), the alarm is sent.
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

TEST_F(P25AppEmergTest, AConfiguredPeriodOfZeroIsTakenAsTheDefault) {
    EXPECT_EQ(p25app_alarm_period_of(0), EMALARM_DEFAULT_PERIOD_MS);
    EXPECT_EQ(p25app_alarm_period_of(2500), 2500u);
}

}  // namespace
