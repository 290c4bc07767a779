// p25sig/services/svc_status.cpp
#include "p25sig/services/svc_status.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "callctl/chan_ctx.h"
#include <cstdio>

#include "board/platform_table.h"
#include "features/feat_inhibit.h"
#include "features/status_store.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "p25sig/requests/treq.h"
#include "p25sig/requests/treq_build.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u8 SERVICE_STATUS_UPDATE = 0x18;
constexpr u8 SERVICE_STATUS_ANSWER = 0x19;
constexpr u8 SERVICE_STATUS_QUERY = 0x1A;
constexpr u8 SERVICE_ACK = 0x20;
constexpr u8 SERVICE_MESSAGE_UPDATE = 0x1C;
constexpr u8 KIND_IDLE = 0x40;
constexpr u32 KEY_ACK = 0x0020;
constexpr u32 KEY_DENY = 0x0027;
constexpr u32 GROUP_BASE = 0xFEF000;  // a talkgroup's group address
constexpr u32 MSG_TEXT_FIELD = 0x14900;  // the texts a message record's text id names
constexpr u32 MSG_TEXT_MAX = 160;        // the longest message text shown

const TreqAppOps &app(void) { return treq_app_ops(); }

bool same_address(const P25Address &a, const P25Address &b) {
    return a.unit_id == b.unit_id && a.system_id == b.system_id && a.wacn == b.wacn;
}

u32 selected_group_address(void) {
    const u16 talkgroup = app().working_talkgroup();
    return talkgroup != 0 ? GROUP_BASE + talkgroup : 0xFFFFFFFFu;
}

struct StatusModule {
    u16 user;
    u32 sequence;
    ServiceCallback callback;
    P25Address target;
    u8 listening;  // keys 0x20 and 0x27, registered on the first send and kept
    u8 awaiting;   // an update or query waits for its answer
    u8 kind;
    Timer *timer;
    std::atomic<u32> timer_gen;
};
StatusModule g_status{};

void status_callback(int result) {
    if (g_status.callback != nullptr) {
        g_status.callback(result);
    }
}

void status_on_request_result(const RequestResult *r);

void status_timer_expired(void) {
    svc_status_stop();
    status_callback(SVC_RESULT_FAILED);
}

// The timer runs in the timer context: its expiry posts to the PERS task, where a stale one
// (stopped or restarted meanwhile) is dropped.
void status_timer_alarm(void) {
    const u32 gen = g_status.timer_gen.load();
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        u32 g;
        std::memcpy(&g, payload, sizeof g);
        if (g == g_status.timer_gen.load()) {
            status_timer_expired();
        }
    }, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}

void status_timer_start(u32 ms) {
    if (g_status.timer == nullptr) {
        g_status.timer = tmr_create_callback(status_timer_alarm);
    }
    ++g_status.timer_gen;
    tmr_start(g_status.timer, ms < SVC_STATUS_MIN_TIMEOUT_MS ? SVC_STATUS_MIN_TIMEOUT_MS : ms);
}

void status_listen(void) {
    if (g_status.listening == 0 && g_status.user != 0) {
        sig_register_handler(sig_forward_to_pers<svc_status_on_message>, KEY_ACK, g_status.user);
        sig_register_handler(sig_forward_to_pers<svc_status_on_message>, KEY_DENY, g_status.user);
        g_status.listening = 1;
    }
}

void status_on_request_result(const RequestResult *r) {
    if (r == nullptr || r->sequence == 0 || r->sequence != g_status.sequence) {
        return;
    }
    if (r->result != TREQ_RESULT_TRANSMITTED) {
        svc_status_stop();
        status_callback(SVC_RESULT_FAILED);
        return;
    }
    // Transmitted: an update or a query now waits for its answer (awaiting stays set).
    g_status.sequence = 0;
    g_status.kind = KIND_IDLE;
}

int deny_result(u8 reason) {
    if (reason == 0x25 || reason == 0x27) {
        return SVC_RESULT_DENIED_BUSY;
    }
    if (reason == 0x2F || reason == 0x50) {
        return SVC_RESULT_DENIED_2F;
    }
    return SVC_RESULT_DENIED;
}

