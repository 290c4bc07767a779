// ui/engine/uimsg_head.cpp
#include "ui/engine/uimsg_head.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/heap.h"

TaskMessage *uimsg_heap_new(MessageId id, u32 length, u8 dest_node, u8 dest_sub, u8 src_node,
                            u8 src_sub) {
    if (length < UIMSG_HEAD_BYTES || length > MSG_SEND_MAX) {
        fatal(length, id, SYS_HERE());
    }
    u8 *b = static_cast<u8 *>(mem_alloc(length));
    std::memset(b, 0, length);
    uimsg_set_head(b, id, length, UIMSG_KIND_HEAP, dest_node, dest_sub, src_node, src_sub);
    return reinterpret_cast<TaskMessage *>(b);
}

u32 uimsg_text(const TaskMessage *m, u32 offset, u32 room, char *dst, u32 size) {
    if (size == 0) {
        return 0;
    }
    u32 avail = offset < m->length ? m->length - offset : 0;
    if (avail > room) {
        avail = room;
    }
    const u8 *src = uimsg_bytes(m) + offset;
    u32 n = 0;
    while (n < avail && src[n] != 0) {
        ++n;
    }
    const u32 copied = str_utf8_copy(dst, src, n, size - 1);
    dst[copied] = '\0';
    return copied;
}
