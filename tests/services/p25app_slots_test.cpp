// The call-service slots of the PERS task: a slot's way from a request through access to the call
// and back, the busy rules between the unit-to-unit and the group call, the emergency precedence of
// the group-call slot among the service providers, a network offer with priority 0 in a group
// call, the call-type report (message 0x2C48, fixed bytes, sent once for a repeated report), and
// the data mode's opening and closing of the call services.
#include <algorithm>
#include <cstring>
#include <vector>

#include "net/dsvc_access.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "services/ids_monitor.h"
#include "storage/config_db.h"
#include "services/p25app_data.h"
#include "services/p25app_emerg.h"
#include "services/p25app_gcall.h"
#include "services/p25app_reg.h"
#include "services/p25app_slots.h"
#include "services/phone.h"
#include "services/p25app.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

struct CallEvent {
    u32 kind;
    u32 code;
    bool operator==(const CallEvent &) const = default;
};
std::vector<CallEvent> g_events;           // 0x1C0F
std::vector<std::vector<u8>> g_call_types;  // 0x2C48, whole
std::vector<u32> g_app_slots;              // the P25 application callback
std::vector<DsvcServiceResult> g_results;  // a requester's completion

void pers(TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    if (m->id == 0x1C0F) {
        g_events.push_back({be32_get(b + 12), be32_get(b + 16)});
    } else if (m->id == P25APP_MSG_CALL_TYPE) {
        g_call_types.emplace_back(b, b + m->length);
    }
}

void app_callback(u32 slot) { g_app_slots.push_back(slot); }
void completion(const DsvcServiceResult *r) { g_results.push_back(*r); }

class P25AppSlotsTest : public P25SigTest {
  protected:
    void SetUp() override {
        // As P25SigTest, with a PERS task that keeps the messages it is sent.
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, ignore);
        bind(TASK_PERS, pers);
        g_events.clear();
        g_call_types.clear();
        g_app_slots.clear();
        g_results.clear();
        db_init(true);  // no configuration
        in_cp([] { trunk_listeners_init(); });
        in_pers([] {
            dsvc_reset_for_tests();
            p25app_data_reset_for_tests();
            p25app_clear_reg_listeners();
            p25app_reg_reset_for_tests();
            p25app_slots_start(app_callback);
            for (u32 t = 0; t < P25_SLOTS; ++t) {
                p25app_slot_create(t);
            }
        });
    }
    void TearDown() override {
        in_pers([] {
            p25app_gcall_reset_for_tests();
            phone_reset_for_tests();
            p25app_slots_reset_for_tests();
            dsvc_reset_for_tests();
        });
        P25SigTest::TearDown();
    }
    static u32 state(u32 type) {
        u32 s = 99;
        in_pers([&s, type] { s = p25app_slot_state(type); });
        return s;
    }
    static void request(u32 type) {
        in_pers([type] {
            // The interconnect call is given a number to dial (a three-digit one).
            P25CallRecord r{};
            if (type == P25_SLOT_PHONE) {
                const P25AppDialRecord d = p25app_dial_record("911");
                std::memcpy(&r, &d, sizeof r);
            }
            p25app_slot_request(type, &r, 0);
        });
    }
};

TEST_F(P25AppSlotsTest, AGroupCallRequestWinsAccessAndItsEndReportsTheCallEnd) {
    request(P25_SLOT_GROUP);
    // The machine of slot 0 is idle without a client, so the start it is given sends the slot
    // back: the call ended before it began (the clients told 6), and the slot finished.
    EXPECT_EQ(g_app_slots, std::vector<u32>{P25_SLOT_GROUP});
    EXPECT_EQ(state(P25_SLOT_GROUP), P25_SLOT_IDLE);
    EXPECT_EQ(g_events, (std::vector<CallEvent>{{1, 5}}));
}

TEST_F(P25AppSlotsTest, ARequestWhileTheServicesAreStoppedFinishesWithoutTheCallEndEvent) {
    in_pers([] { p25app_slots_stop(); });
    request(P25_SLOT_PHONE);
    EXPECT_EQ(state(P25_SLOT_PHONE), P25_SLOT_IDLE);
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(g_app_slots.empty());
}

TEST_F(P25AppSlotsTest, BusyRulesBetweenTheUnitCallAndTheOtherSlots) {
    // The interconnect call holds the radio (it dials and starts its call): a unit-to-unit request
    // is refused as busy (7, 32), a second interconnect request is recorded as unexpected.
    request(P25_SLOT_PHONE);
    ASSERT_EQ(state(P25_SLOT_PHONE), P25_SLOT_IN_CALL);
    request(P25_SLOT_UNIT);
    EXPECT_EQ(g_events, (std::vector<CallEvent>{{7, 32}}));
    EXPECT_EQ(state(P25_SLOT_UNIT), P25_SLOT_IDLE);
    evlog_test_clear();
    request(P25_SLOT_PHONE);
    EXPECT_TRUE(evlog_test_seen(P25APP_EVLOG_SLOT_UNEXPECTED));
    EXPECT_EQ(state(P25_SLOT_PHONE), P25_SLOT_IN_CALL);
    // Its end releases the call (the cancel-service request answers at once here) and the
    // machine's end finishes the slot.
    g_events.clear();
    in_pers([] { p25app_slot_end(P25_SLOT_PHONE, 0); });
    EXPECT_EQ(state(P25_SLOT_PHONE), P25_SLOT_IDLE);
    u32 phone = 99;
    in_pers([&phone] { phone = phone_state(); });
    EXPECT_EQ(phone, PHONE_IDLE);
}

