// tests/serial/sci_frame_fuzz.cpp: the serial command interface's frame assembler and dispatcher
// on any bytes (the loader's '^' left out: it releases the port), with the checksum echo on for
// inputs whose first byte is odd. Whatever arrives, the frame held stays within its buffer and
// every answer the port gets is a prompt, a checksum echo or a whole frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "ports/port.h"
#include "serial/sci_frame.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        port_handle_init(&g_port.handle, 1, &kFakeOps);
        return true;
    }();
    (void)ready;
    g_port.sent.clear();
    SciPortContext context{};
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
