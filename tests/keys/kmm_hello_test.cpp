// tests/keys/kmm_hello_test.cpp: the rekey request: message 12 with its key-encryption-key byte,
// the UI message 0x1CBC with each result (answered, unanswered after the retries, not queued),
// a second request while the first is pending, and the answer to the facility's own 12.
#include <vector>

#include "keys/kmm_hello.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_session_fixture.h"

namespace {
std::vector<std::vector<u8>> g_ui;  // the UI messages 0x1CBC sent, as bytes
}  // namespace

extern "C" {
void __real__Z13msg_send_copyjPK11TaskMessage(u32 task, const TaskMessage *m);
void __wrap__Z13msg_send_copyjPK11TaskMessage(u32 task, const TaskMessage *m) {
    if (task == TASK_PERS && m->id == KMM_UI_REKEY_RESULT) {
        const u8 *p = reinterpret_cast<const u8 *>(m);
        g_ui.emplace_back(p, p + m->length);
        return;
    }
    __real__Z13msg_send_copyjPK11TaskMessage(task, m);
}
}

namespace {

class KmmHelloTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        g_ui.clear();
    }
    void request() {
        in_pers([] { kmm_request_rekey(); });
    }
    // The results reported, in order.
    static std::vector<u32> results() {
        std::vector<u32> r;
        for (const auto &m : g_ui) {
            EXPECT_EQ(m.size(), KMM_UI_REKEY_RESULT_BYTES);
            EXPECT_EQ(m[8], 0x04);
            EXPECT_EQ(m[9], 0x02);
            r.push_back(be32_get(&m[12]));
        }
        return r;
    }
};

}  // namespace

TEST_F(KmmHelloTest, UnansweredRequestIsSentFourTimesThenReportedOnce) {
    open(KMM_TRANSPORT_SAP);
    const u32 period = kmm_session()->answer_timeout_ms;
    request();
    ASSERT_EQ(transport().sent.size(), 1u);
    EXPECT_EQ(transport().sent[0].bytes.back(), 2) << "no key-encryption key stored";
    request();  // the first is pending: nothing reported
    EXPECT_TRUE(results().empty());
    kernel_advance_ms(4 * static_cast<u64>(period) + 500);
    EXPECT_EQ(transport().sent.size(), 4u);
    EXPECT_EQ(results(), (std::vector<u32>{KMM_REKEY_NO_ANSWER}));
}

TEST_F(KmmHelloTest, ReplyAnswersAndTheBodyTellsAKekIsStored) {
    in_pers([] {
        const u8 kek[32] = {9};
        const KeyRecord *r = nullptr;
        keystore_store_key(&r, 1, KEY_ALG_AES256, 0x10, 0x10, KEY_KIND_KEK, kek, 32, nullptr, 0);
    });
    open(KMM_TRANSPORT_SAP);
    request();
    ASSERT_EQ(transport().sent.size(), 1u);
    EXPECT_EQ(transport().sent[0].bytes.back(), 1);
    deliver(kmm_frame(KMM_ID_HELLO, 0x80, unit_rsi(), kmf_rsi(), 0, {0}), 0x0A0B0C, message_key());
    EXPECT_EQ(results(), (std::vector<u32>{KMM_REKEY_ANSWERED}));
}

TEST_F(KmmHelloTest, RequestTheSessionCannotTakeIsReportedNotQueued) {
    request();  // the session is closed
    EXPECT_EQ(results(), (std::vector<u32>{KMM_REKEY_NOT_QUEUED}));
    EXPECT_TRUE(transport().sent.empty());
}

TEST_F(KmmHelloTest, FacilitysHelloIsAnsweredWithAZeroByte) {
    open(KMM_TRANSPORT_SAP);
    deliver(kmm_frame(KMM_ID_HELLO, 0x80, unit_rsi(), kmf_rsi(), 0, {1}), 0x0A0B0C, message_key());
    ASSERT_EQ(transport().sent.size(), 1u);
    const KmmBytes &m = transport().sent[0].bytes;
    EXPECT_EQ(m[0], KMM_ID_HELLO);
    EXPECT_EQ(m.back(), 0);
    EXPECT_TRUE(results().empty());
}
