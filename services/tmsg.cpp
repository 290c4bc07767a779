// services/tmsg.cpp
#include "services/tmsg.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "features/signalling/vdata.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "services/ids_names.h"
#include "services/svcclient.h"
#include "storage/config_get.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 FIELD_DATA_MODE = db_field_id(1, 0x45, 0x0C);  // 0x1450C
constexpr u32 FIELD_LINK_A = db_field_id(1, 0x09, 0x05);     // 0x10905
constexpr u32 FIELD_LINK_B = db_field_id(1, 0x09, 0x12);     // 0x10912
constexpr u32 RX_COUNT_NOTED = 26;       // counts above this are recorded
constexpr u32 RX_COUNT_MAX = 46;         // bytes of one received block
constexpr u32 ASSEMBLY_DATA_WORDS = TMSG_ASSEMBLY_WORDS - 1;
constexpr u32 PLAIN_WORDS_MAX = 13;      // a longer plain block may carry data (byte 15)
constexpr u8 ACK_PROGRESS_EVENT = 0x1D;
constexpr u32 FIELD_NAME_KIND = db_field_id(1, 0x15, 0x51);  // 0x11551, per network

constexpr MessageId CP_VDATA_RX = 0x1815;
constexpr MessageId CP_VDATA_OPTION = 0x1816;
constexpr MessageId CP_RX_AREA = 0x1817;
constexpr MessageId CP_STATUS = 0x1819;
constexpr MessageId CP_VDATA_ON = 0x181A;
constexpr MessageId CP_VDATA_OFF = 0x181B;
constexpr MessageId CP_GATE_ON = 0x181C;
constexpr MessageId CP_GATE_OFF = 0x181D;
constexpr MessageId PERS_RX_FRAME_NOTE = 0x2C4F;
constexpr MessageId PERS_RX_END_NOTE = 0x2C50;

struct State {
    TmsgOps ops{};
    u16 *rx_area = nullptr;
    u16 link_a = 0;
    u16 link_b = 0;
    u16 tx_length = 0;
    u32 data_mode = TMSG_MODE_CLOSED;
    u16 assembly[TMSG_ASSEMBLY_WORDS]{};
    u16 assembled = 0;
    u16 assembly_words = 0;  // words of the assembly area that hold received words
    u16 pending = 0;
    u16 rx_channel = 0;
    u16 lookup_network = 0;
    FrameRecord frame_a{};
    FrameRecord frame_b{};
    char last_address[9]{};
    char sender_id[9]{};
    u16 rx_reference = 0;
    u8 tx_buffer[TMSG_TX_BUFFER_BYTES]{};
};
State g;

// A CP message of up to 20 bytes, copied into the CP mailbox.
struct CpMessage {
    TaskMessage head;
    u8 body[12];
};
static_assert(sizeof(CpMessage) == 20);

void post_cp(MessageId id, u16 length, const u8 *body, u32 body_len) {
    CpMessage m{};
    m.head.length = length;
    m.head.id = id;
    m.head.kind = 0x28;
    std::memcpy(m.body, body, body_len);
    msg_send_copy(TASK_CP, &m.head);
}

// A field of database 1 that may be left out: 0 then.
u32 field_or_zero(u32 id) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, id, 0) ||
        db_field_element_count(nullptr, id, 0) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, 0, 0, 16, false, false);
}
u32 network_field_or_zero(u32 id, u16 network) {
    if (!db_has_instance(nullptr, id, network) || db_field_element_count(nullptr, id, network) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, network, 0, 16, false, false);
}

u8 payload_byte(const u16 *block, u32 count, u32 at) {
    const u32 word = at / 2;
    if (word >= count) {
        return 0;
    }
    return at % 2 == 0 ? static_cast<u8>(block[word] >> 8) : static_cast<u8>(block[word]);
}

u16 id_word(void) { return g.ops.id_word != nullptr ? g.ops.id_word() : 0; }

