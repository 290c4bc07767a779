// tests/services/pers_message_fuzz.cpp: the PERS task's message handler on any message, in the
// personalities of a radio whose databases are closed, for the UI blocks that outside peers speak.
// The input's first byte picks the
// personality, the next two the message id
// (host order), the rest is the body from byte 8 (at most 200 bytes). The message runs in the PERS
// task as the task layer hands it over, and every task it posts to drains its mailbox after it;
// in the start-up personality the bounded start-up wait runs out in virtual time.
// 0x1C02 from the own node restarts into the boot loader by design and is left out, and so is
// the radio's own 0x2C2D.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "features/feat_power.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "tests/services/pers_sinks.h"

namespace {

constexpr size_t BODY_MAX = 200;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) {
        return 0;
    }
    pers_sinks::up_once();
    // The personalities a radio without an open configuration reaches: start-up, halted, key
    // loading and power-down (normal, packet data and test operation need every database open).
    static constexpr u32 kPersonalities[] = {PERS_STARTUP, PERS_HALTED, PERS_KEYLOAD,
                                             PERS_POWER_DOWN};
    const u32 personality = kPersonalities[data[0] % std::size(kPersonalities)];
    u16 id = 0;
    std::memcpy(&id, data + 1, sizeof id);
    const size_t body = size - 3 < BODY_MAX ? size - 3 : BODY_MAX;
    alignas(8) u8 m[8 + BODY_MAX] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(8 + body);
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    std::memcpy(m + 8, data + 3, body);
    // 0x2C2D, the radio services' start, is sent only by the radio itself once personality 1, 2
    // or 3 is entered, with the databases open.
    // Only the UI blocks come from outside the radio (control heads, accessories and the
    // application interface speak them); the other blocks are the radio's own tasks' messages,
    // several carrying pointers or indices their senders vouch for. Id 0 is never sent: the task
    // layer refuses to post it.
    const u32 block = id >> 10;
    if (block != 7 && block != 11) {
        return 0;
    }
    if (id == 0x1C02 || id == 0x2C2D || id == MSG_ID_CALL || id == MSG_ID_STOP_REQ || id == MSG_ID_STOP ||
        (id >> 10) > MSG_ID_BLOCK_MAX) {
        return 0;
    }
    pers_task_test_reset();
    // A head may ask for the power-down sequence. Its final action and its flush of the NV store
    // and file system (neither is mounted here) are stand-ins, and each input starts without one.
    feat_shutdown_test_reset();
    feat_shutdown_set_test_hooks({.final_action = [](u32) {}, .storage_flush = [](void (*)(void)) {}});
    pers_set_personality_for_tests(personality);
    msg_send_copy(TASK_PERS, head);
    kernel_run_until_blocked();
    if (personality == PERS_STARTUP) {
        // A start message waits for the board (no HAL runs here) until the wait's limit.
        kernel_advance_ms(PERS_START_WAIT_LIMIT_MS + 1'000);
    }
    return 0;
}
