// ui/screens/list_kinds.cpp: the list kinds' dispatch table.
#include "ui/screens/list_kinds.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/bt_device_lists.h"
#include "ui/screens/counted_list.h"
#include "ui/screens/dsvc_entry_list.h"
#include "ui/screens/key_item_list.h"
#include "ui/screens/keyset_list.h"
#include "ui/screens/list_folders.h"
#include "ui/screens/list_candidates.h"
#include "ui/screens/list_scan.h"
#include "ui/screens/list_scan_members.h"
#include "ui/screens/list_curnet.h"
#include "ui/screens/list_history.h"
#include "ui/screens/list_ids.h"
#include "ui/screens/list_pairs.h"
#include "ui/screens/list_view_service.h"
#include "ui/screens/msgstore_list.h"
#include "ui/screens/zone_lists.h"

namespace {

constexpr s32 EVLOG_NO_DETAIL = 1201;  // a detail request for a kind without one (kind)

bool (*g_operation_in_progress)(void) = nullptr;
const ListAppListHooks *g_app_list = nullptr;

bool attach(const ListOpenArgs &a, void *object, const ListProvider *ops) {
    list_view_attach_provider(a.slot, a.node, a.sub, a.wrap, object, ops);
    return true;
}

bool make_msgstore_0(const ListOpenArgs &a) {
    const ListProvider *ops = nullptr;
    void *object = msgstore_list_create(&ops);
    return attach(a, object, ops);
}
bool make_msgstore_1(const ListOpenArgs &a) {
    const ListProvider *ops = nullptr;
    void *object = msgstore_list_create_1(&ops);
    return attach(a, object, ops);
}
bool make_msgstore_2(const ListOpenArgs &a) {
    const ListProvider *ops = nullptr;
    void *object = msgstore_list_create_2(&ops);
    return attach(a, object, ops);
}
bool make_tod(const ListOpenArgs &a) { return attach(a, tod_list_create(), &COUNTED_LIST_TOD_OPS); }
bool make_dsvc_30(const ListOpenArgs &a) {
    dsvc_entry_list_create(a.slot, DSVC_LIST_30, a.node, a.sub, a.wrap);
    return true;
}
bool make_dsvc_10(const ListOpenArgs &a) {
    dsvc_entry_list_create(a.slot, DSVC_LIST_10, a.node, a.sub, a.wrap);
    return true;
}
bool make_key_items_35(const ListOpenArgs &a) {
    return attach(a, key_items_create('#'), &KEY_ITEMS_OPS);
}
bool make_key_items_36(const ListOpenArgs &a) {
    return attach(a, key_items_create('$'), &KEY_ITEMS_OPS);
}
bool make_key_items_37(const ListOpenArgs &a) {
    return attach(a, key_items_create('%'), &KEY_ITEMS_OPS);
}
bool make_keysets(const ListOpenArgs &a) { return attach(a, keyset_list_create(), &KEYSET_LIST_OPS); }
bool make_empty(const ListOpenArgs &a) {
    return attach(a, empty_list_create(), &COUNTED_LIST_EMPTY_OPS);
}

bool make_channel_folder(const ListOpenArgs &a) {
    return attach(a, channel_folder_list_create(a.key), &CHANNEL_FOLDER_OPS);
}
bool make_system_folder(const ListOpenArgs &a) {
    return attach(a, system_folder_list_create(a.key), &SYSTEM_FOLDER_OPS);
}
bool make_composite_folders(const ListOpenArgs &a) {
    return attach(a, composite_folder_list_create(a.key), &COMPOSITE_FOLDER_OPS);
}
bool make_dial_list(const ListOpenArgs &a) {
    dial_list_create(a.slot, a.key, a.node, a.sub, a.wrap, a.param != 0);
    return true;
}
bool make_network_system_folder(const ListOpenArgs &a) {
    return attach(a, network_system_folder_list_create(a.key), &NETWORK_SYSTEM_FOLDER_OPS);
}

bool make_zones(const ListOpenArgs &a) { return attach(a, zone_list_create(), &ZONE_LIST_OPS); }
bool make_zone_items(const ListOpenArgs &a) {
    return attach(a, zone_items_create(), &ZONE_ITEMS_OPS);
}
bool make_zone_items_numbered(const ListOpenArgs &a) {
    return attach(a, zone_items_create(), &ZONE_ITEMS_NUMBERED_OPS);
}
bool make_zone_picker(const ListOpenArgs &a) {
    return attach(a, zone_picker_create(a.key), &ZONE_PICKER_OPS);
}
bool make_source_list(const ListOpenArgs &a) {
    return attach(a, source_list_create(a.key), &SOURCE_LIST_OPS);
}

bool make_scan_lists_browsed(const ListOpenArgs &a) {
    return attach(a, scan_lists_create(scan_lists_start_browsed()), &SCAN_LISTS_OPS);
}
bool make_scan_lists_preset(const ListOpenArgs &a) {
    return attach(a, scan_lists_create(scan_lists_start_preset(a.param)), &SCAN_LISTS_OPS);
}
bool make_scan_candidates(const ListOpenArgs &a) {
    return attach(
        a, scan_candidates_create(a.wrap, static_cast<u16>(a.param > 0xFFFF ? 0xFFFF : a.param)),
        &SCAN_CANDIDATES_OPS);
}
template <u32 Role>
bool make_scan_members(const ListOpenArgs &a) {
    return attach(
        a, scan_members_create(a.wrap, static_cast<u16>(a.param > 0xFFFF ? 0xFFFF : a.param), Role),
        &SCAN_MEMBERS_OPS);
}
bool make_options(const ListOpenArgs &a) {
    return attach(a, option_list_create(a.param, a.key), &OPTION_LIST_OPS);
}
bool make_options_plain(const ListOpenArgs &a) {
    return attach(a, option_list_create_plain(a.key), &OPTION_LIST_OPS);
}
bool make_pairs(const ListOpenArgs &a) { return attach(a, pair_list_create(), &PAIR_LIST_OPS); }
bool make_talkgroups(const ListOpenArgs &a) {
    return attach(a, talkgroup_list_create(a.key), &TALKGROUP_LIST_OPS);
}
bool make_units(const ListOpenArgs &a) {
    unit_list_create(a.slot, a.key, a.node, a.sub, a.wrap, a.param, a.option);
    return true;
}
bool make_id_history(const ListOpenArgs &a) {
    return attach(a, id_history_create(), &ID_HISTORY_OPS);
}
bool make_suids(const ListOpenArgs &a) { return attach(a, suid_list_create(), &SUID_LIST_OPS); }
bool make_network_items(const ListOpenArgs &a) {
    network_items_build(a.slot, a.node, a.sub, a.wrap);
    return true;
}
bool make_app_list(const ListOpenArgs &a) {
    if (g_app_list == nullptr) {
        return false;
    }
    return attach(a, g_app_list->open(), g_app_list->ops);
}
bool make_network_entries(const ListOpenArgs &a) {
    return attach(a, network_entries_create(), &NETWORK_ENTRIES_OPS);
}

using Constructor = bool (*)(const ListOpenArgs &args);

struct KindRow {
    bool has_provider;      // the kind names a provider (an open of any other kind fails)
    Constructor construct;  // null while the kind's provider is not built: its open fails
    ListSelectStyle select;
};

using S = ListSelectStyle;
// Kinds whose provider is not built yet carry a null constructor: an open of them is answered
// as failed, and nothing else of theirs can be reached.
constexpr KindRow KINDS[LIST_KIND_MAX + 1] = {
    /* 0 zone list            */ {true, make_zones, S::A},
    /* 1 zone items           */ {true, make_zone_items, S::A},
    /* 2 numbered zone items  */ {true, make_zone_items_numbered, S::A},
    /* 3 channel folder       */ {true, make_channel_folder, S::NONE},
    /* 4 system folder        */ {true, make_system_folder, S::NONE},
    /* 5                      */ {false, nullptr, S::NONE},
    /* 6 composite folders    */ {true, make_composite_folders, S::NONE},
    /* 7                      */ {false, nullptr, S::NONE},
    /* 8                      */ {false, nullptr, S::NONE},
    /* 9                      */ {false, nullptr, S::NONE},
    /* 10                     */ {false, nullptr, S::NONE},
    /* 11                     */ {false, nullptr, S::NONE},
    /* 12 node tree, marked   */ {true, make_options, S::NONE},
    /* 13 node tree, param 0  */ {true, make_options_plain, S::NONE},
    /* 14                     */ {false, nullptr, S::NONE},
    /* 15                     */ {false, nullptr, S::NONE},
    /* 16                     */ {false, nullptr, S::NONE},
    /* 17 pairing list        */ {true, make_pairs, S::NONE},
    /* 18 zone channel items  */ {true, make_zone_items, S::NONE},
    /* 19 scan lists          */ {true, make_scan_lists_browsed, S::NONE},
    /* 20 scan candidates     */ {true, make_scan_candidates, S::NONE},
    /* 21 scan members, edit  */ {true, make_scan_members<SCAN_ROLE_FILTERED>, S::NONE},
    /* 22 scan members, prio1 */ {true, make_scan_members<SCAN_ROLE_PRIO1>, S::NONE},
    /* 23 scan members, prio2 */ {true, make_scan_members<SCAN_ROLE_PRIO2>, S::NONE},
    /* 24 scan members, des.  */ {true, make_scan_members<SCAN_ROLE_DESIGNATED>, S::NONE},
    /* 25 scan members, first */ {true, make_scan_members<SCAN_ROLE_FIRST>, S::NONE},
    /* 26 zone picker         */ {true, make_zone_picker, S::D},
    /* 27 scan lists, preset  */ {true, make_scan_lists_preset, S::NONE},
    /* 28 scan lists, browsed */ {true, make_scan_lists_browsed, S::NONE},
    /* 29                     */ {false, nullptr, S::NONE},
    /* 30 node tree           */ {true, make_talkgroups, S::B},
    /* 31 node tree, own      */ {true, make_units, S::C},
    /* 32 list sources        */ {true, make_source_list, S::B},
    /* 33 network items       */ {true, make_network_items, S::C},
    /* 34 call identities     */ {true, make_id_history, S::B},
    /* 35 key list            */ {true, make_key_items_35, S::B},
    /* 36 key list            */ {true, make_key_items_36, S::B},
    /* 37 key list            */ {true, make_key_items_37, S::B},
    /* 38 keysets             */ {true, make_keysets, S::B},
    /* 39 dial strings        */ {true, make_dial_list, S::B},
    /* 40 message store 0     */ {true, make_msgstore_0, S::NONE},
    /* 41 device search       */ {true, found_devices_create, S::C},
    /* 42 known devices       */ {true, known_devices_create, S::NONE},
    /* 43                     */ {false, nullptr, S::NONE},
    /* 44 network entries     */ {true, make_network_entries, S::A},
    /* 45                     */ {false, nullptr, S::NONE},
    /* 46                     */ {false, nullptr, S::NONE},
    /* 47                     */ {false, nullptr, S::NONE},
    /* 48 SUIDs, no wrap      */ {true, make_suids, S::NONE},
    /* 49                     */ {false, nullptr, S::NONE},
    /* 50                     */ {false, nullptr, S::NONE},
    /* 51                     */ {false, nullptr, S::NONE},
    /* 52                     */ {false, nullptr, S::NONE},
    /* 53 message store 1     */ {true, make_msgstore_1, S::NONE},
    /* 54 message store 2     */ {true, make_msgstore_2, S::NONE},
    /* 55                     */ {false, nullptr, S::NONE},
    /* 56 time-of-day entries */ {true, make_tod, S::B},
    /* 57                     */ {false, nullptr, S::NONE},
    /* 58 application list    */ {true, make_app_list, S::C},
    /* 59 network folder      */ {true, make_network_system_folder, S::NONE},
    /* 60 data-service entries (30) */ {true, make_dsvc_30, S::NONE},
    /* 61 data-service entries (10) */ {true, make_dsvc_10, S::NONE},
    /* 62 empty               */ {true, make_empty, S::NONE},
};

// Kinds 1 and 44 refuse to open while a radio operation is in progress.
bool refused_now(u32 kind) {
    return (kind == 1 || kind == 44) && g_operation_in_progress != nullptr &&
           g_operation_in_progress();
}

}  // namespace

