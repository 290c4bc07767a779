// tests/features/feat_emerg_test.cpp: the emergency controller in the PERS task, with call
// control as a recorder: an alarm raised by EmergencyRequest runs the countdown, the start (start
// status, channel clear, emergency mode, the profile's setting) and the alarm cycle; a cancel
// ends it with status 2 and emergency mode off a second later. The acceptance rules: the
// countdown's stop and expiry, refusals answered with a status, cancels only from the senders
// that may give them, and the machine's unexpected and impossible events.
#include "features/feat_emerg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "features/feat_alarm.h"
#include "features/feat_appf.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_inhibit.h"
#include "features/feat_opreg.h"
#include "features/feat_p25calls.h"
#include "features/feat_ptt.h"
#include "features/feat_radio_event.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<Bytes> g_pers;
std::vector<Bytes> g_cp;
u32 g_countdown_ms = 0;
constexpr u8 kRegisteredHead = 7;  // the one control head the UI has registered
u8 g_allowed = 1;
u16 g_profile = 5;
u8 g_flag_8000 = 1;
bool g_cp_answers = true;
constexpr MessageId kCpTxNone = 0x0C06;  // call control: no transmission is running

Bytes copy(const TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    return Bytes(b, b + m->length);
}
u16 id_of(const Bytes &m) {
    u16 v;
    std::memcpy(&v, m.data() + 2, 2);
    return v;
}
u32 host32(const Bytes &m, u32 at) {
    u32 v;
    std::memcpy(&v, m.data() + at, 4);
    return v;
}

class FeatEmergTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        g_pers.clear();
        g_cp.clear();
        g_countdown_ms = 0;
        g_allowed = 1;
        g_profile = 5;
        g_flag_8000 = 1;
        g_cp_answers = true;
        task_create(TASK_PERS, [](TaskMessage *m) {
            g_pers.push_back(copy(m));
            if (m->id == 0x0C0B) {
                feat_opreg_on_0c0b(m);
                return;
            }
            if (m->id == 0x0C09) {
                feat_opreg_on_0c09(m);
                return;
            }
            if (m->id == kCpTxNone) {
                // As the PERS task hands call control's answer to the start procedure.
                if (feat_emerg_is_active() != 0 && feat_emerg_proc_step() == 3) {
                    feat_emerg_proc_channel_ready();
                }
                return;
            }
            (void)feat_emerg_handle_message(m);
        });
        // Call control: records what it gets and answers the channel clear (no transmission).
        task_create(TASK_CP, [](TaskMessage *m) {
            g_cp.push_back(copy(m));
            if (m->id == FEAT_OPREG_MSG_CLEAR && g_cp_answers) {
                msg_send_byte(TASK_PERS, kCpTxNone, 0);
            }
            if (g_cp_answers && (m->id == FEAT_CP_OP_TX || m->id == FEAT_OPREG_MSG_RELEASE)) {
                // An operation is accepted (0x0C0B); its release ends it (0x0C09).
                const u32 slot = feat_cp_op_slot(host32(copy(m), 12));
                alignas(8) u8 a[16] = {};
                TaskMessage *h = reinterpret_cast<TaskMessage *>(a);
                *h = TaskMessage{16, static_cast<MessageId>(m->id == FEAT_CP_OP_TX ? 0x0C0B : 0x0C09),
                                 MSG_KIND_INLINE};
                std::memcpy(a + 8, &slot, 4);
                msg_send_copy(TASK_PERS, h);
            }
        });
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_resume(t);
        }
        run();
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_release(t);
        }
        run();
        FeatEmergOps ops{};
        ops.countdown_ms = [] { return g_countdown_ms; };
        ops.head_registered = [](u8 node) { return static_cast<u8>(node == kRegisteredHead); };
        feat_emerg_set_ops(&ops);
        FeatEmergProcOps proc{};
        proc.active_selection = [] { return u16{1}; };
        proc.target_allowed = [](u16) { return g_allowed; };
        proc.target_profile = [](u16) { return g_profile; };
        proc.profile_value = [](u16, u32 field) -> u16 {
            switch (field) {
            case 0x03: return 1;           // alarm report
            case 0x13: return g_flag_8000;  // an alarm sets flag 0x8000
            case 0x14: return 1;           // status value A of an alarm
            case 0x20: return 1;           // end behaviour
            default: return 0;
            }
        };
        feat_emerg_proc_set_ops(&proc);
        feat_inhibit_set_for_tests(false, false);
        feat_appf_init();
        feat_ptt_init();
        feat_emerg_init();
        run();
        g_pers.clear();
        g_cp.clear();
    }
    void TearDown() override {
        feat_emerg_set_ops(nullptr);
        feat_emerg_proc_set_ops(nullptr);
        BoardLayerTest::TearDown();
    }

    // EmergencyRequest as a sender puts it: requester (node, sub) at 8 and 9, the sending node at
    // 10.
    static void request(u32 action, u8 node, u8 sub, u8 from) {
        alignas(8) u8 m[FEAT_EMERG_REQUEST_BYTES] = {};
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
        h->length = sizeof m;
        h->id = FEAT_EMERG_MSG_REQUEST;
        h->kind = MSG_KIND_INLINE;
        m[8] = node;
        m[9] = sub;
        m[10] = from;
        be32_put(m + 12, action);
        msg_send_copy(TASK_PERS, h);
        run();
    }
    // As the line module sends it.
    static void from_line(u32 action) { request(action, 6, 1, board_local_platform()); }

    // The status messages sent so far: code, reason, value A, value B.
    struct Status {
        u32 code;
        u32 reason;
        u8 a;
        u8 b;
        u8 node;
        bool operator==(const Status &) const = default;
    };
    static std::vector<Status> statuses() {
        std::vector<Status> out;
        for (const Bytes &m : g_pers) {
            if (id_of(m) == FEAT_EMERG_MSG_STATUS) {
                EXPECT_EQ(m.size(), FEAT_EMERG_STATUS_BYTES);
                EXPECT_EQ(be16_get(m.data() + FEAT_EMERG_ST_16), 16);
                EXPECT_EQ(m[10], board_local_platform());
                out.push_back({be32_get(m.data() + FEAT_EMERG_ST_CODE),
                               be32_get(m.data() + FEAT_EMERG_ST_REASON),
                               m[FEAT_EMERG_ST_VALUE_A], m[FEAT_EMERG_ST_VALUE_B], m[8]});
            }
        }
        return out;
    }
    static std::vector<u32> codes() {
        std::vector<u32> out;
        for (const Status &s : statuses()) {
            out.push_back(s.code);
        }
        return out;
    }
    // Call control's messages as (id, first words).
    static std::vector<std::string> cp_log() {
        std::vector<std::string> out;
        for (const Bytes &m : g_cp) {
            char line[64];
            const u16 id = id_of(m);
            if (id == FEAT_EMERG_CP_MODE) {
                std::snprintf(line, sizeof line, "1802 on=%u alarm=%u", m[8], m[9]);
            } else if (id == FEAT_EMERG_CP_SETTING) {
                std::snprintf(line, sizeof line, "182E %u %u", host32(m, 8), host32(m, 12));
            } else {
                std::snprintf(line, sizeof line, "%04X", id);
            }
            out.emplace_back(line);
        }
        return out;
    }
};

