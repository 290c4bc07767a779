// The status service: an update refused out of range, disabled or while one waits; its answers
// by whom they name and the deny reasons; its time-out; a query of another unit answered where
// the network allows it; a status answer. The request queue runs for real; a CP task plays call
// control's transmitter and records every single block.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "callctl/cp_tx.h"
#include "features/feat_report.h"
#include "p25sig/requests/treq.h"
#include "p25sig/services/svc.h"
#include "p25sig/services/svc_alert.h"
#include "p25sig/services/svc_status.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/kernel/kernel.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

constexpr u32 OWN = 1001;
constexpr u32 OTHER = 2002;

std::vector<std::vector<u16>> g_sent;
std::vector<int> g_results;
std::vector<std::string> g_shown;
std::map<std::pair<u32, u16>, u32> g_cfg;

void cp_handler(TaskMessage *m) {
    if (m->id != CP_MSG_TSBK_REQUEST) {
        return;
    }
    CpTsbkRequestMsg r{};
    std::memcpy(&r, m, sizeof r);
    g_sent.emplace_back(r.octets, r.octets + r.count);
    treq_post_tx_done(0);
}
std::vector<std::vector<u8>> g_pers;
u16 g_talkgroup = 0;
void pers_handler(TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    g_pers.emplace_back(b, b + m->length);
}
std::vector<std::vector<u8>> pers_with(MessageId id) {
    std::vector<std::vector<u8>> out;
    for (const auto &m : g_pers) {
        if ((m[2] | m[3] << 8) == id) {
            out.push_back(m);
        }
    }
    return out;
}
u32 reader(u32 field, u16 instance) {
    auto it = g_cfg.find({field, instance});
    return it == g_cfg.end() ? 0 : it->second;
}
u32 one(void) { return 1; }
u32 own(void) { return OWN; }
u16 talkgroup(void) { return g_talkgroup; }
void result(int r) { g_results.push_back(r); }

