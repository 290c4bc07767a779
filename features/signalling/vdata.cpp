// features/signalling/vdata.cpp
#include "features/signalling/vdata.h"

#include <cstring>

#include "features/signalling/mdc.h"
#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "features/signalling/txpath.h"
#include "features/signalling/vdata_frame.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "ports/port.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/subaud.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_SYNC = 0x3603;
constexpr u32 F_ALT_SYNC = 0x3607;
constexpr u32 WORD_MS = 14;          // one word at 1,200 bit/s, rounded up
constexpr u32 PREAMBLE_WORDS = 8;
constexpr u32 TONE_B_MODE_DATA = 2;
constexpr u16 TONE_B_VALUE = 16;
constexpr u32 TONE_A_DATA = 2;
constexpr u16 MDC_SYNC = VDATA_MDC_SYNC;
constexpr u32 HEAD_AND_TAIL = 5;     // 0xAAAA, sync, length, two closing words
constexpr u32 REFUSED_NO_BUFFER = 0x400;  // the reason word of a send without a buffer
constexpr u32 RX_NOTE_WORDS = 32;    // a received frame: at most 26 words

struct State {
    u32 state;
    u32 mode_value;
    u32 mdc_state;
    u8 stream;
    u8 attached;
    u8 coexist;
    u8 first_frame;
    u8 block_only;
    u8 preamble_byte;
    u8 alt_on;
    u8 preamble_send;
    u8 preamble_index;
    u8 sq_gated;
    u8 hold;
    u8 holding;
    u16 sync;
    u16 alt_sync;
    u16 cell;
    u32 size;   // words of the buffer in use
    u32 read;   // next word to send
    u32 write;  // end of the words buffered
    u32 port;
    u16 preamble[PREAMBLE_WORDS];
    u16 words[VDATA_BUFFER_WORDS];
    TxPathRxBuffer cell_buffer;
    VdataRxFramer framer;
    Timer *tx_timer;
    Timer *rx_end_timer;
    Timer *hold_timer;
    PortHandle *(*port_lookup)(u32 port);
};
constexpr State initial(void) {
    State s{};
    s.state = VDATA_OFF;
    s.mdc_state = MDC_RX_HUNTING;
    s.sync = VDATA_SYNC_DEFAULT;
    s.port = VDATA_NO_PORT;
    return s;
}
constinit State g = initial();

void reset_state(void) { g = initial(); }

// The slot table of owner 3 (and of owner 6, whose received words reach the MDC receive step).
constexpr TxPathTable link_table(void) {
    TxPathTable t{};
    t.tx_more = feat_vdata_tx_more;
    t.tx_done = feat_vdata_tx_done;
    t.frame = feat_vdata_rx_word;
    t.tx_start = feat_vdata_tx_start;
    t.rx_open = feat_vdata_restart_rx;
    t.rx_close = feat_vdata_hold_check;
    return t;
}

void claim(u32 owner) {
    g.cell_buffer = TxPathRxBuffer{0, 1, &g.cell};
    TxPathTable t = link_table();
    t.rx_buffer = &g.cell_buffer;
    (void)board_txpath_claim(owner, &t);
}

void release_if_ours(u32 owner) {
    if (board_txpath_owner() == owner) {
        (void)board_txpath_release(owner);
    }
}

void recompute_state(void) {
    g.state = (g.stream != 0 && g.attached != 0) || g.coexist != 0 ? VDATA_IDLE : VDATA_OFF;
    feat_vdata_rx_init(&g.framer, g.sync, g.alt_on != 0 ? g.alt_sync : 0, g.words, g.size);
}

void to_pers(MessageId id) { msg_send_byte(TASK_PERS, id, 0); }

void start_timer(Timer **timer, MessageId id, u32 ms) {
    if (*timer == nullptr) {
        *timer = tmr_create_message_to(id, id == VDATA_NOTE_RX_END ? TASK_PERS : TASK_CP);
    }
    tmr_start(*timer, ms);
}
void stop_timer(Timer *timer) {
    if (timer != nullptr) {
        (void)tmr_stop(timer);
    }
}