TEST_F(P25AppSlotsTest, WithTheEmergencyFlagTheGroupSlotServesType0AheadOfTheOthers) {
    const auto ask = [] {
        in_pers([] {
            const DsvcServiceRequest r{completion, 0, 1};
            dsvc_post_service_request(&r);
        });
    };
    // The unit and interconnect providers enabled as while granted: at precedence 12 the
    // unit-to-unit slot (17) serves type 0 and wins access.
    in_pers([] {
        dsvc_provider_enable(1, P25_PRIO_UNIT);
        dsvc_provider_enable(2, P25_PRIO_PHONE);
    });
    ask();
    EXPECT_EQ(g_app_slots, std::vector<u32>{P25_SLOT_UNIT});
    // Raised to 24, the group-call slot takes the next one: it asks for access with its higher
    // priority, and the unit-to-unit slot, which holds the radio, is asked to give it back.
    in_pers([] { p25app_slot0_set_emergency(1); });
    ask();
    EXPECT_EQ(state(P25_SLOT_GROUP), P25_SLOT_WAITING);
    EXPECT_EQ(state(P25_SLOT_UNIT), P25_SLOT_PREEMPTED);
    u8 preemptor = 0;
    in_pers([&preemptor] { preemptor = dsvc_pending_preemptor(); });
    EXPECT_NE(preemptor, 0xFF);
    EXPECT_EQ(g_app_slots, std::vector<u32>{P25_SLOT_UNIT});
}

TEST_F(P25AppSlotsTest, ANetworkOfferWithPriorityZeroInAGroupCallIsRecordedAndIgnored) {
    // The machine prepares for a call it heard announced: the slot is offered the call, wins
    // access and the machine joins (a conventional network: at once) and starts receiving.
    in_pers([] { p25app_gcall_set_state(GCALL_PREPARING); });
    ASSERT_EQ(state(P25_SLOT_GROUP), P25_SLOT_IN_CALL);
    u32 machine = 99;
    in_pers([&machine] { machine = p25app_gcall_state(); });
    EXPECT_EQ(machine, GCALL_RECEIVING);
    // An offer with priority 0 while in the call changes nothing and is recorded.
    evlog_test_clear();
    in_pers([] {
        const_cast<GcallGrant &>(p25app_gcall_grant()).priority = 0;
        p25app_gcall_set_state(GCALL_RECEIVING);
    });
    EXPECT_TRUE(evlog_test_seen(P25APP_EVLOG_SLOT_ZERO_RECORD));
    EXPECT_EQ(state(P25_SLOT_GROUP), P25_SLOT_IN_CALL);
}

TEST_F(P25AppSlotsTest, TheCallTypeReportHasItsFixedBytesAndIsSentOncePerChange) {
    in_pers([] {
        p25app_report_call_type(P25_CALL_TYPE_GROUP, 1, 0x00ABCD);
        p25app_report_call_type(P25_CALL_TYPE_GROUP, 7, 0x00ABCD);  // emergency still non-zero
        p25app_report_call_type(P25_CALL_TYPE_GROUP, 0, 0x00ABCD);
    });
    ASSERT_EQ(g_call_types.size(), 2u);
    const std::vector<u8> &m = g_call_types[0];
    ASSERT_EQ(m.size(), P25APP_CALL_TYPE_LEN);
    const u8 expected[] = {
        0, 0, 0, 4,           // 8: 4
        0, 0, 0, 0,           // 12: 0
        0, 0, 0, 2,           // 16: emergency
        0, 0, 0, 1,           // 20: the call-type code
        0, 0, 0, 0,           // 24
        0, 0, 0, 6,           // 28..31
        '0', '0', 'A', 'B', 'C', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 32: the id as text
        0, 0, 0xAB, 0xCD,     // 48: the id
    };
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), m.begin() + 8));
    EXPECT_EQ(g_call_types[1][19], 0u);  // the second: emergency 0
}

TEST_F(P25AppSlotsTest, TheCallServicesOpenOnceUntilClosedAndRecordTheCallServiceThatWinsAccess) {
    in_pers([] {
        p25app_gcall_reset_for_tests();
        p25app_slots_reset_for_tests();
        dsvc_reset_for_tests();
        p25app_data_reset_for_tests();
    });
    const auto started = [] {
        bool b = false;
        in_pers([&b] { b = p25app_slots_started(); });
        return b;
    };
    const auto service = [] {
        u32 v = 99;
        in_pers([&v] { v = p25app_data_call_service(); });
        return v;
    };
    ASSERT_FALSE(started());
    // A second open (another channel change) leaves the slots as the first made them.
    in_pers([] {
        p25app_data_call_service_open();
        p25app_data_call_service_open();
    });
    EXPECT_TRUE(started());
    request(P25_SLOT_PHONE);
    EXPECT_EQ(state(P25_SLOT_PHONE), P25_SLOT_IN_CALL);
    EXPECT_EQ(service(), P25_SLOT_PHONE);
    // Closed: the current call service's call ended, none current, the slots stopped; the next
    // open starts them again.
    in_pers([] { p25app_data_call_service_close(); });
    EXPECT_EQ(state(P25_SLOT_PHONE), P25_SLOT_IDLE);
    EXPECT_FALSE(started());
    EXPECT_EQ(service(), P25APP_CALL_SERVICE_NONE);
    in_pers([] { p25app_data_call_service_open(); });
    EXPECT_TRUE(started());
    in_pers([] {
        p25app_emerg_reset_for_tests();
        ids_monitor_reset_for_tests();
        p25app_data_reset_for_tests();
    });
}

}  // namespace