class SvcStatusTest : public P25SigTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, cp_handler);
        bind(TASK_PERS, pers_handler);
        g_sent.clear();
        g_results.clear();
        g_pers.clear();
        g_talkgroup = 0;
        g_cfg = {{{SVC_FIELD_NETWORK_TYPE, 0}, 3},
                 {{SVC_FIELD_STATUS, 0}, 1},
                 {{SVC_FIELD_STATUS_QUERY, 0}, 1},
                 {{SVC_FIELD_STATUS_ANSWER, 0}, 1},
                 {{SVC_FIELD_STATUS_RECEIVE, 0}, 1},
                 {{SVC_FIELD_MESSAGE_RECEIVE, 0}, 1},
                 {{SVC_FIELD_MESSAGE, 0}, 1},
                 {{SVC_FIELD_MESSAGE_LIST, 0}, 3},
                 // Message records of list 3: 40 kind 2 action 16, 41 kind 0, 42 kind 7,
                 // 44 kind 3 action 10; a record of list 4.
                 {{SVC_FIELD_MSG_LIST, 0}, 3}, {{SVC_FIELD_MSG_NUMBER, 0}, 40},
                 {{SVC_FIELD_MSG_KIND, 0}, 2}, {{SVC_FIELD_MSG_ACTION, 0}, 16},
                 {{SVC_FIELD_MSG_LIST, 1}, 3}, {{SVC_FIELD_MSG_NUMBER, 1}, 41},
                 {{SVC_FIELD_MSG_LIST, 2}, 3}, {{SVC_FIELD_MSG_NUMBER, 2}, 42},
                 {{SVC_FIELD_MSG_KIND, 2}, 7},
                 {{SVC_FIELD_MSG_LIST, 3}, 4}, {{SVC_FIELD_MSG_NUMBER, 3}, 43},
                 {{SVC_FIELD_MSG_KIND, 3}, 0},
                 {{SVC_FIELD_MSG_LIST, 4}, 3}, {{SVC_FIELD_MSG_NUMBER, 4}, 44},
                 {{SVC_FIELD_MSG_KIND, 4}, 3}, {{SVC_FIELD_MSG_ACTION, 4}, 10}};
        in_cp([] {
            sig_set_own_id(OWN);
            trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
        });
        in_pers([] {
            treq_reset_for_tests();
            TreqAppOps o{};
            o.trunk_link_ready = one;
            o.use_assigned_id = one;
            o.working_unit_id = own;
            o.working_talkgroup = talkgroup;
            treq_set_app_ops(o);
            svc_reset_for_tests();
            svc_alert_reset_for_tests();
            svc_status_reset_for_tests();
            svc_set_config_reader_for_tests(reader);
            svc_msg_set_record_count_for_tests(5);
            svc_register_all();
        });
    }
    void TearDown() override {
        in_pers([] {
            svc_status_reset_for_tests();
            svc_alert_reset_for_tests();
            svc_reset_for_tests();
            treq_reset_for_tests();
        });
        in_cp([] { trunk_link_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static SignallingMessage response(u32 key, u8 service, u32 source, u8 reason = 0) {
        SignallingMessage m{};
        m.key = key;
        m.address = OWN;
        SigResponse &r = m.payload.response;
        r.service_type = service;
        r.reason = reason;
        if (source != 0) {
            r.aiv = 1;
            r.additional_info = source;
            r.source_id = source;
            r.source = P25Address{source, 0, 0};
        }
        return m;
    }
    static SignallingMessage unit_service(u32 key, u32 source) {
        SignallingMessage m{};
        m.key = key;
        m.address = OWN;
        m.payload.unit_service.source_id = source;
        m.payload.unit_service.source = P25Address{source, 0, 0};
        return m;
    }
    static void dispatch(const SignallingMessage &m) {
        in_cp([&m] { sig_dispatch_message(&m); });
        run();
    }
    static void send_update(u16 status, u32 timeout_ms = 0) {
        in_pers([status, timeout_ms] {
            svc_send_status_update(P25Address{OTHER, 0, 0}, status, 0, 0, timeout_ms, result);
        });
        run();
    }
    static SvcStatusView view() {
        SvcStatusView v{};
        in_pers([&v] { v = svc_status_view(); });
        return v;
    }
    static u16 opcode(const std::vector<u16> &block) { return block.at(0) & 0x3F; }
};

TEST_F(SvcStatusTest, AnUpdateOutOfRangeOrDisabledIsRefusedAndSendsNothing) {
    send_update(0);
    send_update(240);
    send_update(255);
    g_cfg[{SVC_FIELD_STATUS, 0}] = 0;
    send_update(12);
    advance(100);
    EXPECT_EQ(g_results, std::vector<int>(4, SVC_RESULT_UNAVAILABLE));
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(view().awaiting, 0);
}

TEST_F(SvcStatusTest, AnUpdateWaitsForTheAcknowledgeOfItsTargetAndASecondOneIsRefused) {
    send_update(239);
    advance(100);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(opcode(g_sent[0]), 0x18);
    EXPECT_EQ(g_sent[0].at(2), 239) << "the user status octet";
    EXPECT_EQ(g_sent[0].at(3), 0) << "the unit status octet";
    send_update(5);
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_BUSY}));
    dispatch(response(0x20, 0x18, 3003));  // another unit's acknowledge
    dispatch(response(0x20, 0x1F, OTHER)); // another service's
    EXPECT_EQ(g_results.size(), 1u);
    dispatch(response(0x20, 0x18, OTHER));
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_BUSY, SVC_RESULT_OK}));
    EXPECT_EQ(view().awaiting, 0);
    dispatch(response(0x20, 0x18, OTHER));  // a repeat finds nothing waiting
    EXPECT_EQ(g_results.size(), 2u);
}

TEST_F(SvcStatusTest, DeniesGiveTheirReasonsResult) {
    const std::pair<u8, int> cases[] = {{0x25, SVC_RESULT_DENIED_BUSY}, {0x27, SVC_RESULT_DENIED_BUSY},
                                        {0x2F, SVC_RESULT_DENIED_2F},   {0x50, SVC_RESULT_DENIED_2F},
                                        {0x30, SVC_RESULT_DENIED}};
    for (const auto &[reason, expected] : cases) {
        g_results.clear();
        send_update(7);
        advance(100);
        // Denies pass the registry only with a valid site: handed to the module directly.
        in_pers([reason] {
            const SignallingMessage m = response(0x27, 0x18, OTHER, reason);
            svc_status_on_message(&m);
        });
        EXPECT_EQ(g_results, (std::vector<int>{expected})) << int{reason};
    }
}

TEST_F(SvcStatusTest, AShortTimeOutRunsAsFiveHundredMilliseconds) {
    send_update(9, 100);
    advance(450);
    EXPECT_TRUE(g_results.empty());
    advance(100);
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_FAILED}));
    dispatch(response(0x20, 0x18, OTHER));  // too late
    EXPECT_EQ(g_results.size(), 1u);
    send_update(9);  // the module is free again
    EXPECT_EQ(view().awaiting, 1);
}

