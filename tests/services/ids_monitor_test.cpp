// The radio unit monitor: the commands it refuses (acknowledged as refusals, the machine stays
// idle), an accepted group-target command recorded with its requester and carried through the
// transmitter to its end, a unit-target command whose transmitter comes from another provider
// (the arbiter's own "no provider" ends it), a command during the own request ignored, a stop
// while idle.
#include <cstring>
#include <map>
#include <vector>

#include "callctl/cp_tx.h"
#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "keys/keystore.h"
#include "net/dsvc_access.h"
#include "p25sig/requests/treq.h"
#include "p25sig/services/svc.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/kernel/kernel.h"
#include "services/ids_group.h"
#include "services/ids_monitor.h"
#include "services/ids_secure.h"
#include "storage/nv_store.h"
#include "services/p25app_slots.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

constexpr u32 OWN = 1001;
constexpr u32 DISPATCHER = 2002;

std::vector<std::vector<u16>> g_sent;
std::map<std::pair<u32, u16>, u32> g_cfg;
u32 g_stops;

std::vector<std::pair<u16, u32>> g_holds;  // the transmit requests (type) and their ends

// Call control answers a transmit request with its acceptance and an end request with the end,
// to the operation registry in the PERS task.
void answer_op(u16 id, u32 slot) {
    struct Note {
        TaskMessage head;
        u32 slot;
    };
    static Note note;
    note = Note{TaskMessage{12, id, MSG_KIND_INLINE}, slot};
    msg_post_call(TASK_PERS, [](void *) {
        if (note.head.id == 0x0C0B) {
            feat_opreg_on_0c0b(&note.head);
        } else {
            feat_opreg_on_0c09(&note.head);
        }
    });
}

void cp_handler(TaskMessage *m) {
    if (m->id == FEAT_CP_OP_TX || m->id == FEAT_OPREG_MSG_RELEASE) {
        CpOpRequest r{};
        std::memcpy(&r, m, m->length < sizeof r ? m->length : sizeof r);
        g_holds.emplace_back(m->id, r.value);
        answer_op(m->id == FEAT_CP_OP_TX ? 0x0C0B : 0x0C09, feat_cp_op_slot(r.word));
        return;
    }
    if (m->id != CP_MSG_TSBK_REQUEST) {
        return;
    }
    CpTsbkRequestMsg r{};
    std::memcpy(&r, m, sizeof r);
    g_sent.emplace_back(r.octets, r.octets + r.count);
    treq_post_tx_done(0);
}
u32 reader(u32 field, u16 instance) {
    auto it = g_cfg.find({field, instance});
    return it == g_cfg.end() ? 0 : it->second;
}
u32 one(void) { return 1; }
u32 zero(void) { return 0; }
void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }
u32 own(void) { return OWN; }

