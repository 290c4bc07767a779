// otap/install/otap_patch.h: the "BZDIFF40" patch applier, and the request and progress record
// that every install engine shares.
//
// Patch, from the position the request hands over (lengths as patch_read_offt reads them):
//   0   magic "BZDIFF40"
//   8   control block length (compressed bytes)
//   16  diff block length (compressed bytes)
//   24  new size (bytes of the new image)
//   32  control block: one zlib stream of triples {add length x, extra length y, old move z}
//   then the diff block (one zlib stream) and the extra block (one zlib stream, to the file's end)
// For each triple: x bytes new[p + i] = diff[i] + old[o + i] (mod 256), then y extra bytes copied
// as they stand, then the old position moves by z. The old image is read from the active copy of
// the target area, the new one written into its staging copy, both from the request's offset.
//
// The job runs in FS_CLIENT, one step per message (at most 128 bytes of each stream): a triple, an
// add slice or an extra slice. After every step the step count is saved in the shared progress
// file "ru/t/patch_state"; a job started again for the same update replays the saved steps
// (stream reads and position arithmetic only, no flash access) and goes on live from there.
//
// Progress file (the plain, inflating and patch engines alike): big-endian u32 SUFI, method,
// target area, offset, progress (bytes written, or steps for a patch). A file written for another
// job (any of the first four differs) is ignored and replaced: a job never resumes from another's
// progress.
//
// Calls: patch_start from FS_CLIENT (the update dispatcher, one install job at a time).
#pragma once
#include "platform/types.h"

struct FileHandle;
struct OtapStateFile;

// What the update dispatcher hands to an install engine. The file stays the dispatcher's.
struct OtapApplyRequest {
    FileHandle *file;  // open, positioned at the payload
    u32 end;           // the first file position after the payload (the end of the file's data)
    u32 target;        // target area id
    u32 offset;        // where the image begins inside the area (old and new alike)
    void (*completion)(u32 result);
    u32 sufi;    // the update file's SUFI: the job's identity in the progress file
    u32 method;  // the descriptor's method
};

constexpr u32 BZDIFF_HEADER_BYTES = 32;
constexpr u32 BZDIFF_TRIPLE_BYTES = 24;
constexpr u32 BZDIFF_STEP_BYTES = 128;
inline constexpr char BZDIFF_MAGIC[8] = {'B', 'Z', 'D', 'I', 'F', 'F', '4', '0'};

// Results of the patch applier.
enum : u32 {
    PATCH_DONE = 0,
    PATCH_BAD = 1,          // bad magic, header, lengths or streams; a failed read or add write
    PATCH_EXTRA_WRITE = 3,  // a write of extra bytes failed
    PATCH_STATE_FILE = 8,   // the progress file cannot be opened, or a save failed
    PATCH_READER = 9,       // a reader cannot be opened or is missing
};

// Phases of a patch step.
enum : u32 {
    PATCH_PHASE_TRIPLE = 0,
    PATCH_PHASE_ADD = 1,
    PATCH_PHASE_EXTRA = 2,
};

// The shared progress file.
constexpr u32 OTAP_PROGRESS_BYTES = 20;

// Event lines (aux1, aux2).
enum : s32 {
    PATCH_EVLOG_NEGATIVE = 17011,   // a negative length in the header or a triple (value, which)
    PATCH_EVLOG_SHORT = 17012,      // fewer than 32 header bytes left in the file (left, 0)
    PATCH_EVLOG_NO_READER = 17013,  // a step without its reader (phase, 0)
    PATCH_EVLOG_SAVE = 17014,       // a save of the progress file failed (steps, 0)
    PATCH_EVLOG_FOREIGN = 17015,    // a progress file of another job was replaced (its SUFI, ours)
};

// The header's three lengths, and a triple.
struct BzdiffHeader {
    u32 control_length;
    u32 diff_length;
    u32 new_size;
};
struct BzdiffTriple {
    u32 add_length;
    u32 extra_length;
    s32 adjustment;
};

// The 32 header bytes (size: how many the caller has): PATCH_DONE and the lengths when the magic
// holds, no length is negative, the control and diff blocks lie within `blocks` bytes (what the
// file holds after the header) and the new image within `room` bytes; else PATCH_BAD.
u32 patch_header_read(const u8 *bytes, u32 size, u32 blocks, u32 room, BzdiffHeader *out);
// A triple read at new_position: PATCH_DONE when neither length is negative and the add fits
// the new size; else PATCH_BAD. (The extra length is checked after the add.)
u32 patch_triple_read(const u8 bytes[BZDIFF_TRIPLE_BYTES], u32 new_position, u32 new_size,
                      BzdiffTriple *out);

void patch_start(const OtapApplyRequest *request);
void patch_apply_bzdiff(const OtapApplyRequest *request);
void patch_step(void);
bool patch_step_add(void);
void patch_state_saved(u32 ok);
void patch_finish(u32 result);
s32 patch_read_offt(const u8 bytes[8]);

// The shared progress file of the install engines: opens (or creates) it for the request's job;
// *progress gets the stored progress of the same job, else 0 (and the file is rewritten for this
// job). Null when it cannot be opened or written.
OtapStateFile *otap_progress_open(const OtapApplyRequest *request, u32 *progress,
                                  void (*completion)(u32 ok));
void otap_progress_save(OtapStateFile *file, const OtapApplyRequest *request, u32 progress);
