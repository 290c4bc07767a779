// tests/location/gps_fake_port.h: an in-memory port for the GPS receiver's tests: it hands out the
// bytes put into rx, keeps what is written in tx and its configuration, records the receive
// notification it was given, and answers a transmit-space request at once only when asked to.
// Also the UBX frame builder the tests compare the port's output with.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "ports/port.h"

using Bytes = std::vector<u8>;

struct FakePort {
    PortHandle handle;
    Bytes rx;
    Bytes tx;
    PortNotifyFn rx_cb = nullptr;
    PortConfig config = PORT_CONFIG_DEFAULT;
    bool tx_space_at_once = false;  // notify_tx calls back at once
};

inline FakePort g_port;

inline const PortOps kFakeOps = [] {
    PortOps ops{};
    ops.rx_available = [](PortHandle *) { return static_cast<u16>(g_port.rx.size()); };
    ops.read = [](PortHandle *, void *buf, u16 len) -> u16 {
        const u16 n = static_cast<u16>(std::min<size_t>(len, g_port.rx.size()));
        std::memcpy(buf, g_port.rx.data(), n);
        g_port.rx.erase(g_port.rx.begin(), g_port.rx.begin() + n);
        return n;
    };
    ops.write = [](PortHandle *, const void *data, u16 len) -> u16 {
        const u8 *b = static_cast<const u8 *>(data);
        g_port.tx.insert(g_port.tx.end(), b, b + len);
        return len;
    };
    ops.discard_rx = [](PortHandle *) { g_port.rx.clear(); };
    ops.notify_rx = [](PortHandle *, u16, u16, PortNotifyFn cb) { g_port.rx_cb = cb; };
    ops.cancel_rx_notify = [](PortHandle *) { g_port.rx_cb = nullptr; };
    ops.notify_tx = [](PortHandle *, u16, PortNotifyFn cb) {
        if (g_port.tx_space_at_once) {
            cb(0);
        }
    };
    ops.get_config = [](PortHandle *, PortConfig *out, u32) { *out = g_port.config; };
    ops.set_config = [](PortHandle *, const PortConfig *cfg) { g_port.config = *cfg; };
    return ops;
}();

// A UBX frame: sync, class, id, little-endian length, payload and the two checksum bytes.
inline Bytes ubx_frame(u8 cls, u8 id, const Bytes &payload) {
    Bytes f = {0xB5, 0x62, cls, id, static_cast<u8>(payload.size()),
               static_cast<u8>(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    u8 a = 0;
    u8 b = 0;
    for (size_t i = 2; i < f.size(); ++i) {
        a = static_cast<u8>(a + f[i]);
        b = static_cast<u8>(b + a);
    }
    f.push_back(a);
    f.push_back(b);
    return f;
}
