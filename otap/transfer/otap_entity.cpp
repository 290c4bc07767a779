// otap/transfer/otap_entity.cpp
#include "otap/transfer/otap_entity.h"

#include "BaseLibrary/random.h"
#include "board/battery.h"
#include "board/platform_table.h"
#include "features/feat_inhibit.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "otap/activation/otap_activation.h"
#include "otap/activation/otap_switch.h"
#include "otap/transfer/otap_bearer.h"
#include "otap/transfer/otap_entity_record.h"
#include "otap/transfer/otap_log.h"
#include "otap/transfer/otap_pdu.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_report.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;
constexpr u32 kStartRetryMs = 1000;
constexpr u32 kSendRetryMs = 2000;
constexpr u32 kResponseSlots = 2;

struct Control {
    OtapEntity *entity;
    bool stopped;
    Timer *start_retry;
    u32 active_bearer_id;
};
Control g_ctl;

struct Registration {
    u8 registered;
    bool has_server;
    OtapAddress server;
    OtapPdu *pdu;
    u32 override_ms;
    u32 interval;
    u8 countdown;
    u8 reset_count;
    u32 maximum;
    u32 initial;
    Timer *timer;
};
Registration g_reg;

// Outcomes of activations and rollbacks wait here for the NV item, one stored at a time.
struct Response {
    u32 type;
    u32 sufi;
    u32 result;
};
struct ResponseQueue {
    Response entries[kResponseSlots];
    u32 count;
    bool storing;  // the head is being written to the NV item
};
ResponseQueue g_rsp;

// ---------------------------------------------------------------------------------------------
// Start.

void start_retry_expired(void) { otap_post_entity_start(); }
void start_call(void *) { otap_entity_start(); }
void stop_call(void *) { otap_entity_stop(); }

// ---------------------------------------------------------------------------------------------
// Registration.

void reg_changed(void) { otap_registration_changed(); }

void reg_attempt(void *);
void reg_timer_expired(void) { msg_post_call(TASK_FS_CLIENT, reg_attempt); }

u32 random_below_interval(u32 interval) {
    return interval > 1 ? sys_random_below(interval - 1) : 0;
}

void reg_attempt(void *) {
    if (g_reg.pdu == nullptr || !g_reg.has_server || g_reg.timer == nullptr) {
        return;
    }
    g_reg.registered = 0;
    reg_changed();
    otap_pdu_set_seq(g_reg.pdu, otap_next_seq());
    otap_log_print(OTAP_LOG_LEVEL_ALL, "Re-attempting registration");
    if (otap_send(&g_reg.server, otap_pdu_buffer(g_reg.pdu), nullptr) == 0) {
        tmr_start(g_reg.timer, kSendRetryMs);
        return;
    }
    if (g_reg.maximum != 0 && g_reg.interval >= g_reg.maximum / 2) {
        g_reg.interval = g_reg.maximum;
    } else {
        g_reg.interval *= 2;
    }
    if (g_reg.countdown != 0) {
        --g_reg.countdown;
    }
    if (g_reg.reset_count != 0 && g_reg.countdown == 0) {
        g_reg.countdown = g_reg.reset_count;
        g_reg.interval = g_reg.initial;
        g_reg.override_ms = 0;
        tmr_start(g_reg.timer, g_reg.maximum + 2000 + random_below_interval(g_reg.initial));
    } else {
        tmr_start(g_reg.timer, 2000 + random_below_interval(g_reg.interval));
    }
}

// ---------------------------------------------------------------------------------------------
// Response queue.

void response_store_head(void);

void response_send(void *) {
    g_rsp.storing = false;
    if (g_rsp.count == 0) {
        return;
    }
    const Response head = g_rsp.entries[0];
    for (u32 i = 1; i < g_rsp.count; ++i) {
        g_rsp.entries[i - 1] = g_rsp.entries[i];
    }
    --g_rsp.count;
    u32 sufi = OTAP_SUFI_NONE;
    u32 result = 0;
    otap_last_result_read(&sufi, &result);
    if (sufi != OTAP_SUFI_NONE && g_reg.has_server) {
        OtapPdu *pdu = otap_pdu_new(head.type);
        if (pdu != nullptr) {
            otap_pdu_set_target(pdu, 0);
            otap_pdu_set_sufi(pdu, sufi);
            otap_response_set_result(pdu, result);
            otap_pdu_set_seq(pdu, otap_next_seq());
            otap_send(&g_reg.server, otap_pdu_buffer(pdu), nullptr);
            otap_pdu_free(pdu);
        }
    }
    response_store_head();
}

void response_stored(void) { msg_post_call(TASK_FS_CLIENT, response_send); }

