// callctl/burst.cpp
#include "callctl/burst.h"

#include <array>
#include <cstring>

#include "hooks/fatal.h"
#include "radio_hw/audio_path.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

namespace {

constexpr u16 BURST_FILL = 0xAAAA;
constexpr u8 PAD = 0x55;
constexpr MessageId PERS_RELEASED = 0x0C13;
constexpr MessageId PERS_OWNER = 0x0C14;
constexpr MessageId CP_END_REQUEST = 0x1008;
constexpr u32 CLASS_GROUP = 2;
constexpr u32 FIELD_LEVEL = db_field_id(0, 0x36, 0x02);  // 0x3602
constexpr u32 PART_TONE_A = 4, PART_TONE_B = 5;

struct Sender {
    std::array<u16, BURST_WORDS> words{};
    u16 count = 0;
    u16 sent = 0;
    bool loaded = false;
    u32 state = BURST_IDLE;
    TxPathTable client{};
    TxPathTable own{};
};
Sender g;

template <class F>
void pass(F TxPathTable::*slot) {
    if (g.client.*slot != nullptr) {
        (g.client.*slot)();
    }
}

void on_done(void) {
    g.state = BURST_RELEASED;
    g.loaded = false;
    pass(&TxPathTable::tx_done);
}
void on_frame(void) {
    g.state = BURST_CLAIMED;
    pass(&TxPathTable::frame);
}
void on_tx_start(void) {
    if (g.client.tx_start != nullptr) {
        g.client.tx_start();
        g.state = BURST_SENDING;
    } else {
        g.state = BURST_READY;
    }
}
u32 on_tx_stop(void) {
    g.state = BURST_IDLE;
    const u32 r = g.client.tx_stop != nullptr ? g.client.tx_stop() : 0;
    audio_tone_b_stop();
    return r;
}
void on_spare6(void) {
    g.state = BURST_SENT;
    pass(&TxPathTable::spare6);
    audio_send_cmd18_if_ready();
}
void on_rx_open(void) {
    g.state = BURST_PATH_ACTIVE;
    pass(&TxPathTable::rx_open);
    audio_tone_a_start();
}
u32 on_rx_close(void) {
    g.state = BURST_IDLE;
    const u32 r = g.client.rx_close != nullptr ? g.client.rx_close() : 0;
    audio_tone_a_stop();
    return r;
}
void on_spare9(void) {
    g.state = BURST_PATH_ACTIVE;
    pass(&TxPathTable::spare9);
    audio_send_cmd17_if_ready();
}
void on_rx_end(void) {
    g.state = BURST_PATH_ACTIVE;
    pass(&TxPathTable::rx_end);
    audio_tone_a_send_cmd16();
}

void finished(void) {
    g.state = BURST_SENT;
    pass(&TxPathTable::tx_more);
}

}  // namespace

u32 burst_claim(u32 owner, const TxPathTable *client) {
    const u32 current = board_txpath_owner();
    if (current != TXPATH_OWNER_NONE) {
        return current;
    }
    g.client = client != nullptr ? *client : TxPathTable{};
    g.own = TxPathTable{burst_send_next, on_done,    on_frame,  g.client.rx_buffer,
                        on_tx_start,     on_tx_stop, on_spare6, on_rx_open,
                        on_rx_close,     on_spare9,  on_rx_end};
    if (board_txpath_claim(owner, &g.own) == 0) {
        return owner;
    }
    return 0;
}

void burst_release(void) {
    const u32 owner = board_txpath_owner();
    if (owner != TXPATH_OWNER_NONE) {
        board_txpath_release(owner);
        msg_send_byte(TASK_PERS, PERS_RELEASED, 0);
    }
}

void burst_notify_owner(void) {
    if (board_txpath_owner() != TXPATH_OWNER_NONE) {
        msg_send_byte(TASK_PERS, PERS_OWNER, 0);
    }
}

void burst_load(const u8 *data, u32 length) {
    u32 n = (length + 1) / 2;
    if (n > BURST_DATA_WORDS_MAX) {
        n = BURST_DATA_WORDS_MAX;
        length = 2 * n;
    }
    g.words[0] = BURST_FILL;
    g.words[1] = audio_get_tone_level();
    for (u32 i = 0; i < n; ++i) {
        const u8 hi = data[2 * i];
        const u8 lo = 2 * i + 1 < length ? data[2 * i + 1] : PAD;
        g.words[2 + i] = static_cast<u16>(hi << 8 | lo);
    }
    g.count = static_cast<u16>(n + 2);
    g.sent = 0;
    g.loaded = true;
}

void burst_start(void) {
    if (g.loaded && g.count != 0) {
        g.state = BURST_READY;
        burst_send_next();
    }
}

void burst_send_next(void) {
    if (!g.loaded) {
        finished();
        return;
    }
    if (g.state == BURST_READY) {
        g.state = BURST_SENDING;
        g.sent = static_cast<u16>(g.count < BURST_CHUNK_WORDS ? g.count : BURST_CHUNK_WORDS);
        audio_tone_b_set_mode(2, g.sent, g.words.data());
        audio_tone_b_start();
        return;
    }
    if (g.sent < g.count) {
        g.state = BURST_SENDING;
        const u32 left = u32{g.count} - g.sent;
        const u32 n = left < BURST_CHUNK_WORDS ? left : BURST_CHUNK_WORDS;
        audio_tone_b_send_update(n, g.words.data() + g.sent);
        g.sent = static_cast<u16>(g.sent + n);
        return;
    }
    finished();
}

void burst_end_request(u32 type, u32 client_slot) {
    struct {
        TaskMessage head;
        u32 type;
        u32 slot;
    } m{};
    static_assert(sizeof m == 16);
    m.head.length = sizeof m;
    m.head.id = CP_END_REQUEST;
    m.head.kind = MSG_KIND_INLINE;
    m.type = type;
    m.slot = (client_slot & ~(0xFu << 18)) | CLASS_GROUP << 18;
    msg_send_copy(TASK_CP, &m.head);
}

u32 burst_released_unless(u32 result) {
    if (result != 0) {
        return result;
    }
    on_done();
    return 0;
}

void burst_channel_setup(u32 kind) {
    if (kind == 0) {
        return;
    }
    if (kind != 1) {
        fatal(kind, 1, SYS_HERE());
    }
    audio_participant_set_active(PART_TONE_A);
    audio_participant_set_active(PART_TONE_B);
}

u32 burst_level_param(u32 *value) {
    u32 v = 0;
    if (db_initialised() && db_is_open(0)) {
        v = db_read_field(nullptr, FIELD_LEVEL, 0, 0, 32, false, false);
    }
    *value = v != 0 ? v : BURST_LEVEL_DEFAULT;
    return 0;
}

u32 burst_state(void) { return g.state; }
u16 burst_count(void) { return g.count; }
u16 burst_sent(void) { return g.sent; }
const u16 *burst_buffer(void) { return g.words.data(); }