TEST_F(FeatEmergTest, AnAlarmRunsItsPhasesAndACancelEndsItWithModeOffASecondLater) {
    from_line(0);
    // The alarm cycle's profile has no alarm transmissions (mode 0) and a follow-up phase: its
    // status 3 once, then it waits in the follow-up.
    EXPECT_EQ(statuses(), (std::vector<Status>{{FEAT_EMERG_STATUS_ALARM, 4, 1, 1, 6},
                                               {FEAT_EMERG_STATUS_ALARM_TX, 0, 0, 1, 6}}));
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1805", "1802 on=1 alarm=1", "182E 15 1"}));
    EXPECT_EQ(feat_alarm_state(), FEAT_ALARM_FOLLOW_UP_WAIT);
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_ALARM_CYCLE);
    EXPECT_EQ(feat_emerg_is_active(), 1);
    EXPECT_EQ(feat_emerg_get_type(), FEAT_EMERG_ALARM);

    g_pers.clear();
    g_cp.clear();
    from_line(FEAT_EMERG_CANCEL);
    EXPECT_EQ(statuses(), (std::vector<Status>{{FEAT_EMERG_STATUS_ENDED, 0, 0, 0, 6}}));
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"182E 15 0", "182E 11 0"}));
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_ENDING);
    advance_ms(FEAT_EMERG_END_TIMER_MS - 10);
    EXPECT_EQ(cp_log().size(), 2u);
    advance_ms(20);
    run();
    EXPECT_EQ(cp_log().back(), "1802 on=0 alarm=0");
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_IDLE);
    EXPECT_EQ(feat_emerg_is_active(), 0);
    EXPECT_EQ(feat_emerg_end_state(), 0u);
}

TEST_F(FeatEmergTest, WithoutTheProfilesFlagTheSettingIsNotSentAndACallReportsStatus1) {
    g_flag_8000 = 0;
    from_line(1);  // action 1 on a network without the alarm option: a call
    EXPECT_EQ(codes(), (std::vector<u32>{FEAT_EMERG_STATUS_CALL, FEAT_EMERG_STATUS_ALARM_TX}));
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1805", "1802 on=1 alarm=0"}));
    EXPECT_EQ(feat_emerg_get_type(), FEAT_EMERG_CALL);
}

TEST_F(FeatEmergTest, TheCountdownRunsBeforeAnAlarmAndEndsByExpiryRepressOrCancel) {
    g_countdown_ms = 5000;
    struct Case {
        const char *what;
        u32 second_action;  // 99: none, let it expire
        std::vector<u32> codes;
        u32 state;
    };
    const Case cases[] = {
        // Expiry re-issues the request as confirmed: the alarm starts.
        {"expiry", 99,
         {FEAT_EMERG_STATUS_COUNTDOWN, FEAT_EMERG_STATUS_ALARM, FEAT_EMERG_STATUS_ALARM_TX},
         FEAT_EMERG_ALARM_CYCLE},
        // A second press stops the countdown with status 2 (reason 1).
        {"second press", 0, {FEAT_EMERG_STATUS_COUNTDOWN, FEAT_EMERG_STATUS_ENDED},
         FEAT_EMERG_IDLE},
        // A cancel returns quietly.
        {"cancel", FEAT_EMERG_CANCEL, {FEAT_EMERG_STATUS_COUNTDOWN}, FEAT_EMERG_IDLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        feat_emerg_init();
        run();
        g_pers.clear();
        g_cp.clear();
        from_line(0);
        EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_COUNTDOWN);
        EXPECT_TRUE(g_cp.empty());
        if (c.second_action != 99) {
            advance_ms(1000);
            from_line(c.second_action);
        }
        advance_ms(5100);
        run();
        EXPECT_EQ(codes(), c.codes);
        EXPECT_EQ(feat_emerg_state_for_tests(), c.state);
        if (c.codes.back() == FEAT_EMERG_STATUS_ENDED) {
            EXPECT_EQ(statuses().back().reason, 1u);
        }
    }
}

