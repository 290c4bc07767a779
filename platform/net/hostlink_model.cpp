// platform/net/hostlink_model.cpp: the host link device: its registers, the receive and transmit
// queues, and the hand-over to the host side.
#include "platform/net/hostlink_model.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/hostlink.h"

namespace {

using Packet = std::vector<u8>;

constexpr u32 REGION_BYTES = HOSTLINK_TX_BUFFER + HOSTLINK_BUFFER_BYTES - HOSTLINK_BASE;

struct Model {
    bool attached = false;
    std::deque<Packet> rx;
    std::deque<Packet> tx;
    u8 tx_buffer[HOSTLINK_BUFFER_BYTES] = {};
    u32 tx_len = 0;
    u32 rx_dropped_reg = 0;
    HostLinkModelCounters counters{};
    HostLinkSink sink = nullptr;
    void *sink_ctx = nullptr;
    KHwEvent tx_event{};
};

Model g_model;

u32 status_word() {
    u32 st = 0;
    if (!g_model.rx.empty()) {
        st |= HOSTLINK_ST_RX_READY;
    }
    if (g_model.tx.size() < HOSTLINK_MODEL_TX_PACKETS) {
        st |= HOSTLINK_ST_TX_ROOM;
    }
    if (g_model.sink != nullptr) {
        st |= HOSTLINK_ST_CARRIER;
    }
    return st;
}

// The head packet's byte at offset, 0 past its end.
u8 rx_byte(u32 offset) {
    const Packet &p = g_model.rx.front();
    return offset < p.size() ? p[offset] : 0;
}

u32 read_reg(void *, u32 addr, unsigned bits) {
    if (addr >= HOSTLINK_RX_BUFFER && addr < HOSTLINK_RX_BUFFER + HOSTLINK_BUFFER_BYTES) {
        if (g_model.rx.empty()) {
            regbus_fail(addr, bits, "host link receive buffer read with no packet waiting");
        }
        const u32 offset = addr - HOSTLINK_RX_BUFFER;
        u32 value = 0;
        for (u32 i = 0; i < bits / 8; ++i) {
            value = (value << 8) | rx_byte(offset + i);
        }
        return value;
    }
    if (bits != 32) {
        regbus_fail(addr, bits, "host link registers take 32-bit accesses only");
    }
    switch (addr) {
    case HOSTLINK_REG_STATUS:
        return status_word();
    case HOSTLINK_REG_RX_LEN:
        return g_model.rx.empty() ? 0 : static_cast<u32>(g_model.rx.front().size());
    case HOSTLINK_REG_RX_DROPPED:
        return g_model.rx_dropped_reg;
    default:
        regbus_fail(addr, bits, "host link: no register to read there");
    }
}

void read_block(void *, u32 addr, void *dst, size_t len) {
    if (addr < HOSTLINK_RX_BUFFER || addr + len > HOSTLINK_RX_BUFFER + HOSTLINK_BUFFER_BYTES) {
        regbus_fail(addr, 0, "host link: block reads only inside the receive buffer");
    }
    if (g_model.rx.empty()) {
        regbus_fail(addr, 0, "host link receive buffer read with no packet waiting");
    }
    u8 *out = static_cast<u8 *>(dst);
    const u32 offset = addr - HOSTLINK_RX_BUFFER;
    for (size_t i = 0; i < len; ++i) {
        out[i] = rx_byte(static_cast<u32>(offset + i));
    }
}

void tx_deliver(uintptr_t) {
    while (!g_model.tx.empty()) {
        const Packet p = std::move(g_model.tx.front());
        g_model.tx.pop_front();
        if (g_model.sink != nullptr) {
            g_model.sink(p.data(), p.size(), g_model.sink_ctx);
        }
    }
}

void write_reg(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "host link registers take 32-bit accesses only");
    }
    if (addr >= HOSTLINK_TX_BUFFER && addr < HOSTLINK_TX_BUFFER + HOSTLINK_BUFFER_BYTES) {
        const u32 offset = addr - HOSTLINK_TX_BUFFER;
        g_model.tx_buffer[offset] = static_cast<u8>(value >> 24);
        g_model.tx_buffer[offset + 1] = static_cast<u8>(value >> 16);
        g_model.tx_buffer[offset + 2] = static_cast<u8>(value >> 8);
        g_model.tx_buffer[offset + 3] = static_cast<u8>(value);
        return;
    }
    switch (addr) {
    case HOSTLINK_REG_TX_LEN:
        if (value == 0 || value > HOSTLINK_MTU) {
            regbus_fail(addr, bits, "host link transmit length outside 1 to the MTU");
        }
        g_model.tx_len = value;
        return;
    case HOSTLINK_REG_CTRL:
        if ((value & HOSTLINK_CTRL_RX_POP) != 0) {
            if (g_model.rx.empty()) {
                regbus_fail(addr, bits, "host link receive pop with no packet waiting");
            }
            g_model.rx.pop_front();
        }
        if ((value & HOSTLINK_CTRL_TX_SEND) != 0) {
            if (g_model.tx_len == 0) {
                regbus_fail(addr, bits, "host link send without a transmit length");
            }
            if (g_model.tx.size() >= HOSTLINK_MODEL_TX_PACKETS) {
                regbus_fail(addr, bits, "host link send with the transmit queue full");
            }
            g_model.tx.emplace_back(g_model.tx_buffer, g_model.tx_buffer + g_model.tx_len);
            g_model.tx_len = 0;
            ++g_model.counters.tx_packets;
            if (!khw_event_armed(&g_model.tx_event)) {
                khw_event_at(&g_model.tx_event, khw_now_ns());
            }
        }
        if ((value & ~(HOSTLINK_CTRL_RX_POP | HOSTLINK_CTRL_TX_SEND)) != 0) {
            regbus_fail(addr, bits, "host link control: unknown bits");
        }
        return;
    default:
        regbus_fail(addr, bits, "host link: no register to write there");
    }
}

