// tests/services/opreg_notice.h: call control's notifications of an operation (0x0C0B, 0x0C0A,
// 0x0C09, 0x0C08, 0x0C0E) as the operation registry of the PERS task takes them: the slot in the
// message's bytes 8-11, a value (the result) in bytes 12-15. Call in the PERS task.
#pragma once
#include <cstring>

#include "features/feat_opreg.h"
#include "runtime/message.h"

// The notification's 16 bytes, for a test that changes one before it is delivered.
inline void opreg_notice_fill(u8 (&b)[16], MessageId id, u32 slot, u32 value) {
    std::memset(b, 0, sizeof b);
    *reinterpret_cast<TaskMessage *>(b) = TaskMessage{16, id, MSG_KIND_INLINE};
    std::memcpy(b + 8, &slot, 4);
    std::memcpy(b + 12, &value, 4);
}

// The registry's handler of the notification's id (0x0C0E's for any other id).
inline void opreg_notice_deliver(const u8 (&b)[16]) {
    const TaskMessage *m = reinterpret_cast<const TaskMessage *>(b);
    switch (m->id) {
    case 0x0C0B: feat_opreg_on_0c0b(m); break;
    case 0x0C0A: feat_opreg_on_0c0a(m); break;
    case 0x0C09: feat_opreg_on_0c09(m); break;
    case 0x0C08: feat_opreg_on_0c08(m); break;
    default: feat_opreg_on_0c0e(m); break;
    }
}

inline void opreg_notice(MessageId id, u32 slot, u32 value) {
    alignas(8) u8 b[16];
    opreg_notice_fill(b, id, slot, value);
    opreg_notice_deliver(b);
}