void status_on_answer(const SignallingMessage *m) {
    const SigResponse &r = m->payload.response;
    if (g_status.awaiting == 0 || r.service_type != SERVICE_STATUS_UPDATE) {
        return;
    }
    const bool names_no_unit = m->extended == 0 && !(r.aiv == 1 && r.ex == 0);
    if (!(names_no_unit || same_address(r.source, g_status.target) ||
          r.source_id == selected_group_address() || r.source_id == 0)) {
        return;
    }
    svc_status_stop();
    status_callback(m->key == KEY_ACK ? SVC_RESULT_OK : deny_result(r.reason));
}

void status_on_query(const SignallingMessage *m) {
    if (g_status.awaiting != 0 || g_status.sequence != 0 || feat_inhibit_active() ||
        svc_net_flag_enabled(SVC_FIELD_STATUS_ANSWER) == 0) {
        return;
    }
    g_status.kind = SERVICE_STATUS_ANSWER;
    g_status.sequence = treq_send_status_query_resp(
        m->payload.unit_service.source_id, static_cast<u16>(svc_status_current() << 8),
        status_on_request_result, 0, SVC_STATUS_ACK_PRIORITY);
}

void status_on_status_answer(const SignallingMessage *m) {
    const SigUnitService &u = m->payload.unit_service;
    if (app().trunk_link_ready() == 0 && m->address == chan_get_unit_id()) {
        svc_status_stop();
        svc_report_received(7, u.status[0], u.source, 0);
    }
    status_callback(SVC_RESULT_STATUS);
}

bool suppressed(void) { return feat_inhibit_active() || cfg_get_suppress_flag_b() != 0; }

// Whether a received unit service addressed to address is for this radio, and whether it is to
// be acknowledged: to the unit in use always; to the selected talkgroup (from another unit) only
// with conventional acknowledgement and the network's flag. 0 not for this radio.
enum class Addressed { NO, SILENT, ACK };
Addressed addressed(u32 address, u32 source_id) {
    if (address == app().working_unit_id()) {
        return Addressed::ACK;
    }
    if (address == selected_group_address() && source_id != app().working_unit_id()) {
        return svc_conv_ack_enabled() != 0 && svc_net_flag_enabled(SVC_FIELD_GROUP_ACK) != 0
                   ? Addressed::ACK
                   : Addressed::SILENT;
    }
    return Addressed::NO;
}

// 0x1D5E to the PERS task: the received status for the UI.
void send_status_received(u8 status, u32 source, u32 destination, u32 group) {
    const u8 node = board_local_platform();
    UiMessageBuf<SVC_STATUS_RECEIVED_BYTES> m(SVC_MSG_STATUS_RECEIVED);
    m.address(node, 2, node, 2);
    m.put8(12, status);
    m.put32(16, source);
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%u", source);
    std::memcpy(m.b + 20, text, static_cast<u32>(n));
    m.put16(36, static_cast<u16>(n));
    const int d = std::snprintf(text, sizeof text, "%u", destination);
    std::memcpy(m.b + 38, text, static_cast<u32>(d));
    m.put16(54, static_cast<u16>(d));
    m.put32(56, group != 0 ? 2 : 1);
    m.put16(60, static_cast<u16>(chan_get_profile()));
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m.b));
}

void status_on_update(const SignallingMessage *m) {
    const SigUnitService &u = m->payload.unit_service;
    if (g_status.awaiting != 0 || g_status.sequence != 0 || suppressed() ||
        svc_net_flag_enabled(SVC_FIELD_STATUS_RECEIVE) == 0) {
        return;
    }
    const Addressed a = addressed(m->address, u.source_id);
    if (a == Addressed::NO) {
        return;
    }
    if (a == Addressed::ACK) {
        g_status.kind = SERVICE_ACK;
        g_status.sequence = treq_send_ack_to(u.source, u.source_id, SERVICE_STATUS_UPDATE,
                                             status_on_request_result, SVC_STATUS_ACK_PRIORITY);
    }
    const u32 group = m->address == app().working_unit_id() ? 0 : 1;
    svc_report_received(8, u.status[0], u.source, group);
    send_status_received(u.status[0], u.source.unit_id, m->address, group);
}

