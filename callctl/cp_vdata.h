// callctl/cp_vdata.h: the CP task's entry points of the framed serial-data path over the audio
// path (features/signalling/vdata.h): the channel record's framed-data mode, and the operation
// requests 0x180A that the path's transmit functions carry out.
//
// Request 0x180A (56 bytes, host order), the fields read here: u32 operation handle at 8; the
// word at 12 (slot in its top byte, bit 22 passed on); u32 kind at 16; the word at 20 (bit 13 the
// long form, bits 17 to 24 a count); u32 values reference at 24; u16 first and second parameter
// at 28 and 30; u32 block reference at 32; u16 block length at 36; two bytes at 38 and 39. The
// two references are the path's own words, handed back to it unread.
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
constexpr MessageId CP_VDATA_NOTE_REFUSED = 0x0C0A;  // 16 bytes: slot at 8, 0 at 9, u32 1024 at 12
constexpr u32 CP_VDATA_REFUSED_RESULT = 1024;
void cp_vdata_on_request(const TaskMessage *message);
// Posts to the CP task: the levels reloaded and the 8 bytes (four u16) handed to the frame
// builder.
void cp_vdata_post_frame(const u8 *bytes8);

enum : s32 {
    CP_VDATA_EVLOG_SHORT = 5444,  // a request shorter than 56 bytes dropped (length, 0)
    CP_VDATA_EVLOG_NO_DB = 5445,  // the mode pair filled without the programming (0, 0)
};
