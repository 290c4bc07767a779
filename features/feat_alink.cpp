// features/feat_alink.cpp
#include "features/feat_alink.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "features/feat_cfg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "features/signalling/txpath.h"
#include "instrumentation/eclient.h"
#include "runtime/hrt.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 SLOT_TENTHS_MS = 667;  // one slot: 66.7 ms
constexpr u32 WAIT_MARGIN_TENTHS = 1500;
constexpr u32 WAIT_FIRST_MS = 100;
constexpr u32 WAIT_AGAIN_MS = 90000;
constexpr u32 C1_START_AFTER_US = 63000;
constexpr u32 C1_START_VALUE = 50000;

struct Link {
    bool used = false;
    AlinkCreate rec{};
    u32 mode = 0;
    u32 value = 0;
    u32 state = 0;
    std::array<u8, 7> flags{};
    std::array<u8, ALINK_RING_BYTES> ring{};
    u32 rd = 0;
    u32 wr = 0;
    std::array<u8, ALINK_RX_BYTES> rx{};
    u32 rx_count = 0;
    u8 closed = 0;
    u32 cycle = 0;
    // The receive parser.
    u32 parse = 0;
    u32 parse_count = 0;
    std::array<u8, ALINK_C1_RX + 2> frame{};
    std::array<u8, ALINK_RING_BYTES> c0{};
    u64 frame_time = 0;
    u32 wait_ms = 0;
    u32 pending = 0;
};

struct Timed {
    u32 delay;
    u32 link;  // index
    u32 event;
    u32 next;
};

struct State {
    std::array<Link, ALINK_LINKS_MAX> links;
    std::array<Timed, ALINK_TIMED_MAX> pool{};
    u32 head = ALINK_NONE;
    u32 free_head = 0;
    bool pool_ready = false;
    u64 stamp = 0;
    u32 hrt_out = 0;                       // our requests the high-resolution timer holds
    std::array<u64, ALINK_HRT_MAX> due{};  // their due times
    u32 current = ALINK_NONE;
    AlinkOps ops{};
    std::array<Timer *, ALINK_LINKS_MAX> wait{};
};
State g;

void release_path(u32 handle);

// The state table: '-' ignored, 'x' unexpected, '0'..'6' enter that state.
constexpr const char *TABLE[ALINK_STATES] = {
    "-11---xxxxx---x",  // 0 created
    "0--112xxxxxx--x",  // 1 open
    "6-6--231xxxx--x",  // 2 asking for the transmitter
    "6-6--23x4xxx-6x",  // 3 granted
    "6-6--23xx5x3--x",  // 4 waiting
    "6-6--23xxx6356x",  // 5 sending
    "--1---xxxx6x--0",  // 6 closing
};

Link *link_of(u32 handle) {
    if (handle == 0 || handle > ALINK_LINKS_MAX || !g.links[handle - 1].used) {
        return nullptr;
    }
    return &g.links[handle - 1];
}
u32 handle_of(const Link &l) { return static_cast<u32>(&l - g.links.data()) + 1; }

void notice(u32 code, u32 handle) {
    EclientEventMsg m{};
    m.head = TaskMessage{sizeof m, ALINK_NOTE, MSG_KIND_INLINE};
    m.event = code;
    m.handle = handle;
    m.slot = 0;
    msg_send_copy(TASK_PERS, &m.head);
}

void session_end(Link &l) {
    const u32 handle = handle_of(l);
    if (g.current != handle) {
        evlog_record(ALINK_EV_NOT_CURRENT, SYS_HERE(), handle, g.current);
        return;
    }
    if (g.ops.session_busy != nullptr && g.ops.session_busy() != 0) {
        return;
    }
    notice(ALINK_CODE_ENDED, handle);
    g.current = ALINK_NONE;
    release_path(handle);
}

