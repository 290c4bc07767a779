// bluetooth/btapp.cpp
#include "bluetooth/btapp.h"
#include "platform/byteorder.h"

#include <cstdio>
#include <cstring>

#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "board/platform_table.h"
#include "runtime/task.h"

namespace {
u32 g_headset_audio_up;
}  // namespace

// MINIMAL BODY until bluetooth/ is built: there is no device list; a test sets the state.
u32 btapp_headset_audio_is_up(void) { return g_headset_audio_up; }

// MINIMAL BODY until bluetooth/ is built: the request is sent as a byte message; nothing serves
// it yet.
u32 btapp_request_headset_audio(void) {
    if (g_headset_audio_up != 0) {
        return 0;
    }
    msg_send_byte(TASK_PERS, BTAPP_MSG_REQUEST, BTAPP_REQUEST_HEADSET_AUDIO);
    return 1;
}

// MINIMAL BODY until bluetooth/ is built: the event is sent in its message format.
void btapp_post_remote_event(u32 flag, u32 code) {
    u8 *m = static_cast<u8 *>(mem_alloc(BTAPP_REMOTE_EVENT_BYTES));
    std::memset(m, 0, BTAPP_REMOTE_EVENT_BYTES);
    TaskMessage head{static_cast<u16>(BTAPP_REMOTE_EVENT_BYTES), BTAPP_MSG_REMOTE_EVENT,
                     MSG_KIND_BUILT};
    std::memcpy(m, &head, sizeof head);
    m[8] = 3;
    m[9] = 1;
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    be32_put(m + 12, code);  // UI message words are big-endian
    m[16] = static_cast<u8>(flag);
    msg_send(TASK_PERS, BTAPP_MSG_REMOTE_EVENT, reinterpret_cast<TaskMessage *>(m));
}

void btapp_set_headset_audio_for_tests(u32 up) { g_headset_audio_up = up; }