TEST_F(FeatEmergTest, RefusedAndUnknownRequestsAreAnsweredAndRaiseNothing) {
    struct Case {
        const char *what;
        u32 action;
        bool inhibited;
        u32 answer;
    };
    const Case cases[] = {
        {"cancel while idle", FEAT_EMERG_CANCEL, false, FEAT_EMERG_STATUS_ENDED},
        {"unknown action", 9, false, FEAT_EMERG_STATUS_FAILED},
        {"alarm while inhibited", 0, true, FEAT_EMERG_STATUS_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_pers.clear();
        g_cp.clear();
        feat_inhibit_set_for_tests(c.inhibited, false);
        request(c.action, kRegisteredHead, 0, kRegisteredHead);  // a control head asks
        EXPECT_EQ(statuses(), (std::vector<Status>{{c.answer, 0, 0, 0, kRegisteredHead}}));
        EXPECT_TRUE(g_cp.empty());
        EXPECT_EQ(feat_emerg_is_active(), 0);
    }
    feat_inhibit_set_for_tests(false, false);
}

TEST_F(FeatEmergTest, CancelsAreTakenOnlyFromTheUnitItsRegisteredHeadsTheLinesAndTheApplicationInterface) {
    const u8 own = board_local_platform();
    struct Case {
        const char *what;
        u8 node, sub, from;
        bool taken;
    };
    const Case cases[] = {
        {"own node", own, 0, own, true},
        {"line module", 6, 1, own, true},
        {"application interface", own, 6, own, true},
        {"registered control head", kRegisteredHead, 0, kRegisteredHead, true},
        {"control head never registered", 10, 0, 10, false},
        {"head node naming the unit", own, 0, 11, false},
        {"another unit", 3, 1, 3, false},
        {"unknown sender in this unit", 3, 1, own, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        feat_emerg_init();
        run();
        from_line(0);
        ASSERT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_ALARM_CYCLE);
        g_pers.clear();
        request(FEAT_EMERG_CANCEL, c.node, c.sub, c.from);
        EXPECT_EQ(feat_emerg_state_for_tests(), c.taken ? FEAT_EMERG_ENDING : FEAT_EMERG_ALARM_CYCLE);
        EXPECT_EQ(codes().empty(), !c.taken);
        advance_ms(2000);
        run();
    }
}

TEST_F(FeatEmergTest, AnAlarmOnATargetThatRefusesEmergenciesEndsWithStatus5) {
    g_allowed = 0;
    from_line(0);
    EXPECT_EQ(codes(), (std::vector<u32>{FEAT_EMERG_STATUS_FAILED_VALUE}));
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_IDLE);
    EXPECT_TRUE(g_cp.empty());
}

TEST_F(FeatEmergTest, UnexpectedEventsAreRecordedAndImpossibleOnesStop) {
    evlog_test_clear();
    feat_emerg_feed(3);  // idle: the start procedure's end cannot come
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_IDLE);
    EXPECT_TRUE(evlog_test_seen(589));
    EXPECT_DEATH(feat_emerg_feed(6), "fatal");
}

// ---- the start procedure's network side ------------------------------------------------------

std::vector<std::string> g_trace;
FeatEmergCallback g_idle_fn = nullptr;
FeatEmergByteCallback g_query_fn = nullptr;
FeatEmergCallback g_location_fn = nullptr;
FeatEmergCallback g_trunk_fn = nullptr;
u32 g_submit_answer = 1;
FeatEmergServiceClient g_client{};

