// tests/services/status_text_test.cpp: status texts through the schemes of a network, and the
// request adapters behind them. A send request (0x1C3C) on a network of system kind 1 reaches the
// status request 0x283E by route 1 and is answered 0x1C3D with 11; the status request goes to the
// service clients and its outcome to the requester as 0x1C17; a member-list query (0x1D1A) is
// answered 0x1D1B. The configuration is stood in for (link wraps); what goes to the PERS task is
// captured.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "services/sreq_answer.h"
#include "services/sreqa.h"
#include "services/tmsg_scheme.h"
#include "features/feat_uimsg.h"
#include "features/feat_appc_text.h"
#include "hooks/heap.h"
#include "storage/config_db.h"
#include <tuple>
#include <algorithm>
#include "tests/services/pers_sinks.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_filter.h"
#include "ui/engine/uimsg_head.h"

namespace {
struct Net {
    bool has_network = true;
    u16 kind = 1;
    bool kind_flag = true;
    bool profile_3 = false;
    bool profile_6 = false;
    bool config_open = true;
};
Net g_net;
bool g_ready = false;  // the stand-ins answer only once the PERS task is up
std::vector<std::vector<u8>> g_sent;  // messages to the PERS task, in order

void keep(const TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    g_sent.emplace_back(b, b + m->length);
}
}  // namespace

extern "C" {
bool __wrap__Z25cfg_channel_network_indextPt(u16, u16 *network) {
    *network = g_net.has_network ? 4 : 0xFFFF;
    return g_net.has_network;
}
bool __wrap__Z20cfg_system_kind_flagt(u16) { return g_net.kind_flag; }
u16 __wrap__Z23cfg_network_system_kindt(u16) { return g_net.kind; }
u16 __wrap__Z24cfg_network_system_indext(u16) { return 9; }
u8 __wrap__Z22cfg_network_kind2_modet(u16) { return 1; }
bool __wrap__Z21cfg_system_flag_29_19t(u16) { return true; }
char __wrap__Z21cfg_system_digit_charjtc(u32, u16, char fallback) { return fallback; }
bool __wrap__Z21cfg_netprofile_flag_3t(u16) { return g_net.profile_3; }
bool __wrap__Z21cfg_netprofile_flag_6t(u16) { return g_net.profile_6; }
bool __wrap__Z23cfg_netprofile_limit_okt(u16) { return false; }
u8 __wrap__Z22cfg_netprofile_value_5t(u16) { return 0x33; }
u8 __wrap__Z21cfg_netprofile_mode_4t(u16) { return 2; }
bool __real__Z14db_initialisedv();
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(LbmVersion *h, u32 id, u16 i, u16 e, u8 w, bool s, bool st);
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(LbmVersion *h, u32 id, u16 i, u16 e, u8 w, bool s,
                                                 bool st) {
    return g_ready ? 0 : __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, i, e, w, s, st);
}
bool __real__Z10db_is_openj(u32);
bool __wrap__Z14db_initialisedv() { return g_ready ? true : __real__Z14db_initialisedv(); }
bool __wrap__Z10db_is_openj(u32 db) { return g_ready ? g_net.config_open : __real__Z10db_is_openj(db); }
u16 __wrap__Z13cfg_list_findtt(u16 key1, u16 key2) { return key1 == 0x10 && key2 == 0x20 ? 3 : 0xFFFF; }
// The channel entries the name reports read: entries 0 to 9, whose name is g_entry_name, in list
// 2 "West" (value 12); entry field 4 (the entry's number) is 40 + the entry.
std::string g_entry_name;
void __wrap__Z14cfg_entry_nametPcjPj(u16, char *buffer, u32 size, u32 *length) {
    const u32 n = std::min<u32>(static_cast<u32>(g_entry_name.size()), size - 1);
    std::memcpy(buffer, g_entry_name.data(), n);
    buffer[n] = '\0';
    *length = n;
}
void __wrap__Z19cfg_entry_list_nametPcjPjPt(u16, char *buffer, u32, u32 *length, u16 *number) {
    std::memcpy(buffer, "West", 5);
    *length = 4;
    *number = 12;
}
bool __wrap__Z25cfg_entry_channel_flag_42t(u16 entry) { return entry == 3; }
u16 __wrap__Z20cfg_entry_list_indext(u16) { return 2; }
u16 __real__Z15db_record_countP10LbmVersionj(LbmVersion *h, u32 id);
u16 __wrap__Z15db_record_countP10LbmVersionj(LbmVersion *h, u32 id) {
    return g_ready && id == 0x107FF ? 10 : __real__Z15db_record_countP10LbmVersionj(h, id);
}
u16 __real__Z13db_read_arrayP10LbmVersionjtthPvb(LbmVersion *h, u32 id, u16 i, u16 max, u8 f,
                                                  void *out, bool st);
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(LbmVersion *h, u32 id, u16 i, u16 max, u8 f,
                                                  void *out, bool st) {
    if (!g_ready || id != 0x10704) {
        return __real__Z13db_read_arrayP10LbmVersionjtthPvb(h, id, i, max, f, out, st);
    }
    const u16 number = static_cast<u16>(40 + i);
    std::memcpy(out, &number, sizeof number);
    return 1;
}
void __wrap__Z8msg_sendjtP11TaskMessage(u32 task, MessageId, TaskMessage *m) {
    if (task == TASK_PERS) {
        keep(m);
    }
    mem_free(m);
}
void __real__Z13msg_send_copyjPK11TaskMessage(u32 task, const TaskMessage *m);
void __wrap__Z13msg_send_copyjPK11TaskMessage(u32 task, const TaskMessage *m) {
    if (task == TASK_PERS && uimsg_is_ui_id(m->id)) {
        keep(m);
        return;
    }
    __real__Z13msg_send_copyjPK11TaskMessage(task, m);
}
}

