// The preset request client: a text preset while a call runs answers busy and leaves the client
// idle; a status preset with target 0 runs to its end without sending; a second start while one
// runs is answered busy and leaves the first as it was; a send the radio services do not take is
// answered (1, 9, class); an unknown preset and a malformed user request are refused with an
// event. The configuration's preset record and the addressed-target sends are played by the test.
#include <cstring>
#include <map>
#include <vector>

#include "features/feat_preq.h"
#include "features/feat_tgtsess.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_head.h"

namespace {

using Bytes = std::vector<u8>;

std::vector<Bytes> g_messages;
std::map<u32, u32> g_fields;  // field id -> value, for preset 3
u32 g_plain_sends;
u32 g_text_sends;
u32 g_take;  // the sends' answer
u8 g_busy;

class PreqTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == PREQ_MSG_NEXT) {
                preq_on_next();
            } else if (m->id == PREQ_MSG_ABORT) {
                preq_on_fail();
            } else {
                const u8 *b = reinterpret_cast<const u8 *>(m);
                g_messages.emplace_back(b, b + m->length);
            }
        });
        db_init(true);
        evlog_test_clear();
        preq_reset_for_tests();
        g_messages.clear();
        g_plain_sends = g_text_sends = 0;
        g_take = 0;
        g_busy = 0;
        preset(1, 5, 3, 9);
        preq_set_services({.busy = [] { return g_busy; }});
    }
    void TearDown() override {
        preq_reset_for_tests();
        db_test_reset();
        TaskTest::TearDown();
    }
    static void preset(u32 kind, u32 target, u32 type, u32 value) {
        g_fields = {{PREQ_FIELD_KIND, kind},
                    {PREQ_FIELD_TARGET, target},
                    {PREQ_FIELD_TYPE, type},
                    {PREQ_FIELD_VALUE, value},
                    {PREQ_FIELD_SELECTION_VALUE, 200}};
    }
    static u8 start_text(const char *text = "hello") {
        const u8 started = preq_start(1, 3, 0, text, static_cast<u32>(std::strlen(text)), "ab", 7, 6);
        run();
        return started;
    }
    static u8 start_status(u16 preset_index = 3) {
        const u8 started = preq_start(1, preset_index, 4, nullptr, 0, nullptr, 7, 6);
        run();
        return started;
    }
    // The answers to the requester (node 7, sub 6): id and the three words at 12, 16, 20.
    static std::vector<std::vector<u32>> answers() {
        std::vector<std::vector<u32>> out;
        for (const Bytes &m : g_messages) {
            u16 id;
            std::memcpy(&id, &m[2], 2);
            if ((id == 0x1C48 || id == 0x1C17) && m[8] == 7 && m[9] == 6) {
                out.push_back({id, be32_get(&m[12]), be32_get(&m[16]), be32_get(&m[20])});
            }
        }
        return out;
    }
};

TEST_F(PreqTest, ATextPresetDuringACallAnswersBusyAndLeavesTheClientIdle) {
    g_busy = 1;
    EXPECT_EQ(start_text(), 1u);
    EXPECT_EQ(answers(), (std::vector<std::vector<u32>>{{0x1C48, 1, 5, PREQ_CODE_BUSY}}));
    EXPECT_EQ(preq_active(), 0u);
    EXPECT_EQ(g_text_sends, 0u);
}

TEST_F(PreqTest, AStatusPresetWithTargetZeroEndsWithoutSending) {
    preset(1, 0, 3, 9);
    EXPECT_EQ(start_status(), 1u);
    EXPECT_EQ(g_plain_sends, 0u);
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(preq_active(), 0u);
    EXPECT_EQ(preq_step(), 0u);
}

