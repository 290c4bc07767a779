// tests/serial/sci_sink.h: the serial command interface's context opened on a test port whose far
// side is a byte sink, for tests of what the interface sends on its own (reports, diagnostic
// lines). Call from the PERS task.
#pragma once
#include "ports/port.h"
#include "serial/sci_frame.h"

namespace sci_sink {

using Sink = void (*)(const u8 *bytes, u32 count);

struct Port {
    PortHandle handle;  // first: the port's operations get the handle's address
    Sink sink;
};
inline Port &port() {
    static Port p;
    return p;
}
inline u16 write(PortHandle *h, const void *data, u16 length) {
    auto *p = reinterpret_cast<Port *>(h);
    if (p->sink != nullptr) {
        p->sink(static_cast<const u8 *>(data), length);
    }
    return length;
}
inline u16 space(PortHandle *) { return 2000; }
// The far side takes everything at once: room is there as soon as it is asked for.
inline void notify_tx(PortHandle *, u16, PortNotifyFn cb) { cb(1); }
inline const PortOps kOps = {.tx_space = space, .write = write, .notify_tx = notify_tx};

inline SciPortContext &context() {
    static SciPortContext c;
    return c;
}

// Opens the interface's context on the test port with its bytes going to sink; null closes it.
inline void open(Sink sink) {
    if (sink == nullptr) {
        sci_set_context_for_tests(nullptr);
        return;
    }
    port().sink = sink;
    port_handle_init(&port().handle, 1, &kOps);
    context() = SciPortContext{};
    context().escape_count = SCI_ESCAPE_COUNT;
    context().escape_char = SCI_TRANSPARENT_ESCAPE;
    context().reports = 1;
    context().port = &port().handle;
    context().port_id = 1;
    sci_set_context_for_tests(&context());
}

}  // namespace sci_sink