TEST_F(SvcStatusTest, AQueryOfAnotherUnitIsAnsweredOnlyWhereTheNetworkAllowsIt) {
    dispatch(unit_service(0x1A, OTHER));
    advance(100);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(opcode(g_sent[0]), 0x19);
    EXPECT_EQ(view().kind, 0x40) << "back to idle once transmitted";

    g_sent.clear();
    g_cfg[{SVC_FIELD_STATUS_ANSWER, 0}] = 0;
    dispatch(unit_service(0x1A, OTHER));
    advance(100);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(SvcStatusTest, AStatusAnswerInTrunkedOperationGivesSixAndTheQueryWaitsOn) {
    in_pers([] { svc_send_status_query(OTHER, result); });
    advance(100);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(opcode(g_sent[0]), 0x1A);
    dispatch(unit_service(0x19, OTHER));
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_STATUS}));
    EXPECT_EQ(view().awaiting, 1);

    g_cfg[{SVC_FIELD_STATUS_QUERY, 0}] = 0;
    in_pers([] { svc_send_status_query(OTHER, result); });
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_STATUS, SVC_RESULT_UNAVAILABLE}));
}

TEST_F(SvcStatusTest, AReceivedStatusIsAcknowledgedToTheUnitAndReportedWith1D5E) {
    SignallingMessage m = unit_service(0x18, OTHER);
    m.payload.unit_service.status[0] = 77;
    dispatch(m);
    advance(100);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(opcode(g_sent[0]), 0x20);
    EXPECT_EQ(g_sent[0].at(2), 0x18) << "the service acknowledged";
    const auto r = pers_with(SVC_MSG_STATUS_RECEIVED);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), SVC_STATUS_RECEIVED_BYTES);
    EXPECT_EQ(r[0][12], 77);
    EXPECT_EQ(std::vector<u8>(r[0].begin() + 16, r[0].begin() + 20), (std::vector<u8>{0, 0, 0x07, 0xD2}));
    EXPECT_EQ(std::string(r[0].begin() + 20, r[0].begin() + 24), "2002");
    EXPECT_EQ(r[0][37], 4);
    EXPECT_EQ(std::string(r[0].begin() + 38, r[0].begin() + 42), "1001");
    EXPECT_EQ(r[0][55], 4);
    EXPECT_EQ(r[0][59], 1) << "to a unit";

    // To the selected talkgroup: reported as a group's, acknowledged only with conventional
    // acknowledgement (off here); another talkgroup's or a unit's other than ours: ignored.
    g_sent.clear();
    g_pers.clear();
    g_talkgroup = 5;
    m.address = 0xFEF005;
    dispatch(m);
    m.address = 0xFEF006;
    dispatch(m);
    m.address = 3003;
    dispatch(m);
    advance(100);
    EXPECT_TRUE(g_sent.empty());
    const auto g = pers_with(SVC_MSG_STATUS_RECEIVED);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0][59], 2) << "to a group";

    // Not on a network that does not take them.
    g_pers.clear();
    g_cfg[{SVC_FIELD_STATUS_RECEIVE, 0}] = 0;
    m.address = OWN;
    dispatch(m);
    EXPECT_TRUE(pers_with(SVC_MSG_STATUS_RECEIVED).empty());
}