bool list_kind_has_provider(u32 kind) { return kind <= LIST_KIND_MAX && KINDS[kind].has_provider; }

bool list_kind_construct(u32 kind, const ListOpenArgs &args) {
    if (!list_kind_has_provider(kind) || KINDS[kind].construct == nullptr || refused_now(kind)) {
        return false;
    }
    ListOpenArgs a = args;
    if (kind == 48) {
        a.wrap = 0;  // the SUID list never wraps
    }
    return KINDS[kind].construct(a);
}

void list_view_install_filters(const ListHandle &handle, ListDoneFn done, void *user) {
    list_view_add_search_filter(handle);
    const ListView *v = list_handle_resolve(handle);
    if (v != nullptr && v->kind == 0) {
        list_view_add_filter(handle, &ZONE_LIST_FILTER, v->provider);
    } else if (v != nullptr && v->kind == 6) {
        list_view_add_filter(handle, &COMPOSITE_FOLDER_FILTER, v->provider);
    } else if (v != nullptr && v->kind == 18) {
        list_view_add_filter(handle, &ZONE_ITEMS_CHANNEL_FILTER, v->provider);
    } else if (v != nullptr && (v->kind == 19 || v->kind == 27 || v->kind == 28)) {
        scan_lists_add_filters(handle, v->kind, v->provider);
    } else if (v != nullptr && v->kind == 20) {
        scan_candidates_add_filters(handle, v->provider);
    } else if (v != nullptr && v->kind == 21) {
        scan_members_add_filters(handle, v->kind, v->provider);
    } else if (v != nullptr && (v->kind == 12 || v->kind == 13)) {
        list_view_add_filter(handle, &OPTION_LIST_FILTER, v->provider);
    } else if (v != nullptr && v->kind == 31) {
        unit_list_add_filter(handle, v->provider);
    } else if (v != nullptr && v->kind == 33) {
        network_items_add_filter(handle, v->provider);
    } else if (v != nullptr && v->kind == 44) {
        list_view_add_filter(handle, &NETWORK_ENTRIES_FILTER, v->provider);
    }
    list_view_rescan(handle, done, user);
}

