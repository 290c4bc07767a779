// otap/activation/otap_switch.cpp: the boot switch word and the OTAP storage reset.
#include "otap/activation/otap_switch.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/activation/otap_activation.h"
#include "otap/install/otap_area.h"
#include "otap/sys_bank.h"
#include "otap/transfer/otap_entity_record.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "storage/spiflash.h"

namespace {

constexpr u8 INHIBIT_UNKNOWN = 0xFF;
constexpr u32 WIPE_SKIP_MAX = 16;  // deletes that may fail before the wipe gives up on them

u8 g_inhibit = INHIBIT_UNKNOWN;
u32 g_wipe_skip;  // listed files whose delete failed: passed over by the next listings
NvCompletion g_wipe_saved;

u32 read_once(u32 address) {
    u8 b[4];
    spiflash_read(address, b, sizeof b);
    return be32_get(b);
}

// The FS_CLIENT side of a delete's completion.
void wipe_step_call(void *) { otap_storage_wipe_step(); }

struct WipeDelete {
    FsRequest request;
    char name[FS_NAME_BYTES + 1];
};

void wipe_deleted(u32 result, FsRequest *request, void *) {
    if (result != FS_DONE) {
        evlog_record(OTAP_SWITCH_EVLOG_DELETE, SYS_HERE(), result, 0);
        ++g_wipe_skip;
    }
    mem_free(reinterpret_cast<WipeDelete *>(request));
    msg_post_call(TASK_FS_CLIENT, wipe_step_call);
}

void wipe_finish_call(void *) { otap_storage_wipe_finish(); }

// In DATABASE, once NV item 54 is on flash (or the save failed: the next start wipes again).
void wipe_nv_saved(NvCompletion *record, void *) {
    (void)record;
    msg_post_call(TASK_DATABASE, wipe_finish_call);
}

bool storage_initialised(void) {
    u8 value = 0;
    return nv_read(OTAP_NV_STORAGE, &value, sizeof value) == 1 && value == 1;
}

}  // namespace

// ---- Boot switch word ---------------------------------------------------------------------------

u32 otap_switch_address(void) { return sys_flash_bank_base(2) + sys_flash_bank_size(); }

u32 otap_switch_read(void) {
    // A failing read is told by two reads that disagree.
    const u32 address = otap_switch_address();
    const u32 first = read_once(address);
    return read_once(address) == first ? first : OTAP_SWITCH_UNREADABLE;
}

u32 otap_switch_write(u32 value) {
    // Programming only clears bits: a value that needs a bit set again (2 halved is 1) is written
    // into an erased word, or it would read as another value (0, the software accepted).
    const u32 now_before = otap_switch_read();
    if ((now_before & value) != value && otap_switch_erase() == 0) {
        return 0;
    }
    u8 b[4];
    be32_put(b, value);
    const bool programmed = spiflash_program(otap_switch_address(), b, sizeof b) == SPIFLASH_DONE;
    const u32 now = otap_switch_read();
    if (!programmed || now != value) {
        evlog_record(OTAP_SWITCH_EVLOG_WRITE, SYS_HERE(), value, now);
        return 0;
    }
    return 1;
}

u32 otap_switch_erase(void) {
    const bool erased = spiflash_erase(otap_switch_address()) == SPIFLASH_DONE;
    const u32 now = otap_switch_read();
    if (!erased || now != 0xFFFFFFFF) {
        evlog_record(OTAP_SWITCH_EVLOG_ERASE, SYS_HERE(), otap_switch_address(), now);
        return 0;
    }
    return 1;
}

u32 otap_switch_arm(void) {
    if (otap_switch_read() == OTAP_SWITCH_ARMED) {
        return 1;
    }
    return otap_switch_erase() != 0 && otap_switch_write(OTAP_SWITCH_ARMED) != 0 ? 1 : 0;
}

u32 otap_switch_confirm(void) {
    const u32 word = otap_switch_read();
    if (word != OTAP_SWITCH_ARMED) {
        fatal(word, OTAP_SWITCH_ARMED, SYS_HERE());
    }
    return otap_switch_write(OTAP_SWITCH_CONFIRMED);
}