class FeatEmergNetTest : public FeatEmergTest {
  protected:
    void SetUp() override {
        FeatEmergTest::SetUp();
        g_trace.clear();
        g_idle_fn = nullptr;
        g_query_fn = nullptr;
        g_location_fn = nullptr;
        g_trunk_fn = nullptr;
        g_submit_answer = 1;
        FeatEmergProcOps proc{};
        proc.active_selection = [] { return u16{1}; };
        proc.target_allowed = [](u16) { return g_allowed; };
        proc.target_profile = [](u16) { return g_profile; };
        proc.profile_value = [](u16, u32 field) -> u16 {
            return field == 0x13 || field == 0x14 || field == 0x03 || field == 0x20 ? 1 : 0;
        };
        proc.tgsel_busy = [] { return u8{1}; };
        proc.tgsel_call_when_idle = [](FeatEmergCallback fn) {
            g_trace.emplace_back("tgsel wait");
            g_idle_fn = fn;
        };
        proc.status_query_start = [](u32 limit, FeatEmergByteCallback fn) {
            g_trace.push_back("query " + std::to_string(limit));
            g_query_fn = fn;
        };
        proc.status_query_cancel = [] { g_trace.emplace_back("query cancel"); };
        proc.group_or_link_usable = [] { return u8{1}; };
        proc.selected_value = [] { return u16{9}; };
        proc.group_request = [](u32 node, u32 sub) {
            g_trace.push_back("group " + std::to_string(node) + "/" + std::to_string(sub));
        };
        proc.current_network = [] { return u16{0xFFFF}; };
        proc.location_when_ready = [](FeatEmergCallback fn) {
            g_trace.emplace_back("location");
            g_location_fn = fn;
        };
        proc.trunk_listen = [](FeatEmergCallback fn) {
            g_trace.emplace_back("trunk listen");
            g_trunk_fn = fn;
            return u8{3};
        };
        proc.trunk_remove = [](u8 slot) { g_trace.push_back("trunk remove " + std::to_string(slot)); };
        proc.submit_service = [](FeatEmergServiceClient *client) {
            g_client = *client;
            g_trace.push_back("submit " + std::to_string(client->target_channel));
            mem_free(client);  // the manager owns it
            return static_cast<u8>(g_submit_answer);
        };
        feat_emerg_proc_set_ops(&proc);
    }
    static void idle() { g_idle_fn(); run(); }
    static void answer_query() { g_query_fn(0); run(); }
};

// The start's steps as the network side answers them: the talkgroup selection's wait, the
// channel clear, the service query, the group request, the trunking answer, the service request
// and its grant, then the profile.
TEST_F(FeatEmergNetTest, TheStartRunsItsStepsAgainstTheNetworkSide) {
    from_line(0);
    EXPECT_EQ(feat_emerg_proc_step(), 1u);
    EXPECT_TRUE(g_cp.empty());
    idle();
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1805"}));
    EXPECT_EQ(feat_emerg_proc_step(), 5u);
    answer_query();
    EXPECT_EQ(feat_emerg_proc_step(), 6u);
    EXPECT_EQ(feat_emerg_record()->selected_value, 9u);
    feat_emerg_proc_group_done();
    run();
    // No network asks for the location side: the service request goes out at once.
    EXPECT_EQ(feat_emerg_proc_step(), 9u);
    EXPECT_EQ(g_client.requester_node, 6u);
    EXPECT_EQ(g_client.requester_sub, 1u);
    g_client.target_channel = 4;
    feat_emerg_service_granted(&g_client);
    run();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"tgsel wait", "query 600", "group 6/1",
                                                  "submit 1"}));
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1805", "1802 on=1 alarm=1", "182E 15 1"}));
    EXPECT_EQ(feat_emerg_record()->target_channel, 4u);
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_ALARM_CYCLE);
    EXPECT_EQ(feat_emerg_proc_step(), 0u);
}

TEST_F(FeatEmergNetTest, ABusyTalkgroupSelectionIsWaitedFor2500msThenTheStartGoesOn) {
    evlog_test_clear();
    from_line(0);
    advance_ms(FEAT_EMERG_TGSEL_WAIT_MS - 20);
    run();
    EXPECT_EQ(feat_emerg_proc_step(), 1u);
    advance_ms(40);
    run();
    EXPECT_TRUE(evlog_test_seen(FEAT_EMERG_EVLOG_TGSEL_LATE));
    EXPECT_EQ(feat_emerg_proc_step(), 5u);
    idle();  // the late idle call is recorded and changes nothing
    EXPECT_TRUE(evlog_test_seen(FEAT_EMERG_EVLOG_IDLE_STEP));
    EXPECT_EQ(feat_emerg_proc_step(), 5u);
}

TEST_F(FeatEmergNetTest, ARefusedOrUnansweredServiceRequestEndsTheAlarmWithStatus4) {
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "no answer");
        feat_emerg_init();
        run();
        g_pers.clear();
        g_submit_answer = refused ? 1 : 0;
        from_line(0);
        idle();
        answer_query();
        feat_emerg_proc_group_done();
        run();
        ASSERT_EQ(feat_emerg_proc_step(), 9u);
        if (refused) {
            feat_emerg_service_refused();
            run();
            feat_emerg_alarm_failed();  // a late failure of the P25 call request changes nothing
            run();
        } else {
            advance_ms(FEAT_EMERG_SERVICE_WAIT_MS + 20);
            run();
        }
        EXPECT_EQ(codes(), (std::vector<u32>{FEAT_EMERG_STATUS_ALARM, FEAT_EMERG_STATUS_FAILED,
                                             FEAT_EMERG_STATUS_ENDED}));
        advance_ms(FEAT_EMERG_END_TIMER_MS + 20);
        run();
        EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_IDLE);
    }
}

// The procedure timer of step 5 watches our own call control: a query it never answers is a
// fatal error.
TEST_F(FeatEmergNetTest, AServiceQueryCallControlNeverAnswersStopsTheRadioAfter630ms) {
    from_line(0);
    idle();
    ASSERT_EQ(feat_emerg_proc_step(), 5u);
    advance_ms(FEAT_EMERG_QUERY_GUARD_MS - 20);
    run();
    EXPECT_EQ(feat_emerg_proc_step(), 5u);
    EXPECT_EXIT(
        {
            advance_ms(40);
            run();
        },
        testing::ExitedWithCode(4), "fatal: code=0x5 aux=0x276");
}

