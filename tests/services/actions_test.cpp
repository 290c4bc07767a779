// tests/services/actions_test.cpp: the programmed actions in the PERS task: the record query
// 0x1C76 and its reply 0x1C77 (fixed bytes, a count above 64 or above what the request holds
// clamped), the record run 0x1C78 (code 48 forwarded as 0x1D51 with a 0x1C79 result, no result
// for key 0, the label), the function-index table through 0x1D21 and 0x1D52, and the emergency's
// refusal of every action but code 12.
//
// The action records come from a small table the test stands in for the configuration reads
// with; the talkaround service, location reporting, the emergency and the sixteen-row store are
// stood in for where the test watches the calls.
#include "services/actions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lines/ioline_out.h"
#include "platform/byteorder.h"
#include "services/dreq_queue.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_keys.h"

namespace {

using Bytes = std::vector<u8>;

struct Record {
    u16 key;
    u8 selector;
    u16 code;
    u16 a;
    u16 b;
    std::string label;
};
// Sorted by selector, then key, as the programming tool stores them.
std::vector<Record> g_records;
std::vector<Bytes> g_pers;
std::vector<u32> g_calls;  // what the stood-in services saw
bool g_emergency;
bool g_db_open;
u16 g_row_value;
u8 g_row_flag;
u32 g_row;

enum : u32 { CALL_LOCREP = 1000, CALL_TALK_START = 2000, CALL_TALK_STOP = 3000 };

u32 field_of(const Record &r, u32 id) {
    switch (id) {
    case ACT_FIELD_KEY: return r.key;
    case ACT_FIELD_SELECTOR: return r.selector;
    case ACT_FIELD_CODE: return r.code;
    case ACT_FIELD_A: return r.a;
    case ACT_FIELD_B: return r.b;
    default: return 0;
    }
}

}  // namespace

extern "C" {
bool __wrap__Z10db_is_openj(u32) { return g_db_open; }
u16 __wrap__Z15db_record_countP10LbmVersionj(DbHandle *, u32) {
    return static_cast<u16>(g_records.size());
}
bool __wrap__Z13db_find_rangeP10LbmVersionjjPtS1_(DbHandle *, u32 id, u32 key, u16 *first,
                                                   u16 *last) {
    u16 f = *first;
    while (f < *last && field_of(g_records[f], id) < key) {
        ++f;
    }
    u16 l = f;
    while (l < *last && field_of(g_records[l], id) == key) {
        ++l;
    }
    *first = f;
    *last = l;
    return l > f;
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32 id, u16 instance, u16, u8, bool,
                                                 bool) {
    return instance < g_records.size() ? field_of(g_records[instance], id) : 0;
}
u16 __wrap__Z14db_read_stringP10LbmVersionjttjPcb(DbHandle *, u32, u16 instance, u16 size, u32,
                                                   char *out, bool) {
    const std::string &s = g_records.at(instance).label;
    const u16 n = static_cast<u16>(s.size() < size ? s.size() : size);
    std::memcpy(out, s.data(), n);
    return n;
}
u8 __wrap__Z20feat_emerg_is_activev() { return g_emergency ? 1 : 0; }
u32 __wrap__Z16feat_emerg_statev() { return g_emergency ? 5 : 0; }
u8 __wrap__Z18feat_emerg_requestjjjjj(u32, u32, u32, u32, u32) { return 1; }
void __wrap__Z13locrep_togglev() { g_calls.push_back(CALL_LOCREP); }
u8 __wrap__Z22svcg_active_on_channelt(u16) { return 0; }
void __wrap__Z21svcg_start_on_channeljt(u32, u16 channel) {
    g_calls.push_back(CALL_TALK_START + channel);
}
void __wrap__Z20svcg_stop_on_channelt(u16 channel) { g_calls.push_back(CALL_TALK_STOP + channel); }
u16 __wrap__Z22plat_get_active_sel_idv() { return 7; }
int __wrap__Z20sreq_get_data_statusP17DataRequestStatus(DataRequestStatus *s) {
    *s = DataRequestStatus{};
    s->list = 0;
    s->target = 0x0123;
    return 1;
}
void __wrap__Z10nvrows_setjth(u32 row, u16 value, u8 flag) {
    g_row = row;
    g_row_value = value;
    g_row_flag = flag;
}
}

