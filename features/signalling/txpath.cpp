// features/signalling/txpath.cpp
#include "features/signalling/txpath.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "ports/port.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

// The whitening sequence: the same fixed words in every radio of the system (a 16-bit
// Galois shift register, taps 0xB400, from 0xACE1, one word per 16 steps).
constexpr std::array<u16, TXPATH_WHITEN_WORDS> make_whitening() {
    std::array<u16, TXPATH_WHITEN_WORDS> t{};
    u16 lfsr = 0xACE1;
    for (u16 &w : t) {
        u16 word = 0;
        for (u32 b = 0; b < 16; ++b) {
            const u16 out = lfsr & 1u;
            lfsr = static_cast<u16>(lfsr >> 1);
            if (out != 0) {
                lfsr ^= 0xB400;
            }
            word = static_cast<u16>((word << 1) | out);
        }
        w = word;
    }
    return t;
}
constexpr std::array<u16, TXPATH_WHITEN_WORDS> kWhitening = make_whitening();

constexpr std::array<u16, 256> make_crc16_usb_table() {
    std::array<u16, 256> t{};
    for (u32 i = 0; i < 256; ++i) {
        u16 c = static_cast<u16>(i);
        for (u32 b = 0; b < 8; ++b) {
            c = (c & 1u) != 0 ? static_cast<u16>((c >> 1) ^ 0xA001) : static_cast<u16>(c >> 1);
        }
        t[i] = c;
    }
    return t;
}
constexpr std::array<u16, 256> kCrc16Usb = make_crc16_usb_table();

struct State {
    u32 owner;
    TxPathTable table;
    u8 frame_forward;
    u8 burst_forward;
    u16 whiten_tx;
    u16 whiten_rx;
};
constinit State g{};

void forward_to_console(const u8 *bytes, u32 length) {
    PortHandle *port = con_get_port();
    if (port == nullptr || length == 0) {
        return;
    }
    (void)port_write(port, bytes, static_cast<u16>(length));
}

u16 whiten(u16 &cursor, u16 word) {
    const u16 out = static_cast<u16>(word ^ kWhitening[cursor]);
    cursor = static_cast<u16>(cursor + 1u >= TXPATH_WHITEN_WORDS ? 0u : cursor + 1u);
    return out;
}

}  // namespace

u32 board_txpath_owner(void) { return g.owner; }

u32 board_txpath_release(u32 owner) {
    if (owner == g.owner) {
        g.table = TxPathTable{};
        g.owner = TXPATH_OWNER_NONE;
    }
    return owner;
}

u32 board_txpath_claim(u32 owner, const TxPathTable *table) {
    if (g.owner != TXPATH_OWNER_NONE && g.owner != owner) {
        return 0;
    }
    if (owner == TXPATH_OWNER_NONE) {
        return 0;  // owner 0 on a free table
    }
    g.table = table != nullptr ? *table : TxPathTable{};
    g.owner = owner;
    return 1;
}

void board_txpath_tx_more(void) {
    if (g.table.tx_more != nullptr) {
        g.table.tx_more();
    }
}
void board_txpath_tx_done(void) {
    if (g.table.tx_done != nullptr) {
        g.table.tx_done();
    }
}
void board_txpath_tx_start(void) {
    if (g.table.tx_start != nullptr) {
        g.table.tx_start();
    }
}
u32 board_txpath_tx_stop(void) { return g.table.tx_stop != nullptr ? g.table.tx_stop() : 0; }
void board_txpath_rx_open(void) {
    if (g.table.rx_open != nullptr) {
        g.table.rx_open();
    }
}
u32 board_txpath_rx_close(void) { return g.table.rx_close != nullptr ? g.table.rx_close() : 0; }
void board_txpath_rx_end(void) {
    if (g.table.rx_end != nullptr) {
        g.table.rx_end();
    }
}

// ---- DSP messages 74 and 75 -----------------------------------------------------------------
// The posted payloads keep the record's big-endian bytes, zero-filled past what the DSP sent.

void board_dsp_frame_post(u16, const u8 *record, u32 size) {
    if (record == nullptr || size < 2) {
        evlog_record(TXPATH_EVLOG_NULL_FRAME, SYS_HERE(), 0, 0);
        return;
    }
    u8 *payload = static_cast<u8 *>(
        msg_alloc_call(TASK_CP, board_frame_deliver, TXPATH_FRAME_POST_BYTES));
    std::memset(payload, 0, TXPATH_FRAME_POST_BYTES);
    std::memcpy(payload, record, std::min<u32>(size, TXPATH_FRAME_POST_BYTES));
    // The count says what follows; never more than the DSP actually sent.
    const u16 count = std::min<u16>(be16_get(record), static_cast<u16>(size - 2));
    be16_put(payload, count);
    msg_post(TASK_CP);
}

