// radio_hw/audio_mode.cpp
#include "radio_hw/audio_mode.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_out.h"
#include "radio_hw/audio_route.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

constexpr u32 SRC_MODE = 12;
constexpr u32 SRC_LEASE_X = 14;
constexpr u32 SRC_LEASE_Y = 1;
constexpr u32 POWERUP_MODE = 3;

enum : u32 { EV_REQUEST = 0, EV_STARTED = 1, EV_ACTIVE = 2, EV_STOP = 3, EV_RELEASE = 4,
             EV_END = 5 };
enum : u32 { L_IDLE = 0, L_WAITING = 1, L_STARTED = 2, L_ACTIVE = 3, L_STOPPED = 4, L_ENDING = 5 };
constexpr u8 IGN = 6, REC = 7;
constexpr u8 kLease[6][6] = {
    {L_WAITING, REC, REC, REC, IGN, IGN},
    {IGN, L_STARTED, REC, REC, L_IDLE, IGN},
    {IGN, REC, L_ACTIVE, L_STOPPED, L_ENDING, IGN},
    {IGN, REC, REC, L_STOPPED, L_ENDING, IGN},
    {IGN, L_STARTED, REC, L_STOPPED, L_IDLE, IGN},
    {L_WAITING, IGN, IGN, IGN, IGN, L_IDLE},
};

struct Lease {
    AudioLeaseOwner owner;
    u32 value;
    u8 mode_wanted;  // X
    u8 mode_applied; // X
    u8 second;       // X
    u8 notice_sent;  // Y
    u8 keep;         // Y
    u32 state;
    u32 previous;
    bool initialised;
};

struct Modes {
    u8 entered;
    u8 powerup;
    u8 lock;
    Lease x;
    Lease y;
};
Modes g = {};

void owner_event(Lease &l, u32 code) {
    if (l.owner != nullptr) {
        l.owner(code);
    }
}

void notice(u8 value) {
    auto *m = static_cast<TaskMessage *>(mem_alloc(20));
    std::memset(m, 0, 20);
    m->length = 20;
    m->id = AUDIO_LEASE_MSG_NOTICE;
    m->kind = MSG_KIND_BUILT;
    u8 *b = reinterpret_cast<u8 *>(m);
    b[8] = board_local_platform();
    b[10] = board_local_platform();
    b[16] = value;
    msg_send(TASK_PERS, AUDIO_LEASE_MSG_NOTICE, m);
}

void y_notice_cleanup(void) {
    if (g.y.notice_sent != 0) {
        notice(0);
        g.y.notice_sent = 0;
    }
}

void step(bool x, u32 event);

void post_event(bool x, u32 event) {
    const u32 v[2] = {x ? 1u : 0u, event};
    std::memcpy(msg_alloc_call(TASK_CP, [](void *p) {
        u32 w[2];
        std::memcpy(w, p, sizeof w);
        step(w[0] != 0, w[1]);
    }, sizeof v), v, sizeof v);
    msg_post(TASK_CP);
}

void register_client(bool x) {
    if (x) {
        audio_register_client_cb(SRC_LEASE_X, {.active = [] { post_event(true, EV_ACTIVE); },
                                               .start = [] { post_event(true, EV_STARTED); },
                                               .stop = [] { post_event(true, EV_STOP); }});
    } else {
        audio_register_client_cb(SRC_LEASE_Y, {.active = [] { post_event(false, EV_ACTIVE); },
                                               .start = [] { post_event(false, EV_STARTED); },
                                               .stop = [] { post_event(false, EV_STOP); }});
    }
}

void enter(bool x, u32 state) {
    Lease &l = x ? g.x : g.y;
    const u32 client = x ? SRC_LEASE_X : SRC_LEASE_Y;
    l.previous = l.state;
    l.state = state;
    switch (state) {
    case L_IDLE:
        if (l.owner != nullptr) {
            l.owner = nullptr;
            audio_vact_source_update(client, 0);
            audio_unregister_client_cb(client);
        }
        return;
    case L_WAITING:
        register_client(x);
        audio_vact_source_update(client, 1);
        return;
    case L_STARTED:
        if (x) {
            owner_event(l, AUDIO_LEASE_STARTED);
            if (l.mode_wanted != 0) {
                audio_lease_x_mode(1);
            }
        } else {
            if (l.value == 1 && l.notice_sent == 0) {
                notice(1);
                l.notice_sent = 1;
            } else if (l.value != 1 && l.notice_sent != 0) {
                notice(0);
                l.notice_sent = 0;
            }
            audio_send_mode(l.value);
            if (l.keep != 0) {
                audio_final_alt_enter_keep();
            } else {
                audio_final_alt_enter(1);
            }
            owner_event(l, AUDIO_LEASE_STARTED);
        }
        return;
    case L_ACTIVE:
        if (x && l.mode_wanted != 0) {
            audio_lease_x_mode(1);
        }
        owner_event(l, AUDIO_LEASE_ACTIVE);
        return;
    case L_STOPPED:
        if (x) {
            if (l.mode_wanted != 0) {
                audio_lease_x_mode(0);
            }
        } else {
            audio_final_alt_leave();
            y_notice_cleanup();
        }
        audio_post_client_event(client);
        owner_event(l, AUDIO_LEASE_STOPPED);
        return;
    case L_ENDING:
        if (x) {
            if (l.mode_wanted != 0) {
                audio_lease_x_mode(0);
            }
        } else {
            for (int i = 0; i < 2; ++i) {
                audio_final_alt_leave();
                y_notice_cleanup();
            }
        }
        owner_event(l, AUDIO_LEASE_ENDED);
        step(x, EV_END);
        return;
    default: fatal(state, 0, SYS_HERE());
    }
}