// ---- message module -------------------------------------------------------------------------------
struct MessageModule {
    u16 user;
    u32 sequence;
    ServiceCallback callback;
    P25Address target;
    u8 listening;
    u8 awaiting;
    Timer *timer;
    std::atomic<u32> timer_gen;
    u16 list;
    u16 records_for_tests;  // 0xFFFF: the database's count
};
MessageModule g_msg{.records_for_tests = 0xFFFF};

void msg_callback(int result) {
    if (g_msg.callback != nullptr) {
        g_msg.callback(result);
    }
}

void msg_timer_alarm(void) {
    const u32 gen = g_msg.timer_gen.load();
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        u32 g;
        std::memcpy(&g, payload, sizeof g);
        if (g == g_msg.timer_gen.load()) {
            svc_msg_stop();
            msg_callback(SVC_RESULT_FAILED);
        }
    }, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}

void msg_on_request_result(const RequestResult *r) {
    if (r == nullptr || r->sequence == 0 || r->sequence != g_msg.sequence) {
        return;
    }
    if (r->result != TREQ_RESULT_TRANSMITTED) {
        svc_msg_stop();
        msg_callback(SVC_RESULT_FAILED);
        return;
    }
    g_msg.sequence = 0;  // transmitted; an update waits for its answer
}

void msg_on_answer(const SignallingMessage *m) {
    const SigResponse &r = m->payload.response;
    if (g_msg.awaiting == 0 || r.service_type != SERVICE_MESSAGE_UPDATE) {
        return;
    }
    const bool names_no_unit = m->extended == 0 && !(r.aiv == 1 && r.ex == 0);
    if (!(names_no_unit || same_address(r.source, g_msg.target) ||
          r.source_id == selected_group_address() || r.source_id == 0)) {
        return;
    }
    svc_msg_stop();
    msg_callback(m->key == KEY_ACK ? SVC_RESULT_OK : deny_result(r.reason));
}

u16 msg_record_count(void) {
    if (g_msg.records_for_tests != 0xFFFF) {
        return g_msg.records_for_tests;
    }
    return db_is_open(1) ? db_record_count(nullptr, SVC_MSG_RECORD) : 0;
}

// 0x1D65 to the PERS task: the action a received message orders (1 to 13).
void send_message_action(u32 action) {
    const u8 node = board_local_platform();
    UiMessageBuf<16> m(SVC_MSG_MESSAGE_ACTION);
    m.address(node, 2, node, 2);
    m.put32(12, action);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m.b));
}

void msg_on_update(const SignallingMessage *m) {
    const SigUnitService &u = m->payload.unit_service;
    if (suppressed() || svc_net_flag_enabled(SVC_FIELD_MESSAGE_RECEIVE) == 0 ||
        u.source_id == app().working_unit_id()) {
        return;
    }
    const Addressed a = addressed(m->address, u.source_id);
    if (a == Addressed::NO) {
        return;
    }
    u16 action = 0;
    const u32 kind = svc_msg_entry_kind(u.message, &action);
    if (kind == SVC_MSG_KIND_IGNORE) {
        return;
    }
    if (kind > SVC_MSG_KIND_SHOW_ACT) {
        // A programming fault of the message records: the message is left alone.
        evlog_record_input(SVC_EVLOG_MSG_KIND, SYS_HERE(), u.message, kind);
        return;
    }
    const u32 group = m->address == app().working_unit_id() ? 0 : 1;
    if (kind == SVC_MSG_KIND_SHOW || kind == SVC_MSG_KIND_SHOW_ACT) {
        char text[MSG_TEXT_MAX + 1];
        (void)svc_msg_entry_text(u.message, text, sizeof text, nullptr);
        svc_report_received(2, u.message, u.source, group, text);
    }
    if ((kind == SVC_MSG_KIND_ACT || kind == SVC_MSG_KIND_SHOW_ACT) &&
        action >= SVC_MSG_ACTION_FIRST && action <= SVC_MSG_ACTION_LAST) {
        send_message_action(action - 9u);
    }
    if (a == Addressed::ACK) {
        treq_send_ack_to(u.source, u.source_id, SERVICE_MESSAGE_UPDATE, nullptr,
                         SVC_STATUS_ACK_PRIORITY);
    }
}

