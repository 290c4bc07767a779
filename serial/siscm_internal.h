// serial/siscm_internal.h: what the command module's framing (siscm.cpp) and its commands
// (siscm_cmds.cpp) share. Not for other folders.
#pragma once
#include "platform/types.h"
#include "serial/siscm.h"
#include "storage/config_db.h"

struct DbWriter;

// The database transfer cursor: one per module instance.
struct SiscmCursor {
    DbWriter *writer;     // the write transaction (command b), null when none
    DbHandle *stored;     // the stored database, for reads and copies
    u32 database;         // 0..3 (command p)
    u8 record;            // 0 identity, 1 record directory, 2 field directory, 3.. data
    u16 first_instance;
    u16 last_instance;
    u8 first_field;
    u8 last_field;
    u16 instance;         // the current position of a stream
    u8 field;
    u16 element;
    u16 counter;          // entries or items of a directory or identity stream
    u8 end;               // the range is done
    u8 ranged;            // command x chose the range (else the whole record)
    u64 bits;             // the accumulator, least significant bit first
    u32 bit_count;
    // A directory entry being taken from a write (record 1 or 2) and the running prefix sum.
    u32 entry[6];
    u8 entry_index;
    u32 prefix_sum;
    u8 group_index;
    u8 last_entry_record;
    // Values of the current field of a data-record stream.
    u8 have_count;        // the element count of the current field is known
    u16 count;            // elements of the current field
    u8 reading;           // a read stream is in progress (paced by transmit space)
    u8 writing;           // the stream position belongs to a write (else a write restarts)
    u32 checksum;         // command c: the running sum of the stream's bytes
    u8 checksum_only;
    u8 checksum_expected_given;
    u32 checksum_expected;
};

// The module's kept flags.
struct SiscmModule {
    SiscmState *state;
    u8 extended;
    u8 granted;
    u8 challenge_pending;
    u32 challenge_time;
    u32 challenge_identity;
    u8 enforced;
    u8 locked;
    u32 key[4];
    u32 sum_failures;     // line-checksum failures in a row
    SiscmOps ops;
};
SiscmModule &siscm_module(void);

// Runs the command of the parsed line (rx[0] the code, rx[1..] the parameters).
u32 siscm_run_command(SiscmState *state, u8 code);
// Releases the cursor's database handles (no commit).
void siscm_release_handles(SiscmCursor *cursor);
// The transmit room came back for a paced read.
void siscm_resume_read(SiscmState *state);
// The access answer (command ar).
u32 siscm_access_answer(SiscmState *state);
// The line checksum of a command with one: the last parameter byte against the two's complement
// of the sum of the bytes from data to the last. Counts failures in a row.
bool siscm_line_sum_ok(const u8 *data, u32 count, u8 sum);
// The write-sequence check of w, ws and vaw (fixed parameter bytes before the sequence byte):
// 0 with the data, its length and the sequence's low 7 bits; else the status (5, 2 or 3).
u32 siscm_sequence_check(SiscmState *state, u32 fixed, const u8 **data, u32 *length,
                         u8 *sequence);
// The sequence number after seq: 1 to 127, wrapping to 1.
u8 siscm_next_sequence(u8 seq);
// The voice-announcement transfers (varm, varh, vaw, vac, var, vav, vaf): the result, or
// SISCM_BACKGROUND while the DSP works (the status reply and the prompt follow).
u32 siscm_va_command(SiscmState *state, u8 code);
