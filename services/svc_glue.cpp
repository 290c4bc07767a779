// services/svc_glue.cpp
#include "services/svc_glue.h"

#include "callctl/chan_ctx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/keystore.h"
#include "platform/byteorder.h"
#include "services/dreq_client.h"
#include "services/home_sel.h"
#include "services/rxhold.h"
#include "services/scan_state.h"
#include "services/sreq.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

// The saved home scan list: the list of NV item 70, only when item 68 reads as stored and set.
int sreq_svc_current_selection(u16 *list) {
    u8 flag = 0;
    if (scan_read_scan_flag(&flag) != 1 || flag == 0) {
        return 0;
    }
    u16 value = 0;
    scan_read_scan_list(&value);
    if (list != nullptr) {
        *list = value;
    }
    return 1;
}

int sreq_svc_index_in_range(u16 entry) {
    return entry < db_record_count(nullptr, 0x107FF) ? 1 : 0;
}


namespace {
// The programmed key's configuration fields (database 1, instance 0).
constexpr u32 kFieldKeySln = 0x1DF08;
constexpr u32 kFieldKeyId = 0x1DF09;
constexpr u32 kFieldKeyBytes = 0x1DF0A;
constexpr u32 kFieldKeyAlgorithm = 0x1DF0B;

struct ProgrammedAlgorithm {
    u8 algid;
    u8 length;
};
constexpr ProgrammedAlgorithm kProgrammedAlgorithms[] = {
    {KEY_ALG_40BIT, 5}, {KEY_ALG_DES_OFB, 8}, {KEY_ALG_AES256, 32}};
}  // namespace

// The configuration's programmed traffic key goes into the key store as keyset 1, kind 4. A key
// the configuration gets wrong (algorithm, length, parity) is not stored, and the fact recorded.
void ids_load_db_keys(void) {
    if (!db_initialised() || !db_is_open(1)) {
        return;  // no configuration open (none programmed, or the radio is closing it): no key
    }
    const u16 sln = static_cast<u16>(db_read_field(nullptr, kFieldKeySln, 0, 0, 16, false, false));
    if (sln == 0) {
        return;
    }
    const u16 key_id = static_cast<u16>(db_read_field(nullptr, kFieldKeyId, 0, 0, 16, false, false));
    const u32 code = db_read_field(nullptr, kFieldKeyAlgorithm, 0, 0, 32, false, false) & 0xFFFF;
    if (code >= sizeof kProgrammedAlgorithms / sizeof kProgrammedAlgorithms[0]) {
        evlog_record_input(SVC_EVLOG_PROGRAMMED_KEY, SYS_HERE(), 1, code);
        return;
    }
    const ProgrammedAlgorithm &a = kProgrammedAlgorithms[code];
    u8 key[32] = {};
    const u16 got = db_read_array(nullptr, kFieldKeyBytes, 0, a.length, DB_OUT_8, key, false);
    const int check = got >= a.length ? keystore_check_key(a.algid, key, a.length) : -1;
    if (check != KEY_CHECK_OK) {
        evlog_record_input(SVC_EVLOG_PROGRAMMED_KEY, SYS_HERE(), got < a.length ? 2 : 3,
                           static_cast<u32>(check));
    } else {
        const KeyRecord *r = nullptr;
        if (!keystore_store_key(&r, 1, a.algid, sln, key_id, KEY_LOOKUP_PROGRAMMED, key, a.length,
                                nullptr, 0)) {
            evlog_record_input(SVC_EVLOG_PROGRAMMED_KEY, SYS_HERE(), 4, sln);
        }
    }
    volatile u8 *wipe = key;
    for (u32 i = 0; i < sizeof key; ++i) {
        wipe[i] = 0;
    }
}

u16 sreq_reapply_entry(void) {
    DataRequestStatus status{};
    if (sreq_get_data_status(&status) != 0 && status.target_state == 0) {
        return status.target;
    }
    const u16 selected = sreq_get_selected_value();
    return sreq_get_confirmed_flag() != 0 && selected != 0xFFFF ? selected : 0xFFFF;
}

// The service clients' own work: the queued procedure requests (kinds 36 to 42 and 47) they put
// to the service-request manager. They keep no call or pending work beside those, so their state
// word is never 2 or 12, a refresh or a data channel's hook has nothing to update.
void svcc_end_all(u32) { (void)sreq_drop_queued_kinds_36_to_42_47(); }
int sreqc_cancel_all_user_work(void) {
    svc_rxhold_leave_user();
    const u8 cancelled = sreq_cancel_user_requests();
    const u8 dropped = sreq_drop_queued_kinds_36_to_42_47();
    return cancelled != 0 || dropped != 0 ? 1 : 0;
}
void sreqc_drop_user_work(u32) { (void)sreq_drop_queued_kinds_36_to_42_47(); }
void sreqc_refresh(u32) {}
void svcc_data_channel_hook(u16, u32) {}
u32 svcc_state_is_2_or_12(void) { return 0; }
u8 svcc_hold_flag(void) { return 0; }
