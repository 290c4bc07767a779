// services/ids_secure.cpp
#include "services/ids_secure.h"

#include <cstring>

#include "board/platform_table.h"
#include "callctl/chan_ctx.h"
#include "features/feat_inhibit.h"
#include "features/feat_lines.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "keys/keystore.h"
#include "platform/byteorder.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "runtime/task.h"
#include "services/ids_group.h"
#include "services/ids_monitor.h"
#include "services/ids_names.h"
#include "services/p25app_ready.h"
#include "services/p25app_regroup.h"
#include "services/txstat.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "ui/engine/uimsg_head.h"

namespace {

// Network record (database 1 record 200).
constexpr u32 kNetFollowList = 0x1C80A;
constexpr u32 kNetSecondFromA = 0x1C80B;
constexpr u32 kNetKeyIsTx = 0x1C80C;
constexpr u32 kNetEntryModes = 0x1C80D;
constexpr u32 kNetShowDiffers = 0x1C81C;
constexpr u32 kNetStartKey = 0x1C822;
constexpr u32 kNetFixedKey = 0x1C833;
constexpr u32 kNetModeA = 0x1C81D, kNetModeB = 0x1C81E;
constexpr u32 kNetKeySelA = 0x1C81F, kNetKeySelB = 0x1C820;
constexpr u32 kNetKeyA = 0x1C821, kNetKeyB = 0x1C836;
// Group entry (record 202).
constexpr u32 kGroupTalkgroup = 0x1CA02;
constexpr u32 kGroupMode = 0x1CA05;
constexpr u32 kGroupKey = 0x1CA06;
constexpr u32 kGroupKeySel = 0x1CA07;
// Key entries (record 222) and the radio's key settings (record 223).
constexpr u32 kKeyEntryId = 0x1DE01;
constexpr u32 kEraseAtStart = 0x1DF00;
constexpr u32 kEraseOnCommand = 0x1DF01;
constexpr u32 kEraseOnInhibit = 0x1DF02;
constexpr u32 kShowKeyStatus = 0x1DF03;
// A channel's group entry and network.
constexpr u32 kChannelGroup = 0x10525;
// The network's emergency profile (record 53) and that profile's emergency group.
constexpr u32 kNetEmergencyProfile = 0x11524;
constexpr u32 kProfileEmergencyGroup = 0x13522;
constexpr u32 kChannelNetwork = 0x10518;

// The traffic algorithms a key id is looked up over.
constexpr u8 kTrafficAlgorithms[] = {KEY_ALG_AES256, KEY_ALG_AES128, KEY_ALG_DES_OFB, KEY_ALG_40BIT};

constexpr u8 kUiNode = 4;
constexpr u8 kUiSub = 2;

struct State {
    GroupSelection cur;
    u8 group_encrypted;
    u8 second_from_a;   // 0x1C80B
    u8 key_is_tx;       // 0x1C80C
    u16 fixed_key;      // 0x1C833
    u8 show_differs;    // 0x1C81C
    u8 key_status_shown;  // 0x1DF03
    u8 erase_on_command;  // 0x1DF01
    u8 erase_on_inhibit;  // 0x1DF02
    u8 erase_pending;
    u8 override_pending;
    u8 data_state;
    u8 selected_once;
    u32 inhibit_state;
    u8 sent_1cba;
    u8 last_1cba[IDS_KEY_STATUS_BYTES];
    u8 sent_1cbb;
    u32 last_1cbb_event;
    u8 last_1cbb[IDS_KEY_DISPLAY_BYTES];
};
State g;

u32 cfg(u32 field, u16 instance, u8 bits) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, bits, false, false);
}
u16 network(void) { return chan_get_network_index(); }

// The radio unit monitor's key (0 none).
u16 monitor_key(void) { return ids_monitor_key(); }

void write_nv13(void) {
    u8 image[4];
    image[0] = g.cur.switch_state;
    image[1] = 0;
    be16_put(image + 2, g.cur.key_id_b);
    if (nv_begin()) {
        nv_write(NV_ITEM_SECURE_SELECTION, image, sizeof image);
        nv_end(nullptr);
    }
}

