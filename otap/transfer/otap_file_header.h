// otap/transfer/otap_file_header.h: the header that begins every file received over the air.
//
//   0  format id (1)      must be 0
//   1  SUFI (4)           0xFFFFFFFF is invalid
//   5  file format (1)    0 update file, 1 database patch, 2 manifest, 3 no reader of its own
//   6  data length (4)    data bytes after the header
//   10 data CRC-32 (4)    zlib's CRC-32 of the data
//   14 header length (2)  bytes of the entry area from offset 18
//   16 header CRC (2)     CRC-16/GSM of the 18 bytes (16-17 as zero), then each entry's tag,
//                         length and value, then the terminator 255 when there are entries
//   18 entries {tag, length, value}, closed by the terminator 255; absent (length 0) when none
// then the data; bytes after the data are ignored. Big-endian throughout.
//
// The parser reads only what the file holds: every length is checked against the bytes left
// before it is read (the file system treats a read past the end as fatal), and an entry that
// would run past the entry area refuses the header. Rejections are written to the OTAP log.
//
// Calls: the FS_CLIENT task (reads block it while the flash is read). Headers and their entries
// belong to the caller of otap_parse_file_header or otap_hdr_new.
#pragma once
#include "platform/types.h"

struct FileHandle;

struct OtapHdrTlv {
    u32 tag;  // 0 to 254
    u8 length;
    u8 *value;  // heap copy, null when length is 0
    OtapHdrTlv *next;
};

struct OtapFileHeader {
    u32 sufi;
    u32 format;
    u32 data_length;
    u32 data_crc;
    OtapHdrTlv *tlvs;
};

// The data CRC-32, computed 128 bytes per step. Zeroed by its owner before the first step.
struct OtapCrcCheck {
    u32 phase;     // 0 not started, 1 running, 2 complete
    u32 position;  // the next data byte
    u32 end;       // the first byte after the data
    u32 crc;       // accumulated
    u32 expected;  // from the header
};

constexpr u32 OTAP_HDR_FIXED_BYTES = 18;
constexpr u8 OTAP_HDR_TERMINATOR = 255;
constexpr u32 OTAP_HDR_FORMAT_LAST = 3;
constexpr u32 OTAP_CRC_STEP_BYTES = 128;
enum : u32 {
    OTAP_FILE_UPDATE = 0,
    OTAP_FILE_DB_PATCH = 1,
    OTAP_FILE_MANIFEST = 2,
    OTAP_FILE_OTHER = 3,
};
enum : u32 {
    OTAP_CRC_NOT_STARTED = 0,
    OTAP_CRC_RUNNING = 1,
    OTAP_CRC_COMPLETE = 2,
};

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_HDR_EVLOG_LENGTH_MISMATCH = 5011,  // the entries' length differs from the stored one
    OTAP_HDR_EVLOG_REGION = 5012,           // a CRC region beyond the file (offset or end, size)
    OTAP_HDR_EVLOG_PHASE = 5013,            // a CRC check in an unknown phase (phase, 0)
};

// A new header read from the file's position, or null; the position is left after the last
// header byte read.
OtapFileHeader *otap_parse_file_header(FileHandle *file);
// The same parser over bytes in memory (the fuzz target's and tests' way in); *consumed gets the
// header bytes read.
OtapFileHeader *otap_parse_header_bytes(const u8 *bytes, u32 size, u32 *consumed);
OtapFileHeader *otap_hdr_new(void);
void otap_hdr_free(OtapFileHeader *header);  // null is ignored
u16 otap_hdr_tlv_length(const OtapHdrTlv *first);
u16 otap_hdr_crc(const OtapHdrTlv *first, const u8 fixed[OTAP_HDR_FIXED_BYTES]);
u16 otap_hdr_size(const OtapFileHeader *header);  // 18 + the entries' length
// Writes the whole header into out (size bytes); the bytes written, 0 when it does not fit.
u32 otap_hdr_serialize(const OtapFileHeader *header, u8 *out, u32 size);
u32 otap_hdr_sufi(const OtapFileHeader *header);
u32 otap_hdr_format(const OtapFileHeader *header);
u32 otap_hdr_data_length(const OtapFileHeader *header);
u32 otap_hdr_data_crc(const OtapFileHeader *header);
void otap_hdr_set_data_length(OtapFileHeader *header, u32 length);
void otap_hdr_set_data_crc(OtapFileHeader *header, u32 crc);
// crc continued over length bytes from offset, never past the end of the file.
u32 otap_file_crc32(FileHandle *file, u32 offset, u32 length, u32 crc);
// One step of the data CRC; true while more steps are needed. The check succeeded when the phase
// is 2 and crc equals expected.
bool otap_data_crc_step(FileHandle *file, OtapCrcCheck *check);
