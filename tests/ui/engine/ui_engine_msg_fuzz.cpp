// tests/ui/engine/ui_engine_msg_fuzz.cpp: the UI engine's message entry on any UI message, in each
// of the 14 modes. Input: byte 0 picks the mode, bytes 1 and 2 the id within the UI block
// (0x1C00 + the big-endian word modulo 0x400), byte 3 the source node; the rest is the body from
// byte 12 (at most 240 bytes). The message runs in the engine task as the task layer hands it
// over, and every task it posts to drains its mailbox after it.
// Left out by design: 0x1C02 (the restart into the boot loader, taken from the own node and the
// registered heads) and 0x1C6A (a start-up report from a head of another type restarts the
// radio), which end the process the way the board would.
#include <cstdint>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/ui/ui_sinks.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uimsg_head.h"

namespace {
constexpr size_t BODY_MAX = 240;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) {
        return 0;
    }
    ui_sinks::up_once({{TASK_UIMMI_ENGINE, ui_engine_handle_message}});
    const u32 mode = data[0] % UI_MODE_COUNT;
    const auto id = static_cast<MessageId>(UIMSG_ID_FIRST + (be16_get(data + 1) & 0x3FF));
    if (id == 0x1C02 || id == 0x1C6A) {
        return 0;
    }
    const size_t body = size - 4 < BODY_MAX ? size - 4 : BODY_MAX;
    alignas(8) u8 m[UIMSG_HEAD_BYTES + BODY_MAX] = {};
    uimsg_set_head(m, id, static_cast<u32>(UIMSG_HEAD_BYTES + body), UIMSG_KIND_STACK, 8, 0,
                   data[3], 0);
    std::memcpy(m + UIMSG_HEAD_BYTES, data + 4, body);
    ui_mode_set_for_tests(mode);
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<const TaskMessage *>(m));
    kernel_run_until_blocked();
    ui_sinks::clear_all();
    return 0;
}