// A cancel while the start waits on the group request: the procedure cannot be stopped there;
// the cleanup is forced on after its bounded wait, with its event, and the alarm ends.
TEST_F(FeatEmergNetTest, ACleanupWaitingOnTheGroupRequestEndsAfterItsBoundedWait) {
    evlog_test_clear();
    from_line(0);
    idle();
    answer_query();
    ASSERT_EQ(feat_emerg_proc_step(), 6u);
    g_pers.clear();
    from_line(FEAT_EMERG_CANCEL);
    EXPECT_EQ(feat_emerg_proc_step(), 6u);
    advance_ms(FEAT_EMERG_CLEANUP_WAIT_MS - 50);
    run();
    EXPECT_FALSE(evlog_test_seen(FEAT_EMERG_EVLOG_CLEANUP_FORCED));
    EXPECT_TRUE(codes().empty());
    advance_ms(100);
    run();
    EXPECT_TRUE(evlog_test_seen(FEAT_EMERG_EVLOG_CLEANUP_FORCED));
    EXPECT_EQ(feat_emerg_proc_step(), 0u);
    advance_ms(2000);
    run();
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_IDLE);
    // A late answer finds nothing to do.
    feat_emerg_proc_group_done();
    run();
    EXPECT_EQ(feat_emerg_proc_step(), 0u);
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_IDLE);
}

TEST_F(FeatEmergNetTest, AFailedP25EmergencyCallRequestEndsTheStartLikeARefusal) {
    from_line(0);
    idle();
    answer_query();
    feat_emerg_proc_group_done();
    run();
    ASSERT_EQ(feat_emerg_proc_step(), 9u);
    feat_emerg_alarm_failed();
    run();
    EXPECT_EQ(codes(), (std::vector<u32>{FEAT_EMERG_STATUS_ALARM, FEAT_EMERG_STATUS_FAILED,
                                         FEAT_EMERG_STATUS_ENDED}));
}

// The end sequence asks the packet-data channel access to end what the profile's end behaviour
// names and waits for its answer; with nothing to end it goes straight on.
u16 g_end_behaviour = 0;
std::vector<std::string> g_pdata;
FeatEmergCallback g_pdata_done = nullptr;
TEST_F(FeatEmergNetTest, TheEndAsksThePacketDataAccessWhatTheEndBehaviourNamesAndWaitsForIt) {
    struct Case {
        u16 behaviour;
        const char *request;  // "c b", or "" for none
    };
    const Case cases[] = {{1, "1 0"}, {3, "0 1"}, {2, ""}, {0, ""}};
    for (const Case &c : cases) {
        FeatEmergProcOps proc{};
        proc.target_allowed = [](u16) { return u8{1}; };
        proc.target_profile = [](u16) { return g_profile; };
        proc.profile_value = [](u16, u32 field) -> u16 {
            return field == 0x20 ? g_end_behaviour : field == 0x13 || field == 0x14 ? 1 : 0;
        };
        proc.packet_data_end = [](u8 cc, u8 b, FeatEmergCallback done) {
            g_pdata.push_back(std::to_string(cc) + " " + std::to_string(b));
            g_pdata_done = done;
        };
        feat_emerg_proc_set_ops(&proc);
        g_end_behaviour = c.behaviour;
        g_pdata.clear();
        g_pdata_done = nullptr;
        from_line(0);
        ASSERT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_ALARM_CYCLE) << c.behaviour;
        from_line(FEAT_EMERG_CANCEL);
        if (c.request[0] != 0) {
            EXPECT_EQ(g_pdata, (std::vector<std::string>{c.request})) << c.behaviour;
            EXPECT_EQ(feat_emerg_end_state(), 3u);
            advance_ms(FEAT_EMERG_END_TIMER_MS + 100);
            run();
            EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_ENDING);  // still waiting
            g_pdata_done();
            run();
        } else {
            EXPECT_TRUE(g_pdata.empty()) << c.behaviour;
        }
        advance_ms(FEAT_EMERG_END_TIMER_MS + 100);
        run();
        EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_IDLE) << c.behaviour;
    }
}

TEST_F(FeatEmergNetTest, ANetworkThatLeavesTheEmergencyToTheChannelRunsTheAlarmCycleThere) {
    evlog_test_clear();
    feat_emerg_conventional_alarm();  // nothing waits for the service: recorded, nothing starts
    EXPECT_TRUE(evlog_test_seen(FEAT_EMERG_EVLOG_STEP));
    from_line(0);
    idle();
    answer_query();
    feat_emerg_proc_group_done();
    run();
    ASSERT_EQ(feat_emerg_proc_step(), 9u);
    const u16 target = feat_emerg_record()->target_channel;
    feat_emerg_conventional_alarm();
    run();
    EXPECT_EQ(feat_emerg_record()->target_channel, target);
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_ALARM_CYCLE);
    EXPECT_EQ(feat_emerg_proc_step(), 0u);
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1805", "1802 on=1 alarm=1", "182E 15 1"}));
}

