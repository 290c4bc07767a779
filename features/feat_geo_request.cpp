// features/feat_geo_request.cpp: the geofence's automatic supplementary-service requests: the
// access check, the request message 0x1435 from the configuration's request records, and the
// request timer that retries while the channel is not ready.
#include <cstring>

#include "board/platform_table.h"
#include "features/feat_geo.h"
#include "features/feat_geo_queue.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

// Configuration records (database 1): request records and the values and targets they index.
constexpr u32 F_REQUEST_COUNT = 0x12AFF;
constexpr u32 F_REQUEST_VALUE = 0x12A00;
constexpr u32 F_REQUEST_TYPE = 0x12A01;
constexpr u32 F_REQUEST_TARGET = 0x12A02;
constexpr u32 F_VALUE14_COUNT = 0x1D0FF;
constexpr u32 F_VALUE14 = 0x1D000;
constexpr u32 F_VALUE15_COUNT = 0x1CEFF;
constexpr u32 F_VALUE15 = 0x1CE00;
constexpr u32 F_GROUP_COUNT = 0x1CAFF;
constexpr u32 F_GROUP = 0x1CA02;
constexpr u32 F_UNIT_COUNT = 0x1CCFF;
constexpr u32 F_UNIT = 0x1CC02;

constexpr u8 kGeoSub = 7;
constexpr u32 kPriorityBlocks = 8;

struct Req {
    Timer *timer;
    u8 blocked;
};
Req g_req;

void put16(u8 *m, u32 at, u16 v) { std::memcpy(m + at, &v, sizeof v); }
void put32(u8 *m, u32 at, u32 v) { std::memcpy(m + at, &v, sizeof v); }

void timer_call(void *) {
    switch (geo_req_state()) {
    case GEO_REQ_IDLE: geo_queue_run(); return;
    case GEO_REQ_HOLDING:
        geo_req_set_state(GEO_REQ_IDLE);
        geo_queue_run();
        return;
    default: return;  // a request is out or answered: its handshake goes on
    }
}

void timer_expired(void) { msg_post_call(TASK_PERS, timer_call); }

u32 winner_priority(void) {
    const FeatGeoOps &ops = feat_geo_ops();
    return ops.winner_priority != nullptr ? ops.winner_priority() : 0;
}

// The target selection of a request on a conventional channel, from the current target.
u16 target_selection(void) {
    const FeatGeoOps &ops = feat_geo_ops();
    const GeoTargetRecord t = geo_current_target_copy();
    if (t.kind == 3 && t.count != 0) {
        return t.ids[0];
    }
    if (t.kind == 4 && t.count != 0) {
        u8 group = 0;
        u16 selected = 0;
        const u8 available =
            ops.data_status != nullptr ? ops.data_status(&group, &selected) : 0;
        u16 primary = 0;
        if ((available == 0 || group == 0 || selected != t.ids[0]) && db_initialised() &&
            db_is_open(1) && cfg_list_primary_target(t.ids[0], &primary)) {
            return primary;
        }
    }
    return ops.active_selection != nullptr ? ops.active_selection() : 0;
}

// value index < count, else the event (index, count).
bool below(u32 value, u32 count_field, s32 line) {
    const u32 count = geo_config().record_count(count_field);
    if (value < count) {
        return true;
    }
    evlog_record_input(line, SYS_HERE(), value, count);
    return false;
}

}  // namespace

u8 geo_access_blocked(void) {
    const u32 p = winner_priority();
    if (geo_req_state() != GEO_REQ_IDLE) {
        if (p > kPriorityBlocks) {
            g_req.blocked = 1;
            return 1;
        }
        if (g_req.blocked != 0) {
            g_req.blocked = 0;
            if (p != kPriorityBlocks) {
                geo_req_set_state(GEO_REQ_IDLE);
            }
        }
        return geo_req_state() != GEO_REQ_IDLE ? 1 : 0;
    }
    g_req.blocked = p > kPriorityBlocks ? 1 : 0;
    return g_req.blocked;
}