namespace {

std::vector<std::vector<u8>> sent(MessageId id) {
    std::vector<std::vector<u8>> out;
    for (const auto &b : g_sent) {
        if (b.size() >= 4 && (b[2] | b[3] << 8) == id) {
            out.push_back(b);
        }
    }
    return out;
}

// A UI request: bytes 8 and 9 the requester, big-endian words, the text at 33.
// A length shorter than the fixed fields cuts the built message there.
std::vector<u8> send_request(u32 type, const std::string &text, u32 length = 0) {
    const size_t size = length != 0 ? length : TMSG_SEND_TEXT_AT + text.size() + 1;
    std::vector<u8> m(std::max<size_t>(size, TMSG_SEND_TEXT_AT), 0);
    const TaskMessage head{static_cast<u16>(size), TMSG_MSG_SEND_TEXT, MSG_KIND_INLINE};
    std::memcpy(m.data(), &head, sizeof head);
    m[8] = 7;
    m[9] = 2;
    be16_put(m.data() + 12, 1);
    be32_put(m.data() + 16, type);
    m[20] = 0x5A;  // tag
    m[32] = 1;     // flag
    std::memcpy(m.data() + TMSG_SEND_TEXT_AT, text.data(),
                std::min<size_t>(text.size(), m.size() - TMSG_SEND_TEXT_AT));
    m.resize(size);
    return m;
}

class StatusText : public testing::Test {
  protected:
    void SetUp() override {
        pers_sinks::up_once();
        g_ready = true;
        sreqa_reset_for_tests();
        g_net = Net{};
        g_sent.clear();
        evlog_test_clear();
    }
    static void deliver(std::vector<u8> &m) {
        tmsg_on_send_request(reinterpret_cast<TaskMessage *>(m.data()));
        kernel_run_until_blocked();
    }
};

TEST_F(StatusText, ASendOnASystemKind1NetworkGoesByRoute1AndIsAnswered11) {
    std::vector<u8> m = send_request(2, "AT POST 4");
    deliver(m);
    const auto requests = sent(status_request::ID);
    ASSERT_EQ(requests.size(), 1u);
    const std::vector<u8> &r = requests[0];
    ASSERT_EQ(r.size(), status_request::BYTES);
    EXPECT_EQ(be16_get(&r[status_request::CHANNEL]), 1);
    EXPECT_EQ(be16_get(&r[status_request::TEXT_LENGTH]), 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[status_request::TEXT])), "AT POST 4");
    EXPECT_EQ(be32_get(&r[status_request::ROUTE]), 1u);
    EXPECT_EQ(r[status_request::FLAG], 1);
    EXPECT_EQ(r[status_request::TAG], 0x5A);
    const auto results = sent(FEAT_MSG_SEND_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0][8], 7);
    EXPECT_EQ(results[0][9], 2);
    EXPECT_EQ(results[0][12], 0x5A);
    EXPECT_EQ(be32_get(&results[0][16]), TMSG_STATUS_ANSWER);

    // The status request reaches the service clients (route 1); their outcome goes back to the
    // requester in the request as 0x1C17 with code 1.
    g_sent.clear();
    std::vector<u8> request = r;
    sreqa_on_data_request(reinterpret_cast<TaskMessage *>(request.data()));
    kernel_run_until_blocked();
    const auto outcome = sent(0x1C17);
    ASSERT_EQ(outcome.size(), 1u);
    EXPECT_EQ(be32_get(&outcome[0][20]), 1u) << "code 1: a service client handled it";
}