void send_1861(void) {
    auto *m = static_cast<IdsTrafficCryptoMsg *>(mem_alloc(sizeof(IdsTrafficCryptoMsg)));
    std::memset(m, 0, sizeof *m);
    m->head.length = sizeof *m;
    m->head.kind = MSG_KIND_BUILT;
    const GroupSelection &s = g.cur;
    m->key_id = s.key_id;
    m->status = s.status;
    m->tx_key_status = p25app_trunk_link_ready() != 0 ? 0 : s.tx_key_status;
    m->group = s.group;
    m->secure = s.status != 0 || (g.data_state != 0 && s.switch_state != 0) ? 1 : 0;
    m->announce = s.announce;
    m->data_state = g.data_state;
    msg_send(TASK_CP, IDS_MSG_TRAFFIC_CRYPTO, &m->head);
}

template <u32 N>
void address(UiMessageBuf<N> &m) {
    m.address(kUiNode, kUiSub, board_local_platform(), kUiSub);
}

void send_1cba(void) {
    UiMessageBuf<IDS_KEY_STATUS_BYTES> m(IDS_MSG_KEY_STATUS);
    address(m);
    const GroupSelection &s = g.cur;
    m.put8(12, s.status != 0 ? 1 : 0);
    m.put32(16, ids_secure_allowed() ? 3 : 0);
    m.put32(20, s.key_fixed == 0 ? 3 : 0);
    m.put8(24, 0);  // the rekeying state of key management: none kept here
    m.put32(28, s.key_fixed == 0 && s.key_id_b != 0 ? 3 : 0);
    m.put8(32, s.status != 0 ? 1 : 0);
    if (g.sent_1cba != 0 && std::memcmp(g.last_1cba, m.b, sizeof m.b) == 0) {
        return;
    }
    std::memcpy(g.last_1cba, m.b, sizeof m.b);
    g.sent_1cba = 1;
    msg_send_copy(TASK_PERS, m.msg());
}

void send_1cbb(u32 event) {
    const GroupSelection &s = g.cur;
    if (event == 0 && s.key_id == IDS_KEY_DIFFERS) {
        return;
    }
    UiMessageBuf<IDS_KEY_DISPLAY_BYTES> m(IDS_MSG_KEY_DISPLAY);
    address(m);
    const bool shown = g.key_status_shown != 0;
    if (event == 0 && g.selected_once == 0) {
        evlog_record(IDS_EVLOG_NO_NAME, SYS_HERE(), s.shown_key_id, 0);
    }
    char name[IDS_KEY_NAME_BYTES + 1] = {};
    u32 length = 0;
    const bool named = s.shown_key_id != 0 && s.shown_key_id != IDS_KEY_ALL &&
                       ids_key_name(s.shown_key_id, name, sizeof name, &length) && length != 0;
    if (!shown) {
        m.put32(12, 3);
    } else if (!named) {
        m.put32(12, 1);
    } else {
        if (length > IDS_KEY_NAME_BYTES) {
            length = IDS_KEY_NAME_BYTES;
        }
        m.b[16] = static_cast<u8>(length);
        std::memcpy(m.b + 17, name, length);
    }
    const bool all = s.key_id == IDS_KEY_ALL;
    const bool in_use = s.shown_key_id != 0 && shown;
    if (in_use || all) {
        u32 flags = 0;
        if (all && s.announce == 0) {
            flags |= 1;
        }
        if (s.tx_key_status == 2 && g.second_from_a == 0) {
            flags |= 2;
        }
        if (s.shown_key_status == 2 && g.key_is_tx == 0) {
            flags |= 4;
        }
        m.put32(52, flags);
        m.put32(56, all && s.announce != 0 ? 1 : 0);
        m.put32(60, in_use ? 3 : 0);
    }
    m.put16(64, 0xFFFF);
    if (g.sent_1cbb != 0 && g.last_1cbb_event == event &&
        std::memcmp(g.last_1cbb, m.b, sizeof m.b) == 0) {
        return;
    }
    std::memcpy(g.last_1cbb, m.b, sizeof m.b);
    g.last_1cbb_event = event;
    g.sent_1cbb = 1;
    msg_send_copy(TASK_PERS, m.msg());
}

void send_1cbd(u32 code) {
    UiMessageBuf<IDS_KEY_RESULT_BYTES> m(IDS_MSG_KEY_RESULT);
    address(m);
    m.put32(48, code);
    msg_send_copy(TASK_PERS, m.msg());
}

