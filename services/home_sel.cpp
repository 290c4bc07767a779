// services/home_sel.cpp
#include "services/home_sel.h"
#include "services/grpmon.h"

#include <cstring>

#include "features/feat_curnet.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "services/chan_notify.h"
#include "services/dreq_client.h"
#include "services/dreq_machine.h"
#include "services/dreq_queue.h"
#include "services/pers_state.h"
#include "services/scan_state.h"
#include "services/svc_glue.h"
#include "services/svcg.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

u16 g_stored_entry = 0xFFFF;  // the value last written to NV item 69
u16 g_home_value = 0xFFFF;

constexpr u32 POWER_UP_MODE = 0x19100;     // database 1, record 0x91 field 0
constexpr u32 POWER_UP_ENTRY = 0x19101;    // field 1: the entry of mode 1
constexpr u32 POWER_UP_LIST = 0x19102;     // field 2: the scan list of mode 2
constexpr u32 DEFAULT_ITEM = 0x14F00;      // record 0x4F field 0 (instance 1): the default item
constexpr u32 ITEM_KIND = 0x14901;         // record 0x49 field 1: the item's kind
constexpr u32 ITEM_VALUE = 0x14904;        // record 0x49 field 4: the item's value
constexpr u32 LIST_RECORD = 0x110FF;
constexpr u16 NONE = 0xFFFF;
constexpr u8 HOME_REQUESTER_NODE = 4;
constexpr u8 HOME_REQUESTER_SUB = 2;

int nv_read_u16(u32 item, u16 *value) {
    u8 b[2] = {};
    const int stored = nv_read(item, b, sizeof b);
    *value = be16_get(b);
    return stored;
}

bool nv_write_u16(u32 item, u16 value) {
    if (!nv_begin()) {
        return false;
    }
    u8 b[2];
    be16_put(b, value);
    nv_write(item, b, sizeof b);
    nv_end(nullptr);
    return true;
}

// A one-element value of database 1; false when the database is closed or no element is read.
bool read_one(u32 field, u16 instance, u16 *value) {
    if (!db_is_open(1) || !db_has_instance(nullptr, field, instance)) {
        return false;
    }
    u16 v = 0;
    if (db_read_array(nullptr, field, instance, 1, DB_OUT_16, &v, false) != 1) {
        return false;
    }
    *value = v;
    return true;
}

// The first usable channel item of a list, NONE when it has none.
u16 first_channel_item(u16 list) {
    u16 entry = NONE;
    if (!cfg_list_first_channel_item(cfg_list_key(list), &entry)) {
        entry = NONE;
    }
    return entry;
}

u16 first_trunk_item(u16 list) {
    u16 entry = NONE;
    if (!cfg_list_first_type3_item(cfg_list_key(list), &entry)) {
        entry = NONE;
    }
    return entry;
}

void submit_scan_selection(u16 list) {
    scan_submit_selection(HOME_REQUESTER_NODE, HOME_REQUESTER_SUB, list, nullptr, 0);
}

// An entry is submitted as the home selection unless its channel keeps it out.
bool submit_entry(u16 entry) {
    if (entry == NONE || cfg_entry_channel_flag_3(entry)) {
        return false;
    }
    sreq_hold_selection(entry);
    return true;
}

