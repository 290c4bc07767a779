// services/mfra.cpp
#include "services/mfra.h"

#include <cstring>

#include "features/feat_flags.h"
#include "platform/byteorder.h"
#include "p25sig/requests/treq_build.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ids_group.h"
#include "services/p25app_reg.h"
#include "services/sreq_change.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 kFieldFeatureOn = 0x1E60F;
constexpr u32 kFieldAssignable = 0x1E610;
constexpr u16 kNone = 0xFFFF;

enum : u32 {
    kCodeAssign = 0,
    kCodeClear = 1,
    kCodeModeOn = 2,
    kCodeModeOff = 3,
    kCodeOwnRequest = 4,
    kCodeEnd = 0x84,
    kAckBase = 128,
};

struct State {
    u8 feature_on;
    u16 assignable_profile;
    u32 pending_state;  // 0 none, 4 the own request is pending
    MfraCallback callback;
    u32 request_handle;
    u32 ack_handle;
    u8 assignment_acked;
    u8 clear_acked;
    u8 profile_changed;
    Timer *timer;
    u16 user;
    u8 subscribed;
};
State g;

u32 cfg(u32 field, u16 instance, u8 bits) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, bits, false, false);
}

u16 current_profile(void) { return chan_get_profile(); }

AssignmentItem read_item(void) {
    u8 image[MFRA_ITEM_BYTES] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    nv_read(NV_ITEM_ASSIGNMENT, image, sizeof image);
    return mfra_item_decode(image);
}

void store_item(const AssignmentItem &item) {
    u8 image[MFRA_ITEM_BYTES];
    mfra_item_encode(item, image);
    if (nv_begin()) {
        nv_write(NV_ITEM_ASSIGNMENT, image, sizeof image);
        nv_end(nullptr);
    }
}

void show_mode_flag(u8 flag) { feat_post_ui_notice(4, 2, 9, 0, flag != 0 ? 1 : 2); }

// The own request leaves the maker-specific request queue.
void drop_handle(void) {
    if (g.request_handle != 0) {
        const u32 handle = g.request_handle;
        g.request_handle = 0;
        mfr_post_request_done(&handle);
    }
}

// Ends the own pending request: the callback once, the handle dropped.
void end_own(u32 result) {
    if (g.pending_state != kCodeOwnRequest) {
        return;
    }
    const MfraCallback callback = g.callback;
    g.pending_state = 0;
    g.callback = nullptr;
    drop_handle();
    if (callback != nullptr) {
        callback(result);
    }
}

void on_request_done(const RequestResult *) {
    msg_post_call(TASK_PERS, [](void *) { mfra_on_ack_complete(); });
}

void on_own_done(const RequestResult *result) {
    const u32 code = result->result;
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            u32 r;
            std::memcpy(&r, payload, sizeof r);
            // The queue gave the request up: it ends with 1.
            if (r != 0) {
                end_own(1);
            }
        },
        sizeof code);
    std::memcpy(p, &code, sizeof code);
    msg_post(TASK_PERS);
}

void acknowledge(u32 code, u16 value) {
    g.ack_handle = mfr_send_short_message(on_request_done, value, static_cast<u8>(code), 0, MFRA_SERVICE);
}

void on_change_done(u32 result, uintptr_t) {
    if (result == 2) {
        mfra_clear_assigned_group();
    }
}

void on_timer_posted(void *) {
    sreq_request_channel_change(1, 4, 2, 0, on_change_done, 0, g.assignable_profile, 0, 0, kNone, 0);
}

void command(const SignallingMessage &m) {
    if (m.address != p25app_get_working_unit_id() || m.payload.words.octets[0] != 2) {
        return;
    }
    const u32 code = m.payload.words.octets[1];
    const u16 value = m.payload.words.words[0];
    AssignmentItem item = read_item();
    switch (code) {
    case kCodeAssign:
        end_own(0);
        if (g.feature_on != 0) {
            item.assigned_group = value;
            store_item(item);
            g.assignment_acked = 1;
        }
        acknowledge(kAckBase + code, value);
        return;
    case kCodeClear: {
        end_own(0);
        const u16 old = item.assigned_group;
        item.assigned_group = 0;
        item.mode_flag = 0;
        store_item(item);
        g.clear_acked = 1;
        acknowledge(kAckBase + code, old);
        return;
    }
    case kCodeModeOn:
    case kCodeModeOff:
        end_own(0);
        item.mode_flag = code == kCodeModeOn ? 1 : 0;
        store_item(item);
        show_mode_flag(item.mode_flag);
        acknowledge(kAckBase + code, 0);
        return;
    case kCodeEnd:
        end_own(0);
        return;
    default:
        return;
    }
}

void on_signalling_cp(const SignallingMessage *message) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            SignallingMessage m;
            std::memcpy(&m, payload, sizeof m);
            mfra_on_signalling(m);
        },
        sizeof *message);
    std::memcpy(p, message, sizeof *message);
    msg_post(TASK_PERS);
}

}  // namespace

void mfra_item_encode(const AssignmentItem &item, u8 *out8) {
    out8[0] = item.mode_flag;
    out8[1] = 0;
    be16_put(out8 + 2, item.assigned_group);
    be16_put(out8 + 4, item.cleared_word);
    be16_put(out8 + 6, item.return_profile);
}

