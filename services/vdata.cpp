// services/vdata.cpp
#include "services/vdata.h"

#include <atomic>
#include <cstring>

#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_report.h"
#include "services/held_report.h"
#include "services/tmsg.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

namespace {

void forward_answered(u32 value) {
    held_report_cancel();
    sci_report_message_result(value);
    held_report_sent();
}

const CpOpOps kForwardOps = {
    [](u32, u32) {},
    [](u32, u32, u32 *result) { forward_answered(*result); },
    [](u32, u32) { forward_answered(0); },
    [](u32, u32, u32 *result) { forward_answered(*result); },
    [](u32, u32) {},
};

}  // namespace

void vdata_enable(u32 on) {
    if (on != 0) {
        held_report_init();
    } else {
        held_report_stop();
    }
    vdata_send_enable(on);
    tmsg_load_data_mode();
}

u32 vdata_forward_rx(u32 length, u16 value) {
    FrameRecord *record = tmsg_get_rx_record();
    if (record == nullptr) {
        return 0;
    }
    be16_put(reinterpret_cast<u8 *>(record->text), value);
    sci_note_message_length(length, value);
    // Call control takes the record from the text-message service by its reference words.
    u8 block[VDATA_FORWARD_BLOCK] = {};
    be16_put(block + VDATA_FORWARD_REFS_AT, tmsg_rx_reference_a());
    be16_put(block + VDATA_FORWARD_REFS_AT + 2, tmsg_rx_reference_b());
    be16_put(block + VDATA_FORWARD_LENGTH_AT, static_cast<u16>(length));
    block[VDATA_FORWARD_ONE_AT] = 1;
    return feat_post_cp_op_request(0, &kForwardOps, 0, block, VDATA_FORWARD_REQUEST, 0) !=
                   FEAT_OPREG_NONE
               ? 1
               : 0;
}