namespace {

MessageId id_of(const Bytes &m) { return reinterpret_cast<const TaskMessage *>(m.data())->id; }

class ActionsTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_records = {
            {0x0005, 0, 6, 0, 0, "unused"},         // selector 0: never found
            {0x0010, 1, 9, 0x0102, 0x0304, "Info"},
            {0x0020, 1, 36, 0, 0, "Toggle"},
            {0x0030, 1, 48, 0x1111, 0x2222, ""},
            {0x0040, 1, 6, 0, 0, "Talkaround"},
        };
        g_pers.clear();
        g_calls.clear();
        g_emergency = false;
        g_db_open = true;
        g_row = 99;
        bind(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        act_reset_for_tests();
        evlog_test_clear();
    }

    // A request from the head at node 7, sub-address 1, handled in the PERS task.
    template <u32 N>
    static void request(UiMessageBuf<N> &m, void (*handler)(const TaskMessage *), u16 length = N) {
        m.address(7, 1, 9, 1);  // bytes 8 and 9: the requester
        m.msg()->length = length;
        Bytes copy(m.b, m.b + N);
        post_call_to_task(TASK_PERS, [copy, handler] {
            handler(reinterpret_cast<const TaskMessage *>(copy.data()));
        });
        run();
    }

    static std::vector<const Bytes *> sent(MessageId id) {
        std::vector<const Bytes *> out;
        for (const Bytes &m : g_pers) {
            if (id_of(m) == id) {
                out.push_back(&m);
            }
        }
        return out;
    }

    static u32 run_index(u32 index, u8 byte = 0) {
        g_pers.clear();
        UiMessageBuf<uimsg_1d51::BYTES> m(uimsg_1d51::ANSWER_ID);
        m.put16(uimsg_1d51::CHANNEL, 3);
        m.put32(uimsg_1d51::INDEX, index);
        m.put8(uimsg_1d51::BYTE, byte);
        request(m, act_on_function_request);
        const auto r = sent(uimsg_1d53::ID);
        EXPECT_EQ(r.size(), 1u) << index;
        return r.empty() ? 0xFFFFFFFF : be32_get(r[0]->data() + uimsg_1d53::RESULT);
    }
};

// The reply echoes each key and tag with the record's code and parameters (zeros for a key
// without a used record); a record of code 36 marks the toggle output even for a display query.
TEST_F(ActionsTest, RecordQueryAnswersEachKeyWithItsRecord) {
    UiMessageBuf<uimsg_1c76::BYTES> m(uimsg_1c76::ID);
    m.put8(uimsg_1c76::COUNT, 3);
    const u16 keys[] = {0x0010, 0x0005, 0x0020};
    for (u32 i = 0; i < 3; ++i) {
        m.put16(uimsg_1c76::ENTRIES + 4 * i, keys[i]);
        m.put8(uimsg_1c76::ENTRIES + 4 * i + 2, static_cast<u8>(0xA0 + i));
    }
    request(m, act_on_record_query);
    const auto r = sent(uimsg_1c77::ID);
    ASSERT_EQ(r.size(), 1u);
    const Bytes &b = *r[0];
    ASSERT_EQ(b.size(), 528u);
    EXPECT_EQ(b[8], 7);
    EXPECT_EQ(b[9], 1);
    EXPECT_EQ(b[11], 2);
    EXPECT_EQ(b[12], 3);
    EXPECT_EQ(Bytes(b.begin() + 14, b.begin() + 38),
              (Bytes{0x00, 0x10, 0xA0, 9, 0x01, 0x02, 0x04, 0,    // key 0x10: code 9
                     0x00, 0x05, 0xA1, 0, 0, 0, 0, 0,              // selector 0: no record
                     0x00, 0x20, 0xA2, 36, 0, 0, 0, 0}));          // the toggle output
    EXPECT_EQ(act_toggle_output_flag(), 1);
    EXPECT_EQ(sent(ACT_MSG_TOGGLE_OUTPUT).size(), 1u);
}