// A flag changes only when its value differs; flag 1 drives the state callback (the session
// end when it drops), flag 4 set tells a class-0 link's client that the frame went.
void set_flag(Link &l, u32 n, u8 value) {
    if (l.flags[n] == value) {
        return;
    }
    l.flags[n] = value;
    if (n == 1 && value == 0) {
        session_end(l);
    } else if (n == 4 && value != 0 && l.rec.link_class == 0) {
        notice(ALINK_CODE_SENT, handle_of(l));
    } else if (n == 6 && value == 0) {
        l.parse = 0;
    }
}

void clear_flags(Link &l, u32 from, u32 to) {
    for (u32 n = from; n <= to; ++n) {
        set_flag(l, n, 0);
    }
}

void rx_finished() {
    if (g.ops.rx_finished != nullptr) {
        g.ops.rx_finished();
    }
}

void send_ring(Link &l) {
    u8 out[ALINK_RING_BYTES];
    const u32 n = alink_ring_read(handle_of(l), out, sizeof out);
    if (g.ops.send_ring != nullptr) {
        g.ops.send_ring(out, n);
    }
}

// The transmit path's entries while a link owns it (owner 7); they act on the current link.
Link *current_link() { return g.current == ALINK_NONE ? nullptr : link_of(g.current); }

void path_tx_more() {
    if (Link *l = current_link()) {
        send_ring(*l);
    }
}

void path_tx_done() {
    if (Link *l = current_link()) {
        alink_event(g.current, l->mode == 1 ? 11 : 13, l->value);
    }
}

std::array<u16, 12> g_rx_words{};
TxPathRxBuffer g_rx_buffer{0, 12, g_rx_words.data()};

void path_frame() {
    if (Link *l = current_link()) {
        const u32 bytes = std::min<u32>(g_rx_buffer.count * 2u, ALINK_RX_BYTES);
        for (u32 i = 0; i < bytes; ++i) {
            l->rx[i] = static_cast<u8>(i % 2 == 0 ? g_rx_words[i / 2] >> 8 : g_rx_words[i / 2]);
        }
        l->rx_count = bytes;
        alink_event(g.current, 4, 0);
    }
}

constexpr TxPathTable PATH_TABLE = {
    .tx_more = path_tx_more, .tx_done = path_tx_done, .frame = path_frame,
    .rx_buffer = &g_rx_buffer, .tx_start = nullptr, .tx_stop = nullptr, .spare6 = nullptr,
    .rx_open = nullptr, .rx_close = nullptr, .spare9 = nullptr, .rx_end = nullptr,
};

void claim_path(const Link &l, u32 handle) {
    if (g.ops.claim_tx != nullptr) {
        g.ops.claim_tx(handle);
    }
    if (l.rec.tx_use == 0) {
        return;
    }
    const u32 owner = board_txpath_owner();
    if (owner != TXPATH_OWNER_NONE && owner != TXPATH_OWNER_ADL) {
        board_txpath_release(owner);
    }
    board_txpath_claim(TXPATH_OWNER_ADL, &PATH_TABLE);
}

void release_path(u32 handle) {
    if (g.ops.release_tx != nullptr) {
        g.ops.release_tx(handle);
    }
    board_txpath_release(TXPATH_OWNER_ADL);
}