u8 geo_read_request_target(u8 *message, const GeoQueueEntry *entry) {
    const GeoConfigReader &cfg = geo_config();
    if (cfg.open() == 0) {
        evlog_record_input(GEO_EVLOG_REQ_RECORD, SYS_HERE(), entry->index, 0);
        return 0;
    }
    if (!below(entry->index, F_REQUEST_COUNT, GEO_EVLOG_REQ_RECORD)) {
        return 0;
    }
    const u32 value_index = cfg.field(F_REQUEST_VALUE, entry->index);
    u32 service = 0;
    u32 value = 0;
    if (entry->kind == 14) {
        if (!below(value_index, F_VALUE14_COUNT, GEO_EVLOG_REQ_VALUE_14)) {
            return 0;
        }
        service = 8;
        value = cfg.field(F_VALUE14, static_cast<u16>(value_index));
    } else if (entry->kind == 15) {
        if (!below(value_index, F_VALUE15_COUNT, GEO_EVLOG_REQ_VALUE_15)) {
            return 0;
        }
        service = 2;
        value = cfg.field(F_VALUE15, static_cast<u16>(value_index));
    } else {
        evlog_record_input(GEO_EVLOG_REQ_KIND, SYS_HERE(), entry->kind, 0);
        return 0;
    }
    const u32 type = cfg.field(F_REQUEST_TYPE, entry->index);
    const u32 target_index = cfg.field(F_REQUEST_TARGET, entry->index);
    u32 target = 0;
    u8 group = 1;
    switch (type) {
    case 0: break;
    case 1:
        if (!below(target_index, F_GROUP_COUNT, GEO_EVLOG_REQ_GROUP)) {
            return 0;
        }
        target = cfg.field(F_GROUP, static_cast<u16>(target_index));
        break;
    case 2:
        if (!below(target_index, F_UNIT_COUNT, GEO_EVLOG_REQ_UNIT)) {
            return 0;
        }
        target = cfg.field(F_UNIT, static_cast<u16>(target_index));
        group = 0;
        break;
    default:
        evlog_record_input(GEO_EVLOG_REQ_TYPE, SYS_HERE(), type, 0);
        return 0;
    }
    put32(message, GEO_SVC_AT_TYPE, service);
    put32(message, GEO_SVC_AT_TARGET, target);
    message[GEO_SVC_AT_GROUP] = group;
    put16(message, GEO_SVC_AT_VALUE, static_cast<u16>(value));
    return 1;
}

void geo_send_request(const GeoQueueEntry *entry) {
    if (geo_req_state() != GEO_REQ_IDLE) {
        return;
    }
    const u8 trunked = geo_trunked_flag();
    if (geo_ready_flag() == 0 || (trunked == 0 && geo_saved_channel() != geo_last_channel())) {
        geo_req_timer_start(GEO_REQ_RETRY_MS);
        return;
    }
    geo_req_timer_stop();
    if (entry->kind != 14 && entry->kind != 15) {
        evlog_record(GEO_EVLOG_REQUEST_EMPTY, SYS_HERE(), entry->kind, entry->index);
        return;
    }
    u8 *m = static_cast<u8 *>(mem_alloc(GEO_SVC_REQUEST_BYTES));
    std::memset(m, 0, GEO_SVC_REQUEST_BYTES);
    if (geo_read_request_target(m, entry) == 0) {
        mem_free(m);
        return;
    }
    const TaskMessage head{static_cast<u16>(GEO_SVC_REQUEST_BYTES), GEO_MSG_SVC_REQUEST,
                           MSG_KIND_BUILT};
    std::memcpy(m, &head, sizeof head);
    m[8] = board_local_platform();
    m[9] = kGeoSub;
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    const u16 selection = trunked != 0 ? u16{0xFFFE} : target_selection();
    put16(m, GEO_SVC_AT_SELECTION, selection);
    put16(m, GEO_SVC_AT_TIMEOUT, 3000);
    if (trunked == 0 && db_initialised() && db_is_open(1)) {
        geo_set_stored_system_kind(cfg_channel_system_kind(selection));
    }
    msg_send(TASK_PERS, GEO_MSG_SVC_REQUEST, reinterpret_cast<TaskMessage *>(m));
    geo_req_set_state(GEO_REQ_SENT);
}

void geo_req_timer_start(u32 ms) {
    if (tmr_is_valid(g_req.timer) == 0) {
        g_req.timer = tmr_create_callback(timer_expired);
    }
    tmr_start(g_req.timer, ms);
}

void geo_req_timer_stop(void) {
    if (tmr_is_valid(g_req.timer) != 0) {
        tmr_stop(g_req.timer);
    }
}

void geo_req_start(void) {
    if (tmr_is_valid(g_req.timer) == 0) {
        g_req.timer = tmr_create_callback(timer_expired);
    }
    geo_copy_pending_flags();
}

void geo_req_stop(void) {
    geo_req_set_state(GEO_REQ_IDLE);
    g_req.blocked = 0;
    if (g_req.timer != nullptr) {
        tmr_delete(&g_req.timer);
    }
    geo_clear_ready_flag();
}

void geo_req_reset_for_tests(void) { g_req = Req{}; }