void response_store_head(void) {
    if (g_rsp.storing || g_rsp.count == 0) {
        return;
    }
    g_rsp.storing = true;
    otap_last_result_store(g_rsp.entries[0].sufi, g_rsp.entries[0].result, response_stored);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life.

void otap_post_entity_start(void) { msg_post_call(TASK_FS_CLIENT, start_call); }
void otap_post_entity_stop(void) { msg_post_call(TASK_FS_CLIENT, stop_call); }

bool otap_enabled(void) {
    // A radio without its programming runs no entity.
    if (!db_is_open(kDb) || !db_has_instance(nullptr, OTAP_FIELD_ENABLED, 0) ||
        db_field_element_count(nullptr, OTAP_FIELD_ENABLED, 0) == 0) {
        return false;
    }
    return db_read_field(nullptr, OTAP_FIELD_ENABLED, 0, 0, 8, false, false) != 0;
}

bool otap_update_permitted(void) {
    BattRecord record{};
    if (batt_get_record(&record) == 0) {
        return false;
    }
    return record.level >= 10 && !feat_inhibit_permanent();
}

bool otap_entity_running(void) { return g_ctl.entity != nullptr; }

void otap_entity_start(void) {
    if (g_ctl.stopped) {
        return;
    }
    if (otap_start_inhibited() || board_platforms_ready() == 0) {
        if (g_ctl.start_retry == nullptr) {
            g_ctl.start_retry = tmr_create_callback(start_retry_expired);
        }
        tmr_start(g_ctl.start_retry, kStartRetryMs);
        return;
    }
    if (g_ctl.start_retry != nullptr) {
        tmr_delete(&g_ctl.start_retry);
    }
    OtapActivationRecord record{};
    if (otap_record_get(&record)) {
        if (record.result_logged == 0 && (record.op == 4 || record.op == 5)) {
            otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "%s %08X result=%d",
                           record.op == 4 ? "Activation" : "Rollback", record.sufi,
                           static_cast<int>(record.result));
            record.result_logged = 1;
            otap_record_request(&record);
            otap_switch_clear();
        }
        if ((record.op == 6 || record.op == 7) && otap_update_permitted()) {
            // The start flag of the activation engine is its own business: a pending
            // operation found here was left by the last run.
            if (otap_activate_or_rollback(record.op == 7, record.forced != 0, record.sufi)) {
                otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Pending operation %08X", record.sufi);
                return;
            }
            otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Could not start operation %08X", record.sufi);
        }
    }
    otap_notify_status(0);
    if (!otap_enabled()) {
        return;
    }
    if (g_ctl.entity != nullptr) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Entity already started");
        return;
    }
    otap_log_start();
    u32 address = 0;
    if (db_has_instance(nullptr, OTAP_FIELD_ENTITY_ADDRESS, 0) &&
        db_field_element_count(nullptr, OTAP_FIELD_ENTITY_ADDRESS, 0) > 0) {
        address = db_read_field(nullptr, OTAP_FIELD_ENTITY_ADDRESS, 0, 0, 32, false, false) & 0xFFFFFF;
    } else {
        evlog_record(OTAP_EVLOG_ENTITY_ADDRESS, SYS_HERE(), 0, 0);
    }
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Starting OTAP Entity %u", address);
    g_ctl.entity = otap_entity_create(address);
    otap_bearer_active(otap_bearer_list_enable());
}

void otap_entity_stop(void) {
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Shutting down OTAP Entity");
    g_ctl.stopped = true;
    if (g_ctl.start_retry != nullptr) {
        tmr_delete(&g_ctl.start_retry);
    }
    OtapEntity *entity = g_ctl.entity;
    g_ctl.entity = nullptr;
    if (entity != nullptr) {
        otap_entity_destroy(entity);
    }
    otap_bearer_list_fini();
    g_ctl.active_bearer_id = 0;
    otap_log_stop();
}

// ---------------------------------------------------------------------------------------------
// Bearers.

namespace {
struct BearerUpCall {
    u32 bearer_id;
    OtapBearerDesc desc;
};
void bearer_up_call(void *payload) {
    const auto *p = static_cast<const BearerUpCall *>(payload);
    otap_bearer_up(p->bearer_id, &p->desc);
}
void bearer_down_call(void *payload) { otap_bearer_down(*static_cast<const u32 *>(payload)); }
}  // namespace

void otap_post_bearer_up(u32 bearer_id, const OtapBearerDesc *descriptor) {
    auto *p = static_cast<BearerUpCall *>(msg_alloc_call(TASK_FS_CLIENT, bearer_up_call, sizeof(BearerUpCall)));
    p->bearer_id = bearer_id;
    p->desc = *descriptor;
    msg_post(TASK_FS_CLIENT);
}

