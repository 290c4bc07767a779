// ui/engine/uimsg_head.h: the head of every UI message, and the one way to read and write the
// words of a UI message's body. Every builder and reader of the block 0x1C00 to 0x1FFF uses it,
// on the radio side as in the UI engine.
//
// A UI message is a task message of the UI block:
//   0  u16 total length in bytes, head included (at least 12)
//   2  u16 message id, 0x1C00 to 0x1FFF
//   4  u32 kind: 0 in messages built on the stack and posted as copies, 0x7E in messages built
//      on the heap and handed to msg_send
//   8  u8  destination node code       9  u8 destination sub-address
//   10 u8  source node code            11 u8 source sub-address
//   12 the body, its layout by id
// The UI engine takes the source node as the control head that sent or concerns the message.
// Body words are big-endian and naturally aligned, whatever the host: a UI message keeps the
// board's byte image, so a head on a wire and a test reading fixed bytes see the same words.
// Bytes of a body that a layout does not list are 0.
//
// Reads past the message's own length give 0: a short message from a head never reads beyond
// its bytes. Writes go through UiMessageBuf, whose size is fixed when it is built.
#pragma once
#include <cstddef>

#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/ui_call_record.h"

constexpr MessageId UIMSG_ID_FIRST = 0x1C00;
constexpr MessageId UIMSG_ID_LAST = 0x1FFF;
constexpr u32 UIMSG_HEAD_BYTES = 12;
constexpr u32 UIMSG_KIND_STACK = 0;              // built on the stack, posted as a copy
constexpr u32 UIMSG_KIND_HEAP = MSG_KIND_BUILT;  // built on the heap, handed to msg_send
constexpr u8 UIMSG_NODE_HEAD_FIRST = 7;          // the UI engine's head nodes 7..11
constexpr u8 UIMSG_NODE_HEAD_LAST = 11;
constexpr u8 UIMSG_NODE_NONE = 12;     // no head: a free slot, nobody holding a key
constexpr u8 UIMSG_SUB_FORWARDED = 4;  // source sub-address of a copy the PERS task forwarded

// The head as it lies in memory; the body follows it.
struct UiMessage {
    TaskMessage head;  // length, id, kind
    u8 dest_node;
    u8 dest_sub;
    u8 src_node;
    u8 src_sub;
};
static_assert(sizeof(UiMessage) == UIMSG_HEAD_BYTES);
static_assert(offsetof(UiMessage, dest_node) == 8 && offsetof(UiMessage, dest_sub) == 9 &&
              offsetof(UiMessage, src_node) == 10 && offsetof(UiMessage, src_sub) == 11);

constexpr bool uimsg_is_ui_id(MessageId id) { return id >= UIMSG_ID_FIRST && id <= UIMSG_ID_LAST; }
constexpr bool uimsg_is_head_node(u8 node) {
    return node >= UIMSG_NODE_HEAD_FIRST && node <= UIMSG_NODE_HEAD_LAST;
}

inline const u8 *uimsg_bytes(const TaskMessage *m) { return reinterpret_cast<const u8 *>(m); }

// Head fields; a message shorter than the head reads 0 there.
inline u8 uimsg_u8(const TaskMessage *m, u32 offset) {
    return offset < m->length ? uimsg_bytes(m)[offset] : 0;
}
inline u8 uimsg_dest_node(const TaskMessage *m) { return uimsg_u8(m, 8); }
inline u8 uimsg_dest_sub(const TaskMessage *m) { return uimsg_u8(m, 9); }
inline u8 uimsg_src_node(const TaskMessage *m) { return uimsg_u8(m, 10); }
inline u8 uimsg_src_sub(const TaskMessage *m) { return uimsg_u8(m, 11); }
inline bool uimsg_has_head(const TaskMessage *m) { return m->length >= UIMSG_HEAD_BYTES; }

// Body words, big-endian; 0 where the message is too short to hold them.
inline u16 uimsg_u16(const TaskMessage *m, u32 offset) {
    return offset + 2 <= m->length ? be16_get(uimsg_bytes(m) + offset) : 0;
}
inline u32 uimsg_u32(const TaskMessage *m, u32 offset) {
    return offset + 4 <= m->length ? be32_get(uimsg_bytes(m) + offset) : 0;
}
// A word of a message that may or may not be a UI message: big-endian in a UI message, host
// order in any other (msg_field_u32); 0 where the message is too short to hold it.
inline u32 uimsg_or_host_u32(const TaskMessage *m, u32 offset) {
    return uimsg_is_ui_id(m->id) ? uimsg_u32(m, offset) : msg_field_u32(m, offset);
}
// Copies up to size bytes from offset (fewer when the message ends first); returns the count.
inline u32 uimsg_copy_out(const TaskMessage *m, u32 offset, void *out, u32 size) {
    if (offset >= m->length) {
        return 0;
    }
    const u32 n = m->length - offset < size ? m->length - offset : size;
    __builtin_memcpy(out, uimsg_bytes(m) + offset, n);
    return n;
}

