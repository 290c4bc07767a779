// otap/install/otap_update.h: update files (file format 0) and the plain and inflating install
// engines.
//
// Update descriptor, the first 7 data bytes (big-endian):
//   0 version (0)   1 method (0 plain, 1 zlib stream, 2 "BZDIFF40" patch)   2 target area id
//   3 offset (u32): where the image begins inside the target area
//   7 payload, to the end of the data
// A descriptor of another version, of an unknown method, of a target area above 2, or cut short
// by the end of the file is refused (null). The payload always goes into the staging copy of the
// target area.
//
// One install job at a time: otap_update_apply opens the file, checks its header (format 0), its
// data length and its data CRC-32 (in 128-byte pieces, a few per message), reads the descriptor
// and hands the payload to the method's engine; the engine's result ends the job through
// otap_update_done, which calls the caller's completion with 1 (installed) or 0.
//
// The engines run in FS_CLIENT, 128 bytes per message, their progress (bytes written) in the
// shared progress file "ru/t/patch_state" (otap/install/otap_patch.h): a plain copy resumes by
// skipping what was written, an inflating copy inflates from the stream's start again and writes
// only from the saved count on.
//
// Calls: the FS_CLIENT task.
#pragma once
#include "platform/types.h"

struct FileHandle;
struct OtapApplyRequest;

constexpr u32 OTAP_UPDATE_DESC_BYTES = 7;
constexpr u32 OTAP_INSTALL_STEP_BYTES = 128;

enum : u32 {
    OTAP_METHOD_PLAIN = 0,
    OTAP_METHOD_ZLIB = 1,
    OTAP_METHOD_BZDIFF = 2,
    OTAP_METHOD_COUNT = 3,
};

// Results of the plain and inflating engines (the patch applier has its own, otap_patch.h).
enum : u32 {
    OTAP_INSTALL_DONE = 0,
    OTAP_INSTALL_READ = 4,        // the reader cannot be opened, or the stream failed or ran dry
    OTAP_INSTALL_WRITE = 6,       // a write into the target area failed
    OTAP_INSTALL_STATE_FILE = 8,  // the progress file cannot be opened or a save failed
    OTAP_INSTALL_BUSY = 9,        // an engine already runs, or a step finds its source missing
    OTAP_INSTALL_CHECK = 10,      // the file's data CRC-32 or length does not hold
};

struct OtapUpdateDescriptor {
    u32 method;
    u32 target;
    u32 offset;
    u32 payload_position;  // the file position right after the descriptor
    FileHandle *file;      // borrowed
};

using OtapUpdateDone = void (*)(u32 ok);

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_UPDATE_EVLOG_BUSY = 18011,       // a header or descriptor still held (which, 0)
    OTAP_UPDATE_EVLOG_OPEN = 18012,       // the update file cannot be opened (result, 0)
    OTAP_UPDATE_EVLOG_HEADER = 18013,     // no header, or a file format other than 0 (format, 0)
    OTAP_UPDATE_EVLOG_DESC = 18014,       // a refused descriptor (version or method, bytes left)
    OTAP_UPDATE_EVLOG_IDLE = 18015,       // a job end without a job (result, 0)
    OTAP_UPDATE_EVLOG_NO_SOURCE = 18016,  // an engine step without its file or reader (result, 0)
    OTAP_UPDATE_EVLOG_SAVE = 18017,       // a save of the progress file failed (written, 0)
    OTAP_UPDATE_EVLOG_CHECK = 18018,      // the data CRC-32 or length does not hold (sufi, 0)
};

u32 otap_update_apply(const char *path, OtapUpdateDone completion);
void otap_update_done(u32 result);
OtapUpdateDescriptor *otap_update_desc_read(FileHandle *file);
// The same checks on bytes in memory (size: how many the caller has); fills method, target and
// offset of out and answers true when the descriptor is usable.
bool otap_update_desc_parse(const u8 *bytes, u32 size, OtapUpdateDescriptor *out);
OtapUpdateDescriptor *otap_update_desc_new(FileHandle *file, u32 method, u32 target, u32 offset);
u32 otap_update_desc_target(const OtapUpdateDescriptor *descriptor);
void otap_update_desc_free(OtapUpdateDescriptor *descriptor);  // null is ignored

void otap_install_plain_start(const OtapApplyRequest *request);
void otap_install_inflate_start(const OtapApplyRequest *request);
void otap_install_finish(u32 result);