void route_buffer_a(u32 count, const u16 *block) {
    FrameRecord &a = g.frame_a;
    if (g.ops.build_frame == nullptr || g.ops.build_frame(&a, block, count, 0) == 0 ||
        a.length <= 3) {
        return;
    }
    u32 wildcard = 0;
    if (tmsg_match_address(&a, &wildcard) == 0) {
        a.length = 0;
        return;
    }
    const u8 type = a.type_class >> 3;
    const u8 cls = a.type_class & 0x07;
    if (g.ops.take_location_frame != nullptr &&
        g.ops.take_location_frame(a.text + 3, a.length - 3u, cls, type) != 0) {
        a.length = 0;
    }
}

void route_buffer_b(u32 count, const u16 *block, u32 serial_flag, u32 source) {
    FrameRecord &b = g.frame_b;
    if (g.ops.build_frame == nullptr || g.ops.build_frame(&b, block, count, serial_flag) == 0) {
        return;
    }
    u32 wildcard = 0;
    if (tmsg_match_address(&b, &wildcard) == 0) {
        b.length = 0;
        return;
    }
    if (g.ops.deliver_frame != nullptr) {
        g.ops.deliver_frame(wildcard, b.length + 10u, source, b.type_class & 0x07);
    }
    ++g.rx_reference;
    tmsg_clear_sender_id();
}

// The received words of a block that closes an exchange: an acknowledgement of two words.
void finish_ack(void) {
    const bool good = g.assembled == 2 && g.ops.ack_word != nullptr &&
                      g.assembly[1] == g.ops.ack_word() &&
                      g.assembly[2] == feat_vdata_word_crc(g.assembly, 2);
    if (g.ops.clear_ack_pending != nullptr) {
        g.ops.clear_ack_pending();
    }
    g.assembled = 0;
    if (good) {
        if (g.ops.ack_done != nullptr) {
            g.ops.ack_done();
        }
        if (g.ops.progress_report != nullptr) {
            g.ops.progress_report(ACK_PROGRESS_EVENT, 1, -1);
        }
    }
}

}  // namespace

void tmsg_set_ops(const TmsgOps &ops) { g.ops = ops; }

void tmsg_reset(void) {
    u16 *area = g.rx_area;
    const TmsgOps ops = g.ops;
    g = State{};
    g.ops = ops;
    if (area != nullptr) {
        mem_free(area);
    }
}

// ---------------------------------------------------------------------------------------------
// Settings and the data mode.

void tmsg_load_settings(void) { tmsg_load_data_mode(); }

void tmsg_load_data_mode(void) {
    if (!db_initialised() || !db_is_open(1)) {
        g.data_mode = TMSG_MODE_CLOSED;
        return;
    }
    // A configuration without the field leaves mode 0.
    g.data_mode = db_record_count(nullptr, FIELD_DATA_MODE) != 0 &&
                          db_field_element_count(nullptr, FIELD_DATA_MODE, 0) != 0
                      ? db_read_field(nullptr, FIELD_DATA_MODE, 0, 0, 32, false, false) & 0xFFFF
                      : 0;
}

void tmsg_set_data_mode(u32 mode) { g.data_mode = mode; }
u32 tmsg_get_data_mode(void) { return g.data_mode; }
u32 tmsg_mode_in_1_4(void) { return g.data_mode == 1 || g.data_mode == 4 ? 1 : 0; }
u32 tmsg_mode_in_2_3_4(void) { return g.data_mode >= 2 && g.data_mode <= 4 ? 1 : 0; }
u32 tmsg_mode_is_0(void) { return g.data_mode == 0 ? 1 : 0; }
u32 tmsg_mode_is_1(void) { return g.data_mode == 1 ? 1 : 0; }
u32 tmsg_mode_in_0_3(void) { return g.data_mode == 0 || g.data_mode == 3 ? 1 : 0; }