void enter(Link &l, u32 state, u32 event) {
    const u32 handle = handle_of(l);
    l.state = state;
    switch (state) {
    case 0:
        l.rd = l.wr = 0;
        l.rx_count = 0;
        clear_flags(l, 2, 6);
        set_flag(l, 1, 0);
        return;
    case 1:
        switch (event) {
        case 1:
            l.flags[1] = 1;
            clear_flags(l, 2, 6);
            g.current = handle;
            claim_path(l, handle);
            if (g.ops.tone_b_setup != nullptr) {
                g.ops.tone_b_setup(l.rec.sync, l.rec.word, l.rec.tone_kind, 16);
            }
            rx_finished();
            l.rx_count = 0;
            if (l.rec.kind == 2 && alink_ring_used(handle) != 0) {
                alink_event(handle, 5, 101);
            }
            return;
        case 2:
            clear_flags(l, 2, 5);
            rx_finished();
            l.rx_count = 0;
            set_flag(l, 6, 0);
            return;
        case 3:
            l.rx_count = 0;
            rx_finished();
            set_flag(l, 6, 0);
            return;
        case 4:
            set_flag(l, 6, 1);
            if (l.rec.receive != nullptr) {
                l.rec.receive(handle, l.rx_count, l.rx.data());
            }
            l.rx_count = 0;
            return;
        default: return;
        }
    case 2:
        clear_flags(l, 2, 6);
        if (event == 5 || event == 8) {
            if (l.rec.event8_early == 1) {
                alink_event(handle, 8, l.rec.event8_delay_us);
            }
            if (g.ops.request_tx != nullptr) {
                g.ops.request_tx(handle);
            }
        }
        return;
    case 3:
        if (event == 6) {
            set_flag(l, 3, 1);
            if (l.rec.event8_early == 0) {
                alink_event(handle, 8, l.rec.event8_delay_us);
            }
        } else if (event == 11) {
            set_flag(l, 4, 1);
            set_flag(l, 2, 0);
        }
        return;
    case 4:
        if (event == 8) {
            alink_event(handle, 9, std::max<u32>(1000, l.rec.min_wait_us));
        }
        return;
    case 5:
        if (event == 9) {
            set_flag(l, 2, 1);
            if (l.mode == 0) {
                alink_event(handle, 11, l.value);
            } else if (l.mode == 2 || l.mode == 4) {
                alink_event(handle, 13, l.value);
            }
            if (alink_ring_used(handle) != 0) {
                send_ring(l);
            } else if (l.mode == 3) {
                alink_event(handle, 11, l.value);
            } else if (l.mode == 5) {
                alink_event(handle, 13, l.value);
            }
        }
        return;
    case 6:
        if (event == 10) {
            set_flag(l, 2, 0);
            return;
        }
        set_flag(l, 4, 1);
        if (event == 0) {
            l.closed = 1;
        } else if (event == 2 || event == 13) {
            l.closed = 0;
        }
        if (g.ops.end_tx != nullptr) {
            g.ops.end_tx(handle);
        }
        return;
    default: fatal(state, event, SYS_HERE());
    }
}

// ---- timed events --------------------------------------------------------------------------

void pool_init() {
    for (u32 i = 0; i < ALINK_TIMED_MAX; ++i) {
        g.pool[i] = Timed{0, 0, ALINK_EVENT_NONE, i + 1 < ALINK_TIMED_MAX ? i + 1 : ALINK_NONE};
    }
    g.free_head = 0;
    g.head = ALINK_NONE;
    g.pool_ready = true;
}

// The head's delay brought to now.
void age_head(u64 now) {
    if (g.head != ALINK_NONE) {
        const u64 elapsed = now - g.stamp;
        Timed &h = g.pool[g.head];
        h.delay = elapsed >= h.delay ? 0 : h.delay - static_cast<u32>(elapsed);
    }
    g.stamp = now;
}

void hrt_kick(uintptr_t) {
    const TaskMessage kick{sizeof(TaskMessage), ALINK_MSG_KICK, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &kick);
}

void arm(u64 now) {
    if (g.head == ALINK_NONE) {
        return;
    }
    const u32 delay = g.pool[g.head].delay;
    const u64 due = now + delay;
    for (u32 i = 0; i < g.hrt_out; ++i) {
        if (g.due[i] <= due) {
            return;  // a kick already comes in time
        }
    }
    if (g.hrt_out >= ALINK_HRT_MAX || hrt_schedule(delay, 0, hrt_kick) != 0) {
        evlog_record(ALINK_EV_TIMER, SYS_HERE(), delay, g.hrt_out);
        return;  // a kick already armed runs the list, late
    }
    g.due[g.hrt_out++] = due;
}

