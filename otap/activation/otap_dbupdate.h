// otap/activation/otap_dbupdate.h: the overlay update and rollback of the image areas and the
// database update, which plays the database patches of a software set through the serial
// interface command module over the linked group ports 3 (this side) and 4 (the module).
//
// A database patch: a format byte 0, then frames of the module's byte form, each ended by an
// unescaped CR (DLE makes the next byte literal), at most 600 bytes; lone CRs are skipped. Each
// frame is sent after the module's answer to the previous one has been checked.
//
// Calls: FS_CLIENT task (3); completions run there. One update and one playback at a time.
#pragma once
#include "platform/types.h"

struct FileHandle;

constexpr u32 OTAP_DBPATCH_FRAME_BYTES = 600;

enum : u32 {
    OTAP_OVERLAY_NOT_REQUIRED = 0,
    OTAP_OVERLAY_RESTART = 1,
    OTAP_OVERLAY_FAILED = 2,
};

// Database update results.
enum : u32 {
    OTAP_DBU_OK = 0,
    OTAP_DBU_REFUSED = 0x19,
    OTAP_DBU_NO_LIST = 0x80,
    OTAP_DBU_NO_FILE = 0x81,
    OTAP_DBU_NOT_REQUIRED = 0x83,
    OTAP_DBU_BAD_STATUS = 0x84,
    OTAP_DBU_BAD_FORMAT = 0x85,
    OTAP_DBU_BAD_REPLY = 0x87,
};

using OtapDbUpdateDone = void (*)(u32 code);

u32 otap_overlay_update(u32 sufi);
u32 otap_overlay_rollback(void);
// 0: started, done(code) follows; else OTAP_DBU_NO_LIST or OTAP_DBU_NOT_REQUIRED, no done.
u32 otap_db_update_start(const char *path, OtapDbUpdateDone done);
void otap_dbpatch_start(FileHandle *file, u32 length, OtapDbUpdateDone done);

// Classifies a reply of the module (DLE escapes removed, up to the first '>') to the frame that
// was sent: 0 or the playback error code.
u32 otap_dbpatch_check_reply(const u8 *frame, u32 frame_length, const u8 *reply, u32 reply_length);
// The frame at the start of data (length bytes): its length (CR included), 0 when none.
u32 otap_dbpatch_frame_length(const u8 *data, u32 length);
// The "dbpatch" log text of a sent frame into out (at least 42 bytes): ">" and 20 bytes in hex.
void otap_dbpatch_log_text(const u8 *frame, u32 length, char *out);

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_DBU_EVLOG_FILE = 17301,      // a patch file missing or still open at an entry's end
    OTAP_DBU_EVLOG_FRAME_CUT = 17302, // a frame without its CR within the data (length, 0)
    OTAP_DBU_EVLOG_RX_LONG = 17303,   // more than 600 bytes waiting (count, 0)
    OTAP_DBU_EVLOG_PORT = 17304,      // a port missing or already held (port, 0)
    OTAP_DBU_EVLOG_UNCHECKED = 17305, // a patch file that failed the file check (sufi, 0)
};