class IdsMonitorTest : public P25SigTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, cp_handler);
        bind(TASK_PERS, ignore);
        g_sent.clear();
        g_holds.clear();
        g_stops = 0;
        g_cfg = {{{SVC_FIELD_NETWORK_TYPE, 0}, 3}, {{IDS_MON_FIELD_ENABLED, 0}, 1},
                 {{IDS_MON_FIELD_MULTIPLIER_S, 0}, 10}, {{SVC_FIELD_MONITOR, 0}, 1}};
        in_cp([] {
            sig_set_own_id(OWN);
            trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
        });
        in_pers([] {
            treq_reset_for_tests();
            TreqAppOps o{};
            o.trunk_link_ready = one;
            o.use_assigned_id = one;
            o.working_unit_id = own;
            treq_set_app_ops(o);
            svc_reset_for_tests();
            svc_set_config_reader_for_tests(reader);
            dsvc_reset_for_tests();
            feat_opreg_init(nullptr);
            p25app_slots_reset_for_tests();
            p25app_slot_create(1);
            ids_monitor_reset_for_tests();
            ids_monitor_init();
        });
    }
    void TearDown() override {
        in_pers([] {
            ids_monitor_reset_for_tests();
            p25app_slots_reset_for_tests();
            dsvc_reset_for_tests();
            svc_reset_for_tests();
            treq_reset_for_tests();
        });
        in_cp([] { trunk_link_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    // A monitor command (0x1D, or 0x1E for a silent monitor) from the dispatcher.
    static SignallingMessage command(u32 key, u8 seconds, u8 multiplier, u32 target, u8 algid = 0,
                                     u16 key_id = 0) {
        SignallingMessage m{};
        m.key = key;
        m.address = OWN;
        SigUnitService &u = m.payload.unit_service;
        u.source_id = DISPATCHER;
        u.source = P25Address{DISPATCHER, 0, 0};
        u.tx_time = seconds;
        u.tx_multiplier = multiplier;
        std::memcpy(m.payload.bytes + IDS_MON_AT_TARGET0, &target, 4);
        std::memcpy(m.payload.bytes + IDS_MON_AT_KEY_ID, &key_id, 2);
        m.payload.bytes[IDS_MON_AT_ALGID] = algid;
        return m;
    }
    static void give(const SignallingMessage &m) {
        in_pers([&m] { ids_monitor_command(&m); });
    }
    static MonitorState view() {
        MonitorState s{};
        in_pers([&s] { s = ids_monitor_view(); });
        return s;
    }
    // The acknowledgements sent: ACK_RSP_U with their service type.
    static std::vector<u16> acks() {
        std::vector<u16> out;
        for (const auto &b : g_sent) {
            if ((b[0] & 0x3F) == 0x20) {
                out.push_back(b[2]);
            }
        }
        return out;
    }
};

TEST_F(IdsMonitorTest, RefusedCommandsAreAcknowledgedAsRefusalsAndLeaveTheMachineIdle) {
    struct Case {
        const char *name;
        SignallingMessage message;
        u32 clear_silent_refused;
        u16 service;
    };
    const Case cases[] = {
        {"no duration", command(0x1D, 0, 0, 7), 0, 29},
        {"unknown key", command(0x1E, 5, 0, 7, 0x84, 0x4321), 0, 30},
        {"clear silent monitor refused", command(0x1E, 5, 0, 7), 1, 30},
    };
    for (const Case &c : cases) {
        g_sent.clear();
        g_cfg[{IDS_MON_FIELD_CLEAR_SILENT_REFUSED, 0}] = c.clear_silent_refused;
        give(c.message);
        advance(100);
        EXPECT_EQ(acks(), (std::vector<u16>{c.service})) << c.name;
        EXPECT_EQ(view().state, IDS_MON_IDLE) << c.name;
        EXPECT_FALSE(evlog_test_seen(IDS_MON_EVLOG_ACCEPTED)) << c.name;
    }
}

TEST_F(IdsMonitorTest, AGroupTargetCommandIsRecordedTransmitsForItsTimeAndEnds) {
    give(command(0x1D, 0, 2, 7));  // two time units of 10 s, talkgroup 7
    EXPECT_TRUE(evlog_test_seen(IDS_MON_EVLOG_ACCEPTED));
    const EvlogTestRecord *r = evlog_test_last(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->aux1, DISPATCHER);
    EXPECT_EQ(r->aux2, 20u);
    EXPECT_EQ(view().duration_ms, 20'000u);
    // The acknowledgement went out; once delivered, the unit call to the requester is asked for.
    EXPECT_EQ(acks(), (std::vector<u16>{29}));
    EXPECT_EQ(view().state, IDS_MON_WAIT_GROUP_CALL);
    advance(450);  // the guard step asks for the transmitter; the monitor's provider takes it
    EXPECT_EQ(view().state, IDS_MON_TRANSMITTING);
    EXPECT_EQ(ids_monitor_active(), 1u);
    advance(19'000);
    EXPECT_EQ(view().state, IDS_MON_TRANSMITTING);
    advance(1'500);
    EXPECT_EQ(view().state, IDS_MON_IDLE);
    EXPECT_EQ(view().transmitting, 0);
    // The transmitter was held by a transmit request of the monitor's type, ended at the end.
    const std::vector<std::pair<u16, u32>> holds{{FEAT_CP_OP_TX, IDS_HOLD_MONITOR},
                                                 {FEAT_OPREG_MSG_RELEASE, IDS_HOLD_MONITOR}};
    EXPECT_EQ(g_holds, holds);
    in_pers([] { EXPECT_FALSE(ids_cp_hold_active()); });
}

DsvcCompletion g_provider_completion;
u32 g_provider_type;
void provider(const DsvcServiceRequest *r, u32, u32 start) {
    if (start != 0) {
        g_provider_completion = r->completion;
        g_provider_type = r->service_type;
    }
}

TEST_F(IdsMonitorTest, AUnitTargetTransmitsOnItsProvidersWordAndEndsWhenNoProviderServes) {
    struct Case {
        const char *name;
        bool provider;  // a call-service provider takes the request
        u32 answer;     // what it answers
        u32 state;
    };
    const Case cases[] = {
        {"no enabled provider: the arbiter's own 5", false, 0, IDS_MON_IDLE},
        {"the call transmits", true, 5, IDS_MON_TRANSMITTING},
        {"queued: waits", true, 7, IDS_MON_REQUESTING},
        {"the call finished: ignored for a unit target", true, 8, IDS_MON_REQUESTING},
        {"refused", true, 2, IDS_MON_IDLE},
    };
    for (const Case &c : cases) {
        g_provider_completion = nullptr;
        g_provider_type = 99;
        in_pers([&c] {
            ids_monitor_reset_for_tests();
            dsvc_reset_for_tests();
            treq_access_reset_for_tests();  // its client left the forgotten table too
            p25app_slots_reset_for_tests();
            p25app_slot_create(1);  // registered, not enabled
            if (c.provider) {
                dsvc_provider_enable(dsvc_provider_register(provider, 0, DSVC_TYPES_ALL), 30);
            }
            ids_monitor_init();
        });
        give(command(0x1D, 5, 0, 0x123456));  // a unit target
        advance(10);
        EXPECT_EQ(view().to_unit, 1) << c.name;
        if (c.provider) {
            ASSERT_EQ(view().state, IDS_MON_REQUESTING) << c.name;
            ASSERT_NE(g_provider_completion, nullptr) << c.name;
            EXPECT_EQ(g_provider_type, IDS_MON_SERVICE_TYPE) << c.name;
            in_pers([&c] {
                const DsvcServiceResult r{c.answer, IDS_MON_SERVICE_TYPE};
                g_provider_completion(&r);
            });
        }
        EXPECT_EQ(view().state, c.state) << c.name;
    }
}

TEST_F(IdsMonitorTest, ASilentMonitorsKeyBecomesTheTargetGroupsKeyBeforeTheTransmitter) {
    constexpr u16 kKey = 0x1234;
    constexpr u32 kTargetGroup = 0x55;
    static const u8 key32[32] = {1, 2, 3};
    nv_test_load_from(false, erased_image, nullptr);
    ASSERT_TRUE(nv_begin());
    in_pers([] {
        keystore_reset_for_tests();
        keystore_init();
        const KeyRecord *r = nullptr;
        ASSERT_TRUE(keystore_store_key(&r, 1, KEY_ALG_AES256, 10, kKey, KEY_KIND_TRAFFIC, key32, 32,
                                       nullptr, 0));
        ids_secure_reset_for_tests();
        TreqAppOps o{};
        o.trunk_link_ready = one;
        o.use_assigned_id = zero;  // the configured id: the key selection follows the target
        o.working_unit_id = own;
        treq_set_app_ops(o);
        // A call-service provider takes the transmitter request (and has not answered yet).
        dsvc_provider_enable(dsvc_provider_register(provider, 0, DSVC_TYPES_ALL), 30);
    });
    SignallingMessage m = command(0x1E, 5, 0, 0x123456, KEY_ALG_AES256, kKey);
    std::memcpy(m.payload.bytes + IDS_MON_AT_TARGET1, &kTargetGroup, 4);
    give(m);
    advance(10);
    EXPECT_EQ(view().monitor_key, kKey);
    ASSERT_EQ(view().state, IDS_MON_REQUESTING);
    GroupSelection s{};
    in_pers([&s] { s = ids_current_selection(); });
    EXPECT_EQ(s.group, kTargetGroup);
    EXPECT_EQ(s.key_id, kKey);
    EXPECT_EQ(s.status, 1u);  // in the key store
    in_pers([] {
        keystore_reset_for_tests();
        ids_secure_reset_for_tests();
    });
    nv_test_unload();
}

TEST_F(IdsMonitorTest, ACommandWhileTheOwnRequestWaitsIsIgnored) {
    in_pers([] { ids_monitor_request(DISPATCHER, 10, nullptr); });
    advance(100);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0][0] & 0x3F, 0x1D);  // the own request
    EXPECT_EQ(g_sent[0][2] << 8 | g_sent[0][3], (10 << 8) | 0x80);
    give(command(0x1D, 5, 0, 7));
    EXPECT_EQ(view().state, IDS_MON_IDLE);
    EXPECT_FALSE(evlog_test_seen(IDS_MON_EVLOG_ACCEPTED));
}

TEST_F(IdsMonitorTest, AStopWhileIdleCallsItsCallbackAtOnce) {
    in_pers([] { ids_monitor_stop([] { ++g_stops; }); });
    EXPECT_EQ(g_stops, 1u);
}

}  // namespace
