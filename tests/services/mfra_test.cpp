// Talkgroup assignment by air command in the PERS task: each command addressed to the radio is
// acknowledged with its code + 128 (a maker-specific request in the outbound queue), the
// assignment is kept in NV item 58 (big-endian image), the mode flag is shown, the radio's own
// request ends once with the network's answer, and a failed change to the assignable profile
// gives the assignment up.
#include <cstring>
#include <functional>
#include <vector>

#include "callctl/chan_ctx.h"
#include "net/dsvc_access.h"
#include "p25sig/requests/treq.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "services/mfra.h"
#include "services/p25app_reg.h"
#include "storage/nv_store.h"
#include "tests/runtime/task_fixture.h"

namespace {

constexpr P25Address OWN{0x001234, 0x2A3, 0xBEE00};
constexpr u16 ASSIGNABLE = 7;

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

std::vector<u32> g_results;
std::vector<std::vector<u8>> g_ui;

SignallingMessage command(u32 address, u8 octet2, u8 code, u16 value) {
    SignallingMessage m{};
    m.key = 0x9004;
    m.address = address;
    m.payload.words.octets[0] = octet2;
    m.payload.words.octets[1] = code;
    m.payload.words.words[0] = value;
    return m;
}

SignallingMessage answer(u32 key, u8 service_type) {
    SignallingMessage m{};
    m.key = key;
    m.address = OWN.unit_id;
    m.payload.response.service_type = service_type;
    return m;
}

class MfraTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        bind(TASK_CP, [](TaskMessage *) {});
        bind(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_ui.emplace_back(b, b + m->length);
        });
        g_results.clear();
        g_ui.clear();
        ChannelContext ctx{};
        ctx.own = OWN;
        ctx.network_type = 3;
        chan_ctx_publish(ctx);
        in_pers([] {
            dsvc_reset_for_tests();  // the arbiter forgets the queue's access of a case before
            treq_access_reset_for_tests();
            treq_reset_for_tests();
            mfra_reset_for_tests();
            mfra_set_feature_for_tests(1, ASSIGNABLE);
        });
    }
    void TearDown() override {
        in_pers([] {
            mfra_reset_for_tests();
            treq_reset_for_tests();
        });
        chan_ctx_publish(ChannelContext{});
        nv_test_unload();
        TaskTest::TearDown();
    }
    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
    static void in_pers(std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(TASK_PERS, [](void *) { body()(); });
        run();
    }
    static void air(const SignallingMessage &m) {
        in_pers([m] { mfra_on_signalling(m); });
    }
    // The maker-specific request at the head of the outbound queue: {code, value}, or {0, 0}
    // with no request.
    static std::pair<u32, u32> head() {
        OutboundRequest r{};
        bool held = false;
        in_pers([&] { held = treq_head_request_for_tests(&r); });
        if (!held) {
            return {0, 0};
        }
        EXPECT_EQ(r.mfid, 0x90u);
        EXPECT_EQ(r.payload[2], 2u);
        return {r.payload[3], u32{r.payload[4]} << 8 | r.payload[5]};
    }
    static AssignmentItem item() {
        AssignmentItem i{};
        in_pers([&i] { i = mfra_item(); });
        return i;
    }
};