AssignmentItem mfra_item_decode(const u8 *in8) {
    AssignmentItem item{};
    item.mode_flag = in8[0];
    item.assigned_group = be16_get(in8 + 2);
    item.cleared_word = be16_get(in8 + 4);
    item.return_profile = be16_get(in8 + 6);
    return item;
}

void mfra_network_changed(u16 network) {
    g.feature_on = cfg(kFieldFeatureOn, network, 16) != 0 ? 1 : 0;
    g.assignable_profile = g.feature_on != 0 ? static_cast<u16>(cfg(kFieldAssignable, network, 16)) : kNone;
    if (g.subscribed == 0) {
        g.subscribed = 1;
        g.user = sig_alloc_user();
        for (u32 key : {0x9004u, 0x9008u, 0x9007u}) {
            sig_register_handler(on_signalling_cp, key, g.user);
        }
        sig_enable_user(g.user);
    }
}

void mfra_profile_changed(void) {
    if (current_profile() != g.assignable_profile) {
        if (g.timer != nullptr) {
            tmr_delete(&g.timer);
        }
        g.profile_changed = 1;
    }
    mfra_cancel_request();
}

u32 mfra_request(MfraCallback callback) {
    if (g.pending_state != 0 || g.assignment_acked != 0 || g.clear_acked != 0) {
        if (callback != nullptr) {
            callback(2);
        }
        return 2;
    }
    g.callback = callback;
    g.pending_state = kCodeOwnRequest;
    g.request_handle = mfr_send_short_message(on_own_done, 0, kCodeOwnRequest, 1, MFRA_SERVICE);
    return 0;
}

void mfra_cancel_request(void) {
    g.callback = nullptr;
    if (g.pending_state == kCodeOwnRequest) {
        g.pending_state = 0;
        drop_handle();
    }
}

u32 mfra_feature_on(void) { return g.feature_on; }
u16 mfra_assignable_profile(void) { return g.assignable_profile; }
u16 mfra_assigned_group(void) { return read_item().assigned_group; }
u32 mfra_on_assignable_profile(void) {
    return g.assignable_profile != kNone && current_profile() == g.assignable_profile ? 1 : 0;
}

P25GroupAddress mfra_group_address_of(u16 profile) {
    P25GroupAddress a{};
    if (db_initialised() && db_is_open(1) && cfg_channel_index_valid(profile, nullptr)) {
        a = cp_read_group_address(profile);
    }
    if (g.feature_on != 0 && profile == g.assignable_profile) {
        a.talkgroup = mfra_assigned_group();
    }
    return a;
}

void mfra_select_saved_group(u32, u32, u32) {
    g.profile_changed = 0;
    const P25GroupAddress a{mfra_assigned_group(), p25app_get_reg_system_id(), p25app_get_reg_wacn()};
    ids_select_group_address(a, MFRA_SELECT_DELAY_MS);
}

void mfra_clear_assigned_group(void) {
    AssignmentItem item = read_item();
    item.assigned_group = 0;
    store_item(item);
}

void mfra_on_signalling(const SignallingMessage &message) {
    switch (message.key) {
    case 0x9004:
        command(message);
        return;
    case 0x9008:
    case 0x9007:
        if (g.pending_state == kCodeOwnRequest && message.address == p25app_get_working_unit_id() &&
            message.payload.response.service_type == 1) {
            end_own(message.key == 0x9008 ? 0 : 3);
        }
        return;
    default:
        return;
    }
}

void mfra_on_ack_complete(void) {
    AssignmentItem item = read_item();
    if (g.assignment_acked != 0) {
        if (current_profile() != g.assignable_profile && item.return_profile == kNone) {
            item.return_profile = current_profile();
            store_item(item);
        }
        g.assignment_acked = 0;
        if (g.timer == nullptr) {
            g.timer = tmr_create_callback([] { msg_post_call(TASK_PERS, on_timer_posted); });
        }
        tmr_start(g.timer, MFRA_DELAY_MS);
        return;
    }
    if (g.clear_acked != 0) {
        if (current_profile() == g.assignable_profile) {
            if (g.profile_changed != 0 || item.return_profile == kNone) {
                ids_select_group_now(P25GroupAddress{});
            } else {
                sreq_request_channel_change(1, 4, 2, 0, nullptr, 0, item.return_profile, 0, 0, kNone, 0);
            }
        }
        item.return_profile = kNone;
        g.assignment_acked = 0;
        g.clear_acked = 0;
        item.cleared_word = 0;
        store_item(item);
        show_mode_flag(item.mode_flag);
        return;
    }
    ids_select_group_address(ids_get_pending_group(), 0);
}

void mfra_reset_for_tests(void) {
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    const u16 user = g.user;
    const u8 subscribed = g.subscribed;
    g = State{};
    g.assignable_profile = kNone;
    g.user = user;
    g.subscribed = subscribed;
}

void mfra_set_feature_for_tests(u8 on, u16 profile) {
    g.feature_on = on;
    g.assignable_profile = on != 0 ? profile : kNone;
}

AssignmentItem mfra_item(void) { return read_item(); }