ListSelectStyle list_kind_select_style(u32 kind) {
    // Kinds above 61 take the default branch.
    return kind <= 61 ? KINDS[kind].select : ListSelectStyle::NONE;
}

u8 list_kind_select(u32 kind, u8 slot, const TaskMessage *request) {
    const u8 node = uimsg_u8(request, 8);
    const u8 sub = uimsg_u8(request, 9);
    switch (kind) {
    case 0: return zone_list_select(list_view_get_provider(slot, node, sub), node, sub);
    case 1:
    case 2: return zone_items_select(list_view_get_provider(slot, node, sub), node, sub);
    case 26: return zone_picker_select(list_view_get_provider(slot, node, sub));
    case 39: dial_list_select(slot, node, sub); return 0;
    case 30: talkgroup_list_select(slot, node, sub); return 0;
    case 34: id_history_select(slot, node, sub); return 0;
    case 31: unit_list_select(request); return 0;
    case 33: network_items_select(request); return 0;
    case 58:
        if (g_app_list != nullptr) {
            g_app_list->select(request);
        }
        return 0;
    case 44: return network_entries_select(list_view_get_provider(slot, node, sub));
    case 32:
        source_list_select(list_view_get_provider(slot, node, sub), list_view_get_key(slot), node,
                           sub);
        return 0;
    default: break;
    }
    if (kind == 56) {
        return tod_list_select(
            list_view_get_provider(slot, uimsg_u8(request, 8), uimsg_u8(request, 9)));
    }
    if (kind >= 35 && kind <= 37) {
        void *provider = list_view_get_provider(slot, uimsg_u8(request, 8), uimsg_u8(request, 9));
        if (kind == 37) {
            return key_items_select_plain(provider, uimsg_u8(request, 8), uimsg_u8(request, 9));
        }
        return key_items_select(provider, uimsg_u8(request, 8), uimsg_u8(request, 9),
                                kind == 35 ? 1 : 0);
    }
    if (kind == 41) {
        return found_devices_select(
            list_view_get_provider(slot, uimsg_u8(request, 8), uimsg_u8(request, 9)), slot, request);
    }
    if (kind == 38) {
        return keyset_list_select(
            list_view_get_provider(slot, uimsg_u8(request, 8), uimsg_u8(request, 9)));
    }
    return 0;
}

