// radio_hw/vann.cpp: the voice-announcement slots: the slot event receiver, the single-step
// operations and the program and read transfer machines (CP task).
#include "radio_hw/vann.h"

#include <cstring>

#include "BaseLibrary/ringbuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_opcodes.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

using Handler = void (*)(u16 code, u16 value);

// The slot event receiver: one operation at a time.
Handler g_receiver = nullptr;

bool take_receiver(Handler h) {
    KIntrGuard masked;
    if (g_receiver != nullptr) {
        return false;
    }
    g_receiver = h;
    return true;
}
void release_receiver(void) {
    KIntrGuard masked;
    g_receiver = nullptr;
}
bool receiver_taken(void) {
    KIntrGuard masked;
    return g_receiver != nullptr;
}

u16 g_slot_count = 0;
bool g_slot_count_known = false;

// Which machine a timer or a posted event belongs to.
enum : u32 { SINGLE = 0, PROGRAM = 1, READ = 2 };

void callback_with(VannCallback cb, VannSlotStatus status) {
    if (cb != nullptr) {
        cb(&status);
    }
}

void timer_expired(uintptr_t *arg);
u32 g_generation[3] = {};

// Creates the machine's timer when it has none; false when none can be made.
bool have_timer(Timer **timer, u32 which) {
    if (*timer == nullptr) {
        *timer = tmr_create_callback_arg(timer_expired, which);
    }
    return *timer != nullptr;
}

// ---- single-step operations -------------------------------------------------------------------

struct Single {
    VannCallback callback;
    Handler handler;
    u16 value;  // the state asked for, or the slot
    Timer *timer;
};
Single g_single{};

void single_end(VannSlotStatus status) {
    const VannCallback cb = g_single.callback;
    g_single.callback = nullptr;
    g_single.handler = nullptr;
    if (g_single.timer != nullptr) {
        tmr_stop(g_single.timer);
    }
    release_receiver();
    callback_with(cb, status);
}

void state_answer(u16 code, u16 value) {
    if (code != VANN_EV_STATE) {
        single_end(VANN_ST_DSP_ERROR);
    } else {
        single_end(value == g_single.value ? VANN_ST_STATE_SET : VANN_ST_STATE_OTHER);
    }
}
void prepare_answer(u16 code, u16) {
    single_end(code == VANN_EV_PREPARED ? VANN_ST_PREPARED : VANN_ST_DSP_ERROR);
}
void verify_answer(u16 code, u16 value) {
    if (code != VANN_EV_VERIFIED) {
        single_end(VANN_ST_DSP_ERROR);
    } else {
        single_end(value == 1 ? VANN_ST_VERIFY_PASSED : VANN_ST_VERIFY_FAILED);
    }
}

u32 single_start(Handler h, u16 sub, u16 value, u32 timeout_ms, VannCallback cb) {
    if (!take_receiver(h)) {
        return VANN_ERR_BUSY;
    }
    if (!have_timer(&g_single.timer, SINGLE)) {
        release_receiver();
        return VANN_ERR_CREATE_TIMER;
    }
    g_single.callback = cb;
    g_single.handler = h;
    g_single.value = value;
    ++g_generation[SINGLE];
    tmr_start(g_single.timer, timeout_ms);
    dsp_send_cmd156(sub, value);
    return VANN_OK;
}

// ---- program transfer ---------------------------------------------------------------------------

enum : u8 {
    P_IDLE = 0, P_STARTED, P_SENDING, P_WAITING, P_FLUSHING, P_END_ASKED, P_FINISHED, P_FAILED,
};
enum : u8 {
    PE_BEGUN = 0, PE_READY, PE_REJECTED, PE_MORE, PE_FINISHED, PE_ERROR, PE_TIMEOUT, PE_DATA,
    PE_END, PE_INTERNAL,
};

struct Program {
    u8 state;
    u8 active;  // from the begin call to the reset
    u16 slot;
    VannCallback callback;
    RingBuffer *ring;
    u16 wanted;  // free room asked for, 0: none
    u32 pending;
    u8 end_early;  // the end was asked before the DSP was ready for data
    u8 end_sent;   // the end command went out: a late acknowledgement does not repeat it
    Timer *timer;
};
Program g_prog{};

void program_event(u8 event);

u16 prog_count(void) {
    KIntrGuard masked;
    return g_prog.ring != nullptr ? rbuf_count(g_prog.ring) : 0;
}
u16 prog_take(u8 *out, u16 n) {
    KIntrGuard masked;
    return g_prog.ring != nullptr ? rbuf_read(g_prog.ring, out, n) : 0;
}

