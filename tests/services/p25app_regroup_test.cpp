// The regroup table in the PERS task: announcements reach it through the signalling registry,
// records lapse 20 s after their last update (frozen while the trunking link is down), calls on
// a member or on the key end a regroup, a unit regroup is taken only for this radio's id, and a
// change of the registered system empties the table.
#include <cstring>
#include <functional>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "platform/kernel/kernel.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/trunk_site.h"
#include "services/ids_group.h"
#include "services/ids_secure.h"
#include "services/p25app_reg.h"
#include "services/p25app_regroup.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr P25Address OWN{0x001234, 0x2A3, 0xBEE00};
constexpr u16 AFFILIATED = 0x0101;
constexpr u16 SECONDARY = 0x0202;

RegistrationRecord registration(u16 system_id) {
    RegistrationRecord r{};
    r.status = 0x101;
    r.registration_word = 1;
    r.system_id = system_id;
    r.wacn = OWN.wacn;
    r.assigned_unit_id = OWN.unit_id;
    r.unit_address = OWN;
    r.network_index = 2;
    return r;
}

SignallingMessage words(u32 key, u16 a, u16 b, u16 c, u16 d) {
    SignallingMessage m{};
    m.key = key;
    m.payload.words.words[0] = a;
    m.payload.words.words[1] = b;
    m.payload.words.words[2] = c;
    m.payload.words.words[3] = d;
    return m;
}

// A regroup command: unit or group, add or delete, one member with its key (algorithm) or an id.
SignallingMessage command(bool unit, bool add, bool with_key, u8 class_, u16 key, u32 value,
                          u8 algorithm = 0, u16 key_id = 0) {
    SignallingMessage m{};
    m.key = 0xA430;
    SigA430 &a = m.payload.a430;
    a.word_a = key;
    a.octet_a = class_;
    a.value = value;
    a.octet_b = algorithm;
    a.word_b = key_id;
    a.flags[0] = unit ? 1 : 0;
    a.flags[1] = add ? 0 : 1;
    a.flags[2] = with_key ? 1 : 0;
    return m;
}

SignallingMessage grant(u16 group) {
    SignallingMessage m{};
    m.key = 0x00;
    m.payload.group_grant.group = group;
    return m;
}

class RegroupTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, [](TaskMessage *) {});
        bind(TASK_PERS, [](TaskMessage *) {});
        ChannelContext ctx{};
        ctx.own = OWN;
        ctx.network_type = 3;
        chan_ctx_publish(ctx);
        in_task(TASK_CP, [] {
            cp_chanstate_modify()->network_type = 3;
            trunk_site_set_known_for_tests(1);  // on a control channel: the registry passes them
        });
        in_task(TASK_PERS, [] {
            p25app_clear_reg_listeners();
            p25app_reg_reset_for_tests();
            ids_group_reset_for_tests();
            ids_secure_reset_for_tests();
            p25app_regroup_reset_for_tests();
            p25app_regroup_init();
            p25app_regroup_subscribe();
        });
        p25app_post_registration(registration(OWN.system_id));
        p25app_post_affiliation(GroupAffiliationRecord{AFFILIATED, SECONDARY, {AFFILIATED, OWN.system_id, OWN.wacn}});
        run();
    }
    void TearDown() override {
        in_task(TASK_PERS, [] {
            p25app_regroup_reset_for_tests();
            p25app_clear_reg_listeners();
            p25app_reg_reset_for_tests();
            ids_group_reset_for_tests();
        });
        in_task(TASK_CP, [] { trunk_site_reset_for_tests(); });
        chan_ctx_publish(ChannelContext{});
        TaskTest::TearDown();
    }
    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
    static void in_task(u32 task, std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(task, [](void *) { body()(); });
        run();
    }
    // Through the registry, as the decoders hand messages over.
    static void air(const SignallingMessage &m) {
        in_task(TASK_CP, [m] { sig_dispatch_message(&m); });
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static u16 count() {
        u16 n = 0;
        in_task(TASK_PERS, [&n] { n = p25app_regroup_count(); });
        return n;
    }
    static RegroupRecord record(u16 key) {
        RegroupRecord r{};
        in_task(TASK_PERS, [&r, key] {
            const RegroupRecord *p = p25app_regroup_find(key);
            if (p != nullptr) {
                r = *p;
            }
        });
        return r;
    }
    static void link(u8 valid, u32 state) {
        const LinkReport report{valid, state, 0, 0};
        p25app_regroup_post_link_report(&report);
        run();
    }
};