// Key lookup result: 0 no key needed, 1 present, 2 missing.
u32 look_up(u16 key_id) { return ids_key_present(key_id) ? 1 : 2; }

void read_network_flags(void) {
    const u16 net = network();
    g.second_from_a = cfg(kNetSecondFromA, net, 8) != 0 ? 1 : 0;
    g.key_is_tx = cfg(kNetKeyIsTx, net, 8) != 0 ? 1 : 0;
    g.fixed_key = static_cast<u16>(cfg(kNetFixedKey, net, 16));
    g.show_differs = cfg(kNetShowDiffers, net, 8) != 0 ? 1 : 0;
}

// The network's second group record: mode, key selection and key.
void second_record(u32 *mode, u32 *key_sel, u16 *key) {
    const u16 net = network();
    const bool a = g.second_from_a != 0;
    *mode = cfg(a ? kNetModeA : kNetModeB, net, 8);
    *key_sel = cfg(a ? kNetKeySelA : kNetKeySelB, net, 8);
    *key = static_cast<u16>(cfg(a ? kNetKeyA : kNetKeyB, net, 16));
}

void load_entry(GroupSelection &s, u16 entry) {
    if (chan_get_network_type() == 1) {
        return;
    }
    s.group = static_cast<u16>(cfg(kGroupTalkgroup, entry, 16));
    u32 mode = 0;
    u32 key_sel = 0;
    u16 key = 0;
    if (cfg(kNetEntryModes, network(), 8) != 0 || p25app_regroup_member_is_group_kind(s.group) != 0) {
        u32 rmode = 0;
        u16 rkey = 0;
        if (p25app_regroup_cipher_for(entry, network(), &rmode, &rkey) != 0) {
            s.secure_mode = rmode;
            s.key_id_a = rkey;
            s.key_fixed = 1;
            return;
        }
        mode = cfg(kGroupMode, entry, 8);
        key_sel = cfg(kGroupKeySel, entry, 8);
        key = static_cast<u16>(cfg(kGroupKey, entry, 16));
    } else {
        second_record(&mode, &key_sel, &key);
    }
    s.secure_mode = mode;
    s.key_fixed = key_sel == 0 ? 1 : 0;  // a key selection lets the user choose the key
    s.key_id_a = key;
}

void clear_selection(GroupSelection &s) {
    s.secure_mode = IDS_SECURE_CLEAR;
    s.key_fixed = 1;
    s.key_id_a = 0;
    s.group = 0;
    s.status = 0;
    s.key_id = 0;
}

void refresh(u32 event) {
    send_1cba();
    send_1cbb(event);
}

void on_inhibit_posted(void *payload) {
    u32 state;
    std::memcpy(&state, payload, sizeof state);
    ids_on_inhibit(state);
}

void on_inhibit(const u32 *state) {
    void *p = msg_alloc_call(TASK_PERS, on_inhibit_posted, sizeof *state);
    std::memcpy(p, state, sizeof *state);
    msg_post(TASK_PERS);
}

bool store_has_keys(void) {
    auto *list = static_cast<KeyList *>(mem_alloc(sizeof(KeyList)));
    keystore_list_keys(list, KEYSET_STATE_ANY, 0, KEY_ALG_ANY);
    const bool any = list->count != 0;
    mem_free(list);
    return any;
}

}  // namespace

bool ids_key_present(u16 key_id) {
    const KeyRecord *record = nullptr;
    for (u8 algorithm : kTrafficAlgorithms) {
        if (keystore_find_key_by_algid(&record, algorithm, key_id, KEY_KIND_TRAFFIC,
                                       KEYSET_STATE_ACTIVE)) {
            return true;
        }
    }
    return false;
}

void ids_selection_init(void) {
    u8 image[4] = {};
    nv_read(NV_ITEM_SECURE_SELECTION, image, sizeof image);
    g.cur.switch_state = image[0];
    g.cur.key_id_b = be16_get(image + 2);
    g.key_status_shown = cfg(kShowKeyStatus, 0, 8) != 0 ? 1 : 0;
    g.erase_on_command = cfg(kEraseOnCommand, 0, 8) != 0 ? 1 : 0;
    g.erase_on_inhibit = cfg(kEraseOnInhibit, 0, 8) != 0 ? 1 : 0;
    if (cfg(kEraseAtStart, 0, 8) != 0) {
        keystore_zeroize(KEYSTORE_ZEROIZE_ALL);
        keystore_save();
    }
    g.cur.override_set = 0;
    g.erase_pending = 0;
    g.cur.tx_from_group = 1;
}