// Body words into a buffer the caller sized (a UiMessageBuf or a heap message).
inline void uimsg_put32(u8 *p, u32 v) { be32_put(p, v); }
inline void uimsg_put16(u8 *p, u16 v) { be16_put(p, v); }

// Fills bytes 8 to 11 of a message being built.
inline void uimsg_set_address(u8 *b, u8 dest_node, u8 dest_sub, u8 src_node, u8 src_sub) {
    b[8] = dest_node;
    b[9] = dest_sub;
    b[10] = src_node;
    b[11] = src_sub;
}

// Fills bytes 0 to 11 of a message being built.
inline void uimsg_set_head(u8 *b, MessageId id, u32 length, u32 kind, u8 dest_node, u8 dest_sub,
                           u8 src_node, u8 src_sub) {
    TaskMessage *h = reinterpret_cast<TaskMessage *>(b);
    h->length = static_cast<u16>(length);
    h->id = id;
    h->kind = kind;
    uimsg_set_address(b, dest_node, dest_sub, src_node, src_sub);
}

// A message built on the stack: zeroed, length N, the id and kind 0; address() fills the nodes.
// The put operations write inside the N bytes only (a write past them is a programming error:
// fatal).
template <u32 N>
struct UiMessageBuf {
    static_assert(N >= UIMSG_HEAD_BYTES && N <= MSG_SEND_MAX);
    alignas(8) u8 b[N] = {};
    explicit UiMessageBuf(MessageId id) { uimsg_set_head(b, id, N, UIMSG_KIND_STACK, 0, 0, 0, 0); }
    void address(u8 dest_node, u8 dest_sub, u8 src_node, u8 src_sub) {
        uimsg_set_address(b, dest_node, dest_sub, src_node, src_sub);
    }
    void put8(u32 offset, u8 v) { b[check(offset, 1)] = v; }
    void put16(u32 offset, u16 v) { be16_put(b + check(offset, 2), v); }
    void put32(u32 offset, u32 v) { be32_put(b + check(offset, 4), v); }
    void put_bytes(u32 offset, const void *data, u32 size) {
        if (size != 0) {
            __builtin_memcpy(b + check(offset, size), data, size);
        }
    }
    const TaskMessage *msg() const { return reinterpret_cast<const TaskMessage *>(b); }
    TaskMessage *msg() { return reinterpret_cast<TaskMessage *>(b); }

  private:
    static u32 check(u32 offset, u32 size) {
        if (offset < UIMSG_HEAD_BYTES || offset + size > N) {
            fatal(offset, N, SYS_HERE());
        }
        return offset;
    }
};

// A message built on the heap for msg_send: length bytes (12 to 2999) from mem_alloc, zeroed,
// with the head filled and kind 0x7E. Taken by msg_send.
TaskMessage *uimsg_heap_new(MessageId id, u32 length, u8 dest_node, u8 dest_sub, u8 src_node,
                            u8 src_sub);

// Reads a text field of room bytes at offset into dst (size bytes), terminated: at most
// size - 1 bytes, never past the field's room nor the message's own length, and never a split
// UTF-8 sequence. Returns the bytes copied.
u32 uimsg_text(const TaskMessage *m, u32 offset, u32 room, char *dst, u32 size);

// ---------------------------------------------------------------------------------------------
// Layouts of the radio-state reports: one table per id, shared by the radio-side builders and
// the UI engine's readers. Offsets count from the start of the message (head included).

// A field of a layout, for the checks below.
struct UimsgField {
    u32 offset;
    u32 width;
    bool word = false;  // a u16 or u32, on its natural boundary
};
// Fields listed in ascending order lie in the body, inside the message, apart from each other,
// and every word on its natural boundary.
template <std::size_t N>
constexpr bool uimsg_layout_ok(const UimsgField (&fields)[N], u32 bytes) {
    u32 end = UIMSG_HEAD_BYTES;
    for (const UimsgField &f : fields) {
        if (f.offset < end || f.offset + f.width > bytes) {
            return false;
        }
        if (f.word && ((f.width != 2 && f.width != 4) || f.offset % f.width != 0)) {
            return false;
        }
        end = f.offset + f.width;
    }
    return true;
}