TEST_F(MfraTest, EachCommandForThisRadioIsAcknowledgedAndKept) {
    struct Case {
        const char *name;
        u8 feature_on;
        u16 assigned_before;
        SignallingMessage message;
        std::pair<u32, u32> ack;  // {0, 0}: none
        u16 assigned_after;
        u8 mode_flag;
    };
    const Case cases[] = {
        {"assign", 1, 0, command(OWN.unit_id, 2, 0, 0x0303), {128, 0x0303}, 0x0303, 0},
        {"assign with the feature off", 0, 0, command(OWN.unit_id, 2, 0, 0x0303), {128, 0x0303}, 0, 0},
        {"clear", 1, 0x0303, command(OWN.unit_id, 2, 1, 0), {129, 0x0303}, 0, 0},
        {"clear with nothing assigned", 1, 0, command(OWN.unit_id, 2, 1, 0), {129, 0}, 0, 0},
        {"mode on", 1, 0, command(OWN.unit_id, 2, 2, 0), {130, 0}, 0, 1},
        {"mode off", 1, 0, command(OWN.unit_id, 2, 3, 0), {131, 0}, 0, 0},
        {"end of the own request", 1, 0, command(OWN.unit_id, 2, 0x84, 0), {0, 0}, 0, 0},
        {"unknown code", 1, 0, command(OWN.unit_id, 2, 9, 0), {0, 0}, 0, 0},
        {"another radio", 1, 0, command(0x004321, 2, 0, 0x0303), {0, 0}, 0, 0},
        {"octet 2 not 2", 1, 0, command(OWN.unit_id, 3, 0, 0x0303), {0, 0}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const u8 on = c.feature_on;
        const u16 before = c.assigned_before;
        in_pers([on, before] {
            dsvc_reset_for_tests();  // the arbiter forgets the queue's access of a case before
            treq_access_reset_for_tests();
            treq_reset_for_tests();
            mfra_reset_for_tests();
            mfra_set_feature_for_tests(on, ASSIGNABLE);
            mfra_clear_assigned_group();
            if (before != 0) {
                u8 image[MFRA_ITEM_BYTES];
                mfra_item_encode({0, 0, before, 0, 0xFFFF}, image);
                nv_write(NV_ITEM_ASSIGNMENT, image, sizeof image);
            }
        });
        g_ui.clear();
        air(c.message);
        EXPECT_EQ(head(), c.ack);
        EXPECT_EQ(item().assigned_group, c.assigned_after);
        EXPECT_EQ(item().mode_flag, c.mode_flag);
        // The mode flag is shown (0x1C0B: indicator 9, 1 set or 2 clear) for codes 2 and 3 only.
        const bool shown = c.ack.first == 130 || c.ack.first == 131;
        ASSERT_EQ(g_ui.size(), shown ? 1u : 0u);
        if (shown) {
            EXPECT_EQ(be32_get(g_ui[0].data() + 12), 9u);
            EXPECT_EQ(be32_get(g_ui[0].data() + 20), c.mode_flag != 0 ? 1u : 2u);
        }
    }
}

TEST_F(MfraTest, TheItemIsBigEndianAndTheAssignmentSurvivesARestart) {
    u8 image[MFRA_ITEM_BYTES];
    mfra_item_encode({1, 0, 0x0A0B, 0x0C0D, 0x0E0F}, image);
    const u8 expected[MFRA_ITEM_BYTES] = {1, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    EXPECT_EQ(std::memcmp(image, expected, sizeof image), 0);
    const AssignmentItem back = mfra_item_decode(expected);
    EXPECT_EQ(back.assigned_group, 0x0A0Bu);
    EXPECT_EQ(back.return_profile, 0x0E0Fu);
    // Never written: no assignment, no profile to return to.
    EXPECT_EQ(item().assigned_group, 0u);
    EXPECT_EQ(item().return_profile, 0xFFFFu);

    air(command(OWN.unit_id, 2, 0, 0x0303));
    in_pers([] {
        mfra_reset_for_tests();  // a restart: only the item is kept
        mfra_set_feature_for_tests(1, ASSIGNABLE);
    });
    P25GroupAddress assigned{};
    P25GroupAddress other{};
    in_pers([&] {
        assigned = mfra_group_address_of(ASSIGNABLE);
        other = mfra_group_address_of(ASSIGNABLE + 1);
    });
    EXPECT_EQ(assigned.talkgroup, 0x0303u);
    EXPECT_EQ(other.talkgroup, 0u);
}

TEST_F(MfraTest, AFailedChangeToTheAssignableProfileGivesTheAssignmentUp) {
    air(command(OWN.unit_id, 2, 0, 0x0303));
    in_pers([] { mfra_on_ack_complete(); });
    // The profile the radio was on is remembered; 500 ms later the change is asked for, and
    // this unconfigured radio cannot make it.
    EXPECT_EQ(item().return_profile, chan_get_profile());
    EXPECT_EQ(item().assigned_group, 0x0303u);
    kernel_advance_ms(MFRA_DELAY_MS + 20);
    run();
    EXPECT_EQ(item().assigned_group, 0u);
}

TEST_F(MfraTest, TheOwnRequestEndsOnceWithTheNetworksAnswer) {
    struct Case {
        const char *name;
        SignallingMessage answer;
        std::vector<u32> results;
    };
    const Case cases[] = {
        {"acknowledged", answer(0x9008, 1), {0}},
        {"denied", answer(0x9007, 1), {3}},
        {"another service type", answer(0x9008, 2), {}},
        {"a command ends it", command(OWN.unit_id, 2, 0x84, 0), {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_results.clear();
        in_pers([] {
            dsvc_reset_for_tests();  // the arbiter forgets the queue's access of a case before
            treq_access_reset_for_tests();
            treq_reset_for_tests();
            mfra_reset_for_tests();
            mfra_set_feature_for_tests(1, ASSIGNABLE);
        });
        u32 sent = 9;
        u32 refused = 9;
        in_pers([&] {
            sent = mfra_request([](u32 r) { g_results.push_back(r); });
            refused = mfra_request([](u32 r) { g_results.push_back(100 + r); });
        });
        EXPECT_EQ(sent, 0u);
        EXPECT_EQ(refused, 2u);  // a second request while one is pending
        EXPECT_EQ(head().first, 4u);
        air(c.answer);
        air(c.answer);  // a second answer finds nothing pending
        std::vector<u32> expected{102};
        expected.insert(expected.end(), c.results.begin(), c.results.end());
        EXPECT_EQ(g_results, expected);
    }
}

}  // namespace
