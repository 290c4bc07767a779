// tests/net/llc_rx_fuzz.cpp: the receiving link control on any sequence of headers and blocks
// from the air, in the CP task, with its responses going out through a transmitter that finishes
// each at once and a client on SAP 4 that takes what is delivered.
//
// Input: one byte of set-up (bit 0: a monitor callback is set), then records. A record's first
// byte, bits 1-0: 0 a raw header (12 octets follow; bit 2 seals its CRC-16, bit 3 addresses it to
// the radio), 1 a raw block (18 octets follow; bit 2 seals its CRC-9 with the serial number in
// bits 7-3), 2 a whole PDU laid out with good CRCs (5 bytes of fields: confirmed, SAP, N(S)/Syn/
// FMF, FSNF, length, broken block; then length octets of data), 3 call control's refusal flag
// toggled. Properties: never more than five contexts; every response header passes its check;
// nothing is delivered larger than the data that came in; after a reset nothing is held.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/cp_chanstate.h"
#include "net/llc.h"
#include "net/llc_rx.h"
#include "net/pdnet_sap.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 kOwn = 0x00BEEF;

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

u32 g_taken;
u8 g_refused;

void keep(const CpTxPduDescriptor *d) {
    u8 h[LLC_HEADER_OCTETS];
    d->copy_header(d->slot, h);
    check(llc_header_ok(h));
    d->done(d->slot);
}
void cancel(void) {}
constexpr LlcTransmitter kKeeper{keep, keep, cancel};

void on_receive(ByteBuffer *unit, u32, u32, const KeyRecord *) {
    g_taken += bbuf_size(unit);
    pdnet_post_rx_release(unit, 0);
}
void on_event(ByteBuffer *unit, u32) { bbuf_free(unit); }
u8 refused(void) { return g_refused; }
void monitor(u32, u32, u32) {}

void cp_handler(TaskMessage *m) {
    switch (m->id) {
    case PDNET_MSG_RX_RELEASE: pdnet_sap_take_release(m); return;
    case PDNET_MSG_RX_INDICATION_CP:
    case PDNET_MSG_EVENT_CP: pdnet_sap_run_indication(m); return;
    case PDNET_MSG_SEND: llc_on_send_request(m); return;
    default:
        if (m->id >= LLC_MSG_RX_COMPLETE && m->id <= LLC_MSG_ACCESS_EVENT3) {
            llc_handle_message(m);
        }
        return;
    }
}
void ignore(TaskMessage *) {}

void run_in_cp(void (*fn)(const void *), const void *arg) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        void (*f)(const void *);
        const void *a;
        std::memcpy(&f, payload, sizeof f);
        std::memcpy(&a, static_cast<u8 *>(payload) + sizeof f, sizeof a);
        f(a);
    }, sizeof fn + sizeof arg);
    std::memcpy(p, &fn, sizeof fn);
    std::memcpy(static_cast<u8 *>(p) + sizeof fn, &arg, sizeof arg);
    msg_post(TASK_CP);
    kernel_run_until_blocked();
}

void give(const u8 *o, bool header) {
    u16 w[LLC_RX_BLOCK_WORDS];
    for (u32 i = 0; i < LLC_RX_BLOCK_WORDS; ++i) {
        w[i] = o[i];
    }
    const LlcRxStep s = llc_rx_block(w, header ? 1 : 0);
    check(s.next <= LLC_RX_DONE && s.confirmed <= 1);
    check(llc_rx_view().contexts_in_use <= LLC_RX_CONTEXTS);
}

struct Input {
    const u8 *data;
    size_t size;
    size_t at;
};