// The 140-byte record that 0x1C18, 0x1C7F and 0x1C81 carry: a named entry (zone, channel, system)
// with its text and value. Offsets inside the record.
namespace uimsg_rec140 {
constexpr u32 BYTES = 140;
constexpr u32 TEXT_LENGTH = 0;  // u8
constexpr u32 TEXT = 1;         // up to 98 characters and a terminator
constexpr u32 TEXT_ROOM = 99;
constexpr u32 VALUE = 100;  // u32; a channel's number in its low 16 bits
constexpr UimsgField FIELDS[] = {{TEXT_LENGTH, 1}, {TEXT, TEXT_ROOM}, {VALUE, 4, true}};
static_assert(FIELDS[2].offset + FIELDS[2].width <= BYTES);
}  // namespace uimsg_rec140

// 0x1C18, the system record of the current channel (uimsg_send_channel_display), 244 bytes.
namespace uimsg_1c18 {
constexpr MessageId ID = 0x1C18;
constexpr u32 BYTES = 244;
constexpr u32 SYSTEM_A = 12;                              // u32
constexpr u32 SYSTEM_B = 16;                              // u32
constexpr u32 SYSTEM_C = 20;                              // u32
constexpr u32 SCAN_U16 = 24;                              // u16, first field of the scan record
constexpr u32 SCAN_WORD_2 = 28;                           // u32, second word of the scan record
constexpr u32 SCAN_WORD_3 = 32;                           // u32, third word of the scan record
constexpr u32 RECORD = 36;                                // the 140-byte record (uimsg_rec140)
constexpr u32 SYSTEM_TEXT = RECORD + uimsg_rec140::TEXT;  // 37
constexpr u32 SYSTEM_TEXT_ROOM = 33;
constexpr u32 SYSTEM_D = RECORD + uimsg_rec140::VALUE;  // 136, u32
constexpr u32 SYSTEM_FLAG_A = 176;                      // u8
constexpr u32 MARKER = 177;                             // u8, the screens' marker byte
constexpr u32 FLAGS = 180;        // u32: bit 0 flag c, bit 2 flag b, bit 3 flag d
constexpr u32 SYSTEM_F = 184;     // u32
constexpr u32 SYSTEM_E = 188;     // u32
constexpr u32 CODE_LENGTH = 192;  // u8
constexpr u32 CODE = 193;         // text, 4 bytes with its terminator
constexpr u32 CODE_ROOM = 4;
constexpr u32 MENU_LENGTH = 197;  // u8; 0: no menu text
constexpr u32 MENU_TEXT = 198;    // text, 32 bytes with its terminator
constexpr u32 MENU_TEXT_ROOM = 32;
constexpr u32 SCAN_BYTE = 230;    // u8
constexpr u32 BYTE_231 = 231;     // u8
constexpr u32 BYTE_232 = 232;     // u8
constexpr u32 SCAN_U16_B = 234;   // u16
constexpr u32 SCAN_BYTE_B = 236;  // u8
constexpr u32 TYPE_WORD = 240;    // u32
constexpr UimsgField FIELDS[] = {{SYSTEM_A, 4, true},
                                 {SYSTEM_B, 4, true},
                                 {SYSTEM_C, 4, true},
                                 {SCAN_U16, 2, true},
                                 {SCAN_WORD_2, 4, true},
                                 {SCAN_WORD_3, 4, true},
                                 {RECORD, uimsg_rec140::BYTES},
                                 {SYSTEM_FLAG_A, 1},
                                 {MARKER, 1},
                                 {FLAGS, 4, true},
                                 {SYSTEM_F, 4, true},
                                 {SYSTEM_E, 4, true},
                                 {CODE_LENGTH, 1},
                                 {CODE, CODE_ROOM},
                                 {MENU_LENGTH, 1},
                                 {MENU_TEXT, MENU_TEXT_ROOM},
                                 {SCAN_BYTE, 1},
                                 {BYTE_231, 1},
                                 {BYTE_232, 1},
                                 {SCAN_U16_B, 2, true},
                                 {SCAN_BYTE_B, 1},
                                 {TYPE_WORD, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(TYPE_WORD + 4 == BYTES);
static_assert(SYSTEM_TEXT == 37 && SYSTEM_D == 136 && SYSTEM_D % 4 == 0);
}  // namespace uimsg_1c18

// 0x1C7F, the zone report (or, with TALK set, the talk report), 164 bytes.
namespace uimsg_1c7f {
constexpr MessageId ID = 0x1C7F;
constexpr u32 BYTES = 164;
constexpr u32 NUMBER = 12;       // u16
constexpr u32 TALK_MARK = 14;    // u8
constexpr u32 TEXT_LENGTH = 16;  // u8
constexpr u32 TEXT = 17;         // up to 98 characters and a terminator
constexpr u32 TEXT_ROOM = 99;
constexpr u32 VALUE = 116;           // u32
constexpr u32 CHANNEL_FLAG = 156;    // u8
constexpr u32 LIST_INDEX = 157;      // u8: the entry's list index (not a flag)
constexpr u32 TALK = 158;            // u8: not 0 for a talk report
constexpr u32 BYTE_159 = 159;        // u8
constexpr u32 BYTE_160 = 160;        // u8
constexpr u32 TEXT_LENGTH_MAX = 40;  // a longer zone text is recorded (and still copied, cut)
constexpr UimsgField FIELDS[] = {
    {NUMBER, 2, true}, {TALK_MARK, 1}, {TEXT_LENGTH, 1}, {TEXT, TEXT_ROOM}, {VALUE, 4, true},
    {CHANNEL_FLAG, 1}, {LIST_INDEX, 1}, {TALK, 1},       {BYTE_159, 1},     {BYTE_160, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(TEXT - TEXT_LENGTH == uimsg_rec140::TEXT - uimsg_rec140::TEXT_LENGTH &&
              VALUE - TEXT_LENGTH == uimsg_rec140::VALUE);
}  // namespace uimsg_1c7f

// 0x1C81, the channel report (KIND 0) or the second talk text (KIND not 0), 156 bytes.
namespace uimsg_1c81 {
constexpr MessageId ID = 0x1C81;
constexpr u32 BYTES = 156;
constexpr u32 KIND = 12;     // u8
constexpr u32 BYTE_13 = 13;  // u8
constexpr u32 RECORD = 16;   // the 140-byte record (uimsg_rec140)
constexpr u32 TEXT_LENGTH = RECORD + uimsg_rec140::TEXT_LENGTH;  // 16
constexpr u32 TEXT = RECORD + uimsg_rec140::TEXT;                // 17
constexpr u32 TEXT_ROOM = uimsg_rec140::TEXT_ROOM;
constexpr u32 VALUE = RECORD + uimsg_rec140::VALUE;  // 116, u32
constexpr u32 NUMBER = VALUE + 2;                    // 118, u16: VALUE's low half
constexpr UimsgField FIELDS[] = {{KIND, 1}, {BYTE_13, 1}, {RECORD, uimsg_rec140::BYTES}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(RECORD + uimsg_rec140::BYTES == BYTES);
static_assert(TEXT == 17 && VALUE == 116 && NUMBER == 118);
}  // namespace uimsg_1c81

// 0x1C89, the emergency status from the radio's emergency feature, 28 bytes.
namespace uimsg_1c89 {
constexpr MessageId ID = 0x1C89;
constexpr u32 BYTES = 28;
constexpr u32 COMMAND = 12;       // u32
constexpr u32 ALERT_OFFSET = 17;  // u8: the emergency alert is UI event 104 + this (0..3)
constexpr u32 PARAM = 18;         // u8: not 0, the power key first only hides the radio
constexpr u32 END_KIND = 20;      // u32: 2 gives end alert 112, others 110
constexpr u32 ICON_FLAG = 26;     // u8
constexpr UimsgField FIELDS[] = {
    {COMMAND, 4, true}, {ALERT_OFFSET, 1}, {PARAM, 1}, {END_KIND, 4, true}, {ICON_FLAG, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c89

// 0x1C6F, the battery report, 28 bytes.
namespace uimsg_1c6f {
constexpr MessageId ID = 0x1C6F;
constexpr u32 BYTES = 28;
constexpr u32 WORD0 = 12;     // u32
constexpr u32 WORD1 = 16;     // u32
constexpr u32 HALF = 20;      // u16
constexpr u32 SOURCE = 22;    // u8: not 0, external power
constexpr u32 LEVEL = 23;     // u8: percent
constexpr u32 LOW_FLAG = 24;  // u8: not 0, the battery is low
constexpr u32 FLAG25 = 25;    // u8: 0 shows notice 538 once
constexpr u32 FLAG26 = 26;    // u8: not 0 holds the low-battery alert back
constexpr UimsgField FIELDS[] = {{WORD0, 4, true}, {WORD1, 4, true}, {HALF, 2, true},
                                 {SOURCE, 1},      {LEVEL, 1},       {LOW_FLAG, 1},
                                 {FLAG25, 1},      {FLAG26, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c6f

// 0x1C84, the channel status (feat_post_channel_status), 32 bytes.
namespace uimsg_1c84 {
constexpr MessageId ID = 0x1C84;
constexpr u32 BYTES = 32;
constexpr u32 CHANNEL = 12;  // u16, the current channel's index
constexpr u32 STATE = 16;    // u32, the channel state code by network type
constexpr u32 FLAGS = 20;    // u32, the channel properties
constexpr u32 WORD = 24;     // u32
constexpr u32 BYTE_28 = 28;  // u8
constexpr u32 FLAG = 29;     // u8
constexpr u32 OPTION = 30;   // u8, a radio option at the time of building
constexpr UimsgField FIELDS[] = {{CHANNEL, 2, true}, {STATE, 4, true}, {FLAGS, 4, true},
                                 {WORD, 4, true},    {BYTE_28, 1},     {FLAG, 1},
                                 {OPTION, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c84

// 0x1CF7, the address report of a data link (the PPP data clients, the packet-data activation),
// 24 bytes. Each sender fills WHICH with the value its own rule gives.
namespace uimsg_1cf7 {
constexpr MessageId ID = 0x1CF7;
constexpr u32 BYTES = 24;
constexpr u32 KIND = 12;     // u32: 0, 1 or 2 (the link's result); above 2 changes no address
constexpr u32 WHICH = 16;    // u32: 0 the first address, 1 the second
constexpr u32 ADDRESS = 20;  // u32: IPv4, first octet in the top byte
constexpr UimsgField FIELDS[] = {{KIND, 4, true}, {WHICH, 4, true}, {ADDRESS, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cf7

// Over-the-air programming's user messages. 0x1D13, the prompt (to the PERS task), 16 bytes.
namespace uimsg_1d13 {
constexpr MessageId ID = 0x1D13;
constexpr u32 BYTES = 16;
constexpr u32 ACTIVATION_PENDING = 12;  // u8
constexpr u32 MAY_ASK = 13;             // u8
constexpr u32 ROLLBACK_POSSIBLE = 14;   // u8
constexpr UimsgField FIELDS[] = {{ACTIVATION_PENDING, 1}, {MAY_ASK, 1}, {ROLLBACK_POSSIBLE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d13

// 0x1D14, the user's activation (0) or rollback (1) request (to FS_CLIENT), 16 bytes.
namespace uimsg_1d14 {
constexpr MessageId ID = 0x1D14;
constexpr u32 BYTES = 16;
constexpr u32 REQUEST = 12;  // u32
constexpr UimsgField FIELDS[] = {{REQUEST, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d14

// 0x1D15, the activation status (to the PERS task), 64 bytes.
namespace uimsg_1d15 {
constexpr MessageId ID = 0x1D15;
constexpr u32 BYTES = 64;
constexpr u32 KIND = 12;         // u32: the status kind, or the user's request it answers
constexpr u32 FORCED = 16;       // u8, then three zero bytes
constexpr u32 PHASE = 20;        // u32
constexpr u32 FAILED = 24;       // u32
constexpr u32 TEXT_LENGTH = 28;  // u8
constexpr u32 TEXT = 29;         // the text, TEXT_ROOM bytes at most
constexpr u32 TEXT_ROOM = BYTES - TEXT;
constexpr UimsgField FIELDS[] = {{KIND, 4, true}, {FORCED, 1}, {PHASE, 4, true},
                                 {FAILED, 4, true}, {TEXT_LENGTH, 1}, {TEXT, TEXT_ROOM}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(FORCED == 16 && PHASE == 20 && FAILED == 24 && TEXT == 29);
}  // namespace uimsg_1d15

// The call messages. 0x1C13, the call request, 892 bytes: the call record (ui_call_record.h) at
// RECORD, so a field of the record lies at RECORD + UI_CALL_AT_...
namespace uimsg_1c13 {
constexpr MessageId ID = 0x1C13;
constexpr u32 BYTES = 892;
constexpr u32 RECORD = 12;
constexpr u32 MARK = 888;  // u8 1 from the radio side's builder
constexpr UimsgField FIELDS[] = {{RECORD, UI_CALL_RECORD_BYTES}, {MARK, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(RECORD + UI_CALL_AT_KIND + 4 <= MARK);
}  // namespace uimsg_1c13

// 0x1C0F, the call event, 32 bytes.
namespace uimsg_1c0f {
constexpr MessageId ID = 0x1C0F;
constexpr u32 BYTES = 32;
constexpr u32 KIND = 12;   // u32
constexpr u32 CODE = 16;   // u32
constexpr u32 VALUE = 20;  // u32
constexpr u32 HOLD = 24;   // u32: 1 clears the call's hold mark, 2 sets it
constexpr u32 FLAG = 28;   // u8
constexpr UimsgField FIELDS[] = {
    {KIND, 4, true}, {CODE, 4, true}, {VALUE, 4, true}, {HOLD, 4, true}, {FLAG, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c0f

// 0x1C14, the call lock release, 16 bytes.
namespace uimsg_1c14 {
constexpr MessageId ID = 0x1C14;
constexpr u32 BYTES = 16;
constexpr u32 REFERENCE = 12;  // u8: the call reference; 0 names no call
constexpr UimsgField FIELDS[] = {{REFERENCE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c14

// 0x1C20, the call progress, 580 bytes: a second party block laid out as the call record's.
namespace uimsg_1c20 {
constexpr MessageId ID = 0x1C20;
constexpr u32 BYTES = 580;
constexpr u32 BLOCK = 160;  // 260 bytes, replaces the record's second party block
constexpr u32 BLOCK_BYTES = 260;
constexpr u32 BLOCK_NAME_LEN = BLOCK + UI_PARTY_NAME_LEN;          // 160
constexpr u32 BLOCK_ID = BLOCK + UI_PARTY_ID;                      // 264
constexpr u32 BLOCK_ID_TEXT_LEN = BLOCK + UI_PARTY_ID_TEXT_LEN;    // 268
constexpr u32 BLOCK_BYTE_100 = BLOCK + 100;                        // 260, u8
constexpr u32 BLOCK_BYTE_142 = BLOCK + 142;                        // 302, u8
constexpr u32 KIND = 572;   // u32, matched with a record's kind word
constexpr u32 TITLE_FLAG = 16;  // u32 1: the home screen's call title follows the update
constexpr u32 UNIT = 120;       // u32 the call's unit, for the home screen's position line
constexpr UimsgField FIELDS[] = {{BLOCK, BLOCK_BYTES}, {KIND, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(BLOCK_ID == 264 && BLOCK_ID_TEXT_LEN == 268 && BLOCK_BYTE_142 == 302);
static_assert(UI_CALL_AT_SECOND + BLOCK_BYTES <= UI_CALL_AT_CHANNEL);
}  // namespace uimsg_1c20

// 0x1D5C, the details of one stored text message, 492 bytes. Zero where not filled.
namespace uimsg_1d5c {
constexpr MessageId ID = 0x1D5C;
constexpr u32 BYTES = 492;
constexpr u32 KIND = 12;  // u32: 0 new message arrived, 1 newest unseen, 2 received, 3 sent
constexpr u32 KIND_NEW = 0;
constexpr u32 KIND_NEWEST_UNSEEN = 1;
constexpr u32 KIND_RECEIVED = 2;
constexpr u32 KIND_SENT = 3;
constexpr u32 MESSAGE_ID = 16;       // u16
constexpr u32 NOTIFY_SETTING = 18;   // u8
constexpr u32 UNSEEN_COUNT = 19;     // u8, kinds 0 and 1
constexpr u32 ALERT = 20;            // u8: kind 0 1, kind 1 the notification setting
constexpr u32 DEST_TYPE = 24;        // u32: 1 individually addressed, 2 group-addressed
constexpr u32 TEXT_LENGTH = 28;      // u16
constexpr u32 TEXT = 30;             // 160 bytes
constexpr u32 TEXT_ROOM = 160;
constexpr u32 NAME_LENGTH = 192;     // u8
constexpr u32 NAME = 193;            // 99 bytes: the source's (received) or destination's name
constexpr u32 NAME_ROOM = 99;
constexpr u32 SOURCE = 292;          // u32
constexpr u32 SOURCE_TEXT_LENGTH = 296;  // u8
constexpr u32 SOURCE_TEXT = 297;         // 35 bytes, "%u"
constexpr u32 ID_TEXT_ROOM = 35;
constexpr u32 GROUP_NAME_LENGTH = 332;   // u8
constexpr u32 GROUP_NAME = 333;          // 99 bytes
constexpr u32 DESTINATION = 432;         // u32
constexpr u32 DEST_TEXT_LENGTH = 436;    // u8
constexpr u32 DEST_TEXT = 437;           // 35 bytes, "%u"
constexpr u32 TIME = 472;                // 3 bytes: hour, minute, second
constexpr u32 DATE = 476;  // 5 bytes: day, month 1-12, year - 2000, 0, day of week
constexpr u32 TIME_SET = 484;            // u8
constexpr u32 RESULT_RECEIVED = 485;     // u8, sent messages
constexpr u32 CHANNEL = 486;             // u16
constexpr u32 NETWORK_SETTING = 488;     // u16
constexpr u32 GROUP = 490;               // u16, the channel's talkgroup
constexpr UimsgField FIELDS[] = {
    {KIND, 4, true},         {MESSAGE_ID, 2, true},     {NOTIFY_SETTING, 1},
    {UNSEEN_COUNT, 1},       {ALERT, 1},                {DEST_TYPE, 4, true},
    {TEXT_LENGTH, 2, true},  {TEXT, TEXT_ROOM},         {NAME_LENGTH, 1},
    {NAME, NAME_ROOM},       {SOURCE, 4, true},         {SOURCE_TEXT_LENGTH, 1},
    {SOURCE_TEXT, ID_TEXT_ROOM}, {GROUP_NAME_LENGTH, 1}, {GROUP_NAME, NAME_ROOM},
    {DESTINATION, 4, true},  {DEST_TEXT_LENGTH, 1},     {DEST_TEXT, ID_TEXT_ROOM},
    {TIME, 3},               {DATE, 5},                 {TIME_SET, 1},
    {RESULT_RECEIVED, 1},    {CHANNEL, 2, true},        {NETWORK_SETTING, 2, true},
    {GROUP, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(GROUP + 2 == BYTES);
}  // namespace uimsg_1d5c

// 0x1D54, a text to send, 200 bytes, to the PERS task.
namespace uimsg_1d54 {
constexpr MessageId ID = 0x1D54;
constexpr u32 BYTES = 200;
constexpr u32 CHANNEL = 12;        // u16: the sender's owner word (a channel, a selection)
constexpr u32 DEST_TYPE = 16;      // u32: 1 group, 2 the second group form, 3 unit, 5 group
constexpr u32 DEST_NUMBER = 20;    // u32
constexpr u32 TEXT_LENGTH = 24;    // u16
constexpr u32 DIGITS_LENGTH = 26;  // u16: the alias's (dialled digits') length
constexpr u32 TEXT = 28;           // 160 bytes
constexpr u32 TEXT_ROOM = 160;
constexpr u32 DIGITS = 188;        // 9 bytes: an alias or dialled digits
constexpr u32 DIGITS_ROOM = 9;
constexpr u32 REPLY_WORD = 198;    // u16, resends only
constexpr UimsgField FIELDS[] = {{CHANNEL, 2, true},       {DEST_TYPE, 4, true},
                                 {DEST_NUMBER, 4, true},   {TEXT_LENGTH, 2, true},
                                 {DIGITS_LENGTH, 2, true}, {TEXT, TEXT_ROOM},
                                 {DIGITS, DIGITS_ROOM},    {REPLY_WORD, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(REPLY_WORD + 2 == BYTES);
}  // namespace uimsg_1d54

// 0x1C3C, a text sent through a dial scheme (a status, a text or digits to dial), 172 bytes:
// the UI, the application interface and the PERS task's scheme senders read and write it here.
namespace uimsg_1c3c {
constexpr MessageId ID = 0x1C3C;
constexpr u32 BYTES = 172;
constexpr u32 CHANNEL = 12;      // u16: the channel or selection
constexpr u32 KIND = 16;         // u32: the scheme type (11: the dial mode)
constexpr u32 TAG = 20;          // u8: the requester's tag (the sequence of its answer 0x1C3D)
constexpr u32 TEXT_LENGTH = 22;  // u16
constexpr u32 OPTION = 24;       // u8
constexpr u32 WORD_A = 26;       // u16
constexpr u32 WORD_B = 28;       // u16
constexpr u32 WORD_C = 30;       // u16
constexpr u32 FLAG = 32;         // u8
constexpr u32 TEXT = 33;         // whole UTF-8 characters, zero-padded
constexpr u32 TEXT_ROOM = 137;
constexpr UimsgField FIELDS[] = {{CHANNEL, 2, true}, {KIND, 4, true},   {TAG, 1},
                                 {TEXT_LENGTH, 2, true}, {OPTION, 1},   {WORD_A, 2, true},
                                 {WORD_B, 2, true},  {WORD_C, 2, true}, {FLAG, 1},
                                 {TEXT, TEXT_ROOM}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(TEXT + TEXT_ROOM + 2 == BYTES);
}  // namespace uimsg_1c3c

// 0x1C3D, the answer to a 0x1C3C (the dial's state and result), 20 bytes.
namespace uimsg_1c3d {
constexpr MessageId ID = 0x1C3D;
constexpr u32 BYTES = 20;
constexpr u32 TAG = 12;   // u8: the request's tag
constexpr u32 CODE = 16;  // u32: 8 dialling, 11 dialled, 19 sent, other codes failed
constexpr UimsgField FIELDS[] = {{TAG, 1}, {CODE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(CODE + 4 == BYTES);
}  // namespace uimsg_1c3d

// 0x1C40, the dial schemes of the selection, 104 bytes: a count, then up to 11 entries of a u32
// key (the dial kind) and a u32 value.
namespace uimsg_1c40 {
constexpr MessageId ID = 0x1C40;
constexpr u32 BYTES = 104;
constexpr u32 COUNT = 12;  // u8
constexpr u32 ENTRIES = 16;
constexpr u32 ENTRY_BYTES = 8;
constexpr u32 ENTRIES_MAX = 11;
constexpr UimsgField FIELDS[] = {{COUNT, 1}, {ENTRIES, ENTRIES_MAX * ENTRY_BYTES}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(ENTRIES + ENTRIES_MAX * ENTRY_BYTES == BYTES);
}  // namespace uimsg_1c40

// 0x1C48, the outcome of a request (a text sent, a number dialled), 168 bytes.
namespace uimsg_1c48 {
constexpr MessageId ID = 0x1C48;
constexpr u32 BYTES = 168;
constexpr u32 FIRST = 12;    // u32: 1
constexpr u32 OUTCOME = 16;  // u32
constexpr u32 REASON = 20;   // u32
constexpr u32 RECORD = 28;   // the 140-byte party record (uimsg_rec140 layout), outcome 1
constexpr UimsgField FIELDS[] = {
    {FIRST, 4, true}, {OUTCOME, 4, true}, {REASON, 4, true}, {RECORD, uimsg_rec140::BYTES}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c48

// 0x1D67, the UI's request on a stored text-message list, 24 bytes.
namespace uimsg_1d67 {
constexpr MessageId ID = 0x1D67;
constexpr u32 BYTES = 24;
constexpr u32 OPERATION = 12;  // u32: 0 open, 1 delete, 2 delete all, 3 mark read, 4 mark, 5 newest
constexpr u32 LIST = 16;       // u32: 0 received, 1 sent
constexpr u32 MESSAGE_ID = 20;  // u16
constexpr UimsgField FIELDS[] = {{OPERATION, 4, true}, {LIST, 4, true}, {MESSAGE_ID, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d67

// 0x1D68, the answer to a 0x1D67 request, 24 bytes.
namespace uimsg_1d68 {
constexpr MessageId ID = 0x1D68;
constexpr u32 BYTES = 24;
constexpr u32 OPERATION = 12;  // u32
constexpr u32 LIST = 16;       // u32
constexpr u32 RESULT = 20;     // u8
constexpr UimsgField FIELDS[] = {{OPERATION, 4, true}, {LIST, 4, true}, {RESULT, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d68

// 0x1D7C, the counts of a stored text-message list, 24 bytes.
namespace uimsg_1d7c {
constexpr MessageId ID = 0x1D7C;
constexpr u32 BYTES = 24;
constexpr u32 LIST = 12;        // u32: 0 received, 1 sent
constexpr u32 COUNT = 16;       // u16
constexpr u32 UNREAD = 18;      // u16, received list
constexpr u32 PENDING = 20;     // u16, sent list: not yet answered
constexpr u32 CHANGED_ID = 22;  // u16: 0xFFFF none or several
constexpr UimsgField FIELDS[] = {{LIST, 4, true},
                                 {COUNT, 2, true},
                                 {UNREAD, 2, true},
                                 {PENDING, 2, true},
                                 {CHANGED_ID, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d7c
// 0x1CA0, a tone or announcement request to the PERS task, 28 bytes.
namespace uimsg_1ca0 {
constexpr MessageId ID = 0x1CA0;
constexpr u32 BYTES = 28;
constexpr u32 CLASS = 12;   // u32: 1 an event's tone, 2 a numbered indication
constexpr u32 KIND = 16;    // u32: class 2: the indication kind 1..12; class 1: 0
constexpr u32 FIRST = 20;   // u16: class 1: the tone code; class 2: the first value
constexpr u32 SECOND = 22;  // u16: class 1: 0xFFFF; class 2: the second value
constexpr u32 STOP = 24;    // u32: 0 start, 1 stop
constexpr UimsgField FIELDS[] = {
    {CLASS, 4, true}, {KIND, 4, true}, {FIRST, 2, true}, {SECOND, 2, true}, {STOP, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(STOP + 4 == BYTES);
}  // namespace uimsg_1ca0
// 0x1C5B, a user function pressed or released, to the PERS task, 24 bytes.
namespace uimsg_1c5b {
constexpr MessageId ID = 0x1C5B;
constexpr u32 BYTES = 24;
constexpr u32 CODE = 12;      // u32: the function 0..27
constexpr u32 ACTION = 16;    // u32: 0 or 3 pressed, 1 released, 5 no operation
constexpr u32 ARGUMENT = 20;  // u8: read by functions 8 and 17
constexpr UimsgField FIELDS[] = {{CODE, 4, true}, {ACTION, 4, true}, {ARGUMENT, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c5b
// 0x1C59, a user function's status query, to the PERS task, 16 bytes.
namespace uimsg_1c59 {
constexpr MessageId ID = 0x1C59;
constexpr u32 BYTES = 16;
constexpr u32 CODE = 12;  // u32
constexpr UimsgField FIELDS[] = {{CODE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(CODE + 4 == BYTES);
}  // namespace uimsg_1c59
// 0x1C5A, a user function's status, the answer to 0x1C59, 20 bytes.
namespace uimsg_1c5a {
constexpr MessageId ID = 0x1C5A;
constexpr u32 BYTES = 20;
constexpr u32 CODE = 12;   // u32, copied from the query
constexpr u32 VALUE = 16;  // u32: the function's own value
constexpr UimsgField FIELDS[] = {{CODE, 4, true}, {VALUE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(VALUE + 4 == BYTES);
}  // namespace uimsg_1c5a