TEST_F(StatusText, SchemesDecideTheRouteAndTheAnswer) {
    struct Case {
        const char *name;
        Net net;
        u32 type;
        u32 route;   // 0: no status request
        u32 result;  // of 0x1C3D
    } const cases[] = {
        {"kind 1, type 2", Net{}, 2, 1, 11},
        {"kind 1, type 1 matches nothing", Net{}, 1, 0, 0},
        {"kind 2, type 1", Net{.kind = 2}, 1, 1, 11},
        {"secondary scheme", Net{.kind_flag = false, .profile_6 = true}, 0, 2, 11},
        {"secondary behind kind 1", Net{.profile_3 = true}, 0, 2, 11},
        {"no scheme at all", Net{.kind_flag = false}, 2, 0, 0},
        {"no network", Net{.has_network = false}, 2, 0, 0},
        {"configuration closed", Net{.config_open = false}, 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_net = c.net;
        g_sent.clear();
        std::vector<u8> m = send_request(c.type, "OK");
        deliver(m);
        const auto requests = sent(status_request::ID);
        ASSERT_EQ(requests.size(), c.route != 0 ? 1u : 0u);
        if (c.route != 0) {
            EXPECT_EQ(be32_get(&requests[0][status_request::ROUTE]), c.route);
        }
        const auto results = sent(FEAT_MSG_SEND_RESULT);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(be32_get(&results[0][16]), c.result);
    }
}

TEST_F(StatusText, TextsAreBoundedByTheRequestAndByTheStatusField) {
    // A request whose text runs to the message's end without a terminator.
    std::vector<u8> shorter = send_request(2, "ABCDEFGHIJ", TMSG_SEND_TEXT_AT + 4);
    deliver(shorter);
    auto requests = sent(status_request::ID);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&requests[0][status_request::TEXT])),
              "ABCD");
    // A request shorter than its fixed fields is recorded and dropped.
    g_sent.clear();
    std::vector<u8> stub = send_request(2, "", 20);
    deliver(stub);
    EXPECT_TRUE(sent(status_request::ID).empty());
    EXPECT_TRUE(sent(FEAT_MSG_SEND_RESULT).empty());
    EXPECT_TRUE(evlog_test_seen(TMSG_SCHEME_EVLOG_SHORT));
    // 70 bytes reach the status request as the first 62, and the cut is recorded.
    g_sent.clear();
    evlog_test_clear();
    std::vector<u8> longer = send_request(2, std::string(70, 'x'));
    deliver(longer);
    requests = sent(status_request::ID);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(be16_get(&requests[0][status_request::TEXT_LENGTH]), 62);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&requests[0][status_request::TEXT])),
              std::string(62, 'x'));
    EXPECT_TRUE(evlog_test_seen(TMSG_SCHEME_EVLOG_TEXT_CUT));
    // A status request whose length word claims more than its field holds is read as the field.
    std::vector<u8> r = requests[0];
    be16_put(&r[status_request::TEXT_LENGTH], 0xFFFF);
    std::memset(&r[status_request::TEXT], 'y', status_request::TEXT_FIELD);
    // Route 2 (the acknowledged sender, which takes no text request) and an unknown route are
    // refused to the requester with the route as the code.
    for (const u32 route : {2u, 7u}) {
        be32_put(&r[status_request::ROUTE], route);
        g_sent.clear();
        evlog_test_clear();
        sreqa_on_data_request(reinterpret_cast<TaskMessage *>(r.data()));
        kernel_run_until_blocked();
        const auto refused = sent(0x1C17);
        ASSERT_EQ(refused.size(), 1u) << route;
        EXPECT_EQ(be32_get(&refused[0][12]), 1u) << route;
        EXPECT_EQ(be32_get(&refused[0][16]), 5u) << route;
        EXPECT_EQ(be32_get(&refused[0][20]), route);
        EXPECT_EQ(evlog_test_seen(FEAT_APPC_EVLOG_NO_TEXT), route == 2) << route;
    }
}