void msg_listen(void) {
    if (g_msg.listening == 0 && g_msg.user != 0) {
        sig_register_handler(sig_forward_to_pers<svc_msg_on_message>, KEY_ACK, g_msg.user);
        sig_register_handler(sig_forward_to_pers<svc_msg_on_message>, KEY_DENY, g_msg.user);
        g_msg.listening = 1;
    }
}

}  // namespace

void svc_status_register(void) {
    if (g_status.user == 0) {
        g_status.user = sig_alloc_user();
    }
    sig_register_handler(sig_forward_to_pers<svc_status_on_message>, SERVICE_STATUS_QUERY, g_status.user);
    sig_register_handler(sig_forward_to_pers<svc_status_on_message>, SERVICE_STATUS_ANSWER, g_status.user);
    sig_register_handler(sig_forward_to_pers<svc_status_on_message>, SERVICE_STATUS_UPDATE, g_status.user);
    if (g_msg.user == 0) {
        g_msg.user = sig_alloc_user();
    }
    sig_register_handler(sig_forward_to_pers<svc_msg_on_message>, SERVICE_MESSAGE_UPDATE, g_msg.user);
}

void svc_status_on_message(const SignallingMessage *m) {
    if (m == nullptr) {
        return;
    }
    switch (m->key) {
    case KEY_ACK:
    case KEY_DENY: status_on_answer(m); return;
    case SERVICE_STATUS_QUERY: status_on_query(m); return;
    case SERVICE_STATUS_ANSWER: status_on_status_answer(m); return;
    case SERVICE_STATUS_UPDATE: status_on_update(m); return;
    default: return;
    }
}

void svc_send_status_update(const P25Address &target, u16 status, u32 urgent, u32 low_priority,
                            u32 timeout_ms, ServiceCallback callback) {
    if (g_status.awaiting != 0 || g_status.sequence != 0) {
        if (callback != nullptr) {
            callback(SVC_RESULT_BUSY);
        }
        return;
    }
    g_status.callback = callback;
    if (status < SVC_STATUS_MIN || status > SVC_STATUS_MAX ||
        svc_is_enabled(SVC_STATUS_UPDATE) == 0) {
        status_callback(SVC_RESULT_UNAVAILABLE);
        return;
    }
    const u32 priority = urgent != 0 ? 23 : low_priority != 0 ? 8 : 20;
    P25Address t = target;
    if (t.system_id == 0 || t.wacn == 0) {
        t.system_id = static_cast<u16>(chan_get_system_id());
        t.wacn = chan_get_wacn();
    }
    g_status.target = t;
    status_listen();
    g_status.awaiting = 1;
    g_status.kind = SERVICE_STATUS_UPDATE;
    // The user status travels in the first octet, the unit status (0) in the second.
    g_status.sequence = treq_send_status_update(t, static_cast<u16>(status << 8),
                                                status_on_request_result, 1, priority);
    if (timeout_ms != 0) {
        status_timer_start(timeout_ms);
    }
}

void svc_send_status_query(u32 target_unit, ServiceCallback callback) {
    g_status.callback = callback;
    if (svc_is_enabled(SVC_STATUS_QUERY) == 0) {
        status_callback(SVC_RESULT_UNAVAILABLE);
        return;
    }
    status_listen();
    g_status.target = P25Address{target_unit, 0, 0};
    g_status.awaiting = 1;
    g_status.kind = SERVICE_STATUS_QUERY;
    g_status.sequence =
        treq_send_status_query(target_unit, status_on_request_result, 1, SVC_STATUS_PRIORITY);
}

