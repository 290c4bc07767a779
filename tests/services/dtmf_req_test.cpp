// tests/services/dtmf_req_test.cpp: the tone-request machine in the PERS task: the request 0x180B
// it posts through the operation registry (its payload by client mode and source), call control's
// answers turned into the client's started and ended calls (normal end, an empty sequence, a busy
// refusal, a stop, a failure), a start while a request runs refused without touching the running
// client, events a state does not take recorded, and a text too long refused.
#include "services/dtmf_req.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/feat_appf.h"
#include "services/dial_string.h"
#include "features/feat_opreg.h"
#include "platform/hw/regbus.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<Bytes> g_cp;
std::vector<std::string> g_calls;

struct Client {
    DtmfReqContext context;
    const char *name;
};
const DtmfReqOps kOps = {
    [](void *c) { g_calls.push_back(std::string(static_cast<Client *>(c)->name) + " started"); },
    [](void *c, u32 result) {
        g_calls.push_back(std::string(static_cast<Client *>(c)->name) + " ended " +
                          std::to_string(result));
    },
};

class DtmfReqTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_cp.clear();
        g_calls.clear();
        bind(TASK_CP, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_cp.emplace_back(b, b + m->length);
        });
        bind(TASK_PERS, [](TaskMessage *) {});
        in_pers([] {
            feat_opreg_init(nullptr);
            dtmf_req_reset_for_tests();
            dtmf_req_init();
        });
        evlog_test_clear();
    }
    void TearDown() override {
        TaskTest::TearDown();
        regbus_detach_all();  // the next test's processor model attaches afresh
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    // Call control's notice for the running request's slot.
    static void answer(u16 id, u32 result = 0) {
        const u32 slot = dtmf_req_view().slot;
        in_pers([id, slot, result] {
            alignas(8) u8 m[16] = {};
            auto *head = reinterpret_cast<TaskMessage *>(m);
            *head = TaskMessage{16, id, MSG_KIND_INLINE};
            if (id == 0x0C0A) {
                m[8] = static_cast<u8>(slot);
            } else {
                std::memcpy(m + 8, &slot, 4);
            }
            std::memcpy(m + 12, &result, 4);
            switch (id) {
            case 0x0C0B: feat_opreg_on_0c0b(head); break;
            case 0x0C0A: feat_opreg_on_0c0a(head); break;
            case 0x0C09: feat_opreg_on_0c09(head); break;
            case 0x0C08: feat_opreg_on_0c08(head); break;
            default: feat_opreg_on_0c0e(head); break;
            }
        });
    }
    static u32 start(Client *c, u32 source, u32 mode, const char *text) {
        u32 ok = 0;
        in_pers([&] { ok = dtmf_req_start(source, 9, mode, text, &kOps, &c->context); });
        return ok;
    }
    static u32 word(const Bytes &m, u32 at) {
        u32 w;
        std::memcpy(&w, m.data() + at, 4);
        return w;
    }
};

TEST_F(DtmfReqTest, ARequestThatRunsAndEndsCallsStartedThenEndedNormally) {
    Client a{{3}, "a"};
    ASSERT_EQ(start(&a, 1, 0, "12#*"), 1u);
    ASSERT_EQ(g_cp.size(), 1u);
    const Bytes &m = g_cp[0];
    u16 id;
    std::memcpy(&id, m.data() + 2, 2);
    EXPECT_EQ(id, 0x180B);
    EXPECT_EQ(m.size(), 36u);
    EXPECT_EQ(word(m, 8), 7u) << "request value";
    EXPECT_EQ(word(m, 16), 0u) << "client mode 0, source 1: the text";
    EXPECT_EQ(word(m, 20), 1u);
    EXPECT_EQ(word(m, 24), 9u);
    EXPECT_STREQ(dtmf_req_text(word(m, 28)), "12#*");
    EXPECT_EQ(m[32], 0u) << "no talkaround";
    EXPECT_EQ(dtmf_req_view().channel, 3u);

    answer(0x0C0B);
    EXPECT_EQ(dtmf_is_active(), 1u);
    answer(0x0C09);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a started", "a ended 2"}));
    EXPECT_EQ(dtmf_req_view().state, DTMF_REQ_IDLE);
    EXPECT_EQ(dtmf_is_active(), 0u);
}