void send_home_notice(MessageId id, u16 entry) {
    alignas(8) u8 m[16] = {};
    const TaskMessage head{sizeof m, id, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    const u16 code = HOME_NOTICE_CODE;
    std::memcpy(m + 8, &code, sizeof code);
    std::memcpy(m + 12, &entry, sizeof entry);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

// The target of the head's status, when there is one.
bool status_target(DataRequestStatus *status, u16 *target) {
    if (sreq_get_data_status(status) != 1) {
        *target = 0;
        return false;
    }
    u16 t = 0;
    std::memcpy(&t, reinterpret_cast<const u8 *>(status) + offsetof(DataRequestStatus, target),
                sizeof t);
    *target = t;
    return true;
}

// Step 3 of the start report: the features' current network follows a confirmed target.
void apply_status(u32 slot, bool have, const DataRequestStatus &status, u16 target, bool hooks) {
    u32 target_state = 0;
    std::memcpy(&target_state,
                reinterpret_cast<const u8 *>(&status) + offsetof(DataRequestStatus, target_state),
                sizeof target_state);
    if (!have || target_state != 0) {
        feat_invalidate_current_network();
        return;
    }
    feat_set_current_network(target, 0);
    if (dreq_get_type(slot) == DREQ_TYPE_CHANNEL) {
        sreq_store_home_entry(target);
    }
    u16 network = NONE;
    if (hooks && feat_get_current_network(&network)) {
        sreq_apply_network_hooks(network);
    }
}

void home_started(u32 slot, u32 word1, u32 word2, u8 flag) {
    DataRequestStatus status{};
    u16 target = 0;
    const bool have = status_target(&status, &target);
    if (have) {
        feat_note_home_entry(target);
    }
    if (dreq_get_base_byte(slot) != 0) {
        dreq_send_home_report(word1, word2, target, flag);
    }
    apply_status(slot, have, status, target, true);
    feat_rxmode_stop_restart();
    sreqc_refresh(0);
    pmod_selection_refresh();
}

}  // namespace

// ---- persistence ------------------------------------------------------------------------------

void sreq_store_home_entry(u16 entry) {
    if (entry == g_stored_entry) {
        return;
    }
    if (nv_write_u16(NV_ITEM_HOME_ENTRY, entry)) {
        g_stored_entry = entry;
    }
}

int sreq_read_home_entry(u16 *entry) { return nv_read_u16(NV_ITEM_HOME_ENTRY, entry); }

u16 sreq_home_entry_or_stored(void) {
    u16 entry = NONE;
    return sreq_read_home_entry(&entry) == 1 ? entry : g_stored_entry;
}

void scan_store_scan_flag(u8 flag) {
    if (!nv_begin()) {
        evlog_record(HOME_EVLOG_NV_CLOSED, SYS_HERE(), NV_ITEM_HOME_SCAN_FLAG, 0);
        return;
    }
    nv_write(NV_ITEM_HOME_SCAN_FLAG, &flag, 1);
    nv_end(nullptr);
}

void scan_store_scan_list(u16 list) {
    if (!nv_write_u16(NV_ITEM_HOME_LIST, list)) {
        evlog_record(HOME_EVLOG_NV_CLOSED, SYS_HERE(), NV_ITEM_HOME_LIST, 0);
    }
}

int scan_read_scan_flag(u8 *flag) { return nv_read(NV_ITEM_HOME_SCAN_FLAG, flag, 1); }

int scan_read_scan_list(u16 *list) { return nv_read_u16(NV_ITEM_HOME_LIST, list); }

void sreq_init_home_state(void) {
    dreq_queue_reset();
    dreq_client_reset();
    chan_notify_reset();
    svcg_reset();
    g_home_value = NONE;
    g_stored_entry = NONE;
    g_stored_entry = sreq_home_entry_or_stored();
    u16 entry = NONE;
    sreq_read_home_entry(&entry);
    dreq_set_current_target(entry);
}

// ---- restore at start -------------------------------------------------------------------------

int sreq_restore_home_quick(void) {
    u16 list = NONE;
    u16 entry = NONE;
    const bool has_list = sreq_svc_current_selection(&list) != 0;
    if (sreq_read_home_entry(&entry) != 1) {
        if (!has_list) {
            return 0;
        }
        entry = first_channel_item(list);
    }
    submit_entry(entry);
    if (has_list) {
        submit_scan_selection(list);
    }
    return 1;
}

void sreq_restore_home(u8 quick) {
    u16 list = NONE;
    u16 entry = NONE;
    bool entry_valid = false;
    bool list_valid = false;
    u16 mode = 0;
    const bool mode_read = read_one(POWER_UP_MODE, 0, &mode);
    if (quick && sreq_restore_home_quick()) {
        return;
    }
    // The last selection (NV items 69, 68 and 70): an entry, else the saved list's first item.
    auto last_selection = [&] {
        list_valid = sreq_svc_current_selection(&list) != 0;
        if (sreq_read_home_entry(&entry) == 1) {
            entry_valid = entry != NONE;
        } else if (list_valid) {
            entry = first_channel_item(list);
            entry_valid = entry != NONE;
        }
    };
    const u32 radio_class = pers_radio_class();
    switch (radio_class) {
    case 0:
    case 5:
        if (cfg_radio_option_145_3()) {
            last_selection();
        }
        if (entry_valid || list_valid) {
            break;
        }
        switch (mode_read ? mode : 0xFFFF) {
        case 1:
            entry_valid = read_one(POWER_UP_ENTRY, 0, &entry) && sreq_svc_index_in_range(entry);
            break;
        case 2: {
            list_valid = read_one(POWER_UP_LIST, 0, &list) &&
                         list < db_record_count(nullptr, LIST_RECORD);
            if (!list_valid) {
                break;
            }
            if (sreq_read_home_entry(&entry) != 1) {
                entry = NONE;
                if (scanst_list_usable(list)) {
                    entry = first_trunk_item(list);
                }
                if (entry == NONE) {
                    entry = first_channel_item(list);
                }
            }
            entry_valid = entry != NONE && sreq_svc_index_in_range(entry);
            break;
        }
        case 3:
            last_selection();
            break;
        default:
            break;
        }
        break;
    case 2:
    case 7: {
        u16 value = NONE;
        if (nv_read_u16(NV_ITEM_HOME_CLASS_VALUE, &value) == 1) {
            list = value;
            list_valid = true;
            if (sreq_read_home_entry(&entry) != 1) {
                entry = first_channel_item(list);
            }
            entry_valid = entry != NONE;
        }
        break;
    }
    case 1:
    case 6: {
        u16 value = NONE;
        if (nv_read_u16(NV_ITEM_HOME_CLASS_VALUE, &value) == 1) {
            entry = value;
            entry_valid = entry != NONE;
        }
        break;
    }
    default:
        break;
    }
    // Restored values out of range count as absent.
    if (entry_valid && !sreq_svc_index_in_range(entry)) {
        entry_valid = false;
    }
    if (list_valid && db_is_open(1) && list >= db_record_count(nullptr, LIST_RECORD)) {
        list_valid = false;
    }
    if (!entry_valid && !list_valid) {
        // The configured default selection.
        if (!db_is_open(1)) {
            fatal(1, 0, SYS_HERE());
        }
        u16 item = NONE;
        u16 target = NONE;
        u16 value = NONE;
        u16 kind = 0;
        if (!read_one(DEFAULT_ITEM, 1, &item) || !read_one(ITEM_VALUE, item, &target) ||
            !read_one(ITEM_KIND, target, &kind) || !read_one(ITEM_VALUE, target, &value)) {
            evlog_record(HOME_EVLOG_NO_DEFAULT, SYS_HERE(), item, target);
            return;
        }
        if (kind == 2) {
            sreq_hold_selection(value);
            return;
        }
        const u16 first = first_channel_item(value);
        if (first != NONE) {
            sreq_hold_selection(first);
        }
        submit_scan_selection(value);
        return;
    }
    if (!entry_valid) {
        submit_scan_selection(list);
        return;
    }
    if (entry != NONE && !cfg_entry_channel_flag_3(entry)) {
        sreq_store_home_entry(entry);
        sreq_hold_selection(entry);
    }
    if (list_valid) {
        submit_scan_selection(list);
    } else {
        scan_store_scan_flag(0);
    }
}

// ---- home value -------------------------------------------------------------------------------

void sreq_set_selected_entry(u16 entry) {
    if (entry == NONE || cfg_entry_network(entry) == NONE) {
        return;
    }
    plat_set_active_sel_id(static_cast<u16>(cfg_map_index_passthrough(entry)));
    if (entry != g_home_value) {
        g_home_value = entry;
        send_home_notice(PERS_MSG_HOME_CHANGED, entry);
        grpmon_notify(entry, 0);  // the group monitor follows the selected value
    }
    sreq_apply_network_hooks(cfg_entry_network(entry));
}

u16 sreq_get_selected_value(void) { return g_home_value; }

void sreq_on_vote_entry(TaskMessage *message) {
    if (message->length < 12) {
        evlog_record(HOME_EVLOG_SHORT, SYS_HERE(), message->length, 0);
        return;
    }
    u16 entry = 0;
    std::memcpy(&entry, msg_body(message), sizeof entry);
    sreq_set_selected_entry(entry);
    scan_set_notified_entry(entry, 0);
    send_home_notice(PERS_MSG_HOME_SELECTED, entry);
}

// ---- the home data request's callbacks --------------------------------------------------------

void sreq_home_started(u32 slot, u32 word1, u32 word2) { home_started(slot, word1, word2, 0); }

void sreq_home_started_flagged(u32 slot, u32 word1, u32 word2) {
    home_started(slot, word1, word2, 1);
}

void sreq_home_resumed(u32 slot, u32 word1, u32 word2) {
    DataRequestStatus status{};
    u16 target = 0;
    const bool have = status_target(&status, &target);
    if (dreq_get_base_byte(slot) != 0) {
        dreq_send_home_report(word1, word2, target, 1);
    }
    sreq_answer_active(word1, word2, slot);
    apply_status(slot, have, status, target, false);
}

void sreq_home_failed(u32 slot, u32 reason, u32 word1, u32 word2) {
    sreq_answer_failed(word1, word2, reason, slot);
}
