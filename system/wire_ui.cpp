// system/wire_ui.cpp
#include "system/wiring.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"
#include "bluetooth/btapp_mgr.h"
#include "features/feat_power.h"
#include "features/feat_req.h"
#include "features/feat_appf.h"
#include "features/feat_time.h"
#include "features/signalling/sig1.h"
#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_home.h"
#include "hooks/heap.h"
#include "location/geo_grid.h"
#include "net/txtmsg.h"
#include "services/ids_names.h"
#include "services/dial_string.h"
#include "services/home_sel.h"
#include "services/ids_secure.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "services/pers_list_timer.h"
#include "services/pers_ui.h"
#include "services/scanedit.h"
#include "services/sreq.h"
#include "system/powerdown.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_route.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/dsvc_entry_list.h"
#include "ui/screens/list_cfg_lookup.h"
#include "ui/screens/list_folders.h"
#include "ui/screens/bt_device_lists.h"
#include "ui/screens/counted_list.h"
#include "ui/screens/key_item_list.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/list_scan.h"
#include "ui/screens/list_curnet.h"
#include "ui/screens/list_history.h"
#include "ui/screens/list_ids.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/zone_lists.h"

namespace {

// The service-request manager lives in the PERS task: a release of the UI call lock in another
// task reaches it as a deferred call.
void end_active_in_pers(void *) { sreq_end_active_on_event(14); }
u8 call_lock_released(u32 event) {
    if (task_current() == TASK_PERS) {
        return sreq_end_active_on_event(event);
    }
    msg_post_call(TASK_PERS, end_active_in_pers);
    return 0;
}

// The position display's grid conversion: a request built from the shown record's fields for
// the DATABASE task's grid job, whose answer (0x802F, laid out as the record) comes back to the
// engine; the MGRS references of an answer.
static_assert(sizeof(UiPositionRecord) == sizeof(GridResult));
bool pos_grid_convert(const UiPositionRecord *in) {
    auto *req = static_cast<GridRequest *>(mem_alloc(sizeof(GridRequest)));
    if (req == nullptr) {
        return false;
    }
    std::memset(req, 0, sizeof *req);
    req->head.length = sizeof(GridRequest);
    req->head.kind = MSG_KIND_BUILT;
    req->lat_degrees = in->lat_deg;
    req->lat_minutes = in->lat_min;
    req->lat_fraction = in->lat_frac;
    req->lat_hemisphere = in->lat_hemi;
    req->lon_degrees = in->lon_deg;
    req->lon_minutes = in->lon_min;
    req->lon_fraction = in->lon_frac;
    req->lon_hemisphere = in->lon_hemi;
    const u8 time[6] = {in->hour, in->minute, in->second, in->year, in->month, in->day};
    std::memcpy(req->time, time, sizeof time);
    req->f30 = static_cast<u16>(in->speed_kn);
    req->f32 = in->speed_tenths;
    req->f34 = static_cast<u16>(in->course);
    req->f36 = in->carried36;
    req->f38 = static_cast<u16>(in->altitude_m);
    req->f40 = in->altitude_tenths;
    req->fix_status = in->status;
    req->f44 = in->error;
    req->f46 = in->alt_label;
    req->f47 = in->course_valid;
    req->f48 = in->altitude_valid;
    req->f49 = in->distance_valid;
    req->f52 = in->distance_m;
    req->f56 = in->bearing;
    req->f60 = in->age_s;
    return geo_post_grid_request(req) != 0;
}
GridResult pos_grid_result(const UiPositionRecord *record) {
    GridResult result;
    std::memcpy(&result, record, sizeof result);
    return result;
}
void pos_grid_mgrs_short(const UiPositionRecord *record, char *column, char *row, u32 *digits) {
    const GridResult result = pos_grid_result(record);
    MgrsShortRef ref{};
    geo_mgrs_of_result(&result, &ref);
    *column = ref.column;
    *row = ref.row;
    *digits = ref.digits;
}
void pos_grid_mgrs_square(const UiPositionRecord *record, char *column, char *row, u32 *easting,
                          u32 *northing) {
    const GridResult result = pos_grid_result(record);
    MgrsSquare square{};
    geo_mgrs_square_of_result(&result, &square);
    *column = square.column;
    *row = square.row;
    *easting = square.easting;
    *northing = square.northing;
}
constexpr ScrPosGridOps POS_GRID = {pos_grid_convert, pos_grid_mgrs_short, pos_grid_mgrs_square};

u32 unit_name_on_channel(u32 unit, u16 channel, char *text, u32 size) {
    u32 length = 0;
    u16 network = 0;
    if (cfg_channel_network_index(channel, &network)) {  // the channel came from the air
        (void)ids_format_id_name(P25Address{unit, 0, 0}, network, size, text, &length, nullptr);
    }
    return length;
}
void power_down_now(void) { sys_power_down(false); }
constexpr UiListTimerOps LIST_TIMER = {pers_list_timer_create, pers_list_timer_kick};

// The Bluetooth device lists show the Bluetooth application's found and known (paired) devices.
// The application keeps its paired list current itself (it merges the kit's list and reports
// each change with 0x2C45); the refresh of an opening list announces it again.
constexpr BtDeviceListOps BT_LISTS = {btapp_scan_start,   bt_known_refresh,  btapp_visible_name,
                                      btapp_select_visible, btapp_paired_count, btapp_paired_name,
                                      btapp_paired_flags, btapp_paired_state};

}  // namespace

