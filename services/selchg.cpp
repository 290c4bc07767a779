// services/selchg.cpp
#include "services/selchg.h"

#include <cstring>

#include "features/feat_appf.h"
#include "features/feat_emerg.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/dreq_client.h"
#include "services/sreq_answer.h"
#include "services/svc_glue.h"
#include "services/tmsg_scheme.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/list_services.h"

namespace {

constexpr u32 kDb = 1;
constexpr u16 kNone = 0xFFFF;
constexpr u32 kFieldEntryValue = 0x10704;
constexpr u32 kFieldListValue = 0x11020;
constexpr u32 kFieldListKey = 0x11021;
constexpr u32 kFieldRuleHow = 0x1261D;
constexpr u32 kFieldRuleArgument = 0x1261E;
constexpr u32 kSelfNode = 6;

struct State {
    u32 step;
    u16 target;
    u16 previous;
    u16 request_entry;
    u16 value;
    Timer *timer;
};
constexpr State kStart{SELCHG_IDLE, kNone, kNone, kNone, 0, nullptr};
State g = kStart;

void attempt(void);

void delete_timer(void) {
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
}

void retry_call(void *) {
    if (g.step != SELCHG_IDLE) {
        attempt();
    } else {
        delete_timer();
    }
}
void retry_expired(void) { msg_post_call(TASK_PERS, retry_call); }

u16 current_selection(void) { return list_get_selected_group(); }

u16 read16(u32 id, u16 instance) {
    return static_cast<u16>(db_read_field(nullptr, id, instance, 0, 16, false, false));
}

bool config_open(u32 type) {
    if (db_initialised() && db_is_open(kDb)) {
        return true;
    }
    // The requester asked for a change that reads the configuration while none is open.
    evlog_record_input(SELCHG_EVLOG_NO_CONFIG, SYS_HERE(), type, 0);
    return false;
}

// Types 2 and 3: the target is the key, the current selection becomes the previous one when the
// target differs from it.
bool by_key(u16 key, u16 value) {
    g.target = key;
    const u16 current = current_selection();
    if (key != current) {
        g.previous = current;
    }
    g.value = value;
    return g.target != kNone;
}

bool by_entry(u16 entry) { return by_key(cfg_entry_key(entry), read16(kFieldEntryValue, entry)); }
bool by_list(u16 list) { return by_key(cfg_list_key(list), read16(kFieldListValue, list)); }

bool by_rule(void) {
    const u32 how = db_read_field(nullptr, kFieldRuleHow, 0, 0, 8, false, false);
    const u16 argument = read16(kFieldRuleArgument, 0);
    switch (how) {
    case 0:
        return by_entry(argument);
    case 1:
        return by_list(argument);
    case 2: {
        g.target = current_selection();
        u16 first = 0;
        u16 last = 0;
        if (!db_find_range(nullptr, kFieldListKey, g.target, &first, &last)) {
            return false;
        }
        g.value = read16(kFieldListValue, first);
        return g.target != kNone;
    }
    default:
        return false;
    }
}

bool blocked(void) {
    DataRequestStatus status{};
    if (sreq_get_data_status(&status) == 0 || (status.list != 0 && status.target_state == 0)) {
        return true;
    }
    if (feat_appf_get_word7() != 0 && svcc_hold_flag() != 0) {
        return true;
    }
    return txstat_is_transmitting() == 1 || feat_misc_is_busy() == 1;
}

void send_request(u16 entry) {
    alignas(8) u8 m[20] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, SREQ_MSG_ENTRY_SELECTION, MSG_KIND_INLINE};
    m[8] = kSelfNode;
    m[9] = 1;
    const u32 word = entry;
    std::memcpy(m + 12, &word, 4);
    m[16] = 0;
    msg_send_copy(TASK_PERS, head);
}

void attempt(void) {
    if (!blocked()) {
        switch (g.step) {
        case SELCHG_IDLE:
            evlog_record(SELCHG_EVLOG_IDLE, SYS_HERE(), 0, 0);
            break;
        case SELCHG_APPLY:
            if (feat_emerg_is_active() != 0 && feat_appd_allows_change() == 0) {
                break;
            }
            if (feat_appf_set_request(g.target, g.value, 0, 4, 1) != 0) {
                g.step = SELCHG_IDLE;
                if (g.target == g.previous) {
                    g.previous = kNone;
                }
                g.target = kNone;
            }
            break;
        case SELCHG_WAIT_EMERGENCY:
            if (feat_emerg_is_active() == 0) {
                g.step = SELCHG_IDLE;
            }
            break;
        case SELCHG_SUBMIT_REQUEST:
            g.previous = current_selection();
            send_request(g.request_entry);
            g.step = SELCHG_IDLE;
            break;
        default:
            g.step = SELCHG_IDLE;
            break;
        }
    }
    if (g.step == SELCHG_IDLE) {
        delete_timer();
        return;
    }
    if (g.timer == nullptr || tmr_is_valid(g.timer) == 0) {
        g.timer = tmr_create_callback(retry_expired);
    }
    tmr_start(g.timer, SELCHG_RETRY_MS);
}

}  // namespace

void selchg_on_change_request(const TaskMessage *message) {
    if (message->length < 20) {
        evlog_record_input(SELCHG_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    if (msg_field_u32(message, 8) == 0) {
        return;
    }
    const u32 type = msg_field_u32(message, 12);
    const u16 argument = msg_field_u16(message, 18);
    g.target = kNone;
    g.step = SELCHG_APPLY;
    bool usable = false;
    switch (type) {
    case 1:
        g.value = argument;
        g.target = g.previous != kNone ? g.previous : current_selection();
        usable = g.target != kNone;
        break;
    case 2:
        usable = config_open(type) && by_entry(argument);
        break;
    case 3:
        usable = config_open(type) && by_list(argument);
        break;
    case 4:
    case 5:
    case 6:
        g.step = SELCHG_WAIT_EMERGENCY;
        usable = true;
        break;
    case 7:
        g.step = SELCHG_HOLD;
        break;
    case 8:
        usable = config_open(type) && by_rule();
        break;
    default:
        break;
    }
    if (msg_field_u8(message, 16) != 0 && usable) {
        attempt();
        return;
    }
    g.step = SELCHG_IDLE;
    delete_timer();
}

void selchg_on_request_id(const TaskMessage *message) {
    if (message->length < 10) {
        evlog_record_input(SELCHG_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    g.request_entry = msg_field_u16(message, 8);
    g.step = SELCHG_SUBMIT_REQUEST;
    attempt();
}

void selchg_report_active(const TaskMessage *message) {
    const u8 node = uimsg_u8(message, 8);
    const u8 sub = uimsg_u8(message, 9);
    const u16 selection = plat_get_active_sel_id();
    uimsg_send_1c12_to(node, sub, selection);
    chan_announce(selection, 1);
    tmsg_publish_channel_schemes(selection, uimsg_u32(message, 32));
    uimsg_send_1c11_to(node, sub, uimsg_u32(message, 20), 0, 0, selection);
}

void selchg_cancel(void) {
    g.step = SELCHG_IDLE;
    delete_timer();
}

u32 selchg_step_for_tests(void) { return g.step; }
u16 selchg_target_for_tests(void) { return g.target; }
void selchg_reset_for_tests(void) {
    delete_timer();
    g = kStart;
}