TEST_F(RegroupTest, AnAnnouncementLapsesAfterTwentySecondsOfSilence) {
    // Only the affiliated talkgroup is relevant to an announced regroup here.
    air(words(0x9000, 0x0900, AFFILIATED, 0x0303, 0));
    RegroupRecord r = record(0x0900);
    ASSERT_EQ(r.key, 0x0900u);
    EXPECT_EQ(r.kind, P25APP_REGROUP_ANNOUNCED);
    ASSERT_EQ(r.member_count, 1u);
    EXPECT_EQ(r.members[0].group, AFFILIATED);
    u16 key = 0;
    u16 effective = 0;
    in_task(TASK_PERS, [&] {
        key = p25app_regroup_key_of_member(AFFILIATED);
        effective = p25app_regroup_effective_group(0x0900);
    });
    EXPECT_EQ(key, 0x0900u);
    EXPECT_EQ(effective, AFFILIATED);
    // Announced again within the time: it stays.
    advance(19'000);
    air(words(0x9000, 0x0900, AFFILIATED, 0, 0));
    advance(19'900);
    EXPECT_EQ(count(), 1u);
    // Then 20 s of silence.
    advance(200);
    EXPECT_EQ(count(), 0u);
}

TEST_F(RegroupTest, TheLapseIsFrozenWhileTheLinkIsDown) {
    air(words(0x9000, 0x0900, AFFILIATED, 0, 0));
    link(1, 0);  // off the control channel
    advance(60'000);
    EXPECT_EQ(count(), 1u);
    link(1, 2);  // back: the record and its members start their 20 s again
    advance(19'000);
    EXPECT_EQ(count(), 1u);
    advance(1'100);
    EXPECT_EQ(count(), 0u);
}

TEST_F(RegroupTest, CallsDeletesAndANewSystemEndRegroups) {
    struct Case {
        const char *name;
        SignallingMessage end;
        u16 gone_key;
    };
    const Case cases[] = {
        {"grant on the member", grant(AFFILIATED), 0x0900},
        {"grant on the key", grant(0x0A00), 0x0A00},
        {"delete of the same class", command(false, false, true, 5, 0x0A00, 0), 0x0A00},
        {"0x9001 naming the key", words(0x9001, 0x0900, 0x0900, 0, 0), 0x0900},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        air(words(0x9000, 0x0900, AFFILIATED, 0, 0));
        air(command(false, true, true, 5, 0x0A00, SECONDARY, 0x84, 0x0042));
        ASSERT_EQ(count(), 2u);
        const RegroupRecord group = record(0x0A00);
        EXPECT_EQ(group.kind, P25APP_REGROUP_GROUP);
        EXPECT_EQ(group.key_algorithm, 0x84u);
        EXPECT_EQ(group.key_id, 0x0042u);
        air(c.end);
        EXPECT_EQ(count(), 1u);
        EXPECT_EQ(record(c.gone_key).key, 0u);
        in_task(TASK_PERS, [] { p25app_regroup_reset_for_tests(); });
    }
    // A delete of another class changes nothing.
    air(command(false, true, true, 5, 0x0A00, SECONDARY));
    air(command(false, false, true, 6, 0x0A00, 0));
    EXPECT_EQ(count(), 1u);
    // A later command of the same key with another class replaces the record.
    air(command(false, true, true, 6, 0x0A00, SECONDARY));
    EXPECT_EQ(record(0x0A00).class_, 6u);
    EXPECT_EQ(count(), 1u);
    // A registration on another system empties the table.
    p25app_post_registration(registration(0x2A4));
    run();
    EXPECT_EQ(count(), 0u);
}

TEST_F(RegroupTest, AUnitRegroupIsTakenOnlyForThisRadio) {
    air(command(true, true, false, 3, 0x0B00, 0x004321));  // another radio
    EXPECT_EQ(count(), 0u);
    air(command(false, true, false, 3, 0x0B00, OWN.unit_id));  // a group regroup by id: refused
    EXPECT_EQ(count(), 0u);
    EXPECT_TRUE(evlog_test_seen(P25APP_REGROUP_EVLOG_UNIT));
    air(command(true, true, false, 3, 0x0B00, OWN.unit_id));
    const RegroupRecord r = record(0x0B00);
    EXPECT_EQ(r.kind, P25APP_REGROUP_UNIT);
    EXPECT_EQ(r.unit_id, OWN.unit_id);
    u16 key = 0;
    in_task(TASK_PERS, [&key] { key = p25app_regroup_key_for_unit(); });
    EXPECT_EQ(key, 0x0B00u);
    // The unit is dropped when it is not named again for 20 s, and the record with it.
    advance(20'100);
    EXPECT_EQ(count(), 0u);
}

TEST_F(RegroupTest, TheTableGrowsByTwoAndKeepsItsOrder) {
    air(words(0x9000, 0x0900, AFFILIATED, 0, 0));
    air(command(false, true, true, 1, 0x0A00, SECONDARY));
    air(command(true, true, false, 1, 0x0B00, OWN.unit_id));
    u16 capacity = 0;
    u16 keys[3] = {};
    RegroupRecord beyond{};
    beyond.key = 1;
    in_task(TASK_PERS, [&] {
        capacity = p25app_regroup_capacity();
        for (u16 i = 0; i < 3; ++i) {
            keys[i] = p25app_regroup_at(i)->key;
        }
        beyond = p25app_regroup_copy(3);
    });
    EXPECT_EQ(capacity, 4u);
    EXPECT_EQ(keys[0], 0x0900u);
    EXPECT_EQ(keys[1], 0x0A00u);
    EXPECT_EQ(keys[2], 0x0B00u);
    EXPECT_EQ(beyond.key, 0u);  // a copy beyond the count is the zero record
}

}  // namespace
