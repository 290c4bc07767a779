// callctl/cp_vdata.h: the CP task's entry points of the framed serial-data path over the audio
// path (features/signalling/vdata.h): the channel record's framed-data mode, and the operation
// requests 0x180A that the path's transmit functions carry out.
//
// Request 0x180A (56 bytes, host order, then what it carries): u32 value at 8; at 12 the
// operation registry's word (features/feat_appf.h): its top byte the client kind (the registry
// slot that every answer names), bit 22 the emergency; u32 first data word at 16 (nonzero:
// refused with 0x0C0A); the word at 20 (bit 29 word-list mode, bits 17 to 24 the list's length
// in bytes); u16 first and second parameter (radio control's duration and hold) at 28 and 30; u16
// block length at 36; u8 A at 38 and the check flag at 39. A block's bytes, or the word list's
// words (high byte first), follow the 56 bytes in the message itself: no memory of the sender is
// read.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The channel record's item: present is always 1; mode 1 when the programmed framed-data setting
// is 2, 0 when it is 0 or 1; another value leaves the caller's mode as it was.
struct CpVdataModePair {
    u32 present;
    u32 mode;
};
void cp_vdata_mode_pair(CpVdataModePair *pair);
void cp_vdata_apply_mode(const CpVdataModePair *pair);

constexpr MessageId CP_VDATA_MSG_REQUEST = 0x180A;
constexpr u16 CP_VDATA_REQUEST_BYTES = 56;
constexpr MessageId CP_VDATA_NOTE_REFUSED = 0x0C0A;  // 16 bytes: kind at 8, 0 at 9, u32 1024 at 12
constexpr u32 CP_VDATA_LIST_WORDS_MAX = 128;  // a list of at most 255 bytes
constexpr u32 CP_VDATA_REFUSED_RESULT = 1024;
constexpr u32 CP_VDATA_WORD_AT = 12;
inline u32 cp_vdata_word(u8 client_kind, u8 emergency) {
    return u32{client_kind} << 24 | u32{emergency != 0 ? 1u : 0u} << 22;
}
void cp_vdata_on_request(const TaskMessage *message);
// 0x1817: the framed data path's buffer, then the serial data bridge's port and its copy area
// (call control's own, sized by the message's u16 at 12 in words).
void cp_vdata_on_buffer(const TaskMessage *message);
// On a digital channel: 0x1816 opens or closes the serial data bridge (the byte at 8), and
// 0x180A starts a bridge transmission (tag: the client kind; the u16 at 36 bytes carried after
// the 56).
void cp_vdata_bridge_open(const TaskMessage *message);
void cp_vdata_bridge_request(const TaskMessage *message);
constexpr u32 CP_BRIDGE_COPY_BYTES = 600;

// Posts to the CP task: the sync words reloaded and the 8 bytes made the preamble frame.
void cp_vdata_post_frame(const u8 *bytes8);

enum : s32 {
    CP_VDATA_EVLOG_SHORT = 5444,  // a request shorter than 56 bytes dropped (length, 0)
    CP_VDATA_EVLOG_NO_DB = 5445,  // the mode pair filled without the programming (0, 0)
    CP_VDATA_EVLOG_CARRIED = 11079,  // a block or list the message does not carry (bytes, carried)
};