// The reply never holds more than 64 entries nor more than the request carries.
TEST_F(ActionsTest, RecordQueryCountIsClamped) {
    const struct {
        u8 count;
        u16 length;
        u8 answered;
    } rows[] = {{65, uimsg_1c76::BYTES, 64}, {255, uimsg_1c76::BYTES, 64}, {10, 14 + 2 * 4, 2},
                {64, uimsg_1c76::BYTES, 64}, {0, 14, 0}};
    for (const auto &row : rows) {
        g_pers.clear();
        evlog_test_clear();
        UiMessageBuf<uimsg_1c76::BYTES> m(uimsg_1c76::ID);
        m.put8(uimsg_1c76::COUNT, row.count);
        for (u32 i = 0; i < uimsg_1c76::ENTRIES_MAX; ++i) {
            m.put16(uimsg_1c76::ENTRIES + 4 * i, 0x0010);
        }
        request(m, act_on_record_query, row.length);
        const auto r = sent(uimsg_1c77::ID);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ((*r[0])[12], row.answered) << int(row.count);
        EXPECT_EQ(evlog_test_seen(ACT_EVLOG_COUNT), row.count > row.answered) << int(row.count);
        // Entries past the count stay zero.
        EXPECT_EQ((*r[0])[14 + 8 * 63 + 3], row.answered == 64 ? 9 : 0);
    }
}

// Code 48 is forwarded to the UI as query 94 and answered 0 at once; key 0 gets no result; a
// missing record answers 2; another operation is recorded.
TEST_F(ActionsTest, RecordRunForwardsCode48AndAnswersByKey) {
    const auto run_key = [&](u16 key, u32 operation = 0) {
        g_pers.clear();
        UiMessageBuf<uimsg_1c78::BYTES> m(uimsg_1c78::ID);
        m.put16(uimsg_1c78::KEY, key);
        m.put32(uimsg_1c78::OPERATION, operation);
        m.put8(uimsg_1c78::BYTE, 5);
        request(m, act_on_record_request);
    };
    run_key(0x0030);
    auto q = sent(uimsg_1d51::ID);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(Bytes(q[0]->begin() + 12, q[0]->end()),
              (Bytes{0, 7, 0, 0, 0, 0, 0, 94, 5, 0, 0, 0, 0, 0, 0x11, 0x11, 0, 0, 0x22, 0x22}));
    auto r = sent(uimsg_1c79::ID);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Bytes(r[0]->begin() + 8, r[0]->end()),
              (Bytes{7, 1, (*r[0])[10], 2, 0x00, 0x30, 0, 0, 0, 0, 0, 0}));

    g_records[3].key = 0;  // the same record under key 0: forwarded, no result
    std::swap(g_records[1], g_records[3]);
    std::swap(g_records[2], g_records[3]);
    run_key(0);
    EXPECT_EQ(sent(uimsg_1d51::ID).size(), 1u);
    EXPECT_TRUE(sent(uimsg_1c79::ID).empty());

    run_key(0x0099);  // no record: failed
    r = sent(uimsg_1c79::ID);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(be32_get(r[0]->data() + uimsg_1c79::RESULT), ACT_FAILED);

    run_key(0x0040, 7);
    EXPECT_TRUE(g_pers.empty());
    EXPECT_TRUE(evlog_test_seen(ACT_EVLOG_OPERATION));
}

// A record of code 36 toggles the accessory pair: its flag goes to the PERS task as 0x1CCA (u32 1
// at 12, the flag at 16, the argument 0 at 17).
TEST_F(ActionsTest, Code36TogglesTheAccessoryPair) {
    g_pers.clear();
    UiMessageBuf<uimsg_1c78::BYTES> m(uimsg_1c78::ID);
    m.put16(uimsg_1c78::KEY, 0x0020);
    request(m, act_on_record_request);
    const auto pair = sent(IOLINE_MSG_PAIR_FLAG);
    ASSERT_EQ(pair.size(), 1u);
    ASSERT_EQ(pair[0]->size(), 20u);
    EXPECT_EQ(Bytes(pair[0]->begin() + 12, pair[0]->end()), (Bytes{0, 0, 0, 1, 1, 0, 0, 0}));
}

TEST_F(ActionsTest, LabelRequestRepliesWithTheLabel) {
    UiMessageBuf<uimsg_1c78::BYTES> m(uimsg_1c78::ID);
    m.put16(uimsg_1c78::KEY, 0x0040);
    m.put32(uimsg_1c78::OPERATION, 1);
    m.put8(uimsg_1c78::BYTE, 0x5A);
    request(m, act_on_record_request);
    const auto r = sent(uimsg_1c7a::ID);
    ASSERT_EQ(r.size(), 1u);
    const Bytes &b = *r[0];
    ASSERT_EQ(b.size(), 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 14)), "Talkaround");
    EXPECT_EQ(b[95], 10);
    EXPECT_EQ(b[96], 0x5A);
    // An empty label and a missing record send nothing.
    g_pers.clear();
    m.put16(uimsg_1c78::KEY, 0x0030);
    request(m, act_on_record_request);
    m.put16(uimsg_1c78::KEY, 0x0077);
    request(m, act_on_record_request);
    EXPECT_TRUE(g_pers.empty());
}