void queue(u32 index, u32 event, u32 delay) {
    const u64 now = sys_time_us();
    age_head(now);
    const u32 rec = g.free_head;
    g.free_head = g.pool[rec].next;
    ++g.links[index].pending;
    u32 *at = &g.head;
    u32 left = delay;
    while (*at != ALINK_NONE && g.pool[*at].delay <= left) {
        left -= g.pool[*at].delay;
        at = &g.pool[*at].next;
    }
    if (*at != ALINK_NONE) {
        g.pool[*at].delay -= left;
    }
    g.pool[rec] = Timed{left, index, event, *at};
    *at = rec;
    arm(now);
}

// The class-1 wait timer's expiry, in the CP task: again in 90 s, and the client told.
void wait_expired(void *payload) {
    u32 index;
    std::memcpy(&index, payload, sizeof index);
    Link &l = g.links[index];
    if (!l.used || l.rec.link_class != 1) {
        return;
    }
    if (g.ops.request_slot_busy != nullptr && g.ops.request_slot_busy() != 0) {
        evlog_record(ALINK_EV_WAIT_BUSY, SYS_HERE(), index + 1, 0);
    }
    l.wait_ms = WAIT_AGAIN_MS;
    tmr_start(g.wait[index], WAIT_AGAIN_MS);
    notice(ALINK_CODE_WAIT, index + 1);
}

void wait_alarm(uintptr_t *arg) {
    const u32 index = static_cast<u32>(*arg);
    std::memcpy(msg_alloc_call(TASK_CP, wait_expired, sizeof index), &index, sizeof index);
    msg_post(TASK_CP);
}

}  // namespace

void alink_set_ops(const AlinkOps &ops) { g.ops = ops; }

u32 alink_create(const AlinkCreate &record) {
    if (record.link_class > 1 || (record.link_class == 0 && (record.frame_length == 0 ||
                                                             record.frame_length > ALINK_RING_BYTES)) ||
        (record.link_class == 1 && record.own_id >= 0x100000)) {
        evlog_record_input(ALINK_EV_CREATE, SYS_HERE(), record.link_class, record.frame_length);
        return 0;
    }
    if (!g.pool_ready) {
        pool_init();
    }
    u32 index = ALINK_NONE;
    for (u32 i = 0; i < ALINK_LINKS_MAX; ++i) {
        if (!g.links[i].used) {
            index = i;
            break;
        }
    }
    if (index == ALINK_NONE) {
        evlog_record_input(ALINK_EV_LINKS, SYS_HERE(), ALINK_LINKS_MAX, 0);
        return 0;
    }
    Link &l = g.links[index];
    l = Link{};
    l.used = true;
    l.rec = record;
    l.rec.own_address &= 0x3FF;
    if (record.link_class == 1) {
        l.rec.sync = ALINK_SYNC;
        l.rec.whitening = 0;
        l.mode = 5;
        if (g.wait[index] == nullptr) {
            g.wait[index] = tmr_create_callback_arg(wait_alarm, index);
        }
        l.wait_ms = WAIT_FIRST_MS;
        tmr_start(g.wait[index], WAIT_FIRST_MS);
    } else {
        l.mode = 3;
    }
    return index + 1;
}

void alink_destroy(u32 handle) {
    Link *l = link_of(handle);
    if (l == nullptr) {
        return;
    }
    if (l->state != 0) {
        evlog_record(ALINK_EV_NOT_IDLE, SYS_HERE(), l->state, 0);
    }
    // Its pending timed events leave the list (their time goes to the next one).
    age_head(sys_time_us());
    for (u32 *at = &g.head; *at != ALINK_NONE;) {
        const u32 rec = *at;
        if (g.pool[rec].link != handle - 1) {
            at = &g.pool[rec].next;
            continue;
        }
        *at = g.pool[rec].next;
        if (*at != ALINK_NONE) {
            g.pool[*at].delay += g.pool[rec].delay;
        }
        g.pool[rec].next = g.free_head;
        g.free_head = rec;
    }
    l->pending = 0;
    if (g.wait[handle - 1] != nullptr) {
        tmr_stop(g.wait[handle - 1]);
    }
    if (g.current == handle) {
        g.current = ALINK_NONE;
        release_path(handle);
    }
    l->used = false;
}