bool list_kind_detail(u32 kind, u8 slot, const TaskMessage *request) {
    if (kind == 6) {
        const u8 node = uimsg_u8(request, 8);
        const u8 sub = uimsg_u8(request, 9);
        void *provider = list_view_get_provider(slot, node, sub);
        if (provider == nullptr) {
            return false;  // not the requester's view (recorded): nothing is answered
        }
        composite_detail(provider, slot, uimsg_u32(request, uimsg_1c57::PARAM), node, sub);
        return true;
    }
    const u8 node = uimsg_u8(request, 8);
    const u8 sub = uimsg_u8(request, 9);
    void *provider =
        kind == 19 || kind == 20 || kind == 27 || kind == 28 || (kind >= 21 && kind <= 24)
            ? list_view_get_provider(slot, node, sub)
            : nullptr;
    if (provider != nullptr) {
        if (kind == 19 || kind == 28) {
            scan_lists_send_detail(provider, node, sub,
                                   uimsg_u32(request, uimsg_1c57::PARAM) != 0 ? 1 : 0);
        } else if (kind == 27) {
            scan_lists_send_choice(provider, node, sub);
        } else if (kind == 20) {
            scan_candidates_send_choice(provider, node, sub);
        } else {
            scan_members_send_choice(provider, node, sub);
        }
        return true;
    }
    switch (kind) {
    case 17: pair_list_detail(request, slot); return true;
    case 18: pair_request_for_row(request, slot); return true;
    case 31: unit_list_detail(request); return true;
    default: break;
    }
    if (kind == 42) {
        known_devices_send_detail(
            list_view_get_provider(slot, uimsg_u8(request, 8), uimsg_u8(request, 9)), request);
        return true;
    }
    evlog_record(EVLOG_NO_DETAIL, SYS_HERE(), kind, 0);
    return false;
}

u8 list_kind_entry_value(u8 slot) {
    const ListView *v = list_view_slot(slot);
    if (v == nullptr || v->in_use == 0 || v->provider == nullptr || (v->kind != 12 && v->kind != 13)) {
        return 0;
    }
    return option_list_peek_value(v->provider);
}

u32 list_kind_source_value(u16 key) { return source_list_value(key); }

void list_kinds_set_operation_query(bool (*in_progress)(void)) {
    g_operation_in_progress = in_progress;
}

void list_kinds_set_app_list(const ListAppListHooks *hooks) { g_app_list = hooks; }