void otap_post_bearer_down(u32 bearer_id) {
    auto *p = static_cast<u32 *>(msg_alloc_call(TASK_FS_CLIENT, bearer_down_call, sizeof(u32)));
    *p = bearer_id;
    msg_post(TASK_FS_CLIENT);
}

void otap_bearer_up(u32 bearer_id, const OtapBearerDesc *d) {
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Bearer %x is up using profile %d metric %u", bearer_id,
                   d->profile, d->metric);
    const OtapBearerEntry entry = {bearer_id, d->link_kind, d->mtu, d->link_rate, d->metric, d->profile};
    otap_bearer_active(otap_bearer_list_put(&entry));
}

void otap_bearer_down(u32 bearer_id) {
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Bearer %x is down", bearer_id);
    otap_bearer_active(otap_bearer_list_remove(bearer_id));
}

void otap_bearer_active(const OtapBearerEntry *preferred) {
    if (g_ctl.entity == nullptr) {
        return;
    }
    if (preferred == nullptr) {
        otap_udp_bearer_close();
        g_ctl.active_bearer_id = 0;
        return;
    }
    if (preferred->bearer_id == g_ctl.active_bearer_id) {
        return;
    }
    otap_udp_bearer_close();
    if (otap_udp_bearer_config(otap_entity_id(g_ctl.entity), preferred->bearer_id,
                               preferred->profile, preferred->link_kind, preferred->mtu,
                               preferred->link_rate) == 0) {
        evlog_record(OTAP_EVLOG_BEARER_CONFIG, SYS_HERE(), preferred->bearer_id,
                     g_ctl.active_bearer_id);
        return;
    }
    g_ctl.active_bearer_id = preferred->bearer_id;
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Bearer %x is active using profile %d",
                   preferred->bearer_id, preferred->profile);
}

u32 otap_active_bearer_id(void) { return g_ctl.active_bearer_id; }

// ---------------------------------------------------------------------------------------------
// Registration.

void otap_registration_start(u32 entity_address, u32 initial_ms, u32 maximum_ms, u8 reset_count,
                             u8 required) {
    if (entity_address == 0xFFFFFFFF || initial_ms == 0) {
        evlog_record(OTAP_EVLOG_REG_ARGS, SYS_HERE(), entity_address, initial_ms);
    }
    if (entity_address == 0 || required != 1) {
        g_reg.registered = 1;
        reg_changed();
        return;
    }
    g_reg.registered = 0;
    reg_changed();
    if (entity_address == 0xFFFFFFFF || initial_ms == 0) {
        return;
    }
    g_reg.maximum = maximum_ms;
    g_reg.initial = initial_ms;
    g_reg.reset_count = reset_count;
    if (g_reg.timer == nullptr) {
        g_reg.timer = tmr_create_callback(reg_timer_expired);
    }
    const OtapAddress *server = otap_peer_first_address(OTAP_PEER_SERVER);
    if (server == nullptr) {
        evlog_record(OTAP_EVLOG_REG_NO_SERVER, SYS_HERE(), 0, 0);
        if (g_reg.timer != nullptr) {
            tmr_delete(&g_reg.timer);
        }
        return;
    }
    g_reg.server = *server;
    g_reg.has_server = true;
    if (g_reg.pdu == nullptr) {
        g_reg.pdu = otap_pdu_new(OTAP_REGISTER_COMMAND);
        if (g_reg.pdu == nullptr) {
            evlog_record(OTAP_EVLOG_REG_NO_SERVER, SYS_HERE(), 1, 0);
            if (g_reg.timer != nullptr) {
                tmr_delete(&g_reg.timer);
            }
            return;
        }
    }
    otap_pdu_set_target(g_reg.pdu, 0);
    otap_pdu_set_reply_requested(g_reg.pdu, true);
    otap_pdu_set_reply_window(g_reg.pdu, 0);
    otap_register_set_entity(g_reg.pdu, entity_address);
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Starting registration of entity %08X with server at %s",
                   entity_address, otap_addr_text(&g_reg.server));
    g_reg.interval = g_reg.override_ms != 0 ? g_reg.override_ms : initial_ms;
    g_reg.countdown = reset_count;
    tmr_start(g_reg.timer, 1 + random_below_interval(g_reg.interval));
}

void otap_registration_stop(void) {
    g_reg.registered = 0;
    reg_changed();
    if (g_reg.timer != nullptr) {
        tmr_delete(&g_reg.timer);
    }
    otap_pdu_free(g_reg.pdu);
    g_reg.pdu = nullptr;
    if (g_reg.has_server) {
        otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "Registration stopped for server at %s",
                       otap_addr_text(&g_reg.server));
        g_reg.has_server = false;
    }
}