// The receive hold: voice-activity blocker 7 keeps the data tones from being taken for voice
// while a frame comes in; its timer ends it 35 ms after the last word.
void hold_restart(void) {
    if (g.hold == 0) {
        return;
    }
    if (g.holding == 0) {
        audio_vact_blocker_update(VDATA_HOLD_BLOCKER, 1);
        g.holding = 1;
    }
    start_timer(&g.hold_timer, VDATA_MSG_HOLD_END, VDATA_HOLD_MS);
}
void hold_release(void) {
    stop_timer(g.hold_timer);
    if (g.holding != 0) {
        g.holding = 0;
        audio_vact_blocker_update(VDATA_HOLD_BLOCKER, 0);
    }
}

PortHandle *data_port(void) {
    return g.port_lookup != nullptr && g.port != VDATA_NO_PORT ? g.port_lookup(g.port) : nullptr;
}

// A frame of the port's waiting bytes into the buffer; nothing when the port has none.
void fill_frame(void) {
    PortHandle *port = data_port();
    if (port == nullptr) {
        evlog_record_input(VDATA_EV_NO_PORT, SYS_HERE(), g.port, 0);
        return;
    }
    if (g.attached == 0 || g.size <= HEAD_AND_TAIL) {
        evlog_record(VDATA_EV_SMALL, SYS_HERE(), g.size, 0);
        return;
    }
    if (g.read != g.write) {
        evlog_record(VDATA_EV_CURSOR, SYS_HERE(), g.read, g.write);
        return;
    }
    const u32 n = port_rx_available(port);
    if (n == 0) {
        return;
    }
    u32 length = feat_vdata_port_frame_length(n, g.first_frame != 0);
    g.first_frame = 0;
    const u32 fits = 2 * (g.size - HEAD_AND_TAIL);
    if (length > fits) {
        evlog_record(VDATA_EV_LONG, SYS_HERE(), length, fits);
        length = fits;
    }
    u8 bytes[VDATA_FRAME_BYTES_MAX];
    const u32 got = port_read(port, bytes, static_cast<u16>(length));
    if (got < length) {
        evlog_record(VDATA_EV_SHORT_READ, SYS_HERE(), length, got);
    }
    g.read = 0;
    g.write = feat_vdata_frame_port(bytes, got, g.sync, g.words, g.size);
    g.state = VDATA_TX_PORT;
}

}  // namespace

u32 feat_vdata_next_words(u16 out[4]) {
    out[0] = VDATA_EMPTY_MARKER;
    u32 n = 0;
    while (n < 4 && g.read < g.write) {
        if (g.preamble_send != 0) {
            out[n++] = g.preamble[g.preamble_index++];
            if (g.preamble_index == PREAMBLE_WORDS) {
                g.preamble_send = 0;
            }
        } else {
            out[n++] = g.words[g.read++];
        }
    }
    return n;
}

namespace {

void finish_tx(void) {
    stop_timer(g.tx_timer);
    audio_tone_b_stop();
    g.read = g.write = 0;
    recompute_state();
    if (sig_call_ops().end_request != nullptr) {
        sig_call_ops().end_request(VDATA_TX_CLASS, 0);
    }
    to_pers(VDATA_NOTE_TX_END);
}

void submit(u32 value, u8 client_kind, u16 first, u16 second, u8 emergency) {
    const SigCallOps &ops = sig_call_ops();
    if (ops.register_client == nullptr || ops.submit_request == nullptr) {
        return;
    }
    const u8 slot = static_cast<u8>(ops.register_client(client_kind));
    ops.submit_request(value, slot, VDATA_TX_KIND, VDATA_TX_CLASS, first, second, emergency, 0, 0,
                       feat_vdata_tx_result);
}

void refuse(u32 value, u8 client_kind) {
    const SigCallOps &ops = sig_call_ops();
    if (ops.register_client != nullptr && ops.refuse_request != nullptr) {
        const u32 slot = ops.register_client(client_kind);
        ops.refuse_request(slot, value, VDATA_TX_KIND, VDATA_TX_CLASS, 0, 0, REFUSED_NO_BUFFER);
    }
}

// A send without a buffer has nowhere to frame its words: refused as radio control refuses.
bool refuse_without_buffer(u32 value, u8 client_kind) {
    if (g.attached != 0 && g.size > HEAD_AND_TAIL) {
        return false;
    }
    evlog_record(VDATA_EV_NO_BUFFER, SYS_HERE(), 0, 0);
    refuse(value, client_kind);
    return true;
}

u32 read_or(u32 id, u32 fallback) {
    if (!db_initialised() || !db_is_open(0)) {
        return fallback;
    }
    DbHandle *h = db_get_handle(0, nullptr);
    if (h == nullptr) {
        return fallback;
    }
    u32 v = fallback;
    if (db_has_instance(h, id, 0)) {
        v = db_read_field(h, id, 0, 0, 16, false, false);
    }
    db_handle_release(&h);
    return v;
}

}  // namespace

