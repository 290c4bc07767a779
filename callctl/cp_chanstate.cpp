// callctl/cp_chanstate.cpp
#include "callctl/cp_chanstate.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

P25ChannelState g_state;
P25ChannelState g_pers_copy;
volatile u32 g_seq;       // advanced by every write access
u32 g_copied_seq;         // the count the PERS copy was taken at
u32 g_copies;
u32 g_write_item;         // the CP task's work serial at the last write access
u32 g_deferred;
CpChanstateCopyHook g_copy_hook;

void check_task(u32 task, s32 line) {
    const u32 current = task_current();
    if (current != task) {
        evlog_record(line, __builtin_return_address(0), current, task);
    }
}

void flag7_call(void *payload) { cp_chanstate_set_flag7(*static_cast<u8 *>(payload) != 0 ? 1 : 0); }

}  // namespace

const P25ChannelState *cp_chanstate_get(void) {
    check_task(TASK_CP, CP_EVLOG_CHANSTATE_TASK);
    return &g_state;
}

P25ChannelState *cp_chanstate_modify(void) {
    check_task(TASK_CP, CP_EVLOG_CHANSTATE_TASK);
    g_write_item = task_work_serial(TASK_CP);
    g_seq = g_seq + 1;
    return &g_state;
}

const P25ChannelState *cp_chanstate_snapshot(void) {
    check_task(TASK_PERS, CP_EVLOG_SNAPSHOT_TASK);
    for (;;) {
        const u32 seq = g_seq;
        if (seq == g_copied_seq) {
            return &g_pers_copy;
        }
        // The CP task is part way through the message or call that wrote last (it waits for
        // something inside it): its write may be half done, so the last whole copy stands until
        // the item is over.
        const u32 cp_item = task_work_serial(TASK_CP);
        if ((cp_item & 1) != 0 && cp_item == g_write_item) {
            ++g_deferred;
            return &g_pers_copy;
        }
        constexpr size_t half = sizeof g_pers_copy / 2;
        std::memcpy(&g_pers_copy, &g_state, half);
        if (g_copy_hook != nullptr) {
            g_copy_hook();
        }
        std::memcpy(reinterpret_cast<u8 *>(&g_pers_copy) + half,
                    reinterpret_cast<const u8 *>(&g_state) + half, sizeof g_pers_copy - half);
        ++g_copies;
        if (g_seq == seq) {
            g_copied_seq = seq;
            return &g_pers_copy;
        }
        // A CP write came during the copy: copy again.
    }
}

void cp_chanstate_set_flag7(u32 on) {
    P25ChannelState *s = cp_chanstate_modify();
    s->option_flags = static_cast<u16>(on == 1 ? s->option_flags | 0x80 : s->option_flags & ~0x80);
}

void cp_post_chanstate_flag7(const u8 *value) {
    void *payload = msg_alloc_call(TASK_CP, flag7_call, 1);
    std::memcpy(payload, value, 1);
    msg_post(TASK_CP);
}

u32 cp_chanstate_flag7(void) { return (g_state.option_flags >> 7) & 1; }

void cp_chanstate_set_flag6(u32 on) {
    P25ChannelState *s = cp_chanstate_modify();
    s->option_flags = static_cast<u16>(on == 1 ? s->option_flags | 0x40 : s->option_flags & ~0x40);
}

bool cp_chanstate_is_roaming(void) {
    const P25ChannelState &s = g_state;
    return s.network_type == P25_NET_TRUNKED && s.roaming_suppressed == 0 &&
           (s.site_system_id != s.home_system_id || s.site_wacn != s.home_wacn);
}

bool cp_chanstate_differs_from_second(void) {
    const P25ChannelState &s = g_state;
    return s.network_type == P25_NET_TRUNKED && s.roaming_suppressed == 0 &&
           (s.site_system_id != s.second_system_id || s.site_wacn != s.second_wacn);
}

namespace {
P25Address site_address(const P25ChannelState &s, u32 unit_id) {
    if (s.network_type == P25_NET_TRUNKED) {
        return {unit_id, s.site_system_id, s.site_wacn};
    }
    return {unit_id, 0, 0};
}
}  // namespace

P25Address cp_chanstate_site_address(u32 unit_id) { return site_address(g_state, unit_id); }
P25Address cp_chanstate_snapshot_site_address(u32 unit_id) {
    return site_address(g_pers_copy, unit_id);
}

u16 cp_chanstate_transmission_nac(const P25ChannelState *s) {
    if (s->network_type == P25_NET_TRUNKED) {
        return s->site_nac;
    }
    if (s->nac_override != P25_NAC_NONE) {
        return s->nac_override;
    }
    return s->tx_with_rx_nac != 0 ? s->receive_nac : s->transmit_nac;
}

bool cp_chanstate_accepts_nac(const P25ChannelState *s, u16 nac) {
    if (s->network_type == P25_NET_TRUNKED) {
        return true;
    }
    const u16 expected = s->nac_override != P25_NAC_NONE ? s->nac_override : s->receive_nac;
    return nac == expected || expected == P25_NAC_ANY_A || expected == P25_NAC_ANY_B;
}

void cp_chanstate_reset(void) {
    g_state = {};
    g_pers_copy = {};
    g_seq = 0;
    g_copied_seq = 0;
    g_copies = 0;
    g_write_item = 0;
    g_deferred = 0;
    g_copy_hook = nullptr;
}

u32 cp_chanstate_copies(void) { return g_copies; }
u32 cp_chanstate_deferred(void) { return g_deferred; }
void cp_chanstate_set_copy_hook(CpChanstateCopyHook hook) { g_copy_hook = hook; }