TEST_F(SvcStatusTest, AReceivedMessageUpdateIsShownActedOnOrIgnoredAsItsRecordSays) {
    // What the radio features were handed to show (text, sender, group flag); without a
    // programmed text a message shows its number.
    in_pers([] {
        feat_report_set_ops({.message_received = [](const char *text, u32 length, u32 source,
                                                    u32 group) {
            g_shown.push_back(std::string(text, length) + "/" + std::to_string(source) + "/" +
                              std::to_string(group));
        }});
    });
    struct Case {
        u16 number;
        bool acknowledged;
        std::vector<u8> action;  // 0x1D65's word at 12, when sent
        const char *shown;       // what was shown, or nothing
    } cases[] = {
        {40, true, {0, 0, 0, 7}, nullptr},  // kind 2, action 16: acted on without showing
        {44, true, {0, 0, 0, 1}, "44"},     // kind 3, action 10: shown and acted on
        {99, true, {}, "99"},               // no record: shown
        {43, true, {}, "43"},               // another list's record: this list has none, shown
        {41, false, {}, nullptr},           // kind 0: ignored
        {42, false, {}, nullptr},           // kind 7: a programming fault, ignored
    };
    for (const Case &c : cases) {
        g_sent.clear();
        g_pers.clear();
        g_shown.clear();
        SignallingMessage m = unit_service(0x1C, OTHER);
        m.payload.unit_service.message = c.number;
        dispatch(m);
        advance(100);
        EXPECT_EQ(g_sent.size(), c.acknowledged ? 1u : 0u) << c.number;
        if (c.shown == nullptr) {
            EXPECT_TRUE(g_shown.empty()) << c.number;
        } else {
            EXPECT_EQ(g_shown, (std::vector<std::string>{std::string(c.shown) + "/" +
                                                         std::to_string(OTHER) + "/0"}));
        }
        const auto a = pers_with(SVC_MSG_MESSAGE_ACTION);
        if (c.action.empty()) {
            EXPECT_TRUE(a.empty()) << c.number;
        } else {
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(std::vector<u8>(a[0].begin() + 12, a[0].begin() + 16), c.action);
        }
    }
    u16 action = 0;
    in_pers([&action] { EXPECT_EQ(svc_msg_entry_kind(40, &action), SVC_MSG_KIND_ACT); });
    EXPECT_EQ(action, 16);

    // Its own message, echoed: ignored.
    g_sent.clear();
    g_shown.clear();
    dispatch(unit_service(0x1C, OWN));
    advance(100);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(g_shown.empty());
    in_pers([] { feat_report_set_ops({}); });
}

TEST_F(SvcStatusTest, AMessageUpdateWaitsForItsAnswerOrItsTimeOut) {
    in_pers([] { svc_send_message_update(P25Address{OTHER, 0, 0}, 12, 0, 0, result); });
    advance(100);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(opcode(g_sent[0]), 0x1C);
    dispatch(response(0x20, 0x1C, OTHER));
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_OK}));

    g_results.clear();
    in_pers([] { svc_send_message_update(P25Address{OTHER, 0, 0}, 12, 1, 100, result); });
    advance(450);
    EXPECT_TRUE(g_results.empty());
    advance(100);
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_FAILED}));

    g_results.clear();
    g_cfg[{SVC_FIELD_MESSAGE, 0}] = 0;
    in_pers([] { svc_send_message_update(P25Address{OTHER, 0, 0}, 12, 0, 0, result); });
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_UNAVAILABLE}));
}

std::vector<u32> g_preset;

TEST_F(SvcStatusTest, ThePresetStatusGoesToTheProgrammedDestinationAndTellsItsHook) {
    in_pers([] {
        svc_status_post_preset_hook(nullptr, [](void *, u32 v) { g_preset.push_back(v); });
    });
    run();
    g_cfg[{SVC_FIELD_PRESET_STATUS, 0}] = 0x1A5;  // 8 bits: 0xA5
    struct Case {
        u32 dest;
        u16 talkgroup;
        std::vector<u32> told;
        u32 target;
    } cases[] = {
        {0, 0, {0}, 0},               // the talkgroup, none selected
        {0, 9, {1}, 0xFEF009},
        {1, 0, {1}, 3003},            // the unit
        {2, 9, {0}, 0},               // no such destination
    };
    g_cfg[{SVC_FIELD_PRESET_UNIT, 0}] = 3003;
    for (const Case &c : cases) {
        g_preset.clear();
        g_sent.clear();
        g_talkgroup = c.talkgroup;
        g_cfg[{SVC_FIELD_PRESET_DEST, 0}] = c.dest;
        in_pers([] { svc_send_preset_status(); });
        advance(100);
        EXPECT_EQ(g_preset, c.told) << c.dest;
        ASSERT_EQ(g_sent.size(), c.target != 0 ? 1u : 0u);
        if (c.target != 0) {
            EXPECT_EQ(g_sent[0].at(2), 0xA5);
            // The answer from the destination tells the hook 1.
            dispatch(response(0x20, 0x18, 0));
            EXPECT_EQ(g_preset, (std::vector<u32>{1, 1}));
        }
    }
    g_preset.clear();
    g_cfg[{SVC_FIELD_STATUS, 0}] = 0;
    in_pers([] { svc_send_preset_status(); });
    EXPECT_EQ(g_preset, (std::vector<u32>{0}));
}

}  // namespace