void send_chunks(const u8 *data, u32 n) {
    for (u32 at = 0; at < n; at += VANN_CHUNK_BYTES) {
        const u32 k = n - at < VANN_CHUNK_BYTES ? n - at : VANN_CHUNK_BYTES;
        dsp_send_cmd157(static_cast<u16>(k), data + at);
    }
}

void answer_wanted_room(void) {
    bool room = false;
    {
        KIntrGuard masked;
        if (g_prog.wanted != 0 && g_prog.ring != nullptr && rbuf_space(g_prog.ring) >= g_prog.wanted) {
            g_prog.wanted = 0;
            room = true;
        }
    }
    if (room) {
        callback_with(g_prog.callback, VANN_ST_ROOM);
    }
}

void prog_start(void) {
    g_prog.state = P_STARTED;
    dsp_send_cmd156(VANN_SUB_PROGRAM_BEGIN, g_prog.slot);
    tmr_start(g_prog.timer, VANN_TRANSFER_TIMEOUT_MS);
}

void prog_flush(void);

void prog_send(void) {
    g_prog.state = P_SENDING;
    const bool end_early = g_prog.end_early != 0;
    g_prog.end_early = 0;
    if (prog_count() > VANN_BLOCK_BYTES - 1) {
        u8 block[VANN_BLOCK_BYTES];
        const u16 n = prog_take(block, VANN_BLOCK_BYTES);
        send_chunks(block, n);
        tmr_start(g_prog.timer, VANN_TRANSFER_TIMEOUT_MS);
        if (end_early) {
            g_prog.state = P_END_ASKED;
        }
        answer_wanted_room();
    } else if (end_early) {
        prog_flush();
    } else {
        tmr_stop(g_prog.timer);  // waiting for the writer's next data or the end
        program_event(PE_INTERNAL);
    }
}

void prog_flush(void) {
    g_prog.state = P_FLUSHING;
    u8 block[VANN_BLOCK_BYTES + 1];
    u16 n = prog_take(block, VANN_BLOCK_BYTES);
    if ((n & 1u) != 0) {
        block[n++] = 0xFF;  // the DSP takes whole words
    }
    send_chunks(block, n);
    const u16 left = prog_count();
    if (left == 0) {
        if (!g_prog.end_sent) {
            g_prog.end_sent = 1;
            dsp_send_cmd156(VANN_SUB_PROGRAM_END, g_prog.slot);
        }
        tmr_start(g_prog.timer, VANN_TRANSFER_TIMEOUT_MS);
    } else {
        tmr_start(g_prog.timer, VANN_TRANSFER_TIMEOUT_MS);
        if (n < VANN_BLOCK_BYTES) {
            evlog_record(VANN_EVLOG_FLUSH_SHORT, SYS_HERE(), n, left);
        }
    }
    answer_wanted_room();
}

void prog_finish(void) {
    g_prog.state = P_FINISHED;
    callback_with(g_prog.callback, VANN_ST_PROGRAMMED);
    program_event(PE_INTERNAL);
}

void prog_fail(void) {
    g_prog.state = P_FAILED;
    const u32 status = g_prog.pending;
    g_prog.pending = 0;
    callback_with(g_prog.callback, status);
    program_event(PE_INTERNAL);
}

void prog_reset(void) {
    g_prog.state = P_IDLE;
    RingBuffer *ring = nullptr;
    {
        KIntrGuard masked;
        ring = g_prog.ring;
        g_prog.ring = nullptr;
        g_prog.active = 0;
        g_prog.wanted = 0;
    }
    if (ring != nullptr) {
        rbuf_destroy(ring);
    }
    tmr_delete(&g_prog.timer);
    ++g_generation[PROGRAM];
    release_receiver();
}