const RegModelOps kOps = {.read = read_reg, .write = write_reg, .read_block = read_block};

// Packets the host threads posted, waiting for the controller's context. The model owns them (a
// kernel started afresh drops its pending posts, never the packets): detach forgets them.
std::mutex g_inbox_mx;
std::deque<Packet> g_inbox;

void inbox_clear(void) {
    std::lock_guard<std::mutex> lk(g_inbox_mx);
    g_inbox.clear();
}

void inbox_delivery(uintptr_t) {
    std::deque<Packet> packets;
    {
        std::lock_guard<std::mutex> lk(g_inbox_mx);
        packets.swap(g_inbox);
    }
    for (const Packet &p : packets) {
        hostlink_model_deliver(p.data(), p.size());
    }
}

}  // namespace

void hostlink_model_attach(void) {
    inbox_clear();
    g_model.rx.clear();
    g_model.tx.clear();
    g_model.tx_len = 0;
    g_model.rx_dropped_reg = 0;
    g_model.counters = {};
    khw_event_init(&g_model.tx_event, "hostlink tx", tx_deliver, 0);
    regbus_attach({.base = HOSTLINK_BASE, .size = REGION_BYTES, .ops = &kOps, .ctx = nullptr,
                   .name = "host link"});
    g_model.attached = true;
}

void hostlink_model_detach(void) {
    if (!g_model.attached) {
        return;
    }
    if (kernel_inited()) {
        khw_event_cancel(&g_model.tx_event);
    }
    regbus_detach(HOSTLINK_BASE);
    g_model.attached = false;
    inbox_clear();
    g_model.rx.clear();
    g_model.tx.clear();
    g_model.sink = nullptr;
    g_model.sink_ctx = nullptr;
}

void hostlink_model_set_host(HostLinkSink sink, void *ctx) {
    g_model.sink = sink;
    g_model.sink_ctx = ctx;
}

bool hostlink_model_deliver(const u8 *packet, size_t len) {
    if (!g_model.attached || len == 0 || len > HOSTLINK_MTU ||
        g_model.rx.size() >= HOSTLINK_MODEL_RX_PACKETS) {
        ++g_model.counters.rx_dropped;
        if (g_model.attached) {
            ++g_model.rx_dropped_reg;
        }
        return false;
    }
    g_model.rx.emplace_back(packet, packet + len);
    ++g_model.counters.rx_packets;
    kirq_raise(HOSTLINK_VECTOR);
    return true;
}

void hostlink_model_post(const u8 *packet, size_t len) {
    {
        std::lock_guard<std::mutex> lk(g_inbox_mx);
        g_inbox.emplace_back(packet, packet + len);
    }
    khost_post(inbox_delivery, 0);
}

HostLinkModelCounters hostlink_model_counters(void) { return g_model.counters; }