// ---- sending -------------------------------------------------------------------------------

void feat_vdata_send_port(const VdataSendPort &r) {
    if (refuse_without_buffer(r.value, r.client_kind)) {
        return;
    }
    // Without a port there is nothing to send: a transmission of no words would never end and
    // its requester would wait for ever.
    if (data_port() == nullptr) {
        evlog_record_input(VDATA_EV_NO_PORT, SYS_HERE(), g.port, 0);
        refuse(r.value, r.client_kind);
        return;
    }
    g.first_frame = 1;
    g.block_only = 0;
    g.preamble_send = 0;
    g.read = g.write = 0;
    fill_frame();
    feat_vdata_apply_tones();
    submit(r.value, r.client_kind, r.first, r.second, 0);
}

void feat_vdata_send_block(const VdataSendBlock &r) {
    if (refuse_without_buffer(r.value, r.client_kind)) {
        return;
    }
    g.read = g.write = 0;
    g.preamble_send = r.word_list != 0 && r.a != 1 ? g.preamble_byte : 0;
    g.preamble_index = 0;
    g.first_frame = 0;
    if (r.word_list != 0 || r.a == 0) {
        g.state = VDATA_TX_BLOCK;
        g.block_only = 1;
    } else {
        g.state = VDATA_TX_PORT;
        g.block_only = 0;
    }
    feat_vdata_apply_tones();
    const u16 sync = audio_get_tone_level();
    if (r.word_list != 0) {
        if (r.list_length != 0 && r.list != nullptr) {
            g.write = feat_vdata_frame_word_list(r.list, r.list_length, sync, g.words, g.size);
            if (g.write == 0) {
                evlog_record(VDATA_EV_LIST, SYS_HERE(), r.list_length, 0);
            }
        }
    } else if (r.block_length != 0 && r.block != nullptr) {
        u32 length = r.block_length;
        const u32 fits = 2 * (g.size - 4);
        if (length > fits) {
            evlog_record(VDATA_EV_LONG, SYS_HERE(), length, fits);
            length = fits;
        }
        g.write = feat_vdata_frame_block(r.block, length, sync, r.check != 0, g.words, g.size);
    }
    submit(r.value, r.client_kind, r.first, r.second, r.emergency);
}

void feat_vdata_tx_result(u32 admitted) {
    if (admitted == 0 && g.state >= VDATA_TX_PORT) {
        g.read = g.write = 0;
        recompute_state();
    }
}

void feat_vdata_tx_begin(void) { board_txpath_tx_start(); }
void feat_vdata_tx_abort(void) { (void)board_txpath_tx_stop(); }

void feat_vdata_tx_start(void) {
    u16 w[4];
    const u32 n = feat_vdata_next_words(w);
    audio_tone_b_set_mode(TONE_B_MODE_DATA, n, w);
    audio_tone_b_start();
    start_timer(&g.tx_timer, VDATA_MSG_TX_TIMER, WORD_MS * (n + 4));
}

