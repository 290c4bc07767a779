// services/uimsg_1cad_body.cpp
#include "services/uimsg_notice.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"

// MINIMAL BODY until the request adapters' notice builders are built: 0x1CAD is built on the heap
// and sent to the PERS task for the UI engine.
void uimsg_send_1cad(u16 first, u32 second, u32 third, u32 node, u32 sub) {
    TaskMessage *m = uimsg_heap_new(uimsg_1cad::ID, uimsg_1cad::BYTES, static_cast<u8>(node),
                                    static_cast<u8>(sub), board_local_platform(),
                                    board_local_sub_id());
    u8 *b = reinterpret_cast<u8 *>(m);
    uimsg_put16(b + uimsg_1cad::FIRST, first);
    uimsg_put32(b + uimsg_1cad::SECOND, second);
    uimsg_put32(b + uimsg_1cad::THIRD, third);
    msg_send(TASK_PERS, uimsg_1cad::ID, m);
}
