// bluetooth/btapp.cpp
#include "bluetooth/btapp.h"

#include <cstring>

#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btlist.h"
#include "board/platform_table.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"

u32 btapp_headset_audio_is_up(void) { return btlist_exists() ? bt_headset_audio_any() : 0; }

u32 btapp_request_headset_audio(void) {
    if (btapp_headset_audio_is_up() != 0) {
        return 0;
    }
    btapp_post_request_event(BTAPP_REQUEST_HEADSET_AUDIO, 0, nullptr);
    return 1;
}

void btapp_post_accessory_command(u32 value, u32 code) {
    u8 *m = static_cast<u8 *>(mem_alloc(BTAPP_ACCESSORY_COMMAND_BYTES));
    std::memset(m, 0, BTAPP_ACCESSORY_COMMAND_BYTES);
    TaskMessage head{static_cast<u16>(BTAPP_ACCESSORY_COMMAND_BYTES), BTAPP_MSG_ACCESSORY_COMMAND,
                     MSG_KIND_BUILT};
    std::memcpy(m, &head, sizeof head);
    m[8] = 3;
    m[9] = 1;
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    be32_put(m + 12, code);  // UI message words are big-endian
    m[16] = static_cast<u8>(value);
    msg_send(TASK_PERS, BTAPP_MSG_ACCESSORY_COMMAND, reinterpret_cast<TaskMessage *>(m));
}
