// features/feat_uimsg.h: the radio side's UI message builders for the PERS-side features and call
// control: the channel status and channel display messages (sent only when they change), the
// battery status, the plain builders of the UI block, the message-profile table operations and
// the payload buffer of the serial payload command.
//
// Each builder assembles one UI message (head and layouts of ui/engine/uimsg_head.h) and sends it
// to the PERS task, which forwards it to the UI engine. "own" addresses are this unit's platform
// code and sub-address; "_to" builders take the destination node and sub-address, the source
// being own. Heap-built messages go with msg_send, the others as copies. Texts and data are cut
// to their fields: no copy reads or writes past the message or its source.
//
// Calls: the builders from any task (not from an interrupt handler); the battery status, the
// payload buffer and command from the PERS task; the change-filtered copies from the one task
// that sends each message (the PERS task's channel apply for the channel context).
#pragma once
#include "board/battery.h"
#include "platform/types.h"
#include "runtime/message.h"

// Ids built here.
enum : MessageId {
    FEAT_MSG_1C3D = 0x1C3D,
    FEAT_MSG_1C3F = 0x1C3F,
    FEAT_MSG_1C40 = 0x1C40,
    FEAT_MSG_1C42 = 0x1C42,
    FEAT_MSG_CHANNEL_NAMES = 0x1C46,  // the channel display, 184 bytes
    FEAT_MSG_1C47 = 0x1C47,
    FEAT_MSG_1C48 = 0x1C48,
    FEAT_MSG_1C4B = 0x1C4B,
    FEAT_MSG_1C4C = 0x1C4C,
    FEAT_MSG_BATTERY = 0x1C6F,  // 28 bytes
    FEAT_MSG_1C7B = 0x1C7B,
    FEAT_MSG_1C80 = 0x1C80,
    FEAT_MSG_1C82 = 0x1C82,
    FEAT_MSG_1C83 = 0x1C83,
    FEAT_MSG_1C86 = 0x1C86,
    FEAT_MSG_1CC0 = 0x1CC0,
};
constexpr u32 FEAT_CHANNEL_NAMES_BYTES = 184;
constexpr u32 FEAT_BATTERY_BYTES = 28;
constexpr u32 FEAT_PROFILE_BLOCK_BYTES = 84;
constexpr u32 FEAT_PROFILE_1C40_MAX = 11;
constexpr u32 FEAT_HEXBUF_BYTES = 160;

// ---------------------------------------------------------------------------------------------
// Channel status 0x1C84 (layout uimsg_1c84): sent when force is set, when nothing was sent yet,
// or when any of its 32 bytes differs from the last one sent. A forced send leaves the
// last-sent copy as it was. flags is kept as the last flags word, sent or not.
void feat_post_channel_status(u16 channel, u32 state, u32 flags, u32 word, u8 byte29, u8 byte28,
                              u8 force);
// Bit 13 of the last flags word.
u8 feat_chan_flag13(void);

// Channel display 0x1C46: the same rule over its 184 bytes; every sent message, forced or not,
// becomes the last-sent copy. A null text or data leaves its field and length zero.
struct FeatChannelNames {
    u8 display[4];           // bytes 12..15
    u32 display_word;        // 16
    u16 display_number;      // 20
    const char *short_text;  // 22 length, 23: at most 10 characters
    const u8 *data_a;        // 34 length, 36: at most 31 bytes, whole UTF-8 characters
    u32 data_a_length;
    const u8 *data_b;  // 68 length, 70: at most 31 bytes
    u32 data_b_length;
    const char *text_c;  // 101 length, 102: at most 32 characters
    const char *text_d;  // 135 length, 136: at most 32 characters
    u16 identity[4];     // 170, 172, 174, 176
    u8 byte5;            // 178
    u8 byte6;            // 179
    u16 number2;         // 180
};
void feat_post_channel_names(const FeatChannelNames *names, u8 force);

// The status-message schemes for the UI (big-endian words):
// 0x1C40 (104 bytes): +12 u8 count, +16 up to 11 pairs {u32 id, u32 type};
// 0x1C3F (100 bytes): +12 u8 node, +13 u8 type, +16 the 84-byte description;
// 0x1C3D (20 bytes, to node and sub): +12 u8 tag, +16 u32 result.
constexpr MessageId FEAT_MSG_SCHEME_LIST = 0x1C40;
constexpr MessageId FEAT_MSG_SCHEME_DETAIL = 0x1C3F;
constexpr MessageId FEAT_MSG_SEND_RESULT = 0x1C3D;
constexpr u32 FEAT_SCHEME_LIST_MAX = 11;
constexpr u32 FEAT_SCHEME_DESCRIPTION_BYTES = 84;
struct FeatSchemePair {
    u32 id;
    u32 type;
};
void feat_post_scheme_list(const FeatSchemePair *pairs, u32 count);
void feat_post_scheme_detail(u8 node, u8 type, const u8 *description);
void feat_post_send_result(u8 node, u8 sub, u8 tag, u32 result);