void board_dsp_trace_post(u16, const u8 *record, u32 size) {
    if (record == nullptr || size < 2) {
        return;
    }
    u16 count = std::min<u16>(be16_get(record), static_cast<u16>(size - 2));
    if (count > TXPATH_TRACE_POST_BYTES - 2) {
        evlog_record(TXPATH_EVLOG_TRACE_SIZE, SYS_HERE(), count, 0);
        count = TXPATH_TRACE_POST_BYTES - 2;
    }
    u8 *payload = static_cast<u8 *>(
        msg_alloc_call(TASK_CP, board_trace_forward, TXPATH_TRACE_POST_BYTES));
    std::memset(payload, 0, TXPATH_TRACE_POST_BYTES);
    be16_put(payload, count);
    std::memcpy(payload + 2, record + 2, count);
    msg_post(TASK_CP);
}

void board_frame_deliver(void *payload) {
    const u8 *p = static_cast<const u8 *>(payload);
    const u16 bytes = be16_get(p);
    const u32 carried = (TXPATH_FRAME_POST_BYTES - 2) / 2;  // words the post can hold
    const u32 words = std::min<u32>(bytes / 2u, carried);
    if (bytes / 2u > carried) {
        evlog_record(TXPATH_EVLOG_FRAME_SIZE, SYS_HERE(), bytes / 2u, carried);
    }
    TxPathRxBuffer *buffer = g.table.rx_buffer;
    if (g.table.frame != nullptr && buffer != nullptr && buffer->words != nullptr) {
        u32 n = words;
        if (n > buffer->capacity) {
            evlog_record(TXPATH_EVLOG_FRAME_SIZE, SYS_HERE(), n, buffer->capacity);
            n = buffer->capacity;
        }
        for (u32 i = 0; i < n; ++i) {
            buffer->words[i] = be16_get(p + 2 + 2 * i);
        }
        buffer->count = static_cast<u16>(n);
        g.table.frame();
    }
    if (g.frame_forward != 0) {
        u32 n = bytes / 2u;
        if (n > TXPATH_FORWARD_MAX_WORDS) {
            evlog_record(TXPATH_EVLOG_FORWARD_SIZE, SYS_HERE(), n, 0);
        }
        // Only what the post carried goes out: the words above, as bytes high byte first.
        n = std::min<u32>(bytes, 2 * words);
        forward_to_console(p + 2, n);
    }
}

void board_trace_forward(void *payload) {
    const u8 *p = static_cast<const u8 *>(payload);
    const u16 count = std::min<u16>(be16_get(p), TXPATH_TRACE_POST_BYTES - 2);
    if (g.burst_forward != 0) {
        forward_to_console(p + 2, count);
    }
}

void board_frame_forward_enable(void) { g.frame_forward = 1; }
void board_frame_forward_disable(void) { g.frame_forward = 0; }
void board_burst_forward_enable(void) { g.burst_forward = 1; }
void board_burst_forward_disable(void) { g.burst_forward = 0; }

// ---- whitening and check words ----------------------------------------------------------------

void board_whiten_tx_reset(void) { g.whiten_tx = 0; }
void board_whiten_rx_reset(void) { g.whiten_rx = 0; }
u16 board_whiten_tx(u16 word) { return whiten(g.whiten_tx, word); }
u16 board_whiten_rx(u16 word) { return whiten(g.whiten_rx, word); }

u16 board_crc16_usb(const u8 *bytes, u32 length) {
    u16 crc = 0xFFFF;
    for (u32 i = 0; i < length; ++i) {
        crc = static_cast<u16>((crc >> 8) ^ kCrc16Usb[(crc ^ bytes[i]) & 0xFF]);
    }
    crc = static_cast<u16>(crc ^ 0xFFFF);
    return static_cast<u16>((crc << 8) | (crc >> 8));
}

u16 board_crc15_parity(const u16 *words, u32 count) {
    u16 crc = 0;
    u32 parity = 0;
    for (u32 i = 0; i < count; ++i) {
        for (s32 b = 15; b >= 0; --b) {
            const u32 bit = (u32{words[i]} >> b) & 1u;
            parity ^= bit;
            const u32 top = (u32{crc} >> 14) & 1u;
            crc = static_cast<u16>((crc << 1) & 0x7FFF);
            if ((top ^ bit) != 0) {
                crc ^= 0x6815;
            }
        }
    }
    crc ^= 1;
    for (u32 b = 0; b < 15; ++b) {
        parity ^= (u32{crc} >> b) & 1u;
    }
    return static_cast<u16>((u32{crc} << 1) | parity);
}

// ---- tests ------------------------------------------------------------------------------------

TxPathView board_txpath_view_for_tests(void) {
    return TxPathView{g.owner, g.table, g.frame_forward, g.burst_forward, g.whiten_tx, g.whiten_rx};
}
void board_txpath_reset_for_tests(void) { g = State{}; }