void ids_selection_listen_inhibit(void) {
    // The inhibit state changes in the task that sets it; the listener posts it here. Adding it
    // again keeps it once.
    feat_inhibit_add_listener(on_inhibit);
}

void ids_selection_start(void) {
    const u16 net = network();
    if (cfg(kNetFollowList, net, 8) != 0) {
        ids_reselect_current();
        return;
    }
    clear_selection(g.cur);
    if (chan_is_net_mode_one() != 0) {
        g.cur.secure_mode = IDS_SECURE_ALWAYS;
        const u16 key = monitor_key();
        g.cur.key_id_a = key != 0 ? key : static_cast<u16>(cfg(kNetStartKey, net, 16));
    }
    ids_compute_secure(&g.cur, 1);
    send_1cba();
}

void ids_selection_reset(void) {
    clear_selection(g.cur);
    ids_compute_secure(&g.cur, 1);
    send_1cba();
    send_1cbb(0);
}

void ids_select_group_entry(u16 entry, u32 kind, u16 key) {
    GroupSelection &s = g.cur;
    s.secure_mode = IDS_SECURE_CLEAR;
    s.key_fixed = 1;
    s.key_id_a = 0;
    s.group = 0;
    s.announce = kind == 0 ? 1 : 0;
    s.quiet_missing_name = 0;
    g.selected_once = 1;
    if (kind == 2) {
        s.group = entry;
        s.key_id_a = monitor_key();
        if (s.key_id_a != 0) {
            s.secure_mode = IDS_SECURE_ALWAYS;
        }
        ids_compute_secure(&s, 1);
        return;
    }
    read_network_flags();
    load_entry(s, entry);
    if (kind != 0) {
        s.entry = entry;
        ids_compute_secure(&s, 1);
    } else if (key == 0) {
        ids_compute_secure(&s, 0);
        s.status = 0;
        s.key_id = 0;
        send_1861();
    } else if (key == IDS_KEY_ALL) {
        ids_compute_secure(&s, 0);
        s.status = 2;
        s.key_id = IDS_KEY_ALL;
        send_1861();
    } else {
        ids_compute_secure(&s, 0);
        if (g.show_differs != 0 && key != s.key_id) {
            if (key != IDS_KEY_DIFFERS) {
                s.key_id = IDS_KEY_DIFFERS;
                s.status = 1;
            }
        } else {
            s.key_id = key;
            s.status = 1;
        }
        send_1861();
    }
    send_1cba();
}

void ids_reselect_group(u16 entry) {
    const u8 shown = g.key_status_shown;
    ids_select_group_entry(entry, 1, 0);
    g.key_status_shown = 0;
    send_1cbb(0);
    g.key_status_shown = shown;
}

void ids_reselect_current(void) { ids_reselect_group(ids_get_selected_group_record()); }

void ids_compute_secure(GroupSelection *record, u32 notify) {
    GroupSelection &s = *record;
    s.status = 0;
    s.key_id = 0;
    u32 mode = s.secure_mode;
    if (s.force_clear != 0) {
        mode = IDS_SECURE_CLEAR;
    } else if (s.secure_mode == IDS_SECURE_SWITCH) {
        const u8 on = s.override_set != 0 ? s.override_value : s.switch_state;
        mode = on != 0 ? IDS_SECURE_ALWAYS : IDS_SECURE_CLEAR;
    }
    const u16 key = s.key_fixed != 0 || s.key_id_b == 0 ? s.key_id_a : s.key_id_b;
    if (mode == IDS_SECURE_ALWAYS) {
        if (key == 0) {
            evlog_record(IDS_EVLOG_KEY_ZERO, SYS_HERE(), mode, 0);
        }
        s.key_id = key;
        s.status = look_up(key);
    }
    if (s.tx_from_group != 0) {
        s.tx_key_status = s.status;
        s.tx_key_id = s.key_id;
    } else {
        s.tx_key_id = s.alt_key_id;
        s.tx_key_status = 0;
        if ((s.alt_mode == 1 && s.alt_key_id != 0) || s.alt_mode == 2) {
            if (s.alt_key_id == 0) {
                evlog_record(IDS_EVLOG_KEY_ZERO, SYS_HERE(), s.alt_mode, 0);
            }
            s.tx_key_status = look_up(s.alt_key_id);
        }
    }
    g.group_encrypted = g.cur.tx_key_status != 0 ? 1 : 0;
    if (s.shown_from_tx != 0 || p25app_trunk_link_ready() != 0) {
        s.shown_key_id = s.tx_key_id;
        s.shown_key_status = s.tx_key_status;
    } else {
        s.shown_key_id = s.key_id;
        s.shown_key_status = s.key_id != 0 ? look_up(s.key_id) : 0;
    }
    if (notify != 0) {
        if (record != &g.cur) {
            evlog_record(IDS_EVLOG_NOTIFY_COPY, SYS_HERE(), 0, 0);
        }
        send_1861();
    }
}

