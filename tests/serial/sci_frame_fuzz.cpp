// tests/serial/sci_frame_fuzz.cpp: the serial command interface's frame assembler and dispatcher
// on any bytes (the loader's '^' left out: it releases the port), with the checksum echo on for
// inputs whose first byte is odd. Whatever arrives, the frame held stays within its buffer and
// every answer the port gets is a prompt, a checksum echo or a whole frame. The input is fed in
// the PERS task, as the port's notification does, with the PERS and CP tasks taking whatever the
// commands post; the instrumentation commands 'q' 5 may start are refused at the command gate.
#include <cstddef>
#include <cstdint>
#include <string>

#include "instrumentation/instr.h"
#include "platform/kernel/kernel.h"
#include "ports/port.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"
#include "tests/support/task_call.h"

namespace {

struct FakePort {
    PortHandle handle;
    std::string sent;
};
FakePort g_port;

u16 fake_write(PortHandle *h, const void *data, u16 len) {
    reinterpret_cast<FakePort *>(h)->sent.append(static_cast<const char *>(data), len);
    return len;
}
u16 fake_space(PortHandle *) { return 2000; }
const PortOps kFakeOps = {.tx_space = fake_space, .write = fake_write};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    for (u32 task : {TASK_CP, TASK_PERS}) {
        task_create(task, [](TaskMessage *) {});
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
    port_handle_init(&g_port.handle, 1, &kFakeOps);
    post_call_to_task(TASK_PERS, [] {
        db_init(true);  // as at start; no configuration: the databases stay closed
        instr_set_gate([](u32) { return 0u; });
    });
    kernel_run_until_blocked();
    return 0;
}

namespace {
void feed(const uint8_t *data, size_t size) {
    static SciPortContext context;
    context = SciPortContext{};
    context.escape_count = SCI_ESCAPE_COUNT;
    context.escape_char = SCI_TRANSPARENT_ESCAPE;
    context.reports = 1;
    context.port = &g_port.handle;
    context.port_id = 1;
    context.checksum_echo = size > 0 && (data[0] & 1) != 0 ? 1 : 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == SCI_LOADER_ESCAPE || data[i] == 't') {
            continue;  // the loader escape and transparent mode leave the frame layer
        }
        sci_assemble_char(&context, data[i]);
        if (context.frame_length > SCI_FRAME_MAX) {
            __builtin_trap();
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_port.sent.clear();
    post_call_to_task(TASK_PERS, [=] { feed(data, size); });
    kernel_run_until_blocked();
    // Answers: '.' prompts, "XX\r" echoes, and frames ident, length, parameters, sum, CR.
    const std::string &s = g_port.sent;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '.') {
            ++i;
            continue;
        }
        if (i + 3 <= s.size() && s[i + 2] == '\r' && s[i] != 'e' && s[i] != ' ') {
            i += 3;
            continue;
        }
        if (i + 3 > s.size()) {
            __builtin_trap();
        }
        const unsigned l = static_cast<unsigned>(std::stoul(s.substr(i + 1, 2), nullptr, 16));
        if (i + 5 + l + 1 > s.size() || s[i + 5 + l] != '\r') {
            __builtin_trap();
        }
        i += 6 + l;
    }
    return 0;
}