void alink_dispatch(u32 handle, u32 event) {
    if (event >= ALINK_EVENTS) {
        return;  // neutralised
    }
    Link *l = link_of(handle);
    if (l == nullptr) {
        return;
    }
    const char action = TABLE[l->state][event];
    if (action == '-') {
        return;
    }
    if (action == 'x') {
        evlog_record(ALINK_EV_UNEXPECTED, SYS_HERE(), l->state, event);
        enter(*l, 0, event);
        return;
    }
    enter(*l, static_cast<u32>(action - '0'), event);
}

void alink_event(u32 handle, u32 event, u32 delay_us) {
    if (event >= ALINK_EVENTS) {
        fatal(event, handle, SYS_HERE());
    }
    Link *l = link_of(handle);
    if (l == nullptr) {
        return;
    }
    if (delay_us <= ALINK_NOW_US) {
        alink_dispatch(handle, event);
        return;
    }
    if (l->pending >= ALINK_TIMED_PER_LINK) {
        evlog_record(ALINK_EV_TIMED, SYS_HERE(), event, handle);
        return;
    }
    queue(handle - 1, event, delay_us);
}

void alink_kick(void) {
    // The kick that came is the earliest of ours.
    if (g.hrt_out != 0) {
        u32 first = 0;
        for (u32 i = 1; i < g.hrt_out; ++i) {
            first = g.due[i] < g.due[first] ? i : first;
        }
        g.due[first] = g.due[--g.hrt_out];
    }
    const u64 now = sys_time_us();
    age_head(now);
    while (g.head != ALINK_NONE && g.pool[g.head].delay <= ALINK_NOW_US) {
        const u32 rec = g.head;
        const Timed t = g.pool[rec];
        g.head = t.next;
        g.pool[rec].next = g.free_head;
        g.free_head = rec;
        if (g.links[t.link].pending != 0) {
            --g.links[t.link].pending;
        }
        alink_dispatch(t.link + 1, t.event);
        age_head(sys_time_us());
    }
    arm(now);
}

// ---- class operations ----------------------------------------------------------------------

namespace {

// A class-0 frame XORed pair by pair (high byte first) with the whitening sequence from its
// start; an odd last byte takes the high byte of its word. The same step undoes it.
void whiten_frame(u8 *bytes, u32 count, u16 (*step)(u16)) {
    for (u32 i = 0; i < count; i += 2) {
        const u16 word = static_cast<u16>(bytes[i] << 8 | (i + 1 < count ? bytes[i + 1] : 0));
        const u16 out = step(word);
        bytes[i] = static_cast<u8>(out >> 8);
        if (i + 1 < count) {
            bytes[i + 1] = static_cast<u8>(out);
        }
    }
}

}  // namespace

u32 alink_write(u32 handle, const u8 *bytes, u32 count) {
    Link *l = link_of(handle);
    if (l == nullptr) {
        return 0;
    }
    if (l->rec.link_class == 1) {
        return alink_tx_frame_crc(handle, bytes, count);
    }
    if (count != l->rec.frame_length) {
        return 0;
    }
    if (l->rec.whitening == 0) {
        return alink_ring_write(handle, bytes, count);
    }
    u8 frame[ALINK_RING_BYTES];
    if (count > sizeof frame) {
        return 0;
    }
    std::memcpy(frame, bytes, count);
    board_whiten_tx_reset();
    whiten_frame(frame, count, board_whiten_tx);
    return alink_ring_write(handle, frame, count);
}

void alink_open(u32 handle) { alink_event(handle, 1, 0); }
void alink_close(u32 handle) { alink_event(handle, 0, 0); }