void otap_registration_on_pdu(const OtapAddress *source, const OtapPdu *pdu) {
    if (pdu == nullptr) {
        evlog_record(OTAP_EVLOG_REG_NULL_PDU, SYS_HERE(), 0, 0);
        return;
    }
    if (source == nullptr || !g_reg.has_server || !otap_addr_equal(source, &g_reg.server)) {
        return;
    }
    if (otap_pdu_type(pdu) != OTAP_REGISTER_RESPONSE) {
        if (g_reg.registered == 0 && g_reg.timer != nullptr) {
            g_reg.override_ms = 0;
            g_reg.countdown = g_reg.reset_count;
            g_reg.interval = g_reg.initial;
            msg_post_call(TASK_FS_CLIENT, reg_attempt);
        }
        return;
    }
    g_reg.override_ms = 0;
    g_reg.countdown = g_reg.reset_count;
    g_reg.interval = g_reg.initial;
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Registration response from server at %s",
                   otap_addr_text(&g_reg.server));
    if (g_reg.timer != nullptr) {
        if (g_reg.maximum != 0) {
            tmr_start(g_reg.timer, g_reg.maximum);
        } else {
            tmr_stop(g_reg.timer);
        }
    }
    g_reg.registered = otap_register_accepted(pdu) ? 1 : 0;
    reg_changed();
}

void otap_registration_set_interval(u32 ms) { g_reg.override_ms = ms; }
u8 otap_is_registered(void) { return g_reg.registered; }
u32 otap_registration_interval_ms(void) { return g_reg.interval; }

// ---------------------------------------------------------------------------------------------
// Responses.

void otap_response_queue(u32 result, u32 sufi, u32 type) {
    if (g_rsp.count >= kResponseSlots) {
        evlog_record(OTAP_EVLOG_RESPONSE_DROPPED, SYS_HERE(), type, sufi);
        return;
    }
    g_rsp.entries[g_rsp.count++] = {type, sufi, result};
    response_store_head();
}

// ---------------------------------------------------------------------------------------------
// Datagrams and transfer events.

void otap_receive(const OtapAddress *source, const u8 *bytes, u16 length) {
    if (length > otap_max_datagram()) {
        evlog_record(OTAP_EVLOG_RX_TOO_LONG, SYS_HERE(), length, otap_max_datagram());
    }
    OtapBuffer *buffer = otap_buf_from(bytes, length);
    if (buffer == nullptr) {
        return;
    }
    otap_log_datagram(OTAP_LOG_LEVEL_ALL, "Rx: ", buffer);
    otap_entity_dispatch(source, buffer);
    otap_buf_free(buffer);
}

void otap_transfer_event(const OtapTransferEventRecord *r) {
    struct Row {
        u32 event;
        u32 code;
        const char *text;
    };
    static const Row kRows[] = {
        {0, OTAP_PROGRESS_SENDING, "Sending %08X"},
        {7, OTAP_PROGRESS_SENT, "Sent %08X"},
        {8, OTAP_PROGRESS_SEND_FAILED, "Failed to send %08X"},
        {10, OTAP_PROGRESS_RECEIVING, "Receiving %08X"},
        {16, OTAP_PROGRESS_RECEIVED, "Received %08X"},
        {9, OTAP_PROGRESS_RECEIVE_FAILED, "Failed to receive %08X"},
        {18, OTAP_PROGRESS_RECEIVE_FAILED, "Failed to receive %08X"},
    };
    for (const Row &row : kRows) {
        if (row.event != r->event) {
            continue;
        }
        sci_post_event_report(row.code, r->sufi);
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, row.text, r->sufi);
        if (r->event == 10 && r->sufi == r->manifest_sufi) {
            otap_notify_status(0);
        }
        return;
    }
    otap_log_print(OTAP_LOG_LEVEL_ALL, "Transfer %08X event=%u holes=%u/%u", r->sufi, r->event,
                   r->holes_left, r->block_count);
}

// ---------------------------------------------------------------------------------------------
// Platform identity.

bool otap_platform_type_matches(u32 type) {
    return type <= 0xFF && board_platform_code(static_cast<u8>(type)) == board_local_platform();
}

const char *otap_platform_text(u32 platform_code, u32 kind) {
    if (kind > 4) {
        fatal(0, kind, SYS_HERE());
    }
    if (board_platforms_ready() == 0 || platform_code > 0xFF) {
        return nullptr;
    }
    switch (kind) {
    case 1:
        return board_platform_hostname(static_cast<u8>(platform_code));
    case 3:
        return board_platform_product(static_cast<u8>(platform_code));
    default:
        return nullptr;
    }
}