// The function-index table through 0x1D52: index 94 stores the data-access status in the row of
// the byte; index 9 toggles location reporting; index 15 (code 6) starts talkaround on the
// selection; the unsupported and unmapped indexes answer 1.
TEST_F(ActionsTest, FunctionIndexesRunTheirCodes) {
    EXPECT_EQ(run_index(94, 4), ACT_DONE);
    EXPECT_EQ(g_row, 4u);
    EXPECT_EQ(g_row_value, 0x0123);
    EXPECT_EQ(g_row_flag, 0);
    EXPECT_EQ(run_index(9), ACT_DONE);
    EXPECT_EQ(run_index(15), ACT_DONE);
    EXPECT_EQ(g_calls, (std::vector<u32>{CALL_LOCREP, CALL_TALK_START + 3}));
    for (u32 index : {36u, 37u, 39u, 40u, 43u, 57u, 96u, 97u, 8u, 33u, 98u, 0xFFFFFFFFu}) {
        EXPECT_EQ(run_index(index), ACT_NOT_AVAILABLE) << index;
    }
    // 0x1D21 sends no reply; index 9 toggles location reporting on the current selection.
    g_calls.clear();
    g_pers.clear();
    UiMessageBuf<uimsg_1d21::BYTES> m(uimsg_1d21::ID);
    m.put32(uimsg_1d21::INDEX, 9);
    request(m, act_on_function_run);
    m.put32(uimsg_1d21::INDEX, 15);
    request(m, act_on_function_run);
    EXPECT_EQ(g_calls, (std::vector<u32>{CALL_LOCREP, CALL_TALK_START + 7}));
    EXPECT_TRUE(g_pers.empty());
}

TEST_F(ActionsTest, DuringAnEmergencyOnlyCode12Runs) {
    g_emergency = true;
    for (u32 code : {1u, 6u, 9u, 30u, 41u, 48u, 54u}) {
        EXPECT_EQ(act_run(7, 1, 3, code, 0, 0, 0, 0), ACT_NOT_AVAILABLE) << code;
    }
    EXPECT_EQ(act_run(7, 1, 3, 12, 0, 0, 0, 0), ACT_DONE);
    run();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(sent(uimsg_1d5d::ID).empty());
}

// A control head can ask for a function while the configuration is closed (the start, key
// loading): nothing runs, the request is not available and recorded, and the radio goes on.
TEST_F(ActionsTest, AFunctionWhileTheConfigurationIsClosedIsNotAvailable) {
    g_db_open = false;
    evlog_test_clear();
    for (u32 code : {1u, 4u, 9u, 12u, 48u}) {
        EXPECT_EQ(act_run(7, 1, 3, code, 0, 0, 0, 0), ACT_NOT_AVAILABLE) << code;
    }
    UiMessageBuf<uimsg_1d21::BYTES> m(uimsg_1d21::ID);
    m.put32(uimsg_1d21::INDEX, 94);
    request(m, act_on_function_run);
    run();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(evlog_test_seen(ACT_EVLOG_DB_CLOSED));
}

// Codes 16, 17 and 22 start the kind-32 request and the class-9 and class-10 procedure requests
// for the requester; on a channel without a network each is answered at once, and the answer
// reaches the requester as 0x1C17 {1, 2, 1}.
TEST_F(ActionsTest, ClientRequestCodesAnswerTheRequester) {
    for (u32 code : {16u, 17u, 22u}) {
        g_pers.clear();
        post_call_to_task(TASK_PERS, [code] {
            EXPECT_EQ(act_run(7, 1, 3, code, 0, 5, 0, 0), ACT_DONE) << code;
        });
        run();
        const auto r = sent(0x1C17);
        ASSERT_EQ(r.size(), 1u) << code;
        const TaskMessage *m = reinterpret_cast<const TaskMessage *>(r[0]->data());
        EXPECT_EQ(r[0]->at(8), 7) << code;
        EXPECT_EQ(r[0]->at(9), 1) << code;
        EXPECT_EQ(uimsg_u32(m, 12), 1u) << code;
        EXPECT_EQ(uimsg_u32(m, 16), 2u) << code;
        EXPECT_EQ(uimsg_u32(m, 20), 1u) << code;
    }
}

}  // namespace