void alink_open_at(u32 handle, u32 delay_us) {
    Link *l = link_of(handle);
    if (l == nullptr) {
        return;
    }
    if (delay_us < ALINK_NOW_US) {
        evlog_record(ALINK_EV_TOO_SOON, SYS_HERE(), delay_us, 0);
        return;
    }
    if (l->rec.link_class == 0) {
        if (alink_ring_used(handle) == 0) {
            return;
        }
        l->mode = 3;
        l->value = 0;
    } else {
        l->mode = 2;
        l->value = C1_START_VALUE;
    }
    alink_event(handle, 5, delay_us);
}

void alink_close_at(u32 handle, u32 delay_us) {
    if (link_of(handle) == nullptr) {
        return;
    }
    if (delay_us < ALINK_NOW_US) {
        evlog_record(ALINK_EV_TOO_SOON, SYS_HERE(), delay_us, 0);
        return;
    }
    alink_event(handle, 2, delay_us);
}

// ---- ring ----------------------------------------------------------------------------------

u32 alink_ring_write(u32 handle, const u8 *bytes, u32 count) {
    Link *l = link_of(handle);
    if (l == nullptr) {
        return 0;
    }
    l->rd = l->wr = 0;  // each write restarts the ring
    const u32 n = std::min<u32>(count, ALINK_RING_BYTES);
    std::memcpy(l->ring.data(), bytes, n);
    l->wr = n;
    if (n != 0) {
        alink_event(handle, 12, 0);
    }
    return n == count ? 1 : 0;
}

u32 alink_ring_read(u32 handle, u8 *out, u32 size) {
    Link *l = link_of(handle);
    if (l == nullptr) {
        return 0;
    }
    const u32 n = std::min(size, l->wr - l->rd);
    std::memcpy(out, l->ring.data() + l->rd, n);
    l->rd += n;
    if (l->rd == l->wr) {
        l->rd = l->wr = 0;
    }
    return n;
}

u32 alink_ring_used(u32 handle) {
    const Link *l = link_of(handle);
    return l == nullptr ? 0 : l->wr - l->rd;
}

// ---- class 1 -------------------------------------------------------------------------------

namespace {

// CRC-16/USB, as a number (the shared routine answers it with its bytes swapped).
u16 crc_usb(const u8 *bytes, u32 count) {
    const u16 c = board_crc16_usb(bytes, count);
    return static_cast<u16>(c << 8 | c >> 8);
}

}  // namespace

void alink_c1_header(u32 cycle, u16 address, u32 id, u8 out[4]) {
    const u32 a = address;
    out[0] = static_cast<u8>((cycle & 3) << 6 | ((a >> 4) & 0x3F));
    out[1] = static_cast<u8>((a & 0xF) << 4 | ((id >> 16) & 0xF));
    out[2] = static_cast<u8>(id >> 8);
    out[3] = static_cast<u8>(id);
}

u32 alink_tx_frame_crc(u32 handle, const u8 *data, u32 count) {
    Link *l = link_of(handle);
    if (l == nullptr || l->rec.link_class != 1 || count > ALINK_C1_DATA) {
        return 0;
    }
    u8 covered[4 + ALINK_C1_DATA] = {};
    alink_c1_header(l->cycle, l->rec.own_address, l->rec.own_id, covered);
    std::memcpy(covered + 4, data, count);
    const u16 crc = crc_usb(covered, sizeof covered);
    u8 frame[ALINK_C1_DATA + 2];
    std::memcpy(frame, covered + 4, ALINK_C1_DATA);
    frame[ALINK_C1_DATA] = static_cast<u8>(crc);
    frame[ALINK_C1_DATA + 1] = static_cast<u8>(crc >> 8);
    return alink_ring_write(handle, frame, sizeof frame);
}

u32 alink_c1_slots(u32 cycle) {
    static constexpr u32 SLOTS[4] = {150, 300, 450, 900};
    return SLOTS[cycle & 3];
}