namespace {
// The list screens' stores of data-service entries are packet data's message lists: the
// received one (its sender's number) and the sent one (its addressee's). Their records keep no
// network of their own yet: an entry's key is the current network.
u32 read_received(u16 index, u32 size, char *name, u32 *number, u16 *key, u8 *flag1, u8 *flag2,
                  u16 *word) {
    *key = chan_get_current_network();
    return txtmsg_read_received(index, size, name, nullptr, number, nullptr, flag1, flag2, word,
                                nullptr, nullptr);
}
u32 read_sent(u16 index, u32 size, char *name, u32 *number, u16 *key, u8 *flag1, u8 *flag2,
              u16 *word) {
    *key = chan_get_current_network();
    return txtmsg_read_sent(index, size, name, nullptr, nullptr, number, flag1, flag2, word,
                            nullptr, nullptr);
}
// The identity names of an entry: the unit's programmed name on the key's network, or (the
// second lookup, for a group entry) the talkgroup's name in the network's talkgroup list.
constexpr u32 F_NET_GROUP_LIST = 0x1154F;
void entry_identity_name(u16 network, u32 number, u8 second, char *out, u32 size) {
    if (size == 0) {
        return;
    }
    out[0] = '\0';
    u32 length = 0;
    if (second == 0) {
        (void)ids_format_id_name(P25Address{number, 0, 0}, network, size, out, &length, nullptr);
        return;
    }
    if (!db_is_open(1) || !db_has_instance(nullptr, F_NET_GROUP_LIST, network)) {
        return;
    }
    const u16 list =
        static_cast<u16>(db_read_field(nullptr, F_NET_GROUP_LIST, network, 0, 16, false, false));
    const P25GroupAddress group{static_cast<u16>(number), static_cast<u16>(chan_get_system_id()),
                                chan_get_wacn()};
    (void)ids_find_group_name(group, list, true, out, size, &length);
}
const DsvcStoreOps kStore30 = {txtmsg_received_count, read_received, entry_identity_name};
const DsvcStoreOps kStore10 = {txtmsg_sent_count, read_sent, entry_identity_name};
const ZoneSelectionOps kZoneSelection = {feat_post_user_request, feat_post_entry_notice,
                                         feat_key_select_remembered, feat_recent_get};
// A scan list's detail is the scan-list editor's list information (0x1CAF to the requester). No
// list kind asks the services for a list state or an option flag, so those stay unset.
const ScanListServiceOps kScanListServices = {scanedit_list_info, nullptr, nullptr};
ListUnitAddress own_unit_address() {
    const P25Address a = chan_get_own_address();
    return ListUnitAddress{a.unit_id, a.system_id, a.wacn};
}
const CurrentNetworkOps kCurrentNetwork = {chan_get_network_index, cp_home_post_select};
// The identity history list reads the identity service's ring.
bool history_slot(u16 slot, IdHistoryRow *row) {
    const IdHistoryEntry *e = ids_history_slot(slot);
    if (e == nullptr) {
        return false;
    }
    *row = IdHistoryRow{e->kind, e->unit_id, e->system_id, e->wacn, e->name_index};
    return true;
}
constexpr IdHistorySource kIdHistory{ids_history_newest, ids_history_count, history_slot};

}  // namespace

void sys_wire_ui(void) {
    scr_pos_set_grid_ops(POS_GRID);
    dsvc_entry_list_set_stores(&kStore30, &kStore10);
    // The stored text messages' details name a unit as programmed on the network of the channel
    // the message came on.
    txtmsg_set_names(TxtmsgNames{unit_name_on_channel});
    // The key lists open on the entries mapped to the selected talkgroup and the auxiliary
    // selection.
    key_items_set_selection_queries(ids_get_selected_group_index, ids_get_aux_selection);
    // The zone lists show the zone of the kept home entry and select through the radio
    // features' user requests.
    list_browse_set_home_entry_query(sreq_read_home_entry);
    zone_lists_set_ops(&kZoneSelection);
    // The scan-list lists reach the radio services' scan-list detail and states.
    scan_lists_set_service_ops(&kScanListServices);
    // The unit list hides the radio's own address; the current network's lists read the
    // channel's network and hand a chosen entry to call control.
    unit_list_set_own_address_query(own_unit_address);
    id_history_set_source(&kIdHistory);
    network_lists_set_ops(&kCurrentNetwork);
    // The UILOW task hands the board requests of the block 0x2400-0x27FF to the radio services'
    // 0x24xx stage, as the PERS task's pre-processing does.
    uilow_set_board_request_handler(rsvc_24xx_handle);
    uimsg_set_call_end_handler(call_lock_released);
    // The engine's operation start creates the PERS-side list service's timer and its keys kick
    // it.
    ui_set_list_timer_ops(&LIST_TIMER);
    // The time-of-day list shows and stores the radio features' time-zone selection.
    tod_list_set_selection_ops({tod_get_selection, tod_set_selection});
    bt_device_lists_set_ops(&BT_LISTS);
    // The dial list dials through the radio services.
    dial_list_set_sender(dial_string_send);
    // A code entry's count comes from the class-1 system tables' template checks.
    list_cfg_set_template_checks(sig1_check_tx_template, sig1_check_rx_template);

    // The engine reaches the radio features through these (the features build UI messages with
    // the engine's message header, so the engine includes none of theirs): its start ends with the
    // reset of the radio features' request table, and a head asks for the power-down.
    ui_set_feature_requests_reset(feat_req_init);
    ui_set_feature_request_handler(feat_req_update);
    ui_head_set_shutdown_request(feat_request_shutdown);
    // A power key pressed while the panel is halted enters the power-down loop at once.
    ui_halt_set_power_down(power_down_now);
}