TEST_F(FeatEmergNetTest, TheServiceRequestsEventQuestionsAnswerAsTheTablesSay) {
    struct Case {
        u32 event, filter, consult;
    };
    const Case cases[] = {{7, 0, 2}, {8, 0, 2}, {9, 0, 2}, {19, 1, 3},
                          {30, 0, 2}, {31, 0, 2}, {44, 0, 3}, {1, 0, 3}};
    for (const Case &c : cases) {
        EXPECT_EQ(feat_emerg_service_filter_event(c.event), c.filter) << c.event;
        EXPECT_EQ(feat_emerg_service_consult(c.event), c.consult) << c.event;
    }
}

// ---- the alarm cycle ----------------------------------------------------------------------------

u32 g_field[0x20];
u32 g_alarms = 0;

class FeatAlarmTest : public FeatEmergTest {
  protected:
    void SetUp() override {
        FeatEmergTest::SetUp();
        std::fill(std::begin(g_field), std::end(g_field), 0);
        g_field[0x03] = 1;  // alarm report
        g_field[0x13] = 0;  // no setting (15, 1)
        g_field[0x1D] = 1;  // no follow-up
        g_alarms = 0;
        FeatEmergProcOps proc{};
        proc.active_selection = [] { return u16{1}; };
        proc.target_allowed = [](u16) { return u8{1}; };
        proc.target_profile = [](u16) { return u16{5}; };
        proc.profile_value = [](u16, u32 field) {
            return static_cast<u16>(field < 0x20 ? g_field[field] : 0);
        };
        feat_emerg_proc_set_ops(&proc);
        FeatAlarmOps ops{};
        // The network answers every alarm at once: the transmission may start.
        ops.p25_alarm_start = [] {
            ++g_alarms;
            feat_alarm_tx_begin();
        };
        feat_alarm_set_ops(&ops);
    }
    void TearDown() override {
        feat_alarm_set_ops(nullptr);
        FeatEmergTest::TearDown();
    }
    static u32 count(const std::vector<u32> &v, u32 code) {
        return static_cast<u32>(std::count(v.begin(), v.end(), code));
    }
    static u32 results() {
        u32 n = 0;
        for (const Bytes &m : g_pers) {
            n += id_of(m) == FEAT_ALARM_MSG_RESULT ? 1 : 0;
        }
        return n;
    }
};

// No transmission time: every attempt posts status 3 and the result message, counts nothing and
// waits the interval.
TEST_F(FeatAlarmTest, WithoutATransmissionTimeEachAttemptReportsAndWaitsTheInterval) {
    g_field[0x07] = 2;  // at most limit attempts
    g_field[0x08] = 3;
    g_field[0x09] = 5;  // s
    from_line(0);
    EXPECT_EQ(count(codes(), FEAT_EMERG_STATUS_ALARM_TX), 1u);
    EXPECT_EQ(results(), 1u);
    EXPECT_EQ(feat_alarm_state(), FEAT_ALARM_INTERVAL);
    for (u32 i = 2; i <= 4; ++i) {
        advance_ms(5020);
        run();
        EXPECT_EQ(count(codes(), FEAT_EMERG_STATUS_ALARM_TX), i);
        EXPECT_EQ(results(), i);
    }
    EXPECT_EQ(feat_alarm_attempts(), 0u);
    EXPECT_EQ(g_alarms, 0u);
}

// Mode 2 with limit 3: three attempts, each a timed transmission (0x1804, released after the
// transmission time), then the cycle ends (no follow-up).
TEST_F(FeatAlarmTest, ModeTwoWithLimitThreeTransmitsThreeTimesAndEnds) {
    g_field[0x07] = 2;
    g_field[0x08] = 3;
    g_field[0x09] = 5;
    g_field[0x0A] = 2;  // s of transmission
    from_line(0);
    for (u32 i = 0; i < 4; ++i) {
        advance_ms(7000);
        run();
    }
    const auto log = cp_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "1804"), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "1806"), 3);
    EXPECT_EQ(count(codes(), FEAT_EMERG_STATUS_ALARM_TX), 3u);
    EXPECT_EQ(g_alarms, 3u);
    EXPECT_EQ(feat_alarm_attempts(), 3u);
    EXPECT_EQ(feat_alarm_state(), FEAT_ALARM_IDLE);
}

// With a follow-up phase of one minute the cycle waits in it after the last attempt and ends
// when it runs out; a cancel during the interval ends the cycle at once.
TEST_F(FeatAlarmTest, TheFollowUpPhaseRunsItsTimeAfterTheLastAttempt) {
    g_field[0x07] = 2;
    g_field[0x08] = 1;
    g_field[0x09] = 5;
    g_field[0x0A] = 2;
    g_field[0x1D] = 0;  // follow-up
    g_field[0x1E] = 1;  // timed
    g_field[0x1F] = 1;  // min
    from_line(0);
    advance_ms(7100);
    run();
    EXPECT_EQ(feat_alarm_state(), FEAT_ALARM_FOLLOW_UP_WAIT);
    advance_ms(60000);
    run();
    EXPECT_EQ(feat_alarm_state(), FEAT_ALARM_IDLE);
}

TEST_F(FeatAlarmTest, ACancelDuringTheIntervalEndsTheCycle) {
    g_field[0x07] = 3;  // no limit of its own
    g_field[0x09] = 5;
    from_line(0);
    ASSERT_EQ(feat_alarm_state(), FEAT_ALARM_INTERVAL);
    from_line(FEAT_EMERG_CANCEL);
    EXPECT_EQ(feat_alarm_state(), FEAT_ALARM_IDLE);
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_ENDING);
    advance_ms(20000);
    run();
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_IDLE);
    EXPECT_EQ(count(codes(), FEAT_EMERG_STATUS_ALARM_TX), 1u);
}