void program_event(u8 e) {
    switch (g_prog.state) {
    case P_IDLE:
        if (e == PE_BEGUN) prog_start();
        break;
    case P_STARTED:
        if (e == PE_READY) prog_send();
        else if (e == PE_REJECTED || e == PE_ERROR || e == PE_TIMEOUT) prog_fail();
        else if (e == PE_END) g_prog.end_early = 1;  // kept for the DSP's ready
        break;
    case P_SENDING:
        if (e == PE_MORE) prog_send();
        else if (e == PE_ERROR || e == PE_TIMEOUT) prog_fail();
        else if (e == PE_END) g_prog.state = P_END_ASKED;
        else if (e == PE_INTERNAL) g_prog.state = P_WAITING;
        break;
    case P_WAITING:
        if (e == PE_DATA) prog_send();
        else if (e == PE_END) prog_flush();
        break;
    case P_FLUSHING:
        if (e == PE_MORE) prog_flush();
        else if (e == PE_FINISHED) prog_finish();
        else if (e == PE_ERROR || e == PE_TIMEOUT) prog_fail();
        break;
    case P_END_ASKED:
        if (e == PE_MORE) prog_flush();
        else if (e == PE_ERROR || e == PE_TIMEOUT) prog_fail();
        break;
    case P_FINISHED:
    case P_FAILED:
        if (e == PE_INTERNAL) prog_reset();
        break;
    default:
        break;
    }
}

void program_answer(u16 code, u16) {
    switch (code) {
    case VANN_EV_READY: program_event(PE_READY); break;
    case VANN_EV_REJECTED:
        g_prog.pending = VANN_ST_DSP_REJECT;
        program_event(PE_REJECTED);
        break;
    case VANN_EV_MORE: program_event(PE_MORE); break;
    case VANN_EV_FINISHED: program_event(PE_FINISHED); break;
    case VANN_EV_ERROR:
    case VANN_EV_FAILED:
        g_prog.pending = VANN_ST_DSP_ERROR;
        program_event(PE_ERROR);
        break;
    default:
        break;
    }
}

// ---- read transfer ------------------------------------------------------------------------------

enum : u8 { R_IDLE = 0, R_STARTED, R_RECEIVING, R_THROTTLED, R_ENDED, R_FAILED };
enum : u8 { RE_BEGUN = 0, RE_STORED, RE_END, RE_ERROR, RE_TIMEOUT, RE_TAKEN, RE_INTERNAL };

struct Read {
    u8 state;
    u8 active;
    u16 slot;
    u8 alternate;
    VannCallback callback;
    RingBuffer *ring;
    u16 received;  // since the last continue
    u16 wanted;
    u32 pending;
    Timer *timer;
};
Read g_read{};

void read_event(u8 event);

u16 read_count(void) {
    KIntrGuard masked;
    return g_read.ring != nullptr ? rbuf_count(g_read.ring) : 0;
}

// Answers a pending want with status when the ring holds it (or always, for the end).
void answer_wanted_data(bool at_end) {
    bool answer = false;
    {
        KIntrGuard masked;
        if (g_read.wanted != 0 && (at_end || (g_read.ring != nullptr &&
                                              rbuf_count(g_read.ring) >= g_read.wanted))) {
            g_read.wanted = 0;
            answer = true;
        }
    }
    if (answer) {
        callback_with(g_read.callback, at_end ? VANN_ST_DATA_END : VANN_ST_DATA);
    }
}

void read_start(void) {
    g_read.state = R_STARTED;
    dsp_send_cmd156(g_read.alternate ? VANN_SUB_READ_ALTERNATE : VANN_SUB_READ, g_read.slot);
    g_read.received = 0;
    read_event(RE_INTERNAL);
}

void read_receive(void) {
    g_read.state = R_RECEIVING;
    answer_wanted_data(false);
    if (g_read.received < VANN_READ_WINDOW_BYTES) {
        tmr_start(g_read.timer, VANN_TRANSFER_TIMEOUT_MS);
    } else {
        g_read.received = 0;
        read_event(RE_INTERNAL);
    }
}

void read_throttle(void) {
    g_read.state = R_THROTTLED;
    if (read_count() <= VANN_READ_WINDOW_BYTES) {
        dsp_send_cmd156(VANN_SUB_READ_CONTINUE, g_read.slot);
        read_event(RE_INTERNAL);
    }  // else waiting for the reader to take data
}

void read_end(void) {
    g_read.state = R_ENDED;
    tmr_stop(g_read.timer);
    answer_wanted_data(true);
    if (read_count() == 0) {
        read_event(RE_INTERNAL);
    }
}

void read_fail(void) {
    g_read.state = R_FAILED;
    const u32 status = g_read.pending;
    g_read.pending = 0;
    callback_with(g_read.callback, status);
    read_event(RE_INTERNAL);
}

void read_reset(void) {
    g_read.state = R_IDLE;
    RingBuffer *ring = nullptr;
    {
        KIntrGuard masked;
        ring = g_read.ring;
        g_read.ring = nullptr;
        g_read.active = 0;
        g_read.wanted = 0;
    }
    if (ring != nullptr) {
        rbuf_destroy(ring);
    }
    tmr_delete(&g_read.timer);
    ++g_generation[READ];
    release_receiver();
}