namespace {
struct PresetHook {
    void *context;
    SvcPresetHook function;
};
PresetHook g_preset{};

void preset_tell(u32 value) {
    if (g_preset.function != nullptr) {
        g_preset.function(g_preset.context, value);
    }
}
}  // namespace

void svc_status_post_preset_hook(void *context, SvcPresetHook function) {
    const PresetHook hook{context, function};
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        std::memcpy(&g_preset, payload, sizeof g_preset);
    }, sizeof hook);
    std::memcpy(p, &hook, sizeof hook);
    msg_post(TASK_PERS);
}

void svc_send_preset_status(void) {
    const u16 network = chan_get_network_index();
    if (svc_cfg_value(SVC_FIELD_STATUS, network) == 0) {
        preset_tell(0);
        return;
    }
    P25Address to{};
    switch (svc_cfg_value(SVC_FIELD_PRESET_DEST, network)) {
    case 0: {
        const u16 talkgroup = app().working_talkgroup();
        if (talkgroup == 0) {
            preset_tell(0);
            return;
        }
        to.unit_id = GROUP_BASE + talkgroup;
        break;
    }
    case 1: to.unit_id = svc_cfg_value(SVC_FIELD_PRESET_UNIT, network); break;
    default: preset_tell(0); return;
    }
    preset_tell(1);
    const u16 status = static_cast<u16>(svc_cfg_value(SVC_FIELD_PRESET_STATUS, network) & 0xFF);
    svc_send_status_update(to, status, 1, 0, 0, [](int result) {
        preset_tell(result == SVC_RESULT_OK || result == SVC_RESULT_SENT ||
                            result == SVC_RESULT_STATUS
                        ? 1
                        : 0);
    });
}
void svc_send_message_update(const P25Address &target, u16 message, u32 low_priority,
                             u32 timeout_ms, ServiceCallback callback) {
    g_msg.callback = callback;
    if (svc_is_enabled(SVC_MESSAGE_UPDATE) == 0) {
        msg_callback(SVC_RESULT_UNAVAILABLE);
        return;
    }
    svc_msg_stop();  // an update still waiting is replaced
    P25Address t = target;
    if (t.system_id == 0 || t.wacn == 0) {
        t.system_id = static_cast<u16>(chan_get_system_id());
        t.wacn = chan_get_wacn();
    }
    g_msg.target = t;
    msg_listen();
    g_msg.awaiting = 1;
    g_msg.sequence = treq_send_message_update(t, message, msg_on_request_result, 1,
                                              low_priority != 0 ? 8 : SVC_STATUS_PRIORITY);
    if (timeout_ms != 0) {
        if (g_msg.timer == nullptr) {
            g_msg.timer = tmr_create_callback(msg_timer_alarm);
        }
        ++g_msg.timer_gen;
        tmr_start(g_msg.timer,
                  timeout_ms < SVC_STATUS_MIN_TIMEOUT_MS ? SVC_STATUS_MIN_TIMEOUT_MS : timeout_ms);
    }
}

void svc_msg_on_message(const SignallingMessage *m) {
    if (m == nullptr) {
        return;
    }
    if (m->key == KEY_ACK || m->key == KEY_DENY) {
        msg_on_answer(m);
    } else if (m->key == SERVICE_MESSAGE_UPDATE) {
        msg_on_update(m);
    }
}

void svc_msg_load_list(void) {
    g_msg.list = static_cast<u16>(svc_cfg_value(SVC_FIELD_MESSAGE_LIST, chan_get_network_index()));
}

u16 svc_msg_find_entry(u16 number) {
    svc_msg_load_list();  // the network's list, whatever channel was loaded since
    const u16 count = msg_record_count();
    for (u16 i = 0; i < count; ++i) {
        if (svc_cfg_value(SVC_FIELD_MSG_LIST, i) == g_msg.list &&
            svc_cfg_value(SVC_FIELD_MSG_NUMBER, i) == number) {
            return i;
        }
    }
    return 0xFFFF;
}