namespace {

constexpr u32 FIELD_HOLD_OPTION = db_field_id(1, 0x09, 0x20);  // 0x10920
constexpr u32 FIRST_HEADER_BYTES = 13;  // "s", source, length, continuation, time, 8 header bytes
constexpr u32 CONT_HEADER_BYTES = 4;    // "s", source, length, continuation
constexpr u32 ADDRESS_AT = 5;           // the header bytes, from "s"
constexpr u32 PAYLOAD_ROOM = TMSG_FRAME_TEXT - 4;  // "s", two length characters, a terminator

enum : u32 {
    REFUSE_SIZE = 1,
    REFUSE_LONG_BLOCK = 2,
    REFUSE_CONTINUATION = 3,
    REFUSE_LENGTH = 4,
    REFUSE_TEXT_CODE = 5,
    REFUSE_NOT_PENDING = 6,
    REFUSE_OVERRUN = 7,
};

u8 g_reply_class = 0;

// Byte i of the block's bytes (after the count word).
u8 byte_at(const u16 *words, u32 i) {
    const u16 w = words[1 + i / 2];
    return i % 2 == 0 ? static_cast<u8>(w >> 8) : static_cast<u8>(w);
}

u32 refuse(u32 reason, u32 count) {
    evlog_record_input(VDATA_EV_RX_REFUSED, SYS_HERE(), reason, count);
    return 0;
}

char hex_digit(u32 v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

}  // namespace

u8 vdata_reply_class(void) { return g_reply_class; }

u32 vdata_rx_assemble(u32 size_words, const u16 *words, FrameRecord *record, u32 size_known,
                      u32 block_kind) {
    if (words == nullptr || record == nullptr || size_words < 2) {
        return 0;
    }
    const u32 count = words[0];
    // The bytes read must lie inside the words given, whatever the size flag says.
    if (count > 2 * (size_words - 1)) {
        return refuse(REFUSE_SIZE, count);
    }
    if (count > VDATA_BLOCK_BYTES_MAX && block_kind != VDATA_BLOCK_KIND_LONG) {
        return refuse(REFUSE_LONG_BLOCK, count);
    }
    if (size_known == 0 && (2 * size_words < 8 || 2 * size_words <= count + 2)) {
        return refuse(REFUSE_SIZE, count);
    }
    if (count < CONT_HEADER_BYTES) {
        return refuse(REFUSE_SIZE, count);
    }
    const u8 source = byte_at(words, 1);
    const u8 type = source & 0x1F;
    const u8 priority = source >> 5;
    const u8 length = byte_at(words, 2);
    const u8 continuation = byte_at(words, 3);
    g_reply_class = static_cast<u8>(type + 32 * priority);

    if (type == VDATA_TYPE_CONTINUATION) {
        if (record->second_length == 0 || record->length >= record->second_length) {
            return refuse(REFUSE_NOT_PENDING, count);
        }
        const u32 n = count - CONT_HEADER_BYTES;
        const u32 room = record->second_length - record->length;
        if (n > room) {
            std::memset(record, 0, sizeof *record);
            return refuse(REFUSE_OVERRUN, count);
        }
        for (u32 i = 0; i < n; ++i) {
            record->text[record->length + i] = static_cast<char>(byte_at(words, CONT_HEADER_BYTES + i));
        }
        record->length = static_cast<u8>(record->length + n);
    } else {
        if (continuation != 0) {
            return refuse(REFUSE_CONTINUATION, count);
        }
        if (source == 0 && length != count) {
            return refuse(REFUSE_LENGTH, count);
        }
        if (count < FIRST_HEADER_BYTES || length < 8) {
            return refuse(REFUSE_LENGTH, count);
        }
        const u32 h = length <= 12 ? length - 8u : length - 13u;
        const u32 limit = type == VDATA_TYPE_LONG || block_kind == VDATA_BLOCK_KIND_LONG
                              ? VDATA_PAYLOAD_MAX
                              : VDATA_PAYLOAD_SHORT;
        // Whatever the kind, the text must fit the record.
        if (h > limit || h > PAYLOAD_ROOM) {
            return refuse(REFUSE_TEXT_CODE, count);
        }
        const u32 n = count - FIRST_HEADER_BYTES < h ? count - FIRST_HEADER_BYTES : h;
        std::memset(record, 0, sizeof *record);
        record->text[0] = static_cast<char>(TMSG_SHORT_DATA);
        record->text[1] = static_cast<char>('0' + (h >> 4));
        record->text[2] = hex_digit(h & 0x0F);
        for (u32 i = 0; i < n; ++i) {
            record->text[3 + i] = static_cast<char>(byte_at(words, FIRST_HEADER_BYTES + i));
        }
        for (u32 i = 0; i < 8; ++i) {
            record->address[i] = static_cast<char>(byte_at(words, ADDRESS_AT + i));
        }
        record->type_class = static_cast<u8>(type << 3 | (priority & 7));
        record->second_length = static_cast<u8>(h + 3);
        record->length = static_cast<u8>(3 + n);
    }
    if (record->length == record->second_length) {
        record->text[record->length] = '\0';
        held_report_ready();
    }
    return 1;
}

u32 vdata_rx_handover(u32 first, u16 value, u32 kind) {
    if (first != 0 || kind == 2 || !db_initialised() || !db_is_open(1) ||
        db_read_field(nullptr, FIELD_HOLD_OPTION, 0, 0, 8, false, false) == 0) {
        return 0;
    }
    held_report_set_value(value);
    held_report_hold(held_report_hold_ms());
    return 1;
}

namespace {

// The alias hold: the timer runs in the timer context and its expiry posts to the PERS task; an
// expiry already on its way when the hold restarts is dropped by its generation.
Timer *g_alias_timer = nullptr;
std::atomic<u32> g_alias_gen{0};

void alias_expired(void) {
    const u32 gen = g_alias_gen.load();
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        u32 gen_then;
        std::memcpy(&gen_then, payload, sizeof gen_then);
        if (gen_then == g_alias_gen.load()) {
            tmsg_clear_sender_id();
        }
    }, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}

}  // namespace

u32 vdata_rx_alias(const u16 *words, u32 size_words, char *out, u32 size) {
    if (out == nullptr || size <= VDATA_ALIAS_BYTES) {
        evlog_record(VDATA_EV_ALIAS_BUFFER, SYS_HERE(), size, 0);
        return 0;
    }
    out[0] = '\0';
    if (words == nullptr || size_words == 0) {
        return 0;
    }
    const u32 count = words[0];
    // The check word follows the characters and must lie inside the words given.
    if (count > VDATA_BLOCK_BYTES_MAX || (count + 1) / 2 + 1 >= size_words ||
        tmsg_block_crc_ok(words, size_words) == 0) {
        return refuse(REFUSE_SIZE, count);
    }
    const u32 n = count < VDATA_ALIAS_BYTES ? count : VDATA_ALIAS_BYTES;
    for (u32 i = 0; i < n; ++i) {
        out[i] = static_cast<char>(byte_at(words, i));
    }
    out[n] = '\0';
    if (g_alias_timer == nullptr) {
        g_alias_timer = tmr_create_callback(alias_expired);
    }
    ++g_alias_gen;
    tmr_start(g_alias_timer, VDATA_ALIAS_HOLD_MS);
    return n;
}

void vdata_rx_alias_reset_for_tests(void) {
    ++g_alias_gen;
    if (g_alias_timer != nullptr) {
        tmr_delete(&g_alias_timer);
    }
}