void feat_vdata_tx_more(void) {
    if (g.state == VDATA_TX_FILL_A || g.state == VDATA_TX_FILL_5) {
        const u16 fill = g.state == VDATA_TX_FILL_A ? 0xAAAA : 0x5555;
        (void)audio_tone_b_send_update(1, &fill);
        return;
    }
    if (g.state == VDATA_TX_PORT && g.read == g.write) {
        g.read = g.write = 0;
        fill_frame();
        if (g.read == g.write) {
            g.state = VDATA_TX_EMPTY;
        }
    }
    if (g.read < g.write) {
        u16 w[4];
        const u32 n = feat_vdata_next_words(w);
        (void)audio_tone_b_send_update(n, w);
        start_timer(&g.tx_timer, VDATA_MSG_TX_TIMER, WORD_MS * (n + 8));
    }
}

void feat_vdata_tx_done(void) {
    if (g.state == VDATA_TX_EMPTY) {
        g.state = VDATA_TX_PORT;
        feat_vdata_tx_more();
        if (g.state == VDATA_TX_EMPTY) {
            finish_tx();
        }
        return;
    }
    // A block sent alone ends when its last word has gone.
    if (g.state == VDATA_TX_BLOCK && g.read == g.write) {
        finish_tx();
    }
}

// The DSP went silent mid-transmission: ended as the transmitter's end would end it.
void feat_vdata_on_tx_timer(void) {
    if (g.state >= VDATA_TX_PORT) {
        finish_tx();
    }
}

// ---- receiving -----------------------------------------------------------------------------

void feat_vdata_rx_word(void) {
    for (u32 i = 0; i < g.cell_buffer.count && i < g.cell_buffer.capacity; ++i) {
        const u16 word = g.cell_buffer.words[i];
        if (board_txpath_owner() != TXPATH_OWNER_VDATA) {
            g.mdc_state = feat_mdc_rx_word(g.mdc_state, word);
            continue;
        }
        if (g.state < VDATA_IDLE || g.state > VDATA_RECEIVING) {
            continue;
        }
        if (g.state == VDATA_IDLE && g.sq_gated != 0 && subaud_rx_match_state() == 0) {
            continue;  // squelch-gated receive with the subaudible squelch closed
        }
        switch (feat_vdata_rx_step(&g.framer, word)) {
            case VDATA_RX_STARTED:
                stop_timer(g.rx_end_timer);
                to_pers(VDATA_NOTE_RX_START);
                hold_restart();
                break;
            case VDATA_RX_COMPLETE: {
                hold_restart();
                alignas(8) u8 m[20 + 2 * RX_NOTE_WORDS] = {};
                const u32 count = g.framer.count < RX_NOTE_WORDS ? g.framer.count : RX_NOTE_WORDS;
                const u16 length = static_cast<u16>(20 + 2 * count);
                const TaskMessage head{length, VDATA_NOTE_RX_WORDS, MSG_KIND_INLINE};
                std::memcpy(m, &head, sizeof head);
                const u32 present = 1;
                std::memcpy(m + 8, &present, 4);
                m[12] = 1;  // the words begin with the sync word and the length
                const u16 c16 = static_cast<u16>(count);
                std::memcpy(m + 14, &c16, 2);
                const u16 channel = sig_call_ops().current_channel != nullptr
                                        ? sig_call_ops().current_channel()
                                        : 0;
                std::memcpy(m + 16, &channel, 2);
                for (u32 k = 0; k < count; ++k) {
                    be16_put(m + 20 + 2 * k, g.words[k]);
                }
                msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
                start_timer(&g.rx_end_timer, VDATA_NOTE_RX_END, VDATA_RX_END_MS);
                break;
            }
            case VDATA_RX_OVERFLOW:
                hold_release();
                stop_timer(g.rx_end_timer);
                to_pers(VDATA_NOTE_RX_END);
                break;
            default:
                if (g.framer.state == VDATA_RECEIVING) {
                    hold_restart();  // a data word stored
                }
                break;
        }
        g.state = g.framer.state;
    }
}

void feat_vdata_restart_rx(void) {
    if (g.state == VDATA_GOT_SYNC || g.state == VDATA_RECEIVING) {
        g.state = VDATA_IDLE;
    }
    if (g.state != VDATA_IDLE) {
        return;
    }
    if (g.stream == 0) {
        g.state = VDATA_OFF;
        return;
    }
    feat_vdata_rx_init(&g.framer, g.sync, g.alt_on != 0 ? g.alt_sync : 0, g.words, g.size);
    audio_tone_a_set_params(TONE_A_DATA, g.sync, g.alt_on != 0 ? g.alt_sync : 0);
    // Without tone A in the path (a digital channel) the path's next preparation sends the record.
    if (audio_participant_is_ready(AUDIO_PART_TONE_A) != 0) {
        audio_tone_a_send_params();
    }
}