u32 otap_switch_clear(void) {
    if (otap_switch_read() == OTAP_SWITCH_CLEARED) {
        return 1;
    }
    return otap_switch_write(OTAP_SWITCH_CLEARED);
}

bool otap_switch_trial(void) {
    const u32 word = otap_switch_read();
    return word >= 2 && word <= OTAP_SWITCH_CONFIRMED;
}

bool otap_switch_rollback_due(void) { return otap_switch_read() == OTAP_SWITCH_ROLLBACK; }

bool otap_switch_boot_hook(void) {
    const u32 word = otap_switch_read();
    if (word == OTAP_SWITCH_ROLLBACK || word == OTAP_SWITCH_ARMED) {
        return false;
    }
    if (word >= 2 && word <= OTAP_SWITCH_CONFIRMED) {
        const u32 next = word >> 1;
        otap_switch_write(next);  // a failed write is recorded; the count goes by the intent
        return next != OTAP_SWITCH_ROLLBACK;
    }
    return true;
}

// ---- Storage reset ------------------------------------------------------------------------------

void otap_post_start(void) {
    msg_post_call(TASK_FS_CLIENT, [](void *) { otap_storage_check(); });
}

bool otap_start_inhibited(void) {
    {
        KSchedGuard lock;
        if (g_inhibit != INHIBIT_UNKNOWN) {
            return g_inhibit != 0;
        }
    }
    // The flash is read outside the lock (the drivers wait on their mutexes); the first answer
    // stands.
    const bool staging_10 =
        otap_staging_state_is_10(OTAP_STATUS_SPI) || otap_staging_state_is_10(OTAP_STATUS_PFLASH);
    const u8 inhibit = staging_10 || !storage_initialised() ? 1 : 0;
    KSchedGuard lock;
    if (g_inhibit == INHIBIT_UNKNOWN) {
        g_inhibit = inhibit;
    }
    return g_inhibit != 0;
}

void otap_storage_check(void) {
    if (!otap_start_inhibited()) {
        return;
    }
    // The UI learns that nothing is pending: no activation, no prompt, no rollback.
    u8 message[OTAP_PROMPT_BYTES] = {};
    const TaskMessage head{static_cast<u16>(OTAP_PROMPT_BYTES), OTAP_MSG_PROMPT,
                           MSG_KIND_INLINE};
    std::memcpy(message, &head, sizeof head);
    message[8] = board_local_platform();
    message[9] = 2;
    message[10] = board_local_platform();
    message[11] = 2;
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(message));
    g_wipe_skip = 0;
    otap_storage_wipe_step();
}

void otap_storage_wipe_step(void) {
    FsDirIterator listing;
    FsDirEntry entry{};
    fs_list_open(&listing, "ru/");
    bool found = false;
    for (u32 index = 0; g_wipe_skip <= WIPE_SKIP_MAX && fs_list_next(&listing, &entry); ++index) {
        if (index == g_wipe_skip) {
            found = true;
            break;
        }
    }
    fs_list_close(&listing);
    if (found) {
        auto *del = static_cast<WipeDelete *>(mem_calloc(1, sizeof(WipeDelete)));
        std::memcpy(del->name, entry.name, sizeof del->name);
        del->request.name = del->name;
        del->request.callback.finished = wipe_deleted;
        fs_delete_async(&del->request);
        return;
    }
    if (!nv_begin()) {
        fatal(OTAP_NV_STORAGE, 0, SYS_HERE());
    }
    nv_invalidate(OTAP_NV_PENDING_REQUEST);
    nv_invalidate(OTAP_NV_LAST_RESULT);
    const u8 initialised = 1;
    nv_write(OTAP_NV_STORAGE, &initialised, sizeof initialised);
    g_wipe_saved = NvCompletion{};
    g_wipe_saved.function = wipe_nv_saved;
    nv_end(&g_wipe_saved);
}

void otap_storage_wipe_finish(void) {
    otap_switch_erase();
    otap_bank_transition(OTAP_STATUS_PFLASH, 4);
    otap_bank_transition(OTAP_STATUS_SPI, 4);
    KSchedGuard lock;
    g_inhibit = 0;
}