const GroupSelection &ids_current_selection(void) { return g.cur; }

u8 ids_group_encrypted(void) { return g.group_encrypted; }
u8 ids_secure_switch_state(void) { return g.cur.switch_state; }
u32 ids_status_not_all(void) { return g.cur.status != 2 ? 1 : 0; }
u16 ids_get_selected_group_index(void) { return g.cur.key_id; }

// The selection keeps no auxiliary key of the user's beside the selected one, so there is no
// auxiliary selection: list kind 36 opens on the key folder's first entry.
u16 ids_get_aux_selection(void) { return 0xFFFF; }
u16 ids_get_tx_key(void) { return g.cur.tx_key_status != 0 ? g.cur.tx_key_id : 0; }
u16 ids_get_network_group(void) { return g.key_is_tx != 0 ? ids_get_tx_key() : g.fixed_key; }
u16 ids_get_tx_key_raw(void) { return g.cur.tx_key_id; }
u32 ids_tx_encrypted(u32 required) {
    if (g.cur.override_set != 0) {
        return g.cur.override_value != 0 ? 1 : 0;
    }
    return g.group_encrypted != 0 || (required != 0 && g.cur.secure_mode == IDS_SECURE_ALWAYS) ? 1 : 0;
}
u32 ids_tx_encrypted_now(void) { return ids_tx_encrypted(0); }
void ids_set_override_pending(u8 value) { g.override_pending = value; }
u8 ids_override_pending(void) { return g.override_pending; }

void ids_set_selected_index(u16 key) {
    g.cur.key_id = key;
    g.cur.status = key != 0 ? 1 : 0;
    send_1861();
}

bool ids_secure_allowed(void) {
    return g.cur.override_set == 0 && (g.cur.secure_mode == IDS_SECURE_SWITCH || g.data_state != 0);
}

namespace {
// The secure switch moves to on (1) or off (0): UI event 13 tells the user (value 0 on, 1 off,
// with the old position).
void set_switch(u8 on) {
    if (!ids_secure_allowed()) {
        return;
    }
    const u8 old = g.cur.switch_state;
    g.cur.switch_state = on;
    ids_compute_secure(&g.cur, 1);
    write_nv13();
    feat_post_ui_event(IDS_UI_EVENT_SECURE, on != 0 ? 0u : 1u, old, 0);
    send_1cbb(0);
}
}  // namespace

void ids_secure_on(void) { set_switch(1); }

void ids_secure_off(void) { set_switch(0); }

u32 ids_secure_toggle(void) {
    // Not while call control reports a transmission (0x0C07 until 0x0C06).
    if (!ids_secure_allowed() || txstat_is_transmitting() != 0) {
        return 2;
    }
    if (g.cur.switch_state != 0) {
        ids_secure_off();
    } else {
        ids_secure_on();
    }
    return 0;
}

void ids_secure_override(u8 value) {
    const u8 old = g.cur.override_set != 0 ? g.cur.override_value : g.cur.switch_state;
    g.cur.override_set = 1;
    g.cur.override_value = value;
    if (g.cur.secure_mode == IDS_SECURE_SWITCH && old != value) {
        ids_compute_secure(&g.cur, 1);
        feat_post_ui_event(IDS_UI_EVENT_SECURE, value != 0 ? 0u : 1u, 14, 1);
        send_1cbb(0);
    }
}

void ids_set_data_state(u8 on) { g.data_state = on != 0 ? 1 : 0; }

