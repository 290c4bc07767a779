// radio_hw/dsp_link.cpp: download, framing, the receive path and dsp_call.
#include "radio_hw/dsp_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/diag.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_hostport.h"
#include "board/gpio.h"
#include "radio_hw/dsp_opcodes.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/flash.h"

namespace {

using Frame = u8[DSP_FRAME_BYTES];

enum : u8 { RX_IDLE = 0, RX_COLLECTING = 1, RX_DISPATCHING = 2 };
enum : u8 { SEND_FREE = 0, SEND_BUSY = 2 };

struct Link {
    // Receive ring: written by the ISR, emptied by the DSR with interrupts masked.
    Frame ring[DSP_RX_RING_SLOTS];
    u32 ring_read;
    u32 ring_write;
    // Reassembly.
    u8 rx_buf[DSP_MSG_MAX];
    u32 rx_length;
    u8 rx_state;
    // Sending and the call under way.
    u8 send_busy;
    u8 request[DSP_MSG_MAX];
    u8 reply[DSP_MSG_MAX];
    u32 reply_length;  // 0: none pending
    bool awaiting;     // a call waits for its reply
    u32 expected;      // ... of this many bytes
    KMutex call_lock;
    KSem reply_sem;
    bool running;
    u16 current_command;
    u16 previous_command;
    u32 dispatch_counter;
    u32 isr_since_dsr;
    KInterrupt irq;
    DspLinkStats stats;
};

Link g_link;

u32 hp_status(void) { return reg_read32(DSP_HP_CTRL); }
void hp_ctrl(u32 value) { reg_write32(DSP_HP_CTRL, value); }
u32 hp_free_words(u32 status) { return DSP_HP_FIFO_WORDS - (status >> DSP_HP_ST_FILL_SHIFT); }

// Elapsed microseconds since start; fatal (elapsed, limit) beyond limit.
void check_limit(u64 start_us, u32 limit_us) {
    const u64 elapsed = sys_time_us() - start_us;
    if (elapsed > limit_us) {
        fatal(static_cast<u32>(elapsed), limit_us, SYS_HERE());
    }
}

// One frame with interrupts masked, so no interrupt's reads of the FIFO come between its words.
int frame_write(const u8 *frame) {
    KIntrGuard masked;
    u32 polls = 0;
    while ((hp_status() & DSP_HP_ST_READY) == 0) {
        if (++polls >= DSP_FRAME_POLLS) {
            return -1;
        }
    }
    for (u32 i = 0; i < DSP_FRAME_WORDS; ++i) {
        reg_write32(DSP_HP_DATA, be32_get(frame + 4 * i));
    }
    hp_ctrl(DSP_HP_CTRL_FRAME);
    ++g_link.stats.frames_sent;
    return 0;
}

// Takes the oldest frame from the ring; false when it is empty.
bool frame_take(u8 *dst) {
    KIntrGuard masked;
    if (g_link.ring_read == g_link.ring_write) {
        return false;
    }
    std::memcpy(dst, g_link.ring[g_link.ring_read], DSP_FRAME_BYTES);
    g_link.ring_read = (g_link.ring_read + 1) % DSP_RX_RING_SLOTS;
    return true;
}

void complete_message(void) {
    g_link.rx_state = RX_DISPATCHING;
    ++g_link.stats.messages_dispatched;
    dsp_rx_dispatch(g_link.rx_buf, g_link.rx_length);
    g_link.rx_state = RX_IDLE;
}

void take_piece(const u8 *frame) {
    const u16 header = be16_get(frame);
    const u16 kind = header & DSP_PIECE_KIND_MASK;
    // A piece never carries more than 30 bytes, whatever its header says.
    const u32 n = std::min<u32>((header >> DSP_PIECE_LEN_SHIFT) & DSP_PIECE_LEN_MASK,
                                DSP_PIECE_BYTES);
    const bool last = (header & DSP_PIECE_LAST) != 0;
    if (kind == DSP_PIECE_FIRST) {
        if (g_link.rx_state == RX_COLLECTING) {
            ++g_link.stats.first_during_collect;
            return;
        }
        std::memcpy(g_link.rx_buf, frame + 2, n);
        g_link.rx_length = n;
        if (last || g_link.rx_length > DSP_MSG_MAX - 1) {
            complete_message();
        } else {
            g_link.rx_state = RX_COLLECTING;
        }
        return;
    }
    if (kind == DSP_PIECE_CONT) {
        if (g_link.rx_state != RX_COLLECTING) {
            // A continuation outside a message (also before any first piece): dropped.
            g_link.rx_state = RX_IDLE;
            ++g_link.stats.stray_pieces;
            return;
        }
        const u32 room = DSP_MSG_MAX - g_link.rx_length;
        if (n > room) {
            ++g_link.stats.stray_pieces;  // bytes past 128 are never stored
        }
        const u32 take = std::min(n, room);
        std::memcpy(g_link.rx_buf + g_link.rx_length, frame + 2, take);
        g_link.rx_length += take;
        if (last || g_link.rx_length > DSP_MSG_MAX - 1) {
            complete_message();
        }
    }
}

void link_start(void) {
    g_link.rx_state = RX_IDLE;
    g_link.rx_length = 0;
    dsp_irq_attach();
}

// Writes the fixed handshake block and checks the echo.
bool handshake(void) {
    const u64 t2 = sys_time_us();
    hp_ctrl(DSP_HP_CTRL_CLOSE);
    for (u32 i = 0; i < DSP_HP_FILL_COUNT; ++i) {
        reg_write32(DSP_HP_DATA, DSP_HP_FILL_WORD);
    }
    reg_write32(DSP_HP_DATA, DSP_HP_END_WORD);
    hp_ctrl(DSP_HP_CTRL_FRAME);
    while ((hp_status() & DSP_HP_ST_FRAME) == 0) {
        check_limit(t2, DSP_HANDSHAKE_LIMIT_US);
        sys_delay_us(1);
    }
    bool ok = true;
    for (u32 i = 0; i < DSP_FRAME_WORDS; ++i) {
        const u32 w = reg_read32(DSP_HP_DATA);
        const u32 expected = i < DSP_HP_FILL_COUNT ? DSP_HP_FILL_WORD : DSP_HP_END_WORD;
        ok = ok && w == expected;  // every word is read, so the echo leaves the FIFO whole
    }
    return ok;
}

void start_fault(const char *text, u32 value, u32 limit) {
    char line[96];
    std::snprintf(line, sizeof line, "DSP start fault: %s (%u, limit %u)\n", text, value, limit);
    diag_write(line);
    evlog_record(DSP_EVLOG_IMAGE_LENGTH, SYS_HERE(), value, limit);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Download.

u8 dsp_load_image(void) {
    board_ctrl_dsp_run_clear();
    const u64 t0 = sys_time_us();
    u8 length_bytes[4];
    if (flash_read(FLASH_REGION_DSP, 0, DSP_IMAGE_LENGTH_OFFSET, 4, length_bytes) != 1) {
        return 0;
    }
    const u32 block_shift = flash_region_block_shift(FLASH_REGION_DSP);
    const u32 block_bytes = 1u << block_shift;
    const u32 region_bytes = flash_region_block_count(FLASH_REGION_DSP) << block_shift;
    const u32 limit = region_bytes - DSP_IMAGE_WORDS_OFFSET;
    const u32 length = be32_get(length_bytes);
    if (length > limit) {
        start_fault("image length beyond its flash region", length, limit);
        return 0;
    }
    const u64 t1 = sys_time_us();
    hp_ctrl(DSP_HP_CTRL_OPEN);

    u32 remaining = length & ~3u;  // a trailing part of a word is not sent
    u32 address = DSP_IMAGE_WORDS_OFFSET;
    bool run = false;
    u8 chunk[256];
    while (remaining >= 4) {
        const u32 block = address >> block_shift;
        const u32 offset = address & (block_bytes - 1);
        u32 n = std::min<u32>({remaining, sizeof chunk, block_bytes - offset});
        n &= ~3u;
        if (n == 0) {
            // A word that straddles two erase blocks: read it in two parts.
            n = 4;
            const u32 first = block_bytes - offset;
            if (flash_read(FLASH_REGION_DSP, block, offset, first, chunk) != 1 ||
                flash_read(FLASH_REGION_DSP, block + 1, 0, 4 - first, chunk + first) != 1) {
                return 0;
            }
        } else if (flash_read(FLASH_REGION_DSP, block, offset, n, chunk) != 1) {
            return 0;
        }
        const u32 count = n / 4;
        if (!run && hp_free_words(hp_status()) < count) {
            board_ctrl_dsp_run_set();  // the DSP starts and drains its FIFO
            run = true;
        }
        while (hp_free_words(hp_status()) < count) {
            check_limit(t1, DSP_LOAD_LIMIT_US);
        }
        for (u32 i = 0; i < count; ++i) {
            reg_write32(DSP_HP_DATA, be32_get(chunk + 4 * i));
        }
        address += n;
        remaining -= n;
    }
    if (!run) {
        board_ctrl_dsp_run_set();  // the whole image fitted in the FIFO
    }
    while ((hp_status() & DSP_HP_ST_READY) == 0) {
        check_limit(t0, DSP_LOAD_LIMIT_US);
    }
    if (!handshake()) {
        return 0;
    }
    hp_ctrl(DSP_HP_CTRL_RUN);
    sys_delay_us(10);
    return 1;
}

void dsp_mark_running(void) {
    kmutex_init(&g_link.call_lock);
    ksem_init(&g_link.reply_sem, 0);
    link_start();
    g_link.reply_length = 0;
    g_link.current_command = 0;
    g_link.previous_command = 0;
    g_link.send_busy = SEND_FREE;
    g_link.running = true;
}

void dsp_mark_stopped(void) {
    g_link.running = false;
    dsp_irq_detach();
}

bool dsp_is_running(void) { return g_link.running; }

// ---------------------------------------------------------------------------------------------
// Sending.

int dsp_send_pieces(const u8 *msg, u32 length) {
    {
        KSchedGuard lock;
        if (g_link.send_busy != SEND_FREE) {
            return -1;
        }
        g_link.send_busy = SEND_BUSY;
    }
    u32 sent = 0;
    do {
        const u32 n = std::min<u32>(length - sent, DSP_PIECE_BYTES);
        const bool last = sent + n >= length;
        u8 frame[DSP_FRAME_BYTES] = {};
        be16_put(frame, dsp_piece_header(n, sent == 0 ? DSP_PIECE_FIRST : DSP_PIECE_CONT, last));
        std::memcpy(frame + 2, msg + sent, n);
        if (frame_write(frame) != 0) {
            g_link.send_busy = SEND_FREE;
            return -1;
        }
        sent += n;
    } while (sent < length);
    g_link.send_busy = SEND_FREE;
    ++g_link.stats.messages_sent;
    return 0;
}

u32 dsp_pack_field(u32 offset, const void *data, u32 length) {
    if (offset >= DSP_MSG_MAX) {
        evlog_record(DSP_EVLOG_PACK, SYS_HERE(), offset, length);
        evlog_record(DSP_EVLOG_PACK_CUT, SYS_HERE(), offset, 0);
        return 0;
    }
    if (offset + length > DSP_MSG_MAX) {
        const u32 kept = DSP_MSG_MAX - offset;
        evlog_record(DSP_EVLOG_PACK, SYS_HERE(), offset, length);
        evlog_record(DSP_EVLOG_PACK_CUT, SYS_HERE(), offset, kept);
        std::memcpy(g_link.request + offset, data, kept);
        return kept;
    }
    std::memcpy(g_link.request + offset, data, length);
    const u32 end = offset + length;
    return (end & 1) != 0 && end < DSP_MSG_MAX ? length + 1 : length;
}

u32 dsp_unpack_bytes(const u8 *msg, u32 offset, u32 total, void *dst, u32 length) {
    if (offset >= total) {
        return 0;
    }
    const u32 n = std::min(length, total - offset);
    std::memcpy(dst, msg + offset, n);
    return n + ((n & 1) != 0 && offset + n < total ? 1 : 0);
}

u32 dsp_unpack_words(const u8 *msg, u32 offset, u32 total, u16 *dst, u32 count) {
    if (offset > total || 2 * count > total - offset) {
        return 0;
    }
    for (u32 i = 0; i < count; ++i) {
        dst[i] = be16_get(msg + offset + 2 * i);
    }
    return 2 * count;
}

u32 dsp_unpack_exact(const u8 *msg, u32 offset, u32 total, void *dst, u32 length) {
    if (offset > total || length > total - offset) {
        return 0;
    }
    std::memcpy(dst, msg + offset, length);
    return length;
}

int dsp_call(u16 command, u16 result_length, void *result, u16 argc, const DspArg *args) {
    if (!g_link.running) {
        return -1;
    }
    {
        KSchedGuard lock;  // a context marker shows only to a caller that holds the lock
        const u32 caller = task_current();
        if (caller >= TASK_NONE) {
            evlog_record(DSP_EVLOG_CALL_CONTEXT, SYS_HERE(), caller, command);
        }
    }
    if (argc > DSP_MSG_ARGS_MAX) {
        evlog_record(DSP_EVLOG_CALL_ARGC, SYS_HERE(), argc, command);
    }
    if (!kmutex_lock(&g_link.call_lock)) {
        fatal(0, 0, SYS_HERE());
    }
    g_link.previous_command = g_link.current_command;
    g_link.current_command = command;
    const u16 current = g_link.current_command;
    const u16 previous = g_link.previous_command;
    auto fail = [&](u32 code, u32 aux) {
        std::memset(g_link.request, 0, sizeof g_link.request);
        kmutex_unlock(&g_link.call_lock);
        fatal(code, aux, SYS_HERE());
    };

    // The request.
    u8 word[2];
    u32 at = 0;
    auto put16 = [&](u16 v) {
        be16_put(word, v);
        at += dsp_pack_field(at, word, 2);
    };
    put16(DSP_MSG_REQUEST);
    put16(command);
    put16(result_length);
    put16(argc);
    bool expects = result_length != 0;
    u32 expected = 2 + result_length;  // type word, out arguments (padded), result
    for (u16 i = 0; i < argc; ++i) {
        put16(static_cast<u16>(args[i].size));
        at += dsp_pack_field(at, args[i].data, args[i].size);
        put16(static_cast<u16>(args[i].direction));
        if (args[i].direction == DSP_ARG_OUT) {
            expects = true;
            expected += args[i].size + (args[i].size & 1);
        }
    }
    {
        // A reply that came when no call waited (a second or unexpected one) is not this
        // call's: drop it before sending.
        KSchedGuard lock;
        if (g_link.reply_length != 0) {
            ++g_link.stats.replies_dropped;
            g_link.reply_length = 0;
        }
        while (ksem_trywait(&g_link.reply_sem)) {
        }
        g_link.awaiting = expects;
        g_link.expected = std::min<u32>(expected, DSP_MSG_MAX);
    }
    if (dsp_send_pieces(g_link.request, std::min<u32>(at, DSP_MSG_MAX)) != 0) {
        fail(current, previous);
    }
    if (!expects) {
        std::memset(g_link.request, 0, sizeof g_link.request);  // key loads leave nothing behind
        kmutex_unlock(&g_link.call_lock);
        return 0;
    }
    if (!ksem_timed_wait(&g_link.reply_sem, kclock_ticks() + DSP_CALL_TIMEOUT_TICKS)) {
        g_link.awaiting = false;
        fail(current, previous);
    }
    u32 length;
    {
        KSchedGuard lock;
        length = std::min<u32>(g_link.reply_length, DSP_MSG_MAX);
        std::memcpy(g_link.request, g_link.reply, length);
        g_link.reply_length = 0;
        g_link.awaiting = false;
    }
    if (length == 0) {
        fail(current, previous);
    }
    if (length < 2 || be16_get(g_link.request) != DSP_MSG_REPLY) {
        std::memset(g_link.request, 0, sizeof g_link.request);
        kmutex_unlock(&g_link.call_lock);
        return -1;
    }
    u32 pos = 2;
    for (u16 i = 0; i < argc && pos < length; ++i) {
        if (args[i].direction == DSP_ARG_OUT) {
            pos += dsp_unpack_bytes(g_link.request, pos, length, args[i].data, args[i].size);
        }
    }
    if (result_length != 0) {
        if (pos + result_length > length) {
            fail(0, 0);
        }
        if (result != nullptr) {
            std::memcpy(result, g_link.request + pos, result_length);
        }
    }
    std::memset(g_link.request, 0, sizeof g_link.request);
    kmutex_unlock(&g_link.call_lock);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Receiving.

void dsp_rx_dispatch(const u8 *msg, u32 length) {
    if (length < 2) {
        ++g_link.stats.rejected;
        return;
    }
    const u16 type = be16_get(msg);
    if (type == DSP_MSG_REPLY) {
        // A reply is taken only by a waiting call, one at a time, and only with the length that
        // call's arguments and result give: a second or late reply of another call is dropped.
        if (g_link.reply_length != 0 || !g_link.awaiting || length != g_link.expected) {
            ++g_link.stats.replies_dropped;
            return;
        }
        std::memcpy(g_link.reply, msg, length);
        g_link.reply_length = length;
        ksem_post(&g_link.reply_sem);
        return;
    }
    if (type == DSP_MSG_REQUEST) {
        return;
    }
    if (type != DSP_MSG_UNSOLICITED || length < DSP_UNSOL_HEAD) {
        ++g_link.stats.rejected;
        return;
    }
    const u16 opcode = be16_get(msg + 4);
    const u16 payload = be16_get(msg + 6);
    g_link.dispatch_counter = (g_link.dispatch_counter + 1) & 63;
    if (opcode >= DSP_OPCODES) {
        evlog_record(DSP_EVLOG_OPCODE, SYS_HERE(), opcode, length);
        ++g_link.stats.rejected;
        return;
    }
    if (payload > DSP_UNSOL_PAYLOAD_MAX || DSP_UNSOL_HEAD + payload > length) {
        // Too long, or longer than what arrived: the rest would be stale bytes of the buffer.
        evlog_record(DSP_EVLOG_PAYLOAD, SYS_HERE(), payload, length);
        if (payload > DSP_UNSOL_RECORD_BYTES) {
            evlog_record(DSP_EVLOG_PAYLOAD_BIG, SYS_HERE(), payload, opcode);
        }
        ++g_link.stats.rejected;
        return;
    }
    u8 record[DSP_UNSOL_RECORD_BYTES];
    const u32 size = dsp_opcode_unpack(opcode, record, msg + DSP_UNSOL_HEAD, payload);
    if (size == 0) {
        ++g_link.stats.rejected;
        return;
    }
    {
        KSchedGuard lock;
        task_set_context(TASK_CTX_DSP);
        msg_seq_draw();
        dsp_opcode_handle(opcode, record, size);
        task_clear_context();
    }
    g_link.dispatch_counter = (g_link.dispatch_counter + 1) & 63;
}

u32 dsp_rx_isr(u32 vector, uintptr_t) {
    const u32 status = hp_status();
    if ((status & DSP_HP_ST_EMPTY) != 0) {
        ++g_link.stats.spurious;
    } else {
        while ((hp_status() & DSP_HP_ST_FRAME) == 0) {
        }
        u8 *slot = g_link.ring[g_link.ring_write];
        for (u32 i = 0; i < DSP_FRAME_WORDS; ++i) {
            be32_put(slot + 4 * i, reg_read32(DSP_HP_DATA));
        }
        ++g_link.stats.frames_received;
        const u32 next = (g_link.ring_write + 1) % DSP_RX_RING_SLOTS;
        if (next == g_link.ring_read) {
            ++g_link.stats.overruns;  // the slot is overwritten by the next frame
        } else {
            g_link.ring_write = next;
        }
    }
    kintr_acknowledge(vector);
    if (g_link.isr_since_dsr++ > DSP_DSR_STARVED) {
        // The DSR has been starved: no more frames until the interrupt is attached again.
        ++g_link.stats.starved;
        kintr_mask(vector);
    }
    return KINTR_HANDLED | KINTR_CALL_DSR;
}

void dsp_rx_dsr(u32, u32, uintptr_t) {
    g_link.isr_since_dsr = 0;
    u8 frame[DSP_FRAME_BYTES];
    while (frame_take(frame)) {
        take_piece(frame);
    }
}

void dsp_rx_take_frame(const u8 *frame) { take_piece(frame); }

void dsp_link_reset(void) {
    hp_ctrl(DSP_HP_CTRL_CLOSE);
    hp_ctrl(DSP_HP_CTRL_OPEN);
}

void dsp_irq_attach(void) {
    kintr_mask(DSP_HP_VECTOR);
    {
        KIntrGuard masked;
        g_link.ring_read = 0;
        g_link.ring_write = 0;
        g_link.isr_since_dsr = 0;
    }
    dsp_link_reset();
    if (kintr_attached(DSP_HP_VECTOR) == &g_link.irq) {
        kintr_detach(&g_link.irq);
    }
    kintr_create(DSP_HP_VECTOR, 0, 0, dsp_rx_isr, dsp_rx_dsr, &g_link.irq);
    kintr_configure(DSP_HP_VECTOR, false, true);
    kintr_attach(&g_link.irq);
    kintr_acknowledge(DSP_HP_VECTOR);
    kintr_unmask(DSP_HP_VECTOR);
}

void dsp_irq_detach(void) {
    kintr_mask(DSP_HP_VECTOR);
    if (kintr_attached(DSP_HP_VECTOR) == &g_link.irq) {
        kintr_detach(&g_link.irq);
    }
}

DspLinkStats dsp_link_stats(void) { return g_link.stats; }
u32 dsp_dispatch_counter(void) { return g_link.dispatch_counter; }
u16 dsp_current_command(void) { return g_link.current_command; }
u16 dsp_previous_command(void) { return g_link.previous_command; }
