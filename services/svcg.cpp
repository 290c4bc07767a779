// services/svcg.cpp: the talkaround service.
#include "services/svcg.h"

#include <cstring>

#include "callctl/chan_act.h"
#include "features/feat_lines.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/p25app_ready.h"
#include "services/scan_state.h"
#include "services/txstat.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u16 kNone = 0xFFFF;
enum : u32 { kOpOn = 0, kOpOff = 1 };

struct State {
    u8 requested = 0;
    u8 blocked = 0;
    u16 channel = kNone;
    u32 mode = 0;
    u32 cp_state = SVCG_CP_OFF;
};
State g;

void ui_event(u32 value, u8 a) { feat_post_ui_event(SVCG_UI_EVENT, value, a, 1); }

// Runs in the CP task: only hands the answer to the PERS task.
void cp_callback(const u32 *status) {
    const u32 result = status != nullptr ? *status : 1;
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        u32 r;
        std::memcpy(&r, payload, sizeof r);
        svcg_on_cp_result(r);
    }, sizeof result);
    std::memcpy(p, &result, sizeof result);
    msg_post(TASK_PERS);
}

void send(u32 operation) { chan_post_talkaround(ChanTalkaroundRequest{operation, cp_callback}); }

void change(u32 operation) {
    if (g.cp_state == SVCG_CP_TURNING_ON || g.cp_state == SVCG_CP_TURNING_OFF) {
        evlog_record(SVCG_EVLOG_CHANGE_RUNNING, SYS_HERE(), g.cp_state, operation);
        return;
    }
    g.cp_state = operation == kOpOn ? SVCG_CP_TURNING_ON : SVCG_CP_TURNING_OFF;
    send(operation);
}
void turn_on() { change(kOpOn); }
void turn_off() { change(kOpOff); }

bool scanning() { return sreq_notified_state_on() != 0; }
bool trunk_ready() { return p25app_trunk_link_ready() != 0; }

}  // namespace

u8 svcg_entry_allows(void) {
    const u16 target = sreq_get_current_target();
    if (!db_is_open(1) || !db_has_instance(nullptr, SVCG_ENTRY_FIELD, target) ||
        db_field_element_count(nullptr, SVCG_ENTRY_FIELD, target) != 1) {
        evlog_record(SVCG_EVLOG_ENTRY_FIELD, SYS_HERE(), target, db_is_open(1) ? 1 : 0);
        return 0;
    }
    return db_read_field(nullptr, SVCG_ENTRY_FIELD, target, 0, 8, false, false) != 0 ? 1 : 0;
}

u8 svcg_allowed(void) {
    if (g.blocked != 0 || scanning() || trunk_ready() || svcg_entry_allows() == 0) {
        return 0;
    }
    return dreq_head_active_on_target() != 0 ? 1 : 0;
}

u8 svcg_active_on_channel(u16 channel) {
    return channel != kNone && g.channel != kNone && channel == g.channel &&
                   g.cp_state == SVCG_CP_ON
               ? 1
               : 0;
}

void svcg_reset(void) {
    g.requested = 0;
    g.blocked = 0;
    g.channel = kNone;
}

void svcg_on_cp_result(u32 result) {
    switch (g.cp_state) {
    case SVCG_CP_TURNING_ON:
        if (result == 0) {
            g.cp_state = SVCG_CP_ON;
        }
        break;
    case SVCG_CP_TURNING_OFF:
        if (result == 0) {
            g.cp_state = SVCG_CP_OFF;
        }
        break;
    default: evlog_record(SVCG_EVLOG_STRAY_RESULT, SYS_HERE(), g.cp_state, result); break;
    }
}

void svcg_on_activation(void) {
    if (svcg_allowed() == 0) {
        g.cp_state = SVCG_CP_OFF;
        return;
    }
    if (g.requested != 0) {
        turn_on();
    } else {
        turn_off();
    }
    if (g.mode == 1) {
        ui_event(g.requested != 0 ? SVCG_EV_ON : SVCG_EV_OFF, 0);
    }
}

void svcg_on_activity(u32 code) {
    g.blocked = code == 1 ? 1 : 0;
    if (g.requested == 0) {
        ui_event(SVCG_EV_OFF, 0);
        return;
    }
    if (g.cp_state <= SVCG_CP_TURNING_OFF) {
        g.cp_state = SVCG_CP_OFF;
    }
    if (g.mode == 0) {
        g.requested = 0;
        ui_event(SVCG_EV_OFF, 0);
    } else if (code == 1 || code == 2 || svcg_entry_allows() == 0 || trunk_ready()) {
        ui_event(SVCG_EV_OFF, 0);
    } else {
        turn_on();
        ui_event(SVCG_EV_ON, 0);
    }
}

void svcg_start_on_channel(u32 mode, u16 channel) {
    if (g.requested != 0) {
        return;
    }
    g.mode = mode;
    g.channel = channel;
    if (mode == 1) {
        g.requested = 1;
    }
    if (dreq_head_active_on_target() == 0 || scanning() || trunk_ready() || g.blocked != 0 ||
        svcg_entry_allows() == 0) {
        ui_event(SVCG_EV_REFUSED, 1);
        return;
    }
    if (txstat_is_transmitting() != 0) {
        ui_event(SVCG_EV_REFUSED, 1);
        if (mode == 1) {
            g.requested = 0;
        }
        return;
    }
    ui_event(SVCG_EV_ON, 1);
    g.requested = 1;
    if (dreq_head_is_client_channel_or_list() == 0) {
        turn_on();
    }
}

void svcg_stop_on_channel(u16 channel) {
    if (channel == kNone) {
        evlog_record(SVCG_EVLOG_NO_CHANNEL, SYS_HERE(), g.channel, g.mode);
    }
    if (g.requested == 0 || (channel != g.channel && g.mode != 1)) {
        return;
    }
    if (txstat_is_transmitting() != 0) {
        ui_event(SVCG_EV_BUSY, 1);
        return;
    }
    if (svcg_allowed() != 0) {
        ui_event(SVCG_EV_OFF, 1);
        turn_off();
    }
    g.requested = 0;
    g.channel = kNone;
}

void svcg_retry_pending(void) {
    if (g.cp_state == SVCG_CP_TURNING_ON) {
        send(kOpOn);
    } else if (g.cp_state == SVCG_CP_TURNING_OFF) {
        send(kOpOff);
    }
}

SvcgView svcg_view(void) { return SvcgView{g.requested, g.blocked, g.channel, g.mode, g.cp_state}; }