u32 alink_c1_wait_tenths(u32 cycle, u16 own, u16 from) {
    const u32 s = alink_c1_slots(cycle);
    if (from == own) {
        return s * SLOT_TENTHS_MS - WAIT_MARGIN_TENTHS;
    }
    const u32 w = ((own % s) + s - (from % s)) % s * SLOT_TENTHS_MS;
    return w > 3000 ? w - WAIT_MARGIN_TENTHS : 0;
}

namespace {

void c1_frame(Link &l) {
    const u32 handle = handle_of(l);
    const u16 crc = static_cast<u16>(l.frame[ALINK_C1_RX] | l.frame[ALINK_C1_RX + 1] << 8);
    if (crc_usb(l.frame.data(), ALINK_C1_RX) != crc) {
        return;  // a damaged frame is dropped
    }
    l.cycle = l.frame[0] >> 6;
    const u16 from = static_cast<u16>((l.frame[0] & 0x3F) << 4 | l.frame[1] >> 4);
    const u32 wait = alink_c1_wait_tenths(l.cycle, l.rec.own_address, from);
    if (from == l.rec.own_address) {
        l.wait_ms = wait / 10;
        tmr_start(g.wait[handle - 1], l.wait_ms);
        if (l.rec.receive != nullptr) {
            l.rec.receive(handle, ALINK_C1_RX, l.frame.data());
        }
        if (alink_ring_used(handle) != 0) {
            const u64 at = l.frame_time + C1_START_AFTER_US;
            const u64 now = sys_time_us();
            alink_open_at(handle, at > now + ALINK_NOW_US ? static_cast<u32>(at - now) : ALINK_NOW_US);
        } else {
            alink_event(handle, 0, 0);
        }
    } else if (wait != 0) {
        l.wait_ms = wait / 10;
        tmr_start(g.wait[handle - 1], l.wait_ms);
        alink_event(handle, 0, 0);
    }
}

}  // namespace

void alink_rx_byte(u32 handle, u8 byte, u64 time_us) {
    Link *l = link_of(handle);
    if (l == nullptr) {
        return;
    }
    const u8 hi = static_cast<u8>(l->rec.sync >> 8);
    const u8 lo = static_cast<u8>(l->rec.sync);
    switch (l->parse) {
    case 0:
        if (byte == hi) {
            l->parse = 1;
            l->frame_time = time_us;
        }
        return;
    case 1:
        l->parse = byte == lo ? 2 : 0;
        l->parse_count = 0;
        return;
    default: break;
    }
    if (l->rec.link_class == 0) {
        // A class-0 frame goes whole to the creator; its first 8 bytes stay in the receive buffer.
        l->c0[l->parse_count] = byte;
        if (l->parse_count < ALINK_RX_BYTES) {
            l->rx[l->parse_count] = byte;
        }
        if (++l->parse_count < l->rec.frame_length) {
            return;
        }
        if (l->rec.whitening != 0) {
            board_whiten_rx_reset();
            whiten_frame(l->c0.data(), l->parse_count, board_whiten_rx);
            std::memcpy(l->rx.data(), l->c0.data(), std::min<u32>(l->parse_count, ALINK_RX_BYTES));
        }
        l->rx_count = std::min<u32>(l->parse_count, ALINK_RX_BYTES);
        if (l->rec.receive != nullptr) {
            l->rec.receive(handle, l->parse_count, l->c0.data());
        }
    } else {
        l->frame[l->parse_count] = byte;
        if (++l->parse_count < l->frame.size()) {
            return;
        }
        c1_frame(*l);
    }
    l->parse = 0;
    if (link_of(handle) != nullptr) {
        alink_event(handle, 3, 0);
    }
}

// ---- the engine clients' side --------------------------------------------------------------

