// platform/hw/btctl_model.cpp
#include "platform/hw/btctl_model.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"

namespace {

struct Model {
    unsigned unit = 0;
    BtCtlOptions options;
    BtCtlFaultKnob knob;
    u32 knob_used = 0;
    BtCtlStats stats;
    std::vector<u8> rx;  // bytes of the command being received
    std::FILE *snoop = nullptr;
    UartFarDevice device{};
};
std::unique_ptr<Model> g_model;

constexpr u64 kBtsnoopEpochUs = 0x00DCDDB30F2F8000ULL;  // 1970-01-01 in microseconds since 0 AD
constexpr u64 kSnoopBaseUs = 1'780'000'000ULL * 1'000'000ULL;  // a fixed start for virtual time

void be32(std::FILE *f, u32 v) {
    const u8 b[4] = {static_cast<u8>(v >> 24), static_cast<u8>(v >> 16), static_cast<u8>(v >> 8),
                     static_cast<u8>(v)};
    std::fwrite(b, 1, 4, f);
}

void snoop(Model &m, const u8 *data, size_t len, bool received) {
    if (m.snoop == nullptr) {
        return;
    }
    be32(m.snoop, static_cast<u32>(len));
    be32(m.snoop, static_cast<u32>(len));
    // Bit 0: received by the host; bit 1: command or event.
    be32(m.snoop, (received ? 1u : 0u) | 2u);
    be32(m.snoop, 0);
    const u64 ts = kBtsnoopEpochUs + kSnoopBaseUs + khw_now_ns() / 1000;
    be32(m.snoop, static_cast<u32>(ts >> 32));
    be32(m.snoop, static_cast<u32>(ts));
    std::fwrite(data, 1, len, m.snoop);
    std::fflush(m.snoop);
}

void send(Model &m, const u8 *data, size_t len, bool record) {
    if (record) {
        snoop(m, data, len, true);
    }
    uart_model_device_send(m.unit, data, len);
}

const u8 kFc1c[5] = {0, 0, 0, 0, 0};
const u8 kFc27[12] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const u8 kFe10[5] = {0, 0, 0, 0, 0xFF};
const u8 kFd06[34] = {0x80, 0x00, 0x01, 0x40, 0x1F, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                      0x10, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10,
                      0x00, 0x11, 0x00, 0x00, 0x10, 0x00, 0x11, 0x00, 0x01, 0x00};
const u8 kFd5b[2] = {1, 1};

void check_vendor(Model &m, u16 op, const u8 *p, u8 len) {
    std::vector<u8> want;
    switch (op) {
    case 0xFC01:
        for (int i = 5; i >= 0; --i) {
            want.push_back(m.options.address[i]);
        }
        break;
    case 0xFC06: want.assign(m.options.address, m.options.address + 6); break;
    case 0xFC1C: want.assign(kFc1c, kFc1c + sizeof kFc1c); break;
    case 0xFC27: want.assign(kFc27, kFc27 + sizeof kFc27); break;
    case 0xFE10: want.assign(kFe10, kFe10 + sizeof kFe10); break;
    case 0xFD06: want.assign(kFd06, kFd06 + sizeof kFd06); break;
    case 0xFD5B: want.assign(kFd5b, kFd5b + sizeof kFd5b); break;
    default: return;
    }
    if (want.size() == len && std::memcmp(want.data(), p, len) == 0) {
        ++m.stats.vendor_checked;
    } else {
        ++m.stats.vendor_mismatches;
        std::fprintf(stderr, "btctl: vendor command 0x%04X with unexpected parameters\n", op);
    }
}

bool knob_applies(Model &m, u16 op) {
    const BtCtlFaultKnob &k = m.knob;
    if (k.fault == BtCtlFault::NONE || (k.opcode != 0 && k.opcode != op) ||
        m.stats.opcodes.size() <= k.from_command || (k.count != 0 && m.knob_used >= k.count)) {
        return false;
    }
    ++m.knob_used;
    return true;
}

void answer(Model &m, u16 op, const u8 *p, u8 len) {
    m.stats.opcodes.push_back(op);
    if (op == 0xFC4C) {
        ++m.stats.patch_fc4c;
    } else if (op == 0xFC4E) {
        ++m.stats.patch_fc4e;
    } else if (m.options.manufacturer == 13 && (op >> 10) == 0x3F && op != 0xFC06 &&
               op != 0xFE10 && op != 0xFD06 && op != 0xFD5B) {
        ++m.stats.records;
    }
    check_vendor(m, op, p, len);

    u8 ev[16] = {0x04, 0x0E, 4, 1, static_cast<u8>(op & 0xFF), static_cast<u8>(op >> 8), 0};
    size_t n = 7;
    if (op == 0x1001) {
        const u8 version[8] = {6, 0, 0, 6, static_cast<u8>(m.options.manufacturer & 0xFF),
                               static_cast<u8>(m.options.manufacturer >> 8), 0x10, 0x00};
        std::memcpy(ev + 7, version, sizeof version);
        ev[2] = 12;
        n = 15;
    }
    if (knob_applies(m, op)) {
        switch (m.knob.fault) {
        case BtCtlFault::STATUS: ev[6] = m.knob.status; break;
        case BtCtlFault::WRONG_EVENT: ev[1] = 0x0F; break;
        case BtCtlFault::WRONG_OPCODE: ev[4] ^= 0x01; break;
        case BtCtlFault::PACKETS: ev[3] = 2; break;
        case BtCtlFault::SHORT_REPLY: n = 5; break;
        case BtCtlFault::SILENCE: return;
        case BtCtlFault::NONE: break;
        }
    }
    send(m, ev, n, true);
    if (op == 0xFC2E) {
        const u8 two[2] = {0, 0};
        send(m, two, 2, false);  // not an H4 packet: kept out of the capture
    }
}

void on_byte(void *ctx, u8 byte) {
    Model &m = *static_cast<Model *>(ctx);
    if (m.rx.empty() && byte != 0x01) {
        return;  // only commands come from the host here
    }
    m.rx.push_back(byte);
    if (m.rx.size() < 4 || m.rx.size() < 4u + m.rx[3]) {
        return;
    }
    snoop(m, m.rx.data(), m.rx.size(), false);
    const u16 op = static_cast<u16>(m.rx[1] | (m.rx[2] << 8));
    std::vector<u8> packet;
    packet.swap(m.rx);
    answer(m, op, packet.data() + 4, packet[3]);
}

}  // namespace

void btctl_model_attach(unsigned unit, const BtCtlOptions &options) {
    g_model = std::make_unique<Model>();
    Model &m = *g_model;
    m.unit = unit;
    m.options = options;
    m.device = {on_byte, &m};
    if (!options.btsnoop_path.empty()) {
        m.snoop = std::fopen(options.btsnoop_path.c_str(), "wb");
        if (m.snoop != nullptr) {
            std::fwrite("btsnoop\0", 1, 8, m.snoop);
            be32(m.snoop, 1);
            be32(m.snoop, 1002);
            std::fflush(m.snoop);
        }
    }
    UartFarSide far;
    far.kind = UartFarKind::DEVICE;
    far.device = &m.device;
    uart_model_attach(unit, far);
}

void btctl_model_detach(void) {
    if (g_model != nullptr && g_model->snoop != nullptr) {
        std::fclose(g_model->snoop);
    }
    g_model.reset();
}

void btctl_model_set_fault(const BtCtlFaultKnob &knob) {
    g_model->knob = knob;
    g_model->knob_used = 0;
}

const BtCtlStats &btctl_model_stats(void) { return g_model->stats; }

bool btctl_model_attached(void) { return g_model != nullptr; }