void tmsg_init_rx_area(void) {
    if (g.rx_area != nullptr) {
        fatal(1, 0, SYS_HERE());  // the start ran twice
    }
    // A radio without its configuration still starts: the path stays without its area.
    if (!db_initialised() || !db_is_open(1)) {
        evlog_record_input(TMSG_EV_NO_CONFIG, SYS_HERE(), 0, 0);
        return;
    }
    g.rx_area = static_cast<u16 *>(mem_alloc(TMSG_RX_AREA_WORDS * sizeof(u16)));
    if (g.rx_area == nullptr) {
        fatal(TMSG_RX_AREA_WORDS * sizeof(u16), 0, SYS_HERE());
    }
    std::memset(g.rx_area, 0, TMSG_RX_AREA_WORDS * sizeof(u16));
    tmsg_post_rx_area();
    g.link_a = static_cast<u16>(5 * field_or_zero(FIELD_LINK_A));
    g.link_b = static_cast<u16>(field_or_zero(FIELD_LINK_B));
}

// ---------------------------------------------------------------------------------------------
// Transmitting.

void tmsg_request_transmit(const TaskMessage *message) {
    // The request names the interface's one context; the two flags are the context's own.
    const u32 context = message->length >= 16 ? msg_field_u32(message, 12) : 0;
    u8 flags[2] = {};
    if (context != 0 && g.ops.context_flags != nullptr) {
        g.ops.context_flags(context, flags);
    }
    const u16 length = g.tx_length <= TMSG_TX_BUFFER_BYTES ? g.tx_length : 0;
    if (length != g.tx_length) {
        evlog_record(TMSG_EV_TX_REFUSED, SYS_HERE(), g.tx_length, TMSG_TX_BUFFER_BYTES);
    }
    // The 40-byte block: link parameters A and B, the receive area (its words travel in the
    // messages, so no address is given), the transmit length and the two flags.
    u8 block[FEAT_CP_OP_180A_DATA] = {};
    std::memcpy(block + 12, &g.link_a, 2);
    std::memcpy(block + 14, &g.link_b, 2);
    std::memcpy(block + 20, &length, 2);
    block[22] = flags[0] != 0 ? 1 : 0;
    block[23] = flags[1] != 0 ? 1 : 0;
    if (feat_post_cp_op_request_carrying(0, g.ops.transmit_ops, 0, block, 3, 0, g.tx_buffer,
                                         length) ==
        FEAT_OPREG_NONE) {
        evlog_record(TMSG_EV_TX_REFUSED, SYS_HERE(), length, 0);
        // The interface waits for its block's answer: it is told the block failed.
        if (g.ops.transmit_ops != nullptr && g.ops.transmit_ops->on_refused != nullptr) {
            u32 result = 0;
            g.ops.transmit_ops->on_refused(FEAT_OPREG_NONE, 0, &result);
        }
    }
}

void tmsg_post_own_address(void) {
    char own[8]{};
    if (g.ops.own_address != nullptr) {
        g.ops.own_address(own);
    }
    if (g.ops.post_reload != nullptr) {
        g.ops.post_reload(reinterpret_cast<const u8 *>(own));
    }
}

// ---------------------------------------------------------------------------------------------
// The received text.

void tmsg_set_sender_id(const char *text, u32 length) {
    const u32 n = length < 8 ? length : 8;
    std::memcpy(g.sender_id, text, n);
    g.sender_id[n] = '\0';
}