namespace {

void answer(u32 code, u32 handle, u32 slot) {
    EclientEventMsg out{};
    out.head = TaskMessage{sizeof out, ECLIENT_NOTE_EVENT, MSG_KIND_INLINE};
    out.event = code;
    out.handle = handle;
    out.slot = slot;
    msg_send_copy(TASK_PERS, &out.head);
}

u32 handle_in(const TaskMessage *message) {
    if (message->length < sizeof(EclientHandleMsg)) {
        return 0;
    }
    EclientHandleMsg m;
    std::memcpy(&m, message, sizeof m);
    return m.handle;
}

}  // namespace

void alink_on_register(const TaskMessage *message) {
    if (message->length < sizeof(EclientRegisterMsg)) {
        return;
    }
    EclientRegisterMsg in;
    std::memcpy(&in, message, sizeof in);
    u32 handle = 0;
    // The link profiles are record 0x151's instances (none while database 1 is closed).
    const u32 profiles =
        db_initialised() && db_is_open(1) ? db_record_count(nullptr, ALINK_FIELD_PROFILES) : 0;
    if (in.argument >= profiles || in.argument > 0xFFFF) {
        evlog_record_input(ALINK_EV_CREATE, SYS_HERE(), in.argument, profiles);
    } else {
        // Fields the profile does not hold are left 0; the transmit-path use defaults to 1.
        const u16 p = static_cast<u16>(in.argument);
        AlinkCreate rec{};
        rec.link_class = feat_cfg_or(ALINK_FIELD_CLASS, p, 0);
        rec.tx_use = feat_cfg_or(ALINK_FIELD_TX_USE, p, 1);
        rec.tone_kind = 1;
        if (rec.link_class == 0) {
            rec.sync = static_cast<u16>(feat_cfg_or(ALINK_FIELD_SYNC, p, ALINK_SYNC));
            rec.frame_length = static_cast<u16>(feat_cfg_or(ALINK_FIELD_FRAME, p, 0));
            rec.whitening = feat_cfg_or(ALINK_FIELD_WHITEN, p, 0) != 0 ? 1 : 0;
        } else {
            rec.word = 0x0100;
        }
        handle = alink_create(rec);
    }
    answer(handle != 0 ? u32{ALINK_CODE_CREATED} : u32{ECLIENT_EV_CLOSED}, handle, in.slot);
}

void alink_on_data(const TaskMessage *message) {
    if (message->length < sizeof(EclientDataMsg)) {
        return;
    }
    EclientDataMsg in;
    std::memcpy(&in, message, sizeof in);
    Link *l = link_of(in.handle);
    if (l == nullptr) {
        return;
    }
    u32 count = std::min<u32>(in.length, ECLIENT_DATA_MAX);
    u8 data[ALINK_RING_BYTES] = {};
    std::memcpy(data, in.data, count);
    if (l->rec.link_class == 0 && count != l->rec.frame_length) {
        answer(ALINK_CODE_CUT, in.handle, 0);
        count = l->rec.frame_length;
    }
    (void)alink_write(in.handle, data, count);
}

void alink_on_start(const TaskMessage *message) { alink_open(handle_in(message)); }
void alink_on_stop(const TaskMessage *message) { alink_close(handle_in(message)); }

AlinkView alink_view(u32 handle) {
    AlinkView v{};
    const Link *l = link_of(handle);
    if (l == nullptr) {
        return v;
    }
    v.state = l->state;
    std::copy(l->flags.begin(), l->flags.end(), v.flags);
    v.ring_used = l->wr - l->rd;
    v.rx_count = l->rx_count;
    v.wait_ms = l->wait_ms;
    v.pending = l->pending;
    v.closed = l->closed;
    v.cycle = l->cycle;
    return v;
}

u32 alink_current(void) { return g.current; }

void alink_test_reset(void) {
    // The wait timers go with the rest: the module starts again as it first did, holding no
    // handle a later board would not know.
    for (Timer *&t : g.wait) {
        if (t != nullptr) {
            tmr_delete(&t);
        }
    }
    g = State{};
}