// The source of word 40 of 0x1C83, called with (0, 0); none gives 0.
using FeatLinkValueFn = u32 (*)(u32 a, u32 b);
void feat_set_link_value_source(FeatLinkValueFn fn);

// 0 for type 0; 2 for types 2, 6 and 13; 1 for every other type.
u8 feat_service_class_of(u32 type);

// The source-state table (12 entries) kept in the CP task: a record posted there.
struct FeatSrcState {
    u16 index;   // 0..11, or 15 for all
    u16 source;  // 1 or 2
    u8 on;
};
void feat_src_state_post(const FeatSrcState *record);
void feat_src_state_apply(const FeatSrcState *record);  // CP task
u16 feat_src_state(u32 index);                          // 0 for an index above 11

// Message profiles: 96-byte entries {u32 id, u32 key, handler, 84-byte block}.
using FeatProfileHandler = u32 (*)(u16 a, const u8 *data, u32 data_size, u8 b, u8 c, u16 d, u16 e,
                                   u16 f, u8 g, u8 node, u8 sub);
struct FeatProfileEntry {
    u32 id;
    u32 key;
    FeatProfileHandler handler;
    u8 block[FEAT_PROFILE_BLOCK_BYTES];
};
void feat_profile_answer(const FeatProfileEntry *table, u32 count, u32 key, u8 node_byte, u8 force);
void feat_profile_dispatch(const TaskMessage *request, const FeatProfileEntry *table, u32 count);

// ---------------------------------------------------------------------------------------------
// Plain builders.
void uimsg_send_1c3d_to(u8 node, u8 sub, u8 a, u32 result);
void uimsg_send_1c3f(u8 a, u8 b, const u8 *block);  // block: 84 bytes (null: zeros)
// n at most 11 (more is a programming error).
void uimsg_send_1c40(const FeatProfileEntry *table, u32 n);
// Blocks: 140 bytes each (null: zeros).
void uimsg_send_1c42(u32 a, u16 b, const u8 *block1, const u8 *block2, const u8 *block3, u8 c,
                     u32 d, u8 e);
void uimsg_send_1c47_to(u32 a, u8 flag, const u8 *data, u32 length, u32 b, u8 node, u8 sub,
                        const char *text, u16 c, u8 d);
void uimsg_send_1c48_to(u32 code, u8 node, u8 sub);
void uimsg_send_1c48_head4(u32 code);
void uimsg_send_1c4b(u32 value);
void uimsg_send_1c4c_to(u16 a, u8 node, u8 sub, u32 b, u32 c, u8 d);
void uimsg_send_1c7b_to(u8 node, u8 sub, u16 value);
// The zone (or talk) report 0x1C7F (layout uimsg_1c7f); record: the 140-byte record of
// uimsg_rec140 (text from its byte 1, value at 100), null gives an empty text and 0.
void uimsg_send_1c7f_to(u8 node, u8 sub, const u8 *record, u8 channel_flag, u8 list_index,
                        u16 number, u8 talk_mark, u8 talk, u8 byte159, u8 byte160);
void uimsg_send_1c80_to(u8 node, u8 sub, u32 a, u32 b, u8 c, u32 d);
// The channel report 0x1C81 (layout uimsg_1c81); record: 140 bytes (null: zeros).
void uimsg_send_1c81_to(u8 node, u8 sub, const u8 *record, u8 kind, u8 byte13);
void uimsg_send_1c82(u32 a, u32 b, const u8 *block, u16 c, u32 state, u8 d, u16 e, u32 f, u8 g,
                     u8 h, const char *text, u16 i);
void uimsg_send_1c83(u32 a, u32 b, u8 c, u16 d, const char *text, u16 e, u8 f, u8 g, u8 h, u8 i);
void uimsg_send_1c86(u32 a, u32 b);
void uimsg_send_1cc0_to(u8 node, u8 sub, u8 a, u32 b);

// ---------------------------------------------------------------------------------------------
// Battery status 0x1C6F: one static copy, sent once enabled (to node 4, sub-address 2).
void feat_batt_status_install(void);
// The battery estimate's listener: posts feat_batt_status_build to the PERS task with a copy.
void feat_batt_status_post(const BattRecord *record);
void feat_batt_status_build(const BattRecord *record);  // PERS task
void feat_batt_status_enable(void);
void feat_batt_status_flush(void);

// ---------------------------------------------------------------------------------------------
// Payload buffer and command.
void feat_hexbuf_clear(void);
u8 feat_hexbuf_append(const char *text);  // 0 accepted, 1 refused (buffer unchanged)
u32 feat_hexbuf_data(const u8 **data);    // the fill count and the bytes
// The command's answer to its caller: {1, 5, a, b}.
struct FeatHexCmdRecord {
    u32 kind;
    u32 code;
    u32 a;
    u32 b;
};
using FeatHexCmdFn = void (*)(const FeatHexCmdRecord *record);
void feat_hexcmd_parse(FeatHexCmdFn callback, u32 a, u32 b, const char *text);

// Event lines recorded here.
enum : s32 {
    FEAT_UIMSG_EVLOG_1C47_CUT = 355,  // 0x1C47 data cut: asked and copied length
};