TEST_F(DtmfReqTest, AnswersAtOnceAndFailuresEndTheClient) {
    struct Case {
        u16 id;
        u32 code;
        const char *ended;
    };
    const Case cases[] = {
        {0x0C0A, 0x800, "c ended 1"},    // empty sequence, no source
        {0x0C0A, 0x80000, "c ended 1"},  // empty sequence from a source
        {0x0C0A, 0x1000, "c ended 0"},   // busy
        {0x0C08, 0, "c ended 0"},        // stopped
        {0x0C0E, 0, "c ended 0"},        // call control's failure notice
    };
    for (const Case &k : cases) {
        g_calls.clear();
        Client c{{0xFFFF}, "c"};
        ASSERT_EQ(start(&c, 0, 0, nullptr), 1u) << k.id;
        answer(k.id, k.code);
        EXPECT_EQ(g_calls, std::vector<std::string>{k.ended}) << std::hex << k.id << " " << k.code;
        EXPECT_EQ(dtmf_req_view().state, DTMF_REQ_IDLE) << "a later request may start";
    }
    const Bytes &m = g_cp.back();
    EXPECT_EQ(word(m, 16), 2u) << "client mode 0, source 0: a stored sequence";
    EXPECT_EQ(word(m, 28), 0u) << "no text";
}

TEST_F(DtmfReqTest, AStartWhileRequestingIsRefusedAndTheFirstClientKeepsItsOutcome) {
    Client a{{1}, "a"};
    Client b{{2}, "b"};
    ASSERT_EQ(start(&a, 2, 5, nullptr), 1u);
    EXPECT_EQ(start(&b, 1, 0, "9"), 0u);
    EXPECT_TRUE(evlog_test_seen(DTMF_REQ_EVLOG_BUSY));
    EXPECT_EQ(g_cp.size(), 1u) << "nothing more posted";
    EXPECT_EQ(dtmf_req_view().channel, 1u) << "the stored client is unchanged";
    EXPECT_EQ(word(g_cp[0], 16), 5u) << "a client mode other than 0 is sent as it is";
    answer(0x0C0B);
    answer(0x0C09);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a started", "a ended 2"}));
}

TEST_F(DtmfReqTest, UnexpectedEventsAndALongTextAreRecorded) {
    in_pers([] { dtmf_req_event(DTMF_REQ_EV_ENDED); });
    EXPECT_TRUE(evlog_test_seen(DTMF_REQ_EVLOG_UNEXPECTED));
    EXPECT_EQ(dtmf_req_view().state, DTMF_REQ_IDLE);
    Client a{{1}, "a"};
    const std::string text(33, '1');
    EXPECT_EQ(start(&a, 1, 0, text.c_str()), 0u);
    EXPECT_TRUE(evlog_test_seen(DTMF_REQ_EVLOG_TEXT_LONG));
    EXPECT_TRUE(g_cp.empty());
    const std::string fits(32, '1');
    EXPECT_EQ(start(&a, 1, 0, fits.c_str()), 1u);
    EXPECT_EQ(std::string(dtmf_req_text(DTMF_REQ_TEXT_HANDLE)), fits);
}

// A programmed dial string: its codes, at most 33, and the digits it dials as a tone text on the
// entry's channel (a pause as the tone pause, a character without a code left out).
TEST_F(DtmfReqTest, ADialStringIsConvertedAndDialledAsTones) {
    struct Case {
        const char *text;
        u32 length;
        std::vector<u8> codes;
    };
    const Case cases[] = {
        {"12*#Pp9", 7, {1, 2, 10, 11, 14, 14, 9}},
        {"0x5", 3, {0, 255, 5}},
        {"123", 2, {1, 2}},  // the length bounds the text
        {"12\0" "34", 5, {1, 2}},  // so does its end
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        u8 codes[DIAL_CODES_MAX];
        const u32 n = dial_string_codes(c.text, c.length, codes);
        EXPECT_EQ(std::vector<u8>(codes, codes + n), c.codes) << c.text;
    }
    const std::string forty(40, '7');
    u8 codes[DIAL_CODES_MAX];
    EXPECT_EQ(dial_string_codes(forty.c_str(), 40, codes), DIAL_CODES_MAX);

    in_pers([] { dial_string_send(4, "5x*P1", 5); });
    ASSERT_EQ(g_cp.size(), 1u);
    EXPECT_STREQ(dtmf_req_text(word(g_cp[0], 28)), "5*-1");
    EXPECT_EQ(dtmf_req_view().channel, 4u);
    // Nothing to dial: no request.
    answer(0x0C0B);
    answer(0x0C09);
    g_cp.clear();
    in_pers([] { dial_string_send(4, "xy", 2); });
    EXPECT_TRUE(g_cp.empty());
}

}  // namespace