u32 svc_msg_entry_kind(u16 number, u16 *action) {
    const u16 entry = svc_msg_find_entry(number);
    if (action != nullptr) {
        *action = entry == 0xFFFF ? 0 : static_cast<u16>(svc_cfg_value(SVC_FIELD_MSG_ACTION, entry));
    }
    return entry == 0xFFFF ? SVC_MSG_KIND_SHOW : svc_cfg_value(SVC_FIELD_MSG_KIND, entry);
}

u32 svc_msg_entry_text(u16 number, char *buffer, u32 size, u32 *length) {
    u32 n = 0;
    if (buffer != nullptr && size != 0) {
        buffer[0] = '\0';
        const u16 entry = svc_msg_find_entry(number);
        const u16 text = entry == 0xFFFF ? 0 : static_cast<u16>(svc_cfg_value(SVC_FIELD_MSG_TEXT, entry));
        if (text != 0 && size > 1 && db_is_open(1) && db_has_instance(nullptr, MSG_TEXT_FIELD, text)) {
            n = db_read_string(nullptr, MSG_TEXT_FIELD, text, static_cast<u16>(std::min<u32>(size - 1, 0xFFFF)),
                               0, buffer, false);
            buffer[n] = '\0';
        }
    }
    if (length != nullptr) {
        *length = n;
    }
    return n;
}

void svc_msg_set_record_count_for_tests(u16 count) { g_msg.records_for_tests = count; }
u16 svc_status_current(void) {
    status_store_select_profile(chan_get_network_index());
    return status_store_value();
}

u32 svc_status_current_text(char *buffer, u32 size) {
    status_store_select_profile(chan_get_network_index());
    return status_store_text(buffer, size);
}

// 0x2806: the chosen list entry's reference is the status entry.
void svc_status_select(const TaskMessage *request) {
    if (request == nullptr || request->length < SVC_STATUS_SELECT_BYTES) {
        return;
    }
    status_store_select_profile(chan_get_network_index());
    const u16 entry = be16_get(reinterpret_cast<const u8 *>(request) + SVC_STATUS_SELECT_ENTRY_AT);
    if (status_store_select_entry(entry) == 0) {
        evlog_record(SVC_EVLOG_STATUS_ENTRY, SYS_HERE(), entry, 0);
    }
}

void svc_status_stop(void) {
    if (g_status.sequence != 0) {
        mfr_post_request_done(&g_status.sequence);
        g_status.sequence = 0;
    }
    g_status.awaiting = 0;
    g_status.kind = KIND_IDLE;
    ++g_status.timer_gen;
    if (g_status.timer != nullptr) {
        tmr_delete(&g_status.timer);
    }
}

void svc_msg_stop(void) {
    if (g_msg.sequence != 0) {
        mfr_post_request_done(&g_msg.sequence);
        g_msg.sequence = 0;
    }
    g_msg.awaiting = 0;
    ++g_msg.timer_gen;
    if (g_msg.timer != nullptr) {
        tmr_delete(&g_msg.timer);
    }
}

SvcStatusView svc_status_view(void) {
    return SvcStatusView{g_status.sequence, g_status.listening, g_status.awaiting,
                         g_status.kind == 0 ? KIND_IDLE : g_status.kind};
}

void svc_status_reset_for_tests(void) {
    svc_status_stop();
    if (g_status.listening != 0 && g_status.user != 0) {
        sig_unregister_handler(KEY_ACK, g_status.user);
        sig_unregister_handler(KEY_DENY, g_status.user);
    }
    g_status.user = 0;
    g_status.callback = nullptr;
    g_status.listening = 0;
    g_status.target = P25Address{};
    svc_msg_stop();
    if (g_msg.listening != 0 && g_msg.user != 0) {
        sig_unregister_handler(KEY_ACK, g_msg.user);
        sig_unregister_handler(KEY_DENY, g_msg.user);
    }
    g_msg.user = 0;
    g_msg.callback = nullptr;
    g_msg.listening = 0;
    g_msg.list = 0;
    g_msg.records_for_tests = 0xFFFF;
    g_preset = PresetHook{};
}