void ids_select_key(const TaskMessage *message) {
    if (uimsg_u8(message, 14) == 0) {
        return;
    }
    const u16 entry = uimsg_u16(message, 12);
    g.cur.key_id_b = static_cast<u16>(cfg(kKeyEntryId, entry, 16));
    write_nv13();
    send_1cbd(IDS_KEY_RESULT_SELECTED);
    ids_compute_secure(&g.cur, 1);
    refresh(1);
}

void ids_clear_key(void) {
    g.cur.key_id_b = 0;
    write_nv13();
    send_1cbd(IDS_KEY_RESULT_CLEARED);
    ids_compute_secure(&g.cur, 1);
    refresh(1);
}

void ids_erase_key(const TaskMessage *message) {
    const u16 entry = uimsg_u16(message, 12);
    const u16 key_id = static_cast<u16>(cfg(kKeyEntryId, entry, 16));
    const KeyRecord *record = nullptr;
    for (u8 algorithm : kTrafficAlgorithms) {
        if (keystore_find_key_by_algid(&record, algorithm, key_id, KEY_LOOKUP_TRAFFIC,
                                       KEYSET_STATE_ANY)) {
            break;
        }
    }
    if (record == nullptr) {
        send_1cbd(IDS_KEY_RESULT_FAILED);
        return;
    }
    keystore_erase_record(record);
    keystore_save();
    ids_compute_secure(&g.cur, 1);
    send_1cbd(IDS_KEY_RESULT_ERASED);
    send_1cbb(0);
}

void ids_erase_keys(void) {
    keystore_zeroize(KEYSTORE_ZEROIZE_ALL);
    keystore_save();
}

void ids_erase_all_keys(void) {
    if (!store_has_keys()) {
        send_1cbd(IDS_KEY_RESULT_FAILED);
        return;
    }
    ids_erase_keys();
    ids_compute_secure(&g.cur, 1);
    send_1cbd(IDS_KEY_RESULT_ALL_ERASED);
    send_1cbb(0);
}

void ids_erase_keys_on_command(void) {
    if (g.erase_on_command == 0) {
        return;
    }
    ids_erase_all_keys();
    g.erase_pending = 1;
}

namespace {
bool network_has_emergency_group(void) {
    const u16 profile = static_cast<u16>(cfg(kNetEmergencyProfile, network(), 16));
    return cfg(kProfileEmergencyGroup, profile, 16) != 0;
}
}  // namespace

void ids_emergency_refresh(void) {
    if (!network_has_emergency_group()) {
        return;
    }
    g.erase_pending = 1;
    refresh(0);
}

void ids_erase_refresh(void) {
    if (!network_has_emergency_group()) {
        return;
    }
    g.erase_pending = 0;
    refresh(0);
}

void ids_refresh_request(void) {
    if (g.erase_pending != 0) {
        g.erase_pending = 0;
        send_1cba();
        send_1cbb(0);
    }
}

void ids_key_status_query(u16 channel) {
    GroupSelection copy = g.cur;
    const u16 entry = static_cast<u16>(cfg(kChannelGroup, channel, 16));
    (void)cfg(kChannelNetwork, channel, 16);
    load_entry(copy, entry);
    ids_compute_secure(&copy, 0);
    u8 info[8];
    info[0] = 1;
    info[1] = 0;
    be16_put(info + 2, channel);
    info[4] = copy.status != 0 ? 1 : 0;
    info[5] = copy.override_set;
    be16_put(info + 6, copy.key_id);
    p25rx_set_key_info(info);
}

void ids_on_inhibit(u32 state) {
    const u32 previous = g.inhibit_state;
    g.inhibit_state = state;
    if (state == 2 && previous != 2 && g.erase_on_inhibit != 0) {
        evlog_record(IDS_EVLOG_INHIBIT_ERASE, SYS_HERE(), state, 0);
        ids_erase_all_keys();
    }
}

void ids_secure_set_radio_flags_for_tests(u8 erase_on_command, u8 erase_on_inhibit) {
    g.erase_on_command = erase_on_command;
    g.erase_on_inhibit = erase_on_inhibit;
}

void ids_secure_reset_for_tests(void) {
    feat_inhibit_remove_listener(on_inhibit);
    g = State{};
    g.cur.tx_from_group = 1;
}