TEST_F(StatusText, AMemberListQueryIsAnsweredWithTheListOfItsKeys) {
    for (const auto &[k1, k2, list] : {std::tuple<u16, u16, u16>{0x10, 0x20, 3},
                                       std::tuple<u16, u16, u16>{0x10, 0x21, 0xFFFF}}) {
        g_sent.clear();
        alignas(8) u8 m[16] = {};
        const TaskMessage head{sizeof m, 0x1D1A, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        be16_put(m + 12, k1);
        be16_put(m + 14, k2);
        sreqa_on_list_query(reinterpret_cast<TaskMessage *>(m), 7, 2);
        const auto answers = sent(0x1D1B);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_EQ(answers[0].size(), 16u);
        EXPECT_EQ(answers[0][8], 7);
        EXPECT_EQ(answers[0][9], 2);
        EXPECT_EQ(be16_get(&answers[0][12]), list);
    }
}

TEST_F(StatusText, RequesterAnswersCarryTheMappedResult) {
    struct Case {
        const char *name;
        void (*answer)();
        u32 result, kind, flag;
    } const cases[] = {
        {"failed, reason 6", [] { sreq_answer_failed(7, 2, 6, 4); }, 2, 1, 0},
        {"failed, reason 3", [] { sreq_answer_failed(7, 2, 3, 4); }, 1, 1, 0},
        {"failed, reason 0", [] { sreq_answer_failed(7, 2, 0, 4); }, 0, 1, 0},
        {"stopped", [] { sreq_answer_stopped(4, 7, 2); }, 0, 2, 1},
        {"active", [] { sreq_answer_active(7, 2, 4); }, 0, 3, 0},
        {"waiting", [] { sreq_answer_waiting(7, 2, 4); }, 0, 4, 0},
        {"by type 2", [] { sreq_answer_by_type(2, 4, 7, 2); }, 2, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_sent.clear();
        c.answer();
        const auto answers = sent(0x1C80);
        ASSERT_EQ(answers.size(), 1u);
        const std::vector<u8> &a = answers[0];
        EXPECT_EQ(a[8], 7);
        EXPECT_EQ(a[9], 2);
        EXPECT_EQ(be32_get(&a[12]), c.result);
        EXPECT_EQ(a[16], 4);
        EXPECT_EQ(be32_get(&a[20]), c.kind);
        EXPECT_EQ(be32_get(&a[24]), c.flag);
    }
    g_sent.clear();
    sreq_answer_by_type(3, 4, 7, 2);
    EXPECT_TRUE(g_sent.empty()) << "type 3 answers nothing";
}

TEST_F(StatusText, AScanRequestWithNoConfigurationOpenIsRecordedAndDropped) {
    // A head may ask while the radio is being programmed: the scan lists are not there to read.
    g_net.config_open = false;
    for (const u32 type : {1u, 2u}) {
        SCOPED_TRACE(type);
        evlog_test_clear();
        alignas(8) u8 m[20] = {};
        const TaskMessage head{sizeof m, 0x1CA9, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = 7;
        m[9] = 2;
        be16_put(m + 12, 3);
        be32_put(m + 16, type);
        sreqa_on_scan_request(reinterpret_cast<TaskMessage *>(m));
        kernel_run_until_blocked();
        EXPECT_TRUE(evlog_test_seen(SREQA_EVLOG_NO_CONFIG));
    }
}

TEST_F(StatusText, EntryNameReportsCarryTheNamesAndMarkOnlyShortNames) {
    struct Case {
        const char *name;
        MessageId id;       // 0x2C00 marked, 0x2C03 plain
        u16 entry;
        u32 length;         // of the entry's name
        u8 sub;             // the requester's sub-address
        u8 mark;            // byte 17 of 0x2C00
        u32 text_length;    // in 0x1C7F; 0: no report
        bool marked;
        u32 list_reports;   // 0x1C81s sent
    } const cases[] = {
        {"marked, 31 characters", 0x2C00, 3, 31, 2, 1, 32, true, 1},
        {"marked, 32 characters", 0x2C00, 3, 32, 2, 1, 32, false, 1},
        {"mark not asked", 0x2C00, 4, 31, 2, 0, 31, false, 1},
        {"plain never marks", 0x2C03, 4, 31, 2, 1, 31, false, 1},
        {"head-less requester", 0x2C00, 4, 5, UIMSG_SUB_HEADLESS, 0, 5, false, 2},
        {"no entry", 0x2C00, 0xFFFF, 5, 2, 0, 0, false, 0},
        {"entry not programmed", 0x2C03, 10, 5, 2, 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_sent.clear();
        evlog_test_clear();
        g_entry_name.assign(c.length, 'n');
        // Both reports are the radio services' own messages, in host order.
        alignas(8) u8 m[20] = {};
        const TaskMessage head{sizeof m, c.id, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = 7;
        m[9] = c.sub;
        if (c.id == 0x2C00) {
            const u32 word = 0xABCD0000u | c.entry;  // the entry is the word's low half
            std::memcpy(m + 12, &word, sizeof word);
            m[16] = 0x21;
            m[17] = c.mark;
            m[18] = 0x22;
            sreqa_send_entry_names_marked(reinterpret_cast<TaskMessage *>(m));
        } else {
            std::memcpy(m + 12, &c.entry, sizeof c.entry);
            m[19] = 0x23;
            sreqa_send_entry_names(reinterpret_cast<TaskMessage *>(m));
        }
        kernel_run_until_blocked();
        const auto names = sent(uimsg_1c7f::ID);
        const auto lists = sent(uimsg_1c81::ID);
        EXPECT_EQ(lists.size(), c.list_reports);
        EXPECT_EQ(evlog_test_seen(SREQA_EVLOG_NO_ENTRY), c.entry == 10);
        if (c.text_length == 0) {
            EXPECT_TRUE(names.empty());
            continue;
        }
        ASSERT_EQ(names.size(), 1u);
        ASSERT_GE(lists.size(), 1u);
        namespace N = uimsg_1c7f;
        namespace L = uimsg_1c81;
        const std::vector<u8> &n = names[0];
        ASSERT_EQ(n.size(), N::BYTES);
        EXPECT_EQ(n[8], 7);
        EXPECT_EQ(n[9], c.sub);
        EXPECT_EQ(n[N::TEXT_LENGTH], c.text_length);
        const std::string text(reinterpret_cast<const char *>(&n[N::TEXT]));
        EXPECT_EQ(text, std::string(c.length, 'n') + (c.marked ? "*" : ""));
        EXPECT_EQ(be16_get(&n[N::NUMBER]), c.entry);
        EXPECT_EQ(n[N::LIST_INDEX], 2);
        // The records' values are UI message words: big-endian, read as the heads read them.
        EXPECT_EQ(be32_get(&n[N::VALUE]), 40u + c.entry) << "the entry's number";
        const std::vector<u8> &l = lists[0];
        ASSERT_EQ(l.size(), L::BYTES);
        EXPECT_EQ(l[L::TEXT_LENGTH], 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&l[L::TEXT])), "West");
        EXPECT_EQ(be32_get(&l[L::VALUE]), 12u) << "the list's value";
        EXPECT_EQ(be16_get(&l[L::NUMBER]), 12) << "its low half";
        if (c.id == 0x2C00) {
            EXPECT_EQ(n[N::CHANNEL_FLAG], c.entry == 3 ? 1 : 0);
            EXPECT_EQ(n[N::BYTE_159], 0x22);
            EXPECT_EQ(l[L::KIND], 0);
            EXPECT_EQ(l[L::BYTE_13], 0x21);
        } else {
            EXPECT_EQ(n[N::TALK_MARK], 0x23);
            EXPECT_EQ(n[N::CHANNEL_FLAG], 0);
            EXPECT_EQ(l[L::KIND], 1);
        }
        if (c.list_reports == 2) {
            EXPECT_NE(lists[1][9], UIMSG_SUB_HEADLESS) << "the unit's own head hears the list";
        }
    }
}

}  // namespace
