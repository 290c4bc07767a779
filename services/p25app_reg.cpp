// services/p25app_reg.cpp
#include "services/p25app_reg.h"

#include <atomic>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/svc_glue.h"

namespace {

struct State {
    RegistrationRecord reg;
    GroupAffiliationRecord aff;
    u8 reg_valid;
    u8 reg_fresh;
};

// The PERS task's own copy, and the published one the getters read.
State g;
State g_published;
std::atomic<u32> g_seq{0};

void publish(void) {
    g_seq.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(&g_published, &g, sizeof g);
    std::atomic_thread_fence(std::memory_order_release);
    g_seq.fetch_add(1, std::memory_order_acq_rel);
}

State read(void) {
    State s;
    for (;;) {
        const u32 before = g_seq.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            std::memcpy(&s, &g_published, sizeof s);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (g_seq.load(std::memory_order_acquire) == before) {
                return s;
            }
        }
    }
}

bool valid(const State &s) { return s.reg_valid != 0 && (s.reg.status != 0 || s.reg.registration_word != 0); }

// While registered, an affiliation counts when it holds a talkgroup.
bool affiliated(const State &s) { return valid(s) && s.aff.talkgroup != 0; }

template <class T>
void post(MsgCallFn fn, const T &value) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_PERS);
}

void on_registration(void *payload) {
    RegistrationRecord r;
    std::memcpy(&r, payload, sizeof r);
    g.reg_fresh = 1;
    if (valid(g) && std::memcmp(&r, &g.reg, sizeof r) == 0) {
        publish();
        return;
    }
    g.reg_valid = 1;
    g.reg = r;
    publish();
    p25app_report_registration(0);
}

void on_deregistration(void *payload) {
    const u8 clear = *static_cast<const u8 *>(payload);
    const bool was_valid = valid(g);
    if (clear != 0) {
        g.reg.system_id = 0;
        g.reg.wacn = 0;
        g.reg.assigned_unit_id = 0;
    }
    if (was_valid) {
        g.reg.status = 0;
        g.reg.registration_word = 0;
        g.reg_valid = clear != 0 ? 0 : 1;
    } else if (g.reg_valid != 0 && clear != 0) {
        g.reg_valid = 0;
    }
    publish();
}

void on_affiliation(void *payload) {
    GroupAffiliationRecord r;
    std::memcpy(&r, payload, sizeof r);
    g.reg_fresh = 1;
    if (affiliated(g) && std::memcmp(&r, &g.aff, sizeof r) == 0) {
        publish();
        return;
    }
    g.aff = r;
    publish();
}

void on_affiliation_clear(void *) {
    g.aff = GroupAffiliationRecord{};
    publish();
}

void on_affiliation_failed(void *) {
    if (affiliated(g)) {
        evlog_record(P25APP_EVLOG_AFF_FAILED, SYS_HERE(), g.aff.talkgroup, 0);
    }
}

void on_link_lost(void *) {
    g.reg_fresh = 0;
    u8 clear = 0;
    on_deregistration(&clear);
    on_affiliation_clear(nullptr);
}

}  // namespace

void p25app_post_registration(const RegistrationRecord &record) { post(on_registration, record); }
void p25app_post_deregistration(u8 clear) { post(on_deregistration, clear); }
void p25app_post_affiliation(const GroupAffiliationRecord &record) { post(on_affiliation, record); }
void p25app_post_affiliation_clear(void) { msg_post_call(TASK_PERS, on_affiliation_clear); }
void p25app_post_affiliation_failed(void) { msg_post_call(TASK_PERS, on_affiliation_failed); }
void p25app_post_link_lost(void) { msg_post_call(TASK_PERS, on_link_lost); }

bool p25app_registration_valid(void) { return valid(read()); }

bool p25app_use_assigned_id(void) {
    return p25app_registration_valid() && chan_get_network_type() == 3;
}

u32 p25app_get_working_unit_id(void) {
    const State s = read();
    if (valid(s) && chan_get_network_type() == 3) {
        return s.reg.assigned_unit_id;
    }
    return chan_get_unit_id();
}

u16 p25app_get_working_talkgroup(void) {
    const State s = read();
    return valid(s) && chan_get_network_type() == 3 ? s.aff.talkgroup : 0;
}

u16 p25app_get_affiliated_talkgroup(void) {
    const State s = read();
    return affiliated(s) ? s.aff.talkgroup : 0;
}

P25Address p25app_get_registered_address(void) {
    const State s = read();
    if (valid(s)) {
        return s.reg.unit_address;
    }
    return P25Address{chan_get_unit_id(), 0, 0};
}

P25GroupAddress p25app_get_affiliated_group_address(void) {
    const State s = read();
    return affiliated(s) ? s.aff.group_address : P25GroupAddress{};
}

u16 p25app_get_reg_system_id(void) {
    const State s = read();
    return valid(s) ? s.reg.system_id : 0;
}

u32 p25app_get_reg_wacn(void) {
    const State s = read();
    return valid(s) ? s.reg.wacn : 0;
}

bool p25app_reg_fresh(void) { return read().reg_fresh != 0; }
bool p25app_reg_held(void) { return read().reg_valid != 0; }

void p25app_reg_reset_for_tests(void) {
    g = State{};
    publish();
}