// ---- the acknowledged alarm -----------------------------------------------------------------

u32 g_alerts = 0;
int g_alert_answer = 1;  // not acknowledged
u32 g_ack_on = 0;        // the alert that is acknowledged (0: none)

class FeatAckAlarmTest : public FeatAlarmTest {
  protected:
    void SetUp() override {
        FeatAlarmTest::SetUp();
        g_alerts = 0;
        g_alert_answer = 1;
        g_ack_on = 0;
        g_field[0x04] = 2;     // at most max attempts
        g_field[0x05] = 3;
        g_field[0x06] = 2000;  // ms between attempts
        feat_ackalarm_set_ops(&base_ops());
    }
    static const FeatAckAlarmOps &base_ops(void) {
        static FeatAckAlarmOps ops{};
        ops.net_mode_one = [] { return u8{1}; };  // alarms go as call alerts
        ops.send_callalert = [](u32, void (*result)(int)) {
            ++g_alerts;
            result(g_alerts == g_ack_on ? 0 : g_alert_answer);
        };
        return ops;
    }
    void TearDown() override {
        feat_ackalarm_set_ops(nullptr);
        FeatAlarmTest::TearDown();
    }
};

// Mode 2 with a limit of 3: three call alerts the interval apart, none answered, then the
// procedure gives up and the emergency goes on to its alarm cycle.
TEST_F(FeatAckAlarmTest, ModeTwoWithLimitThreeAlertsThreeTimesThenGivesUp) {
    from_line(0);
    EXPECT_EQ(g_alerts, 1u);
    EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_WAITING);
    EXPECT_EQ(feat_appc_get_state(), 1);
    advance_ms(1990);
    run();
    EXPECT_EQ(g_alerts, 1u);
    advance_ms(20);
    run();
    EXPECT_EQ(g_alerts, 2u);
    advance_ms(2010);
    run();
    EXPECT_EQ(g_alerts, 3u);
    EXPECT_EQ(feat_ackalarm_attempts_left(), 0u);
    advance_ms(2010);
    run();
    EXPECT_EQ(g_alerts, 3u);
    EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_IDLE);
    EXPECT_EQ(feat_emerg_record()->flags & FEAT_EMERG_F_0080, 0);  // not acknowledged
    EXPECT_NE(feat_emerg_state_for_tests(), FEAT_EMERG_ACK_ALARM);
}

TEST_F(FeatAckAlarmTest, AnAcknowledgedAlertEndsTheProcedureMarkedAcknowledged) {
    g_ack_on = 2;
    from_line(0);
    advance_ms(2010);
    run();
    EXPECT_EQ(g_alerts, 2u);
    EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_IDLE);
    EXPECT_NE(feat_emerg_record()->flags & FEAT_EMERG_F_0080, 0);
    advance_ms(10000);
    run();
    EXPECT_EQ(g_alerts, 2u);
}

// An answer that is neither positive nor a refusal is an answered attempt: off trunking, with
// location reports configured, the wait follows the report; it is not acknowledged, so the
// alerts go on.
TEST_F(FeatAckAlarmTest, AnUnacknowledgedAnswerAsksForALocationReportAndTheWaitFollowsIt) {
    static void (*s_done)(void);
    FeatAckAlarmOps ops = base_ops();
    ops.report_location = [](u16) { return u8{1}; };
    ops.location_ready = [] { return u8{1}; };
    ops.request_location = [](void (*done)(void)) {
        s_done = done;
        return u8{1};
    };
    feat_ackalarm_set_ops(&ops);
    s_done = nullptr;
    from_line(0);
    EXPECT_EQ(g_alerts, 1u);
    EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_ANSWERED);
    ASSERT_NE(s_done, nullptr);
    s_done();
    run();
    EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_WAITING);
    advance_ms(2010);
    run();
    EXPECT_EQ(g_alerts, 2u);
}

// Call control's pending event pauses the wait; its end resumes it with the time that was left.
TEST_F(FeatAckAlarmTest, APauseKeepsTheRemainingIntervalAndTheResumeRunsOnlyThat) {
    from_line(0);
    ASSERT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_WAITING);
    advance_ms(500);
    run();
    feat_ackalarm_pause_if_waiting();
    EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_PAUSED);
    advance_ms(5000);
    run();
    EXPECT_EQ(g_alerts, 1u);
    feat_ackalarm_resume();
    advance_ms(1450);
    run();
    EXPECT_EQ(g_alerts, 1u);
    advance_ms(100);
    run();
    EXPECT_EQ(g_alerts, 2u);
}