void read_event(u8 e) {
    switch (g_read.state) {
    case R_IDLE:
        if (e == RE_BEGUN) read_start();
        break;
    case R_STARTED:
        if (e == RE_INTERNAL) read_receive();
        break;
    case R_RECEIVING:
        if (e == RE_STORED) read_receive();
        else if (e == RE_END) read_end();
        else if (e == RE_ERROR || e == RE_TIMEOUT) read_fail();
        else if (e == RE_INTERNAL) read_throttle();
        break;
    case R_THROTTLED:
        if (e == RE_END) read_end();
        else if (e == RE_TAKEN) read_throttle();
        else if (e == RE_INTERNAL) read_receive();
        break;
    case R_ENDED:
        if (e == RE_TAKEN) read_end();
        else if (e == RE_INTERNAL) read_reset();
        break;
    case R_FAILED:
        if (e == RE_INTERNAL) read_reset();
        break;
    default:
        break;
    }
}

void read_answer(u16 code, u16 value) {
    switch (code) {
    case VANN_EV_READ_END: read_event(RE_END); break;
    case VANN_EV_ERROR:
        g_read.pending = VANN_ST_DSP_ERROR;
        read_event(RE_ERROR);
        break;
    case VANN_EV_FAILED:
        g_read.pending = value == VANN_EV_VALUE_EMPTY ? VANN_ST_SLOT_EMPTY : VANN_ST_DSP_ERROR;
        read_event(RE_ERROR);
        break;
    default:
        break;
    }
}

// Read data (opcode 82), in the CP task.
void read_data(const u8 *record, u32 size) {
    if (size < 2) {
        return;
    }
    const u16 n = be16_get(record);
    if (n > VANN_READ_BLOCK_MAX || 2u + n > size) {
        evlog_record(VANN_EVLOG_READ_LENGTH, SYS_HERE(), n, 0);
        return;
    }
    if (g_read.state == R_IDLE) {
        return;
    }
    bool fits = false;
    {
        KIntrGuard masked;
        if (g_read.ring != nullptr && rbuf_space(g_read.ring) >= n) {
            rbuf_write(g_read.ring, record + 2, n);
            fits = true;
        }
    }
    if (fits) {
        g_read.received = static_cast<u16>(g_read.received + n);
        read_event(RE_STORED);
    } else {
        g_read.pending = VANN_ST_READ_OVERRUN;
        read_event(RE_ERROR);
    }
}

// ---- the CP task's side -------------------------------------------------------------------------

struct Posted {
    u16 kind;  // 0 slot event, 1 read data, 2 timer, 3 machine event
    u16 a;
    u16 b;
    u16 size;
    u32 generation;
    u8 data[2 + VANN_READ_BLOCK_MAX];
};

void cp_call(void *payload) {
    Posted p{};
    std::memcpy(&p, payload, sizeof p);
    switch (p.kind) {
    case 0: {
        Handler h = nullptr;
        {
            KIntrGuard masked;
            h = g_receiver;
        }
        if (h != nullptr) {
            h(p.a, p.b);
        }
        break;
    }
    case 1:
        read_data(p.data, p.size);
        break;
    case 2:
        if (p.generation != g_generation[p.a]) {
            break;  // the operation it timed has ended
        }
        if (p.a == SINGLE) {
            if (g_single.handler != nullptr) {
                single_end(VANN_ST_DSP_TIMEOUT);
            }
        } else if (p.a == PROGRAM) {
            g_prog.pending = VANN_ST_DSP_TIMEOUT;
            program_event(PE_TIMEOUT);
        } else {
            g_read.pending = VANN_ST_DSP_TIMEOUT;
            read_event(RE_TIMEOUT);
        }
        break;
    case 3:
        if (p.generation != g_generation[p.a]) {
            break;
        }
        if (p.a == PROGRAM) {
            program_event(static_cast<u8>(p.b));
        } else {
            read_event(static_cast<u8>(p.b));
        }
        break;
    default:
        break;
    }
}

void post(const Posted &p) {
    void *at = msg_alloc_call(TASK_CP, cp_call, sizeof p);
    std::memcpy(at, &p, sizeof p);
    msg_post(TASK_CP);
}

void post_event(u32 which, u8 event) {
    Posted p{};
    p.kind = 3;
    p.a = static_cast<u16>(which);
    p.b = event;
    p.generation = g_generation[which];
    post(p);
}

