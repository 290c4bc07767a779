// services/uimsg_notice.cpp
#include "services/uimsg_notice.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"

namespace {
constexpr UimsgField k1caaFields[] = {{uimsg_1caa::FIRST, 2, true},  {uimsg_1caa::SECOND, 4, true},
                                      {uimsg_1caa::THIRD, 4, true},  {uimsg_1caa::FOURTH, 4, true},
                                      {uimsg_1caa::FIFTH, 1}};
static_assert(uimsg_layout_ok(k1caaFields, uimsg_1caa::BYTES));
constexpr UimsgField k1caeFields[] = {{uimsg_1cae::FIRST, 4, true},
                                      {uimsg_1cae::NAME_A, 140},
                                      {uimsg_1cae::NAME_B, 140},
                                      {uimsg_1cae::SECOND, 2, true}};
static_assert(uimsg_layout_ok(k1caeFields, uimsg_1cae::BYTES));

constexpr UimsgField k1cadFields[] = {{uimsg_1cad::FIRST, 2, true},
                                      {uimsg_1cad::SECOND, 4, true},
                                      {uimsg_1cad::THIRD, 4, true}};
static_assert(uimsg_layout_ok(k1cadFields, uimsg_1cad::BYTES));
constexpr UimsgField k1d1bFields[] = {{uimsg_1d1b::LIST, 2, true}};
static_assert(uimsg_layout_ok(k1d1bFields, uimsg_1d1b::BYTES));

u8 *heap_message(MessageId id, u32 length, u32 node, u32 sub) {
    TaskMessage *m = uimsg_heap_new(id, length, static_cast<u8>(node), static_cast<u8>(sub),
                                    board_local_platform(), board_local_sub_id());
    return reinterpret_cast<u8 *>(m);
}
}  // namespace

void uimsg_send_1caa(u16 first, u32 second, u32 third, u32 fourth, u32 node, u32 sub, u8 fifth) {
    u8 *b = heap_message(uimsg_1caa::ID, uimsg_1caa::BYTES, node, sub);
    uimsg_put16(b + uimsg_1caa::FIRST, first);
    uimsg_put32(b + uimsg_1caa::SECOND, second);
    uimsg_put32(b + uimsg_1caa::THIRD, third);
    uimsg_put32(b + uimsg_1caa::FOURTH, fourth & 0xFF);
    b[uimsg_1caa::FIFTH] = fifth;
    msg_send(TASK_PERS, uimsg_1caa::ID, reinterpret_cast<TaskMessage *>(b));
}

void uimsg_send_1cae(u32 first, u16 second, u32 node, u32 sub) {
    u8 *b = heap_message(uimsg_1cae::ID, uimsg_1cae::BYTES, node, sub);
    uimsg_put32(b + uimsg_1cae::FIRST, first);
    uimsg_put16(b + uimsg_1cae::SECOND, second);
    msg_send(TASK_PERS, uimsg_1cae::ID, reinterpret_cast<TaskMessage *>(b));
}

void uimsg_send_1cad(u16 first, u32 second, u32 third, u32 node, u32 sub) {
    u8 *b = heap_message(uimsg_1cad::ID, uimsg_1cad::BYTES, node, sub);
    uimsg_put16(b + uimsg_1cad::FIRST, first);
    uimsg_put32(b + uimsg_1cad::SECOND, second);
    uimsg_put32(b + uimsg_1cad::THIRD, third);
    msg_send(TASK_PERS, uimsg_1cad::ID, reinterpret_cast<TaskMessage *>(b));
}

void uimsg_send_1d1b(u32 node, u32 sub, u16 list) {
    u8 *b = heap_message(uimsg_1d1b::ID, uimsg_1d1b::BYTES, node, sub);
    uimsg_put16(b + uimsg_1d1b::LIST, list);
    msg_send(TASK_PERS, uimsg_1d1b::ID, reinterpret_cast<TaskMessage *>(b));
}
