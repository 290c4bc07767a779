// otap/install/otap_zreader.h: inflating one zlib stream that starts at an offset of an open
// file, handed out in pieces of the caller's choosing.
//
// Each reader keeps its own file offset and moves the handle there before it reads, so several
// readers may share one handle. Input is read at most OTAP_ZLIB_INPUT_BYTES at a time into the
// reader's own buffer; output goes straight into the caller's buffer. zlib draws on the
// compression pool (BaseLibrary/zpool.h): three readers at most, a fourth open fails.
//
// Read status: 0 the bytes asked for were produced and the stream goes on; 1 the stream ended
// (the count may be short); -2 the file ended before the stream did; -3 corrupt data or a
// preset dictionary; -4 zlib ran out of memory. A stream whose last compressed byte is the
// file's last byte ends with 1, whatever the sizes: input that zlib has taken but not yet turned
// into output is drained before the file's end counts.
//
// Calls: one task (FS_CLIENT); the reader borrows the file handle and never closes it.
#pragma once
#include <zlib.h>

#include "platform/types.h"

struct FileHandle;

constexpr u32 OTAP_ZLIB_INPUT_BYTES = 128;
enum : s32 {
    OTAP_ZLIB_OK = 0,
    OTAP_ZLIB_END = 1,
    OTAP_ZLIB_FILE_ENDED = -2,
    OTAP_ZLIB_DATA = -3,
    OTAP_ZLIB_MEMORY = -4,
};

struct OtapZlibContext {
    FileHandle *file;
    u32 next_offset;  // where the next refill reads
    u8 input[OTAP_ZLIB_INPUT_BYTES];
};

// The stream; its opaque field points to the reader's context. total_out counts the bytes
// produced so far.
using OtapZlibReader = z_stream;

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_ZLIB_EVLOG_STATE = 16011,   // a read with no reader, context or input (which, 0)
    OTAP_ZLIB_EVLOG_STREAM = 16012,  // zlib answered a stream error (result, 0)
};

OtapZlibReader *otap_zlib_reader_open(FileHandle *file, u32 offset);
u32 otap_zlib_read(s32 *status, OtapZlibReader *reader, void *buffer, u32 length);
void otap_zlib_reader_close(OtapZlibReader *reader);
