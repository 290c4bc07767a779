// tests/services/lreq_serial_fuzz.cpp: the serial interface's request (0x282E) in the PERS task of
// the normal personality, the databases closed. The input is the message from byte 8 (at most
// 192 bytes: the node bytes, the sub-code, the text length and the text); its length sets the
// message's. The message runs in the PERS task as the task layer hands it over, and every task
// it posts to drains its mailbox after it.
#include <cstdint>
#include <cstring>

#include "features/feat_power.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/lreq.h"
#include "services/pers_task.h"
#include "tests/services/pers_sinks.h"

namespace {
constexpr size_t BODY_MAX = 192;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    pers_sinks::up_once();
    const size_t body = size < BODY_MAX ? size : BODY_MAX;
    alignas(8) u8 m[8 + BODY_MAX] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(8 + body);
    head->id = LREQ_MSG_SERIAL;
    head->kind = MSG_KIND_INLINE;
    std::memcpy(m + 8, data, body);
    pers_task_test_reset();
    feat_shutdown_test_reset();
    feat_shutdown_set_test_hooks({.final_action = [](u32) {}, .storage_flush = [](void (*)(void)) {}});
    pers_set_personality_for_tests(PERS_NORMAL);
    msg_send_copy(TASK_PERS, head);
    kernel_run_until_blocked();
    return 0;
}