void step(bool x, u32 event) {
    Lease &l = x ? g.x : g.y;
    if (event > EV_END || l.state > L_ENDING) {
        fatal(l.state, event, SYS_HERE());
    }
    const u8 action = kLease[l.state][event];
    if (action == IGN) {
        return;
    }
    if (action == REC) {
        evlog_record(x ? AUDIO_LEASE_EVLOG_X_STEP : AUDIO_LEASE_EVLOG_Y_STEP, SYS_HERE(), l.state,
                     event);
        return;
    }
    enter(x, action);
}

struct Request {
    u32 value;
    u8 keep;
    u8 x;
    AudioLeaseOwner owner;
};

void request_cp(void *payload) {
    Request r;
    std::memcpy(&r, payload, sizeof r);
    const bool x = r.x != 0;
    Lease &l = x ? g.x : g.y;
    if (!l.initialised) {
        l.initialised = true;
        l.state = L_IDLE;
        enter(x, L_IDLE);
    }
    if (r.owner == nullptr) {
        evlog_record(x ? AUDIO_LEASE_EVLOG_X_NO_OWNER : AUDIO_LEASE_EVLOG_Y_NO_OWNER, SYS_HERE(),
                     r.value, 0);
        return;
    }
    if (l.owner == nullptr) {
        l.owner = r.owner;
        l.value = r.value;
        if (!x) {
            l.keep = r.keep;
        }
        step(x, EV_REQUEST);
    } else if (l.owner == r.owner) {
        const bool changed = l.value != r.value;
        l.value = r.value;
        if (!x && changed) {
            audio_send_mode(r.value);
        }
    } else {
        evlog_record(x ? AUDIO_LEASE_EVLOG_X_BUSY : AUDIO_LEASE_EVLOG_Y_BUSY, SYS_HERE(), l.state,
                     0);
        r.owner(AUDIO_LEASE_BUSY);
    }
}

void release_cp(void *payload) {
    Request r;
    std::memcpy(&r, payload, sizeof r);
    const bool x = r.x != 0;
    Lease &l = x ? g.x : g.y;
    if (l.owner == nullptr) {
        evlog_record(x ? AUDIO_LEASE_EVLOG_X_RELEASE : AUDIO_LEASE_EVLOG_Y_RELEASE, SYS_HERE(),
                     l.state, 0);
    } else if (l.owner == r.owner) {
        step(x, EV_RELEASE);
    } else if (r.owner != nullptr) {
        r.owner(AUDIO_LEASE_NOT_OWNER);
    }
}

void post_request(MsgCallFn fn, const Request &r) {
    std::memcpy(msg_alloc_call(TASK_CP, fn, sizeof r), &r, sizeof r);
    msg_post(TASK_CP);
}

void post_word(MsgCallFn fn, u32 v) {
    std::memcpy(msg_alloc_call(TASK_CP, fn, sizeof v), &v, sizeof v);
    msg_post(TASK_CP);
}

