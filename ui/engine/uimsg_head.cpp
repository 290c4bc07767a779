// ui/engine/uimsg_head.cpp
#include "ui/engine/uimsg_head.h"

#include <cstring>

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
