// tests/location/ubx_frames_fuzz.cpp: the UBX receive machine fed with bytes from the GPS port
// (outside input: the receiver or any device on the port), in reads of sizes the input picks.
// Byte 0 gives the largest read; the rest is the stream after a first sync byte. Properties: no
// finished frame has a payload over 300 bytes, a frame is reported only with its checksum's
// verdict, and the machine reads no more than it was offered (the sanitizers watch the rest).
#include <cstdint>
#include <cstring>
#include <vector>

#include "hooks/heap.h"
#include "location/ubx.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "ports/port.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

struct Stream {
    const uint8_t *data;
    size_t size;
    size_t at;
};
Stream g_stream;

const PortOps kOps = [] {
    PortOps ops{};
    ops.rx_available = [](PortHandle *) {
        return static_cast<u16>(g_stream.size - g_stream.at > 0xFFFF ? 0xFFFF
                                                                      : g_stream.size - g_stream.at);
    };
    ops.read = [](PortHandle *, void *buf, u16 len) -> u16 {
        const size_t left = g_stream.size - g_stream.at;
        const u16 n = static_cast<u16>(len < left ? len : left);
        std::memcpy(buf, g_stream.data + g_stream.at, n);
        g_stream.at += n;
        return n;
    };
    return ops;
}();

void on_frame(u8, u8, u16 length, const u8 *payload, u8 checksum_ok) {
    check(length <= UBX_PAYLOAD_MAX);
    check(checksum_ok <= 1);
    volatile u8 sink = 0;
    for (u16 i = 0; i < length; ++i) {
        sink = static_cast<u8>(sink ^ payload[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        return true;
    }();
    (void)ready;
    if (size < 1) {
        return 0;
    }
    const u16 chunk = static_cast<u16>(data[0] == 0 ? 1 : data[0]);
    g_stream = {data + 1, size - 1, 0};
    PortHandle port;
    port_handle_init(&port, 2, &kOps);
    ubx_set_frame_hook_for_tests(on_frame);
    ubx_rx_start();
    for (int guard = 0; guard < 100000 && g_stream.at < g_stream.size; ++guard) {
        const size_t before = g_stream.at;
        const size_t left = g_stream.size - g_stream.at;
        const u16 offer = static_cast<u16>(left < chunk ? left : chunk);
        if (ubx_receive(&port, offer) != 0) {
            ubx_rx_start();  // the next frame's first sync byte is taken as read
        }
        check(g_stream.at - before <= offer);
    }
    ubx_reset_for_tests();
    return 0;
}