u32 word_of(void *p) {
    u32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// ---- modes -------------------------------------------------------------------------------------

void audio_enter_mode(u32 type) {
    if (g.lock != 0) {
        return;
    }
    if (g.powerup != 0) {
        audio_powerup_stop();
    }
    g.entered = 1;
    audio_vact_source_update(SRC_MODE, 1);
    switch (type) {
    case 0: audio_set_mode(0); break;
    case 1: audio_set_mode(1); break;
    case 2: audio_set_mode(2); break;
    case 3: audio_set_mode(4); break;
    default: break;
    }
    audio_apply_routes_full();
}

void audio_leave_mode(void) {
    if (g.entered == 0) {
        return;
    }
    g.entered = 0;
    audio_vact_source_update(SRC_MODE, 0);
    audio_clear_mode();
    audio_apply_routes_full();
}

void audio_mode_mark_pending(void) { g.entered = 1; }
u8 audio_mode_entered(void) { return g.entered; }
void audio_post_lock(void) {
    msg_post_call(TASK_CP, [](void *) { g.lock = 1; });
}
void audio_post_unlock(void) {
    msg_post_call(TASK_CP, [](void *) { g.lock = 0; });
}

// ---- power-up path -------------------------------------------------------------------------

void audio_powerup_start(void) {
    if (g.powerup != 0) {
        return;
    }
    g.powerup = 1;
    audio_side_b_enable();
    audio_vact_source_update(SRC_LEASE_X, 1);
    audio_set_mode(POWERUP_MODE);
    audio_apply_routes_full();
}

void audio_powerup_stop(void) {
    if (g.powerup == 0) {
        return;
    }
    g.powerup = 0;
    audio_side_a_enable();
    audio_vact_source_update(SRC_LEASE_X, 0);
    audio_final_alt_leave();
    audio_clear_mode();
    audio_apply_routes_full();
}

void audio_post_powerup_stop(void) {
    msg_post_call(TASK_CP, [](void *) { audio_powerup_stop(); });
}
void audio_post_powerup_check(void) {
    msg_post_call(TASK_CP, [](void *) {});
}
u8 audio_powerup_active(void) { return g.powerup; }

// ---- leases ----------------------------------------------------------------------------------

void audio_lease_x_post_request(u32 value, AudioLeaseOwner owner) {
    post_request(request_cp, Request{value, 0, 1, owner});
}
void audio_lease_x_post_release(AudioLeaseOwner owner) {
    post_request(release_cp, Request{0, 0, 1, owner});
}
u32 audio_lease_x_owner_is(AudioLeaseOwner fn) { return g.x.owner != nullptr && g.x.owner == fn; }
u32 audio_lease_x_value(void) {
    return g.x.owner != nullptr ? g.x.value : AUDIO_LEASE_NO_OWNER_VALUE;
}
void audio_lease_x_post_flags(u8 mode_wanted, u8 second) {
    post_word([](void *p) {
        const u32 v = word_of(p);
        g.x.mode_wanted = static_cast<u8>(v & 0xFF);
        g.x.second = static_cast<u8>(v >> 8);
    }, u32{mode_wanted} | u32{second} << 8);
}
void audio_lease_x_post_mode(u32 on) {
    post_word([](void *p) { audio_lease_x_mode(word_of(p)); }, on);
}

void audio_lease_x_mode(u32 on) {
    if (on != 0 && g.x.mode_applied == 0) {
        audio_set_mode(POWERUP_MODE);
        audio_apply_routes_full();
    } else if (on == 0 && g.x.mode_applied != 0) {
        audio_apply_routes_b();
        audio_final_alt_leave_latched();
        audio_clear_mode();
        audio_apply_routes_full();
    }
    g.x.mode_applied = on != 0 ? 1 : 0;
}

void audio_lease_y_post_request(u32 type, u8 keep, AudioLeaseOwner owner) {
    post_request(request_cp, Request{type, keep, 0, owner});
}
void audio_lease_y_post_release(AudioLeaseOwner owner) {
    post_request(release_cp, Request{0, 0, 0, owner});
}
u32 audio_lease_y_owner_is(AudioLeaseOwner fn) { return g.y.owner != nullptr && g.y.owner == fn; }
u32 audio_lease_y_value(void) {
    return g.y.owner != nullptr ? g.y.value : AUDIO_LEASE_NO_OWNER_VALUE;
}
u32 audio_lease_state(u32 which) { return which == 0 ? g.x.state : g.y.state; }

void audio_client14_post_start(u32 type) {
    post_word([](void *p) {
        audio_vact_source_update(SRC_LEASE_X, 1);
        audio_send_mode(word_of(p));
        audio_final_alt_enter_latched();
        audio_apply_routes_full();
    }, type);
}

void audio_client14_post_stop(void) {
    msg_post_call(TASK_CP, [](void *) {
        audio_final_alt_leave_latched();
        audio_apply_routes_full();
        audio_vact_source_update(SRC_LEASE_X, 0);
    });
}

void audio_post_check_byte(u8 a, u8 b) {
    post_word([](void *p) {
        const u32 first = word_of(p) & 0xFF;
        if (first >= 1 && first <= 6) {
            fatal(first, 7, SYS_HERE());
        }
        if (first > 11) {
            fatal(first, 11, SYS_HERE());
        }
    }, u32{a} | u32{b} << 8);
}

void audio_mode_reset_for_test(void) { g = Modes{}; }
