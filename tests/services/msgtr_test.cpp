// tests/services/msgtr_test.cpp: the addressed-target transport: the body's fixed bytes and its
// text limit, the target's key as the link's destination (unit or group), each link outcome
// mapped to one result with the request's id, one request at a time.
#include "services/msgtr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "p25sig/services/mfr_data.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {
struct LinkSend {
    u32 destination;
    u8 group;
    std::vector<u8> body;
    const MfrDataCallbacks *callbacks;
};
std::vector<LinkSend> g_link;
std::vector<std::pair<u32, u32>> g_calls;  // (id, value), value 0xFF: sent

const MsgtrCallbacks kTable{
    [](u32 id) { g_calls.emplace_back(id, 0xFF); },
    [](u32 id, u32 value) { g_calls.emplace_back(id, value); },
};
}  // namespace

extern "C" void __wrap__Z21mfr_send_data_messagejhPKhtPK16MfrDataCallbackstt(
    u32 destination, u8 group, const u8 *data, u16 length, const MfrDataCallbacks *cb, u16, u16) {
    g_link.push_back({destination, group, std::vector<u8>(data, data + length), cb});
}

namespace {
class MsgtrTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        msgtr_reset();
        g_link.clear();
        g_calls.clear();
        evlog_test_clear();
    }
    void TearDown() override {
        msgtr_reset();
        TaskTest::TearDown();
    }
};

TEST_F(MsgtrTest, TheBodyIsVersionTypeSubtypeLengthAndText) {
    msgtr_prepare();
    ASSERT_EQ(msgtr_send(2, 0x1234, 0, "AB", &kTable, 7), 1);
    ASSERT_EQ(g_link.size(), 1u);
    EXPECT_EQ(g_link[0].destination, 0x1234u);
    EXPECT_EQ(g_link[0].group, 0);
    EXPECT_EQ(g_link[0].body, (std::vector<u8>{0x01, 0x02, 0x00, 0x02, 'A', 'B'}));

    u8 out[MSGTR_HEADER_BYTES + MSGTR_TEXT_MAX];
    EXPECT_EQ(msgtr_build_body(out, 1, 2, nullptr), 4u);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0x01, 0x01, 0x02, 0x00}));
    const std::string limit(MSGTR_TEXT_MAX, 'x');
    EXPECT_EQ(msgtr_build_body(out, 0, 0, limit.c_str()), MSGTR_HEADER_BYTES + MSGTR_TEXT_MAX);
    EXPECT_FALSE(evlog_test_seen(MSGTR_EV_TEXT_CUT));
    const std::string over(MSGTR_TEXT_MAX + 1, 'y');
    EXPECT_EQ(msgtr_build_body(out, 0, 0, over.c_str()), MSGTR_HEADER_BYTES + MSGTR_TEXT_MAX);
    EXPECT_EQ(out[3], MSGTR_TEXT_MAX);
    EXPECT_TRUE(evlog_test_seen(MSGTR_EV_TEXT_CUT));
}

TEST_F(MsgtrTest, EachLinkOutcomeEndsTheRequestWithOneResult) {
    struct Case {
        const char *name;
        void (*outcome)(const MfrDataCallbacks *);
        u32 value;
    };
    const Case cases[] = {
        {"unit confirmed", [](const MfrDataCallbacks *c) { c->unit_delivered(1); }, MSGTR_CONFIRMED},
        {"group sent", [](const MfrDataCallbacks *c) { c->group_delivered(0); }, MSGTR_SENT},
        {"refused", [](const MfrDataCallbacks *c) { c->refused(6); }, MSGTR_FAILED},
        {"failed", [](const MfrDataCallbacks *c) { c->failed(10); }, MSGTR_FAILED},
    };
    u32 id = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_link.clear();
        g_calls.clear();
        ASSERT_EQ(msgtr_send(0, 0x55, 0, nullptr, &kTable, id), 1);
        g_link[0].callbacks->sent();
        c.outcome(g_link[0].callbacks);
        c.outcome(g_link[0].callbacks);  // a repeated end of the same transaction is ignored
        EXPECT_EQ(g_calls, (std::vector<std::pair<u32, u32>>{{id, 0xFF}, {id, c.value}}));
        EXPECT_EQ(msgtr_busy(), 0);
        ++id;
    }
}

TEST_F(MsgtrTest, OneRequestAtATimeAndAGroupKeyGoesToTheGroup) {
    ASSERT_EQ(msgtr_send(0, MFR_DATA_GROUP_BASE + 5, 0, nullptr, &kTable, 1), 1);
    EXPECT_EQ(g_link[0].group, 1);
    EXPECT_EQ(msgtr_send(1, 0x77, 0, nullptr, &kTable, 2), 0);
    EXPECT_EQ(g_link.size(), 1u);
    EXPECT_TRUE(g_calls.empty());
    g_link[0].callbacks->group_delivered(0);
    EXPECT_EQ(msgtr_send(1, 0x77, 0, nullptr, &kTable, 2), 1);
}
}  // namespace