void tmsg_store_rx_text(u32 source) {
    const FrameRecord &b = g.frame_b;
    u32 length = 0;
    if (b.length <= 2 || svcclient_frame_length(&b, &length) == 0 || length == 0) {
        return;
    }
    TmsgTextRecord r{};
    r.one_a = 1;
    r.one_b = 1;
    const u32 available = b.length > 3 ? b.length - 3u : 0;
    const u32 n = length < available ? length : available;
    u32 written = 0;
    const int err = str_convert_n(r.text, &written, TEXT_CODE_PAGE, TEXT_UTF8, b.text + 3, n,
                                  TMSG_TEXT_MAX);
    if (err != STR_OK) {
        evlog_record_input(TMSG_EV_CONVERT, SYS_HERE(), static_cast<u32>(err), written);
    }
    be16_put(r.text_length, static_cast<u16>(written));
    const size_t id_length = strnlen(g.sender_id, sizeof g.sender_id - 1);
    std::memcpy(r.id, g.sender_id, id_length);
    r.id_length = static_cast<u8>(id_length);
    bool named = false;
    if (source == 0) {
        // Names looked up by their text: this radio keeps none (the identifier stands).
    } else if (!db_initialised() || !db_is_open(1)) {
        evlog_record_input(TMSG_EV_NAME_DB, SYS_HERE(), source, 0);
    } else {
        u32 number = 0;
        for (size_t i = 0; i < id_length && g.sender_id[i] >= '0' && g.sender_id[i] <= '9'; ++i) {
            number = number * 10 + static_cast<u32>(g.sender_id[i] - '0');
        }
        be16_put(r.lookup_field, static_cast<u16>(network_field_or_zero(FIELD_NAME_KIND,
                                                                        g.lookup_network)));
        named = ids_lookup_name(number, g.lookup_network, r.name, sizeof r.name, 0, 0) != 0;
    }
    if (!named) {
        std::memset(r.name, 0, sizeof r.name);
        std::memcpy(r.name, g.sender_id, id_length);
    }
    r.name_length = static_cast<u8>(strnlen(r.name, sizeof r.name - 1));
    be32_put(r.two, 2);
    be16_put(r.channel_a, g.rx_channel);
    be16_put(r.channel_b, g.rx_channel);
    r.sort_key = static_cast<u8>(db_initialised() && db_is_open(1) ? cfg_entry_key(g.rx_channel) : 0);
    if (g.ops.rx_text_handover != nullptr) {
        g.ops.rx_text_handover(reinterpret_cast<const u8 *>(&r), sizeof r);
    }
}

// ---------------------------------------------------------------------------------------------
// Receiving.

void tmsg_on_rx_words(const TaskMessage *message) {
    if (msg_field_u32(message, TMSG_RX_PRESENT_AT) == 0) {
        return;
    }
    g.rx_channel = msg_field_u16(message, TMSG_RX_CHANNEL_AT);
    g.lookup_network = 0;
    // The words the message really carries bound every read below.
    const u32 carried = message->length > TMSG_RX_WORDS_AT
                            ? (message->length - TMSG_RX_WORDS_AT) / 2
                            : 0;
    const u8 *words = reinterpret_cast<const u8 *>(message) + TMSG_RX_WORDS_AT;
    auto word = [&](u32 i) -> u16 { return i < carried ? be16_get(words + 2 * i) : 0; };
    u32 count = msg_field_u16(message, TMSG_RX_COUNT_AT);
    if (count > RX_COUNT_NOTED) {
        evlog_record_input(TMSG_EV_RX_COUNT, SYS_HERE(), count, 0);
    }
    u16 destination = 0;
    u32 first = 0;
    u32 words_total = count;
    if (msg_field_u8(message, TMSG_RX_DEST_AT) == 1) {
        destination = word(0);
        count = word(1);
        first = 2;
        const u16 tone = g.ops.tone_word != nullptr ? g.ops.tone_word() : 0;
        if (destination != id_word() && destination != tone) {
            evlog_record_input(TMSG_EV_RX_DEST, SYS_HERE(), destination, 0);
        }
    }
    if (count >= 1 && count <= RX_COUNT_MAX) {
        g.assembled = static_cast<u16>(count);
        g.assembly[0] = static_cast<u16>(count);
        if (g.ops.accessory_attached != nullptr && g.ops.accessory_attached() != 0) {
            u8 raw[RX_COUNT_MAX + 1];
            for (u32 i = 0; i < count; ++i) {
                const u16 w = word(first + i / 2);
                raw[i] = i % 2 == 0 ? static_cast<u8>(w >> 8) : static_cast<u8>(w);
            }
            if (g.ops.write_raw != nullptr) {
                g.ops.write_raw(raw, count);
            }
            g.pending = 0;
        } else {
            g.pending = static_cast<u16>(count);
        }
        const u32 copy = words_total >= 2 ? words_total - 2 : 0;
        u32 i = 0;
        for (; i < copy && i < ASSEMBLY_DATA_WORDS; ++i) {
            g.assembly[1 + i] = word(first + i);
        }
        g.assembly_words = static_cast<u16>(1 + i);
    }
    const u32 state = g.ops.data_state != nullptr ? g.ops.data_state() : 0;
    if (state != 0) {
        const FrameRecord &b = g.frame_b;
        // Identification blocks come with the identifier word; a path without one (0) has none.
        if (g.ops.id_word != nullptr && id_word() != 0 && destination == id_word()) {
            if (g.ops.take_sender_id != nullptr) {
                g.ops.take_sender_id(g.assembly, g.assembled);
            }
        } else if (b.length != 0 && b.second_length != 0 && b.length != b.second_length) {
            tmsg_route_rx_frame(g.assembly_words, g.assembly, state, 0);
        } else if (g.pending > 2 && g.assembled > 3) {
            tmsg_route_rx_frame(g.assembly_words, g.assembly, 0, 0);
        } else {
            finish_ack();
        }
    }
    if (g.pending == 0) {
        g.assembled = 0;
    }
}