void timer_expired(uintptr_t *arg) {
    Posted p{};
    p.kind = 2;
    p.a = static_cast<u16>(*arg);
    p.generation = g_generation[*arg];
    post(p);
}

// DSR side: the slot events and the read data go to the CP task.
void slot_event_post(u16, const u8 *record, u32 size) {
    if (size < 4) {
        return;
    }
    Posted p{};
    p.kind = 0;
    p.a = be16_get(record);
    p.b = be16_get(record + 2);
    post(p);
}
void read_data_post(u16, const u8 *record, u32 size) {
    Posted p{};
    p.kind = 1;
    p.size = static_cast<u16>(size < sizeof p.data ? size : sizeof p.data);
    std::memcpy(p.data, record, p.size);
    post(p);
}
void ignore_post(u16, const u8 *, u32) {}

}  // namespace

void vann_init(void) {
    g_slot_count = 0;
    g_slot_count_known = false;
    dsp_opcode_set_handler(80, ignore_post);
    dsp_opcode_set_handler(81, slot_event_post);
    dsp_opcode_set_handler(82, read_data_post);
}

u32 vann_take_slot_events(VannSlotEventFn handler) { return take_receiver(handler) ? 1 : 0; }
void vann_release_slot_events(void) { release_receiver(); }

u16 vann_get_slot_count(void) {
    if (!g_slot_count_known && dsp_is_running()) {
        g_slot_count = dsp_send_cmd158();
        g_slot_count_known = true;
    }
    return g_slot_count;
}

u32 vann_dsp_ready(void) {
    if (vann_get_slot_count() == 0) {
        return 0;
    }
    if (receiver_taken()) {
        return 1;
    }
    return dsp_send_cmd159() == 0 ? 1 : 0;
}

u32 vann_set_global_state(u16 state, VannCallback callback) {
    if (vann_get_slot_count() == 0) {
        return VANN_ERR_NO_STORAGE_AVAILABLE;
    }
    return single_start(state_answer, VANN_SUB_GLOBAL_STATE, state, VANN_TRANSFER_TIMEOUT_MS,
                        callback);
}

u32 vann_program_slot_begin(u16 slot, VannCallback callback) {
    if (slot >= vann_get_slot_count()) {
        return VANN_ERR_INVALID_SLOT_NUM;
    }
    if (vann_dsp_ready() == 0) {
        return VANN_ERR_PROGRAMMING_TRANSATION_NOT_ACTIVE;
    }
    return single_start(prepare_answer, VANN_SUB_PREPARE, slot, VANN_SLOT_TIMEOUT_MS, callback);
}

u32 vann_verify_slot(u16 slot, VannCallback callback) {
    if (slot >= vann_get_slot_count()) {
        return VANN_ERR_INVALID_SLOT_NUM;
    }
    return single_start(verify_answer, VANN_SUB_VERIFY, slot, VANN_SLOT_TIMEOUT_MS, callback);
}

u32 vann_write_slot_begin(u16 slot, const u8 *data, u16 length, VannCallback callback) {
    if (slot >= vann_get_slot_count()) {
        return VANN_ERR_INVALID_SLOT_NUM;
    }
    if (vann_dsp_ready() == 0) {
        return VANN_ERR_PROGRAMMING_TRANSATION_NOT_ACTIVE;
    }
    if (!take_receiver(program_answer)) {
        return VANN_ERR_BUSY;
    }
    if (!have_timer(&g_prog.timer, PROGRAM)) {
        release_receiver();
        return VANN_ERR_CREATE_TIMER;
    }
    RingBuffer *ring = g_prog.ring != nullptr ? g_prog.ring : rbuf_create(VANN_PROGRAM_RING_BYTES);
    if (length > rbuf_space(ring)) {
        rbuf_destroy(ring);
        {
            KIntrGuard masked;
            g_prog.ring = nullptr;
        }
        tmr_delete(&g_prog.timer);
        release_receiver();
        return VANN_ERR_DATA_OVER_RUN;
    }
    rbuf_write(ring, data, length);
    {
        KIntrGuard masked;
        g_prog.ring = ring;
        g_prog.slot = slot;
        g_prog.callback = callback;
        g_prog.wanted = 0;
        g_prog.pending = 0;
        g_prog.end_early = 0;
        g_prog.end_sent = 0;
        g_prog.active = 1;
        ++g_generation[PROGRAM];
    }
    post_event(PROGRAM, PE_BEGUN);
    return VANN_OK;
}