TEST_F(PreqTest, SendsGoThroughTheTargetRequestsOrAreAnsweredRefused) {
    struct Case {
        const char *name;
        bool text;
        u32 type;
        u32 take;
        u32 plain, texts;
        std::vector<std::vector<u32>> answers;
        u8 active_after;
    };
    const Case cases[] = {
        // A status of type 3 (class 2): taken, the completion advances; not taken: (1, 9, 2).
        {"status taken", false, 3, 1, 1, 0, {}, 1},
        {"status refused", false, 3, 0, 1, 0, {{0x1C17, 1, 9, 2}}, 0},
        // A text of type 1 (class 1).
        {"text taken", true, 1, 1, 0, 1, {}, 1},
        {"text refused", true, 1, 0, 0, 1, {{0x1C17, 1, 9, 1}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        preq_reset_for_tests();
        g_messages.clear();
        g_plain_sends = g_text_sends = 0;
        g_take = c.take;
        // Kind 1 with a channel the configuration does not hold: a text's channel check would
        // fail, but kind 1 does not check.
        preset(1, 5, c.type, 9);
        EXPECT_EQ(c.text ? start_text() : start_status(), 1u);
        EXPECT_EQ(g_plain_sends, c.plain);
        EXPECT_EQ(g_text_sends, c.texts);
        EXPECT_EQ(answers(), c.answers);
        EXPECT_EQ(preq_active(), c.active_after);
    }
}

TEST_F(PreqTest, ASecondStartIsAnsweredBusyAndLeavesTheFirstAsItWas) {
    g_take = 1;  // the first waits for its send's completion in step 4
    ASSERT_EQ(start_status(), 1u);
    ASSERT_EQ(preq_active(), 1u);
    const u32 step = preq_step();
    g_messages.clear();
    EXPECT_EQ(preq_start(1, 3, 0, nullptr, 0, nullptr, 7, 6), 0u);
    run();
    EXPECT_EQ(answers(), (std::vector<std::vector<u32>>{{0x1C17, 1, 9, 2}}));
    EXPECT_EQ(preq_active(), 1u);
    EXPECT_EQ(preq_step(), step);
    EXPECT_EQ(g_plain_sends, 1u);
}

TEST_F(PreqTest, UnknownPresetsAndMalformedUserRequestsAreRefusedWithAnEvent) {
    EXPECT_EQ(start_status(44), 0u);  // not in the configuration
    EXPECT_TRUE(evlog_test_seen(PREQ_EVLOG_NO_PRESET));
    EXPECT_EQ(answers().size(), 1u);

    Bytes m(200, 0);
    const TaskMessage head{200, 0x2828, MSG_KIND_INLINE};
    std::memcpy(m.data(), &head, sizeof head);
    be32_put(&m[12], 2);  // must be 1
    be32_put(&m[20], 7);
    preq_on_user_request(reinterpret_cast<const TaskMessage *>(m.data()));
    EXPECT_TRUE(evlog_test_seen(PREQ_EVLOG_BAD_REQUEST));
    EXPECT_EQ(preq_active(), 0u);
    // A length word beyond the 160-byte text field: the text is cut, with an event.
    be32_put(&m[12], 1);
    be16_put(&m[24], 3);
    std::memset(&m[36], 'x', 160);
    be16_put(&m[196], 0xFFFF);
    g_take = 1;
    preq_on_user_request(reinterpret_cast<const TaskMessage *>(m.data()));
    run();
    EXPECT_TRUE(evlog_test_seen(PREQ_EVLOG_TEXT_CUT));
    EXPECT_EQ(g_text_sends, 1u);
}

}  // namespace

// The configuration holds preset 3 only; the addressed-target sends are counted.
extern "C" {
bool __wrap__Z10db_is_openj(u32) { return true; }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32, u32 instance) { return instance == 3; }
u32 __wrap__Z22db_field_element_countP10LbmVersionjt(void *, u32 id, u16 instance) {
    return instance == 3 && g_fields.count(id) != 0 ? 1 : 0;
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16, u16, u8, bool, bool) {
    return g_fields.count(id) != 0 ? g_fields[id] : 0;
}
u32 __wrap__Z25feat_tgtsess_submit_plainPFvRK13TgtsessResultEhhttjjjh(TgtsessCallback, u8, u8, u16,
                                                                      u16, u32, u32, u32, u8) {
    ++g_plain_sends;
    return g_take;
}
u32 __wrap__Z24feat_tgtsess_submit_textPFvRK13TgtsessResultEhhttjPKc(TgtsessCallback, u8, u8, u16,
                                                                     u16, u32, const char *) {
    ++g_text_sends;
    return g_take;
}
}