void tmsg_note_rx_frame(void) {
    g.assembled = 0;
    msg_send_byte(TASK_PERS, PERS_RX_FRAME_NOTE, 0);
}

void tmsg_note_rx_end(void) { msg_send_byte(TASK_PERS, PERS_RX_END_NOTE, 0); }

u32 tmsg_block_crc_ok(const u16 *block, u32 count) {
    if (count == 0) {
        return 0;
    }
    const u32 at = (u32{block[0]} + 1) / 2 + 1;
    if (at >= count) {
        evlog_record_input(TMSG_EV_BAD_LENGTH, SYS_HERE(), block[0], count);
        return 0;
    }
    return feat_vdata_word_crc(block, at) == block[at] ? 1 : 0;
}

char tmsg_choose_buffer(const u16 *block, u32 count) {
    const u8 b3 = payload_byte(block, count, 3);
    const u8 type = b3 & 0x1F;
    const u8 cls = b3 >> 5;
    if (type == 1 || type == 6) {
        return tmsg_mode_in_2_3_4() != 0 ? 'A' : 0;
    }
    if (type == 0 && cls == 0) {
        if (tmsg_mode_in_1_4() != 0) {
            const bool data = count > PLAIN_WORDS_MAX && (payload_byte(block, count, 15) & 0x70) != 0;
            return data ? 'B' : 'A';
        }
        return g.data_mode == 2 ? 0 : 'B';
    }
    return 'B';
}

void tmsg_route_rx_frame(u32 count, const u16 *block, u32 serial_flag, u32 source) {
    if (source == 0 && tmsg_block_crc_ok(block, count) == 0) {
        if (serial_flag != 0) {
            g.frame_b.length = 0;
            g.frame_b.second_length = 0;
        }
        return;
    }
    if (payload_byte(block, count, 2) != TMSG_SHORT_DATA) {
        return;
    }
    switch (tmsg_choose_buffer(block, count)) {
        case 'A':
            route_buffer_a(count, block);
            break;
        case 'B':
            route_buffer_b(count, block, serial_flag, source);
            break;
        default:
            break;
    }
}

u32 tmsg_match_address(FrameRecord *record, u32 *wildcard) {
    char own[8]{};
    if (g.ops.own_address != nullptr) {
        g.ops.own_address(own);
    }
    *wildcard = 0;
    for (u32 i = 0; i < 8; ++i) {
        const char r = record->address[i];
        if (r == '*' || own[i] == '*') {
            *wildcard = 1;
        } else if (r != own[i]) {
            return 0;
        }
    }
    std::memcpy(g.last_address, record->address, 8);
    g.last_address[8] = '\0';
    return 1;
}

void tmsg_split_type_byte(u8 byte, u8 *high3, u8 *low5) {
    *high3 = byte >> 5;
    *low5 = byte & 0x1F;
}

// ---------------------------------------------------------------------------------------------
// A delivered frame's reports.