u16 vann_write_slot_data(u16 slot, const u8 *data, u16 length) {
    u16 taken = 0;
    {
        KIntrGuard masked;
        if (!g_prog.active || g_prog.slot != slot || g_prog.ring == nullptr) {
            return 0;
        }
        taken = rbuf_write(g_prog.ring, data, length);
    }
    post_event(PROGRAM, PE_DATA);
    return taken;
}

u32 vann_program_slot_data(u16 slot, u16 wanted) {
    bool room = false;
    {
        KIntrGuard masked;
        if (!g_prog.active) {
            return VANN_ERR_NOT_PROGRAMMING;
        }
        if (g_prog.slot != slot) {
            return VANN_ERR_INVALID_SLOT_NUM;
        }
        if (rbuf_space(g_prog.ring) >= wanted) {
            g_prog.wanted = 0;
            room = true;
        } else {
            g_prog.wanted = wanted;
        }
    }
    if (room) {
        callback_with(g_prog.callback, VANN_ST_ROOM);
    }
    return VANN_OK;
}

u32 vann_write_slot_space(u16 slot, u16 *free_bytes) {
    KIntrGuard masked;
    if (!g_prog.active) {
        return VANN_ERR_NOT_PROGRAMMING;
    }
    if (g_prog.slot != slot) {
        return VANN_ERR_INVALID_SLOT_NUM;
    }
    *free_bytes = rbuf_space(g_prog.ring);
    return VANN_OK;
}

u32 vann_write_slot_end(u16 slot) {
    {
        KIntrGuard masked;
        if (!g_prog.active) {
            return VANN_ERR_NOT_PROGRAMMING;
        }
        if (g_prog.slot != slot) {
            return VANN_ERR_INVALID_SLOT_NUM;
        }
    }
    post_event(PROGRAM, PE_END);
    return VANN_OK;
}

u32 vann_read_slot_start(u16 slot, VannCallback callback, bool alternate) {
    if (slot >= vann_get_slot_count()) {
        return VANN_ERR_INVALID_SLOT_NUM;
    }
    if (!take_receiver(read_answer)) {
        return VANN_ERR_BUSY;
    }
    if (!have_timer(&g_read.timer, READ)) {
        release_receiver();
        return VANN_ERR_CREATE_TIMER;
    }
    RingBuffer *ring = g_read.ring != nullptr ? g_read.ring : rbuf_create(VANN_READ_RING_BYTES);
    rbuf_clear(ring);
    {
        KIntrGuard masked;
        g_read.ring = ring;
        g_read.slot = slot;
        g_read.alternate = alternate ? 1 : 0;
        g_read.callback = callback;
        g_read.wanted = 0;
        g_read.pending = 0;
        g_read.received = 0;
        g_read.active = 1;
        ++g_generation[READ];
    }
    post_event(READ, RE_BEGUN);
    return VANN_OK;
}

u32 vann_read_slot_want(u16 slot, u16 wanted) {
    bool there = false;
    {
        KIntrGuard masked;
        if (!g_read.active) {
            return VANN_ERR_NOT_READING;
        }
        if (g_read.slot != slot) {
            return VANN_ERR_INVALID_SLOT_NUM;
        }
        if (g_read.state == R_ENDED || g_read.state == R_FAILED) {
            return VANN_ERR_READ_COMPLETE;
        }
        if (rbuf_count(g_read.ring) >= wanted) {
            g_read.wanted = 0;
            there = true;
        } else {
            g_read.wanted = wanted;
        }
    }
    if (there) {
        callback_with(g_read.callback, VANN_ST_DATA);
    }
    return VANN_OK;
}

u32 vann_read_slot_status(u16 slot, u16 *count) {
    KIntrGuard masked;
    if (!g_read.active) {
        *count = 0;
        return VANN_ERR_READ_COMPLETE;
    }
    if (g_read.slot != slot) {
        return VANN_ERR_INVALID_SLOT_NUM;
    }
    *count = rbuf_count(g_read.ring);
    return g_read.state == R_ENDED ? VANN_ERR_READ_COMPLETE : VANN_OK;
}

u16 vann_read_slot_data(u16 slot, u8 *buffer, u16 length) {
    u16 n = 0;
    {
        KIntrGuard masked;
        if (!g_read.active || g_read.slot != slot || g_read.ring == nullptr) {
            return 0;
        }
        n = rbuf_read(g_read.ring, buffer, length);
    }
    if (n > 0) {
        post_event(READ, RE_TAKEN);
    }
    return n;
}
