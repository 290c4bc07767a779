// bluetooth/btapp_route.cpp
#include "bluetooth/btapp_route.h"

#include <cstring>

#include "bluetooth/btapp.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_out.h"
#include "runtime/task.h"

namespace {
u32 g_mode;
}  // namespace

void btapp_route_on_call(u32 kind) {
    if (btapp_headset_audio_is_up() != 0) {
        btapp_set_headset_route(kind == 5 ? 1 : 0);
    }
}

void btapp_post_audio_route_event(u32 kind, u32 route) {
    if (route == 9) {
        evlog_record(BTAPP_EVLOG_ROUTE_9, SYS_HERE(), kind, 0);
        return;
    }
    alignas(8) u8 m[BTAPP_ROUTE_EVENT_BYTES] = {};
    const TaskMessage head{static_cast<u16>(BTAPP_ROUTE_EVENT_BYTES), BTAPP_MSG_ROUTE_EVENT,
                           MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = board_local_platform();
    m[9] = 8;
    m[10] = board_local_platform();
    m[11] = 2;
    be32_put(m + 12, kind);
    be32_put(m + 16, route <= 8 ? route : 1);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

void btapp_set_headset_route(u32 flag) {
    const u32 on = g_mode == 0 ? flag : g_mode == 1 ? btapp_headset_audio_is_up() : 0;
    audio_hs_post_request_a(on != 0 ? 1 : 0);
}

void btapp_set_headset_audio_mode(u32 mode) {
    g_mode = mode;
    btapp_set_headset_route(1);
}

u32 btapp_headset_audio_mode(void) { return g_mode; }