void tmsg_post_rx_event(u32 wildcard, u32) {
    alignas(8) u8 m[TMSG_RX_EVENT_BYTES] = {};
    const TaskMessage head{TMSG_RX_EVENT_BYTES, TMSG_MSG_RX_EVENT, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    const u32 four = 4;
    std::memcpy(m + 12, &four, 4);
    const u32 star = wildcard != 0 ? 1 : 0;
    std::memcpy(m + 20, &star, 4);
    const size_t id_length = strnlen(g.sender_id, 12);
    m[31] = static_cast<u8>(id_length);
    std::memcpy(m + 32, g.sender_id, id_length);
    const size_t address_length = strnlen(g.last_address, 12);
    m[52] = static_cast<u8>(address_length);
    std::memcpy(m + 53, g.last_address, address_length);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

void tmsg_post_rx_indication(u32 wildcard) {
    UiMessageBuf<TMSG_UI_INDICATION_BYTES> m(TMSG_UI_RX_INDICATION);
    m.address(4, 2, board_local_platform(), board_local_sub_id());
    m.put32(12, wildcard != 0 ? 3 : 2);
    m.put32(16, 6);
    msg_send_copy(TASK_PERS, m.msg());
}

void tmsg_deliver_frame(const u16 *block, u32 count) {
    tmsg_route_rx_frame(count, block, 0, 1);
    if (g.pending == 0) {
        g.assembled = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The CP messages.

void tmsg_post_vdata_rx(u8 value) { post_cp(CP_VDATA_RX, 12, &value, 1); }
void tmsg_post_vdata_option(u8 value) { post_cp(CP_VDATA_OPTION, 12, &value, 1); }

// The receive area's capacity; the words themselves come back in 0x0C25, so no address of the
// PERS task's memory is handed to call control (the address field stays 0).
void tmsg_post_rx_area(void) {
    u8 body[12]{};
    u16 capacity = TMSG_RX_AREA_WORDS;
    std::memcpy(body + 4, &capacity, 2);
    const u32 no_port = 0xFFFFFFFF;  // the message service's frames come from no serial port
    std::memcpy(body + 8, &no_port, 4);
    post_cp(CP_RX_AREA, 20, body, sizeof body);
}

void tmsg_post_cp_status(u8 a, u8 b) {
    const u8 body[2] = {a, b};
    post_cp(CP_STATUS, 12, body, 2);
}

void tmsg_post_vdata_switch(u8 on) { msg_send_byte(TASK_CP, on == 1 ? CP_VDATA_ON : CP_VDATA_OFF, 0); }
void tmsg_post_vdata_gate(u8 on) { msg_send_byte(TASK_CP, on == 1 ? CP_GATE_ON : CP_GATE_OFF, 0); }

// ---------------------------------------------------------------------------------------------
// Getters and setters.

u16 tmsg_get_link_param_a(void) { return g.link_a; }
u16 tmsg_get_link_param_b(void) { return g.link_b; }
const u16 *tmsg_get_rx_area(void) { return g.rx_area; }
u32 tmsg_get_rx_area_words(void) { return TMSG_RX_AREA_WORDS; }
u16 tmsg_get_rx_channel(void) { return g.rx_channel; }
FrameRecord *tmsg_get_frame_a(void) { return &g.frame_a; }
FrameRecord *tmsg_get_frame_b(void) { return &g.frame_b; }
const char *tmsg_get_last_address(void) { return g.last_address; }
u16 tmsg_get_assembled_count(void) { return g.assembled; }
u16 tmsg_get_pending_count(void) { return g.pending; }
const u16 *tmsg_get_assembly(void) { return g.assembly; }
void tmsg_set_tx_length(u16 length) { g.tx_length = length; }
u8 *tmsg_tx_buffer(void) { return g.tx_buffer; }
void tmsg_clear_sender_id(void) { g.sender_id[0] = '\0'; }
const char *tmsg_get_sender_id(void) { return g.sender_id; }
void tmsg_clear_rx_count(void) { g.assembled = 0; }
void tmsg_clear_pending_count(void) { g.pending = 0; }
void tmsg_clear_frame_a(void) { g.frame_a.length = 0; }
void tmsg_clear_frame_b(void) { g.frame_b.length = 0; }

FrameRecord *tmsg_get_rx_record(void) { return g.frame_b.length != 0 ? &g.frame_b : nullptr; }
u16 tmsg_rx_reference_a(void) { return g.rx_channel; }
u16 tmsg_rx_reference_b(void) { return g.rx_reference; }

