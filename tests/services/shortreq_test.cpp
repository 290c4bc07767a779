// The short call-processing requests of the PERS task: the network's enables gate types 0 to 2
// (type 3 has none), call control's answers end a request with the outcome and code the value
// gives, and a second request while one is accepted is refused. The feature-request client's
// option byte carries its type code.
#include <cstring>
#include <vector>

#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "services/shortreq.h"
#include "tests/p25sig/p25sig_fixture.h"
#include "tests/services/opreg_notice.h"

namespace {

std::vector<CpOpRequest> g_cp;
struct Done {
    u32 outcome;
    u32 code;
};
std::vector<Done> g_done;
u32 g_accepted;

void cp(TaskMessage *m) {
    if (m->id == FEAT_CP_OP_SIGNAL) {
        CpOpRequest r{};
        std::memcpy(&r, m, sizeof r < m->length ? sizeof r : m->length);
        g_cp.push_back(r);
    }
}
const OpRegCallbacks kRegistry{};

class ShortReqTest : public P25SigTest {
  protected:
    void SetUp() override {
        set_up_tasks(cp, ignore);
        g_cp.clear();
        g_done.clear();
        g_accepted = 0;
        in_pers([] {
            feat_opreg_init(&kRegistry);
            shortreq_reset();
        });
    }
    static u32 submit(u32 type, u8 *slot) {
        u32 r = 9;
        in_pers([&r, type, slot] {
            r = shortreq_submit(type, nullptr, [](void *, u32) { ++g_accepted; },
                                [](void *, u32, u32 outcome, u32 code) { g_done.push_back({outcome, code}); },
                                slot);
        });
        return r;
    }
    static void answer(MessageId id, u32 slot, u32 value) {
        in_pers([id, slot, value] { opreg_notice(id, slot, value); });
    }
};

TEST(ShortReqCodes, ValuesGiveTheirCodes) {
    for (u32 v : {0x1u, 0x2u, 0x4u, 0x10u, 0x20u, 0x80u, 0x200u, 0x1000u}) {
        EXPECT_EQ(shortreq_code(v), 6u) << v;
    }
    EXPECT_EQ(shortreq_code(0x40), 2u);
    EXPECT_EQ(shortreq_code(0x100), 2u);
    for (u32 v : {0u, 3u, 0x400u}) {
        EXPECT_EQ(shortreq_code(v), 12u) << v;
    }
}

TEST_F(ShortReqTest, WithoutTheShortRequestEnableOnlyType3IsPosted) {
    in_pers([] { shortreq_set_enables_for_tests(1, 1, 1, 0, 0); });
    u8 slot = 0;
    for (u32 type : {0u, 1u, 2u, 4u}) {
        EXPECT_EQ(submit(type, &slot), 0u) << type;
        EXPECT_EQ(slot, 0xFFu);
    }
    EXPECT_EQ(submit(3, &slot), 1u);
    ASSERT_EQ(g_cp.size(), 1u);
    u32 call_type = 0;
    std::memcpy(&call_type, g_cp[0].data, 4);
    EXPECT_EQ(call_type, 2u);
    EXPECT_EQ(g_cp[0].value, 7u);
}

TEST_F(ShortReqTest, AProgressOf0x40EndsWithOutcome1Code2AndABusyClientRefusesASecond) {
    in_pers([] { shortreq_set_enables_for_tests(1, 1, 1, 0, 1); });
    u8 slot = 0xFF;
    ASSERT_EQ(submit(0, &slot), 1u);
    answer(0x0C0B, slot, 0);
    EXPECT_EQ(g_accepted, 1u);
    u8 second = 0;
    EXPECT_EQ(submit(1, &second), 0u);
    EXPECT_EQ(second, 0xFFu);
    answer(0x0C0A, slot, 0x40);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].outcome, 1u);
    EXPECT_EQ(g_done[0].code, 2u);
    u8 busy = 9;
    in_pers([&busy] { busy = shortreq_busy(); });
    EXPECT_EQ(busy, 0u);
}

TEST_F(ShortReqTest, TheFeatureRequestCarriesItsTypeCode) {
    const struct {
        u32 type;
        u8 code;
    } cases[] = {{2, 0x44}, {3, 0x46}, {4, 0x48}, {7, 0x02}};
    for (const auto &c : cases) {
        g_cp.clear();
        u8 slot = 0xFF;
        in_pers([&] { EXPECT_EQ(featreq_submit(1, c.type, &slot), 1u); });
        ASSERT_EQ(g_cp.size(), 1u);
        EXPECT_EQ(g_cp[0].data[18], c.code);
        u32 call_type = 0;
        std::memcpy(&call_type, g_cp[0].data, 4);
        EXPECT_EQ(call_type, 10u);
        answer(0x0C09, slot, 0);
    }
}

}  // namespace