u32 feat_vdata_hold_check(void) { return g.hold; }

// ---- messages ------------------------------------------------------------------------------

void feat_vdata_stream_msg(const TaskMessage *message) {
    if (message->length < 9) {
        evlog_record_input(VDATA_EV_SHORT_MSG, SYS_HERE(), message->id, message->length);
        return;
    }
    if (g.state >= VDATA_IDLE && g.state <= VDATA_RECEIVING) {
        audio_tone_a_stop();
    } else if (g.state >= 5 && g.state <= VDATA_TX_FILL_5) {
        audio_tone_b_stop();
    }
    g.stream = reinterpret_cast<const u8 *>(message)[8] != 0 ? 1 : 0;
    if (g.stream == 0) {
        release_if_ours(TXPATH_OWNER_VDATA);
        if (systab_get_channel_mode() == SYSTAB_MODE_MDC &&
            board_txpath_owner() != TXPATH_OWNER_BURST) {
            feat_vdata_arm_mdc();
        }
    }
    recompute_state();
}

void feat_vdata_buffer_msg(const TaskMessage *message) {
    if (message->length < 20) {
        evlog_record_input(VDATA_EV_SHORT_MSG, SYS_HERE(), message->id, message->length);
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    u16 size = 0;
    std::memcpy(&size, b + 12, 2);
    std::memcpy(&g.port, b + 16, 4);
    if (size == 0) {
        return;
    }
    if (size > VDATA_BUFFER_WORDS) {
        evlog_record_input(VDATA_EV_BUFFER_CUT, SYS_HERE(), size, VDATA_BUFFER_WORDS);
    }
    g.size = size > VDATA_BUFFER_WORDS ? VDATA_BUFFER_WORDS : size;
    g.read = g.write = 0;
    g.attached = 1;
    g.stream = 1;
    recompute_state();
    const u32 mode = systab_get_channel_mode();
    if (mode == SYSTAB_MODE_NONE ||
        (mode == SYSTAB_MODE_MDC && board_txpath_owner() != TXPATH_OWNER_VDATA)) {
        feat_vdata_apply_tones();
    }
}

void feat_vdata_sync_msg(const TaskMessage *message) {
    if (message->length < 10) {
        evlog_record_input(VDATA_EV_SHORT_MSG, SYS_HERE(), message->id, message->length);
        return;
    }
    g.preamble_byte = reinterpret_cast<const u8 *>(message)[8] != 0 ? 1 : 0;
    g.alt_on = reinterpret_cast<const u8 *>(message)[9] != 0 ? 1 : 0;
}

void feat_vdata_sq_on(void) { g.sq_gated = 1; }
void feat_vdata_sq_off(void) { g.sq_gated = 0; }
void feat_vdata_hold_on(void) {
    g.hold = 1;
    if (g.hold_timer == nullptr) {
        g.hold_timer = tmr_create_message_to(VDATA_MSG_HOLD_END, TASK_CP);
    }
}
void feat_vdata_hold_off(void) { g.hold = 0; }

void feat_vdata_hold_expired(void) {
    g.holding = 0;
    audio_vact_blocker_update(VDATA_HOLD_BLOCKER, 0);
}

// ---- set-up --------------------------------------------------------------------------------

void feat_vdata_set_preamble(const u8 *bytes8) {
    g.preamble[0] = VDATA_FILL_WORD;
    g.preamble[1] = g.alt_sync;
    g.preamble[2] = 8;
    for (u32 i = 0; i < 4; ++i) {
        g.preamble[3 + i] = be16_get(bytes8 + 2 * i);
    }
    g.preamble[7] = board_crc15_parity(g.preamble + 2, 5);
    g.preamble_index = 0;
}

void feat_vdata_load_sync_words(void) {
    // A sync word left 0 (the field present but not programmed) is the usual one.
    g.sync = static_cast<u16>(read_or(F_SYNC, VDATA_SYNC_DEFAULT));
    if (g.sync == 0) {
        g.sync = VDATA_SYNC_DEFAULT;
    }
    g.alt_sync = static_cast<u16>(read_or(F_ALT_SYNC, 0));
    audio_set_tone_level(g.sync);
}

void feat_vdata_apply_tones(void) {
    if (board_txpath_owner() != TXPATH_OWNER_VDATA) {
        const u32 owner = board_txpath_owner();
        if (owner != TXPATH_OWNER_NONE) {
            (void)board_txpath_release(owner);
        }
        claim(TXPATH_OWNER_VDATA);
    }
    audio_set_tone_level(g.sync);
    (void)audio_tone_b_set_params(g.mode_value == 1 ? 1 : 0, TONE_B_VALUE);
    audio_tone_a_set_params(TONE_A_DATA, g.sync, g.alt_on != 0 ? g.alt_sync : 0);
    // The word receiver hunts the link's sync word from now on, or, while tone A is not in the
    // audio path (a digital channel), from the path's next preparation, which sends the record.
    if (audio_participant_is_ready(AUDIO_PART_TONE_A) != 0) {
        audio_tone_a_send_params();
    }
}

u32 feat_vdata_get_hold(void) { return g.hold; }

void feat_vdata_set_stream(u32 coexist, u32 hold, u32 network_class) {
    g.hold = hold != 0 ? 1 : 0;
    g.coexist = 0;
    if (coexist != 0) {
        g.coexist = 1;
        audio_set_tone_level(MDC_SYNC);
        recompute_state();
        release_if_ours(TXPATH_OWNER_VDATA);
        return;
    }
    if (board_txpath_owner() == TXPATH_OWNER_BURST) {
        (void)board_txpath_release(TXPATH_OWNER_BURST);
        return;
    }
    if (network_class == SYSTAB_MODE_NONE) {
        audio_set_tone_level(g.sync);
        recompute_state();
    }
    release_if_ours(TXPATH_OWNER_VDATA);
}
u16 feat_vdata_get_alt_sync(void) { return g.alt_on != 0 ? g.alt_sync : 0; }

u16 feat_vdata_word_crc(const u16 *words, u32 n) { return board_crc15_parity(words, n); }

void feat_vdata_set_mode(u32 value) {
    g.mode_value = value;
    if (g.stream != 0 && g.attached != 0 && g.coexist == 0) {
        feat_vdata_apply_tones();
        return;
    }
    feat_vdata_arm_mdc();
}

u32 feat_vdata_get_mode_value(void) { return g.mode_value; }

u32 feat_vdata_tone_kind(void) { return g.mode_value == 1 ? 1 : 0; }

void feat_vdata_arm_mdc(void) {
    const u32 owner = board_txpath_owner();
    if (owner != TXPATH_OWNER_NONE) {
        (void)board_txpath_release(owner);
    }
    claim(TXPATH_OWNER_BURST);
    g.mdc_state = MDC_RX_HUNTING;
    audio_tone_a_set_params(TONE_A_DATA, MDC_SYNC, 0);
}

void feat_vdata_set_port_lookup(PortHandle *(*lookup)(u32 port)) { g.port_lookup = lookup; }

VdataView feat_vdata_view_for_tests(void) {
    return {g.state, g.stream, g.attached, g.coexist, g.first_frame, g.size,
            g.read,  g.write,  g.port,     g.sync,    g.alt_sync, g.hold, g.holding};
}
const u16 *feat_vdata_buffer_for_tests(void) { return g.words; }
void feat_vdata_reset_for_tests(void) {
    Timer *tx = g.tx_timer;
    Timer *rx = g.rx_end_timer;
    Timer *hold = g.hold_timer;
    PortHandle *(*lookup)(u32) = g.port_lookup;
    reset_state();
    g.tx_timer = tx;
    g.rx_end_timer = rx;
    g.hold_timer = hold;
    g.port_lookup = lookup;
    stop_timer(tx);
    stop_timer(rx);
    stop_timer(hold);
}