// A whole PDU from its fields.
void whole(const u8 *f, const u8 *data, u32 length) {
    const bool confirmed = (f[0] & 1) != 0;
    const u32 per = confirmed ? 16 : 12;
    const u32 blocks = (length + 4 + per - 1) / per;
    if (blocks > LLC_BLOCKS_MAX) {
        return;
    }
    u8 octets[LLC_BLOCKS_MAX * 16] = {};
    std::memcpy(octets, data, length);
    const u32 n = blocks * per;
    be32_put(octets + n - 4, llc_packet_crc(octets, n - 4));
    u8 h[18] = {};
    h[0] = confirmed ? 0x76 : 0x35;
    h[1] = static_cast<u8>(0xC0 | (f[1] & 0x3F));
    h[3] = kOwn >> 16;
    h[4] = (kOwn >> 8) & 0xFF;
    h[5] = kOwn & 0xFF;
    h[6] = static_cast<u8>((f[2] & 0x80) | blocks);
    h[7] = static_cast<u8>((n - 4 - length) & 0x1F);
    h[8] = static_cast<u8>((f[2] & 0x70) | (f[2] & 0x08) << 4 | (f[3] & 0x0F));
    llc_header_seal(h);
    give(h, true);
    for (u32 i = 0; i < blocks; ++i) {
        u8 b[18] = {};
        if (confirmed) {
            std::memcpy(b + 2, octets + i * 16, 16);
            llc_block_seal(b, static_cast<u8>(i));
            if (i == f[4]) {
                b[3] ^= 1;
            }
        } else {
            std::memcpy(b, octets + i * 12, 12);
        }
        give(b, false);
    }
}

// One record at in.at, so that each PDU's completion runs before the next record.
void step(const void *arg) {
    Input &in = *static_cast<Input *>(const_cast<void *>(arg));
    const u8 *d = in.data;
    size_t &at = in.at;
    {
        const u8 op = d[at++];
        switch (op & 3) {
        case 0: {
            if (at + 12 > in.size) {
                at = in.size;
                return;
            }
            u8 h[18] = {};
            std::memcpy(h, d + at, 12);
            at += 12;
            if ((op & 8) != 0) {
                h[3] = kOwn >> 16;
                h[4] = (kOwn >> 8) & 0xFF;
                h[5] = kOwn & 0xFF;
            }
            if ((op & 4) != 0) {
                llc_header_seal(h);
            }
            give(h, true);
            break;
        }
        case 1: {
            if (at + 18 > in.size) {
                at = in.size;
                return;
            }
            u8 b[18];
            std::memcpy(b, d + at, 18);
            at += 18;
            if ((op & 4) != 0) {
                llc_block_seal(b, static_cast<u8>(op >> 3));
            }
            give(b, false);
            break;
        }
        case 2: {
            if (at + 6 > in.size) {
                at = in.size;
                return;
            }
            const u8 *f = d + at;
            const u32 length = f[5] * 4u;
            at += 6;
            if (at + length > in.size) {
                at = in.size;
                return;
            }
            whole(f, d + at, length);
            at += length;
            break;
        }
        default:
            g_refused ^= 1;
            break;
        }
    }
}

void set_up(const void *arg) {
    const u8 b = *static_cast<const u8 *>(arg);
    llc_rx_reset_for_tests();
    llc_reset_for_tests();
    llc_rx_install();
    llc_set_transmitter(&kKeeper);
    llc_rx_set_refusal_query(refused);
    cp_chanstate_modify()->own_unit_id = kOwn;
    cp_chanstate_modify()->talkgroup = 0x1234;
    if ((b & 1) != 0) {
        llc_set_monitor_callback(monitor);
    }
}

void tear_down(const void *) {
    llc_rx_reset_for_tests();
    check(llc_rx_view().contexts_in_use == 0);
    llc_reset_for_tests();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    task_create(TASK_CP, cp_handler);
    task_create(TASK_PERS, ignore);
    for (u32 task : {TASK_CP, TASK_PERS}) {
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
    pdnet_sap_open(4, 0, TASK_CP, on_event, on_receive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    g_taken = 0;
    g_refused = 0;
    run_in_cp(set_up, data);
    Input in{data, size, 1};
    while (in.at < in.size) {
        run_in_cp(step, &in);
    }
    check(g_taken <= size * 2);
    run_in_cp(tear_down, nullptr);
    return 0;
}
