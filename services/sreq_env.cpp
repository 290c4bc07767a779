// services/sreq_env.cpp: the radio's own neighbours of the service-request manager.
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/plat_sel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/sreq.h"
#include "services/svcg.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_send.h"

namespace {

u32 data_status(DataRequestStatus *status) { return sreq_get_data_status(status) != 0; }

constexpr u32 kEntryRecord = 0x107FF;  // database 1, record 7: the channel-list entries

// The manager asks for data access on a channel, while a data request names the channel-list
// entry whose channel it loads: the current entry when it is on that channel (two entries may
// share one), else the first entry of the channel. 0xFFFF when no entry names the channel.
u16 entry_on_channel(u16 channel) {
    if (channel == DREQ_NO_TARGET || !db_is_open(1)) {
        return DREQ_NO_TARGET;
    }
    const u16 count = static_cast<u16>(db_record_count(nullptr, kEntryRecord));
    const u16 current = sreq_get_current_target();
    if (current < count && cfg_entry_channel(current) == channel) {
        return current;
    }
    for (u16 entry = 0; entry < count; ++entry) {
        if (cfg_entry_channel(entry) == channel) {
            return entry;
        }
    }
    return DREQ_NO_TARGET;
}

u32 queue_data_request(u32 priority, u32 word1, u32 word2, u32 no_wait, u32 *handle,
                       const DataRequestOps *ops, u16 channel, u8 option, u8 client_byte) {
    u16 entry = entry_on_channel(channel);
    if (channel != DREQ_NO_TARGET && entry == DREQ_NO_TARGET) {
        evlog_record(SREQ_EVLOG_NO_ENTRY, SYS_HERE(), channel, 0);
        entry = channel;  // as before: the number goes to the data request as it stands
    }
    return static_cast<u32>(sreq_queue_data_request(priority, word1, word2, no_wait, handle, ops,
                                                    entry, option, client_byte));
}

u32 post_release(u32 slot, u32 word1, u32 word2, SreqReleaseCallback callback, void *request) {
    return dreq_post_release(slot, word1, word2, callback, request) != 0;
}

u8 talkaround_on(u16 channel) { return svcg_active_on_channel(channel) != 0; }
u32 call_lock_held(void) { return uimsg_call_lock_held(); }
void install_selection_hook(u32 (*hook)(u16 *)) { plat_set_sel_hook1(hook); }
void post_to_pers(void (*continuation)(void *)) { msg_post_call(TASK_PERS, continuation); }

}  // namespace

const SreqEnvironment sreq_radio_environment = {
    dreq_request_access,
    data_status,
    queue_data_request,
    post_release,
    sreq_post_scan_request,
    cfg_channel_index_valid,
    cfg_channel_system_kind,
    talkaround_on,
    call_lock_held,
    install_selection_hook,
    post_to_pers,
};