// The start's checks: a target without a network stops at once; on a trunked network in mode
// one the procedure has just started only while it sends within its first second; bit 8 of the
// record follows mode one or the network's system kind.
TEST_F(FeatAckAlarmTest, TheStartsNetworkChecksAndTheJustStartedQuery) {
    {
        FeatAckAlarmOps ops = base_ops();
        ops.channel_network = [](u16) { return u16{0xFFFF}; };
        feat_ackalarm_set_ops(&ops);
        from_line(0);
        EXPECT_EQ(g_alerts, 0u);
        EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_IDLE);
        feat_emerg_init();
        run();
    }
    {
        FeatAckAlarmOps ops = base_ops();
        ops.network_type = [] { return u32{3}; };
        ops.send_callalert = [](u32, void (*)(int)) { ++g_alerts; };  // no answer yet
        feat_ackalarm_set_ops(&ops);
        from_line(0);
        ASSERT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_SENDING);
        EXPECT_EQ(feat_ackalarm_just_started(), 1);
        EXPECT_NE(feat_emerg_record()->flags & FEAT_EMERG_F_0100, 0) << "mode one";
        advance_ms(1000);
        run();
        EXPECT_EQ(feat_ackalarm_just_started(), 0);
        feat_emerg_init();
        run();
    }
    for (const u32 kind : {0u, 6u}) {
        static u32 s_kind;
        s_kind = kind;
        FeatAckAlarmOps ops = base_ops();
        ops.net_mode_one = [] { return u8{0}; };
        ops.system_kind = [](u16) { return s_kind; };
        feat_ackalarm_set_ops(&ops);
        from_line(0);
        EXPECT_EQ((feat_emerg_record()->flags & FEAT_EMERG_F_0100) != 0, kind == 6) << kind;
        feat_emerg_init();
        run();
    }
}

// Off network mode one the alarm goes as a request through the radio services: its block (kind 5,
// the bytes the radio services prepared, the top flag bit the inverse of the emergency flags'
// bit 12) and their context; prepared unless the system kind is 4 or 6. A request that could not
// be sent counts a failed attempt; after the limit the procedure gives up; a sent one is an
// answered attempt, and the procedure waits its interval.
TEST_F(FeatAckAlarmTest, OffModeOneTheAlarmGoesAsAPreparedRequestThroughTheRadioServices) {
    struct Seen {
        u32 prepared;
        u32 requests;
        FeatAlarmRequestBlock block;
        u32 context;
        u32 answer;  // the result's first word
    };
    static Seen seen;
    static u32 s_kind;
    for (const u32 kind : {1u, 4u}) {
        seen = Seen{};
        seen.answer = 1;
        s_kind = kind;
        FeatAckAlarmOps ops = base_ops();
        ops.net_mode_one = [] { return u8{0}; };
        ops.system_kind = [](u16) { return s_kind; };
        ops.alarm_prepare = [](u16, FeatAlarmRequestBlock *block) {
            ++seen.prepared;
            block->a = 7;
            block->b = 8;
            return u32{0x55};
        };
        ops.post_request = [](void (*result)(u32), const FeatAlarmRequestBlock *block, u16, u16,
                              u32 context) -> u8 {
            ++seen.requests;
            seen.block = *block;
            seen.context = context;
            result(seen.answer);
            return 1;
        };
        feat_ackalarm_set_ops(&ops);
        feat_emerg_record()->flags = 0;
        from_line(0);
        EXPECT_EQ(seen.prepared, kind == 1 ? 1u : 0u) << kind;
        EXPECT_EQ(seen.block.kind, 5u);
        EXPECT_EQ(seen.block.a, kind == 1 ? 7 : 100) << kind;
        EXPECT_EQ(seen.block.b, kind == 1 ? 8 : 0) << kind;
        EXPECT_EQ(seen.context, kind == 1 ? 0x55u : 0u) << kind;
        EXPECT_EQ(seen.block.flags & 0x80, 0x80) << "bit 12 clear: the top bit set";
        EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_WAITING);
        EXPECT_EQ(feat_ackalarm_attempts(), 1u) << "not sent: a failed attempt";
        for (u32 i = 0; i < 3; ++i) {
            advance_ms(2010);
            run();
        }
        EXPECT_EQ(seen.requests, 3u) << "the limit";
        EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_IDLE);
        feat_emerg_init();
        run();
    }
    // Sent: answered, then the wait.
    seen = Seen{};
    s_kind = 1;
    FeatAckAlarmOps ops = base_ops();
    ops.net_mode_one = [] { return u8{0}; };
    ops.post_request = [](void (*result)(u32), const FeatAlarmRequestBlock *, u16, u16, u32) -> u8 {
        ++seen.requests;
        result(0);
        return 1;
    };
    feat_ackalarm_set_ops(&ops);
    from_line(0);
    EXPECT_EQ(seen.requests, 1u);
    EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_WAITING);
    EXPECT_EQ(feat_ackalarm_attempts(), 1u) << "mode 2 counts the answered attempt";
}

TEST_F(FeatAckAlarmTest, ARefusedAlertStopsAndACancelStopsTheWait) {
    g_alert_answer = 2;  // refused, and the refusal is final
    from_line(0);
    EXPECT_EQ(g_alerts, 1u);
    EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_IDLE);

    feat_emerg_init();
    run();
    g_alerts = 0;
    g_alert_answer = 1;
    from_line(0);
    ASSERT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_WAITING);
    from_line(FEAT_EMERG_CANCEL);
    EXPECT_EQ(feat_ackalarm_state(), FEAT_ACKALARM_IDLE);
    advance_ms(5000);
    run();
    EXPECT_EQ(g_alerts, 1u);
    EXPECT_EQ(feat_emerg_state_for_tests(), FEAT_EMERG_IDLE);
}

}  // namespace
