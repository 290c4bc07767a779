// services/cp_pair.h: a two-word message to call control (CP task): 16 bytes, inline, the words
// in host order at 8 and 12, as call control reads its pair messages (0x182E/0x182F and the rest).
#pragma once
#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

inline void svc_send_cp_pair(MessageId id, u32 a, u32 b) {
    alignas(8) u8 m[16] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{16, id, MSG_KIND_INLINE};
    std::memcpy(m + 8, &a, 4);
    std::memcpy(m + 12, &b, 4);
    msg_send_copy(TASK_CP, head);
}
