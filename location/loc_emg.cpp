// location/loc_emg.cpp
#include "location/loc_emg.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_persinit.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/acc.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_gates.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct Emergency {
    u8 active;
    LocEmgStartStop start_stop;
    LocEmgUnitRequest unit_request;
    LocEmgEnded ended;
    LocEmgServices services;
};
Emergency g_emg{};

void send_state(u32 kind, const UnitRecord *unit) {
    auto *m = static_cast<u8 *>(mem_calloc(1, LOC_EMG_STATE_BYTES));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = LOC_EMG_STATE_BYTES;
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[10] = board_local_platform();
    be32_put(m + 12, kind);
    if (unit != nullptr) {
        be32_put(m + 16, unit->unit_id);
        const u8 n = unit->alias_length < sizeof unit->alias ? unit->alias_length : 32;
        m[20] = n;
        std::memcpy(m + 21, unit->alias, n);
    }
    msg_send(TASK_PERS, LOC_EMG_MSG_STATE, head);
    feat_persinit_notify(g_emg.active != 0 ? 7 : 9);
}

void toggle(void *) {
    if (g_emg.start_stop != nullptr && g_emg.active == 0) {
        g_emg.start_stop(1);
        return;
    }
    loc_emg_state_event(2, nullptr);
}

}  // namespace

void loc_emg_register(LocEmgStartStop start_stop, LocEmgUnitRequest unit_request, LocEmgEnded ended) {
    g_emg.start_stop = start_stop;
    g_emg.unit_request = unit_request;
    g_emg.ended = ended;
}

void loc_emg_set_services(const LocEmgServices &services) { g_emg.services = services; }

void loc_emg_state_event(u32 kind, const void *unit_record) {
    const auto *unit = static_cast<const UnitRecord *>(unit_record);
    if (kind == 4) {
        send_state(4, unit);
        return;
    }
    if (kind == 0) {
        if (g_emg.active == 0) {
            g_emg.active = 1;
            send_state(0, nullptr);
        }
        return;
    }
    const bool was_active = g_emg.active != 0;
    g_emg.active = 0;
    if (g_emg.services.end_active_on_event != nullptr) {
        g_emg.services.end_active_on_event(LOC_EMG_SREQ_EVENT);
    }
    if (g_emg.services.emergency_stop != nullptr) {
        g_emg.services.emergency_stop();
    }
    if (was_active) {
        send_state(kind, unit);
    }
}

void loc_emg_post_toggle(void) { msg_post_call(TASK_PERS, toggle); }

void loc_emg_stop_if_active(void) {
    if (g_emg.start_stop != nullptr && g_emg.active != 0) {
        g_emg.start_stop(0);
    }
}

u8 loc_emg_is_active(void) { return g_emg.active; }

void loc_emg_unit_request(u32 unit_id) {
    if (g_emg.unit_request != nullptr) {
        g_emg.unit_request(unit_id, 0);
    }
}

LocEmgRoute loc_emg_route_for(u32 selector, u8 headset, u8 accessory) {
    if (selector == 5 || (selector == 6 && headset == 0)) {
        if (accessory != 0) {
            return {1, 2};
        }
        return headset == 0 ? LocEmgRoute{0, 1} : LocEmgRoute{6, 5};
    }
    switch (selector) {
    case 1: return {1, 2};
    case 4: return {4, 6};
    case 6: return {6, 5};
    default: return {selector, 1};  // 0, 2, 3 and above 6
    }
}

void loc_emg_audio_route(void) {
    const u32 selector =
        db_is_open(1) ? db_read_field(nullptr, LOC_EMG_FIELD_AUDIO_ROUTE, 0, 0, 16, false, false) : 0;
    const u8 headset =
        g_emg.services.headset_audio_up != nullptr && g_emg.services.headset_audio_up() != 0 ? 1 : 0;
    if (selector == 3 || selector > 6) {
        evlog_record_input(LOC_EMG_EVLOG_ROUTE, SYS_HERE(), selector, 0);
    }
    const LocEmgRoute r = loc_emg_route_for(selector, headset, acc_get(3) != 0 ? 1 : 0);
    if (g_emg.services.set_headset_route != nullptr) {
        g_emg.services.set_headset_route(r.path == 5 ? 1 : 0);
    }
    // The audio layer takes the pair as an output-type request (route as its kind, audio path as
    // the output type) and names the audio configuration that carries the path.
    audio_post_output_type(r.route, r.path);
    if (g_emg.services.route_event != nullptr) {
        g_emg.services.route_event(audio_find_config(r.path), r.path);
    }
}

void loc_emg_on_request(const TaskMessage *message) {
    // The indications and the requests share the id and the node bytes (the serial command
    // interface names sub-address 0 as this module does): the sender tells them apart. This module
    // sends its indications from the PERS task; requests come from the other tasks.
    const u32 sender = task_message_sender(message);
    if (sender == TASK_PERS || sender >= TASK_COUNT || message->length < 20) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    switch (be32_get(b + 12)) {
    case 0: {
        u16 network = 0;
        if (g_emg.active != 0 || feat_get_current_network(&network) == 0 || !db_is_open(1) ||
            !db_has_instance(nullptr, LOC_EMG_FIELD_START_ALLOWED, network) ||
            db_read_field(nullptr, LOC_EMG_FIELD_START_ALLOWED, network, 0, 8, false, false) == 0) {
            return;
        }
        auto *m = static_cast<u8 *>(mem_calloc(1, 16));
        auto *head = reinterpret_cast<TaskMessage *>(m);
        head->length = 16;
        head->kind = MSG_KIND_BUILT;
        m[8] = b[8];
        m[9] = b[9];
        be32_put(m + 12, 13);
        msg_send(TASK_PERS, LOC_EMG_MSG_START_REQUEST, head);
        return;
    }
    case 1:
        loc_emg_stop_if_active();
        return;
    case 3: {
        if (g_emg.ended == nullptr || message->length < 21) {
            return;
        }
        UnitRecord unit{};
        unit.unit_id = be32_get(b + 16);
        const u32 room = message->length - 21u;
        u32 n = b[20] < 32 ? b[20] : 32;
        n = n < room ? n : room;
        unit.alias_length = static_cast<u8>(n);
        std::memcpy(unit.alias, b + 21, n);
        g_emg.ended(&unit);
        return;
    }
    default:
        return;
    }
}

void loc_emg_reset_for_tests(void) { g_emg = Emergency{}; }
