// otap/activation/otap_backup.h: the database backup engine: the four configuration database
// volumes saved into "ru/b/%02X" before an activation changes them and loaded back when it fails
// or is rolled back; the clean-up of the OTAP storage.
//
// A backup file is a sequence of 516-byte records, one per logical block of the volume that
// holds data, in ascending block order: the block number (u32, big-endian) and the block's 512
// bytes. An empty volume gives an empty file, and an empty file restores an empty volume.
//
// Set order: volume 3, 0, 1, 2; a restore empties volumes 1 and 2 first (their blocks that the
// backup does not list stay free even when the load fails).
//
// Calls: FS_CLIENT task (3) only; every completion runs there. One run at a time.
#pragma once
#include "platform/types.h"

struct FileHandle;

constexpr u32 OTAP_BACKUP_VOLUMES = 4;
constexpr u32 OTAP_BACKUP_RECORD_BYTES = 516;
constexpr u32 OTAP_BACKUP_RECORDS_PER_WRITE = 4;

using OtapBackupDone = void (*)(bool ok);

bool otap_backup_start(OtapBackupDone done);
bool otap_restore_start(OtapBackupDone done);
bool otap_backups_exist(void);
void otap_backups_delete(void);
void otap_clean_storage(bool all);

bool otap_volume_save(u32 volume, FileHandle *file, OtapBackupDone done);
bool otap_volume_load(u32 volume, FileHandle *file, OtapBackupDone done, bool empty_first);

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_BACKUP_EVLOG_STRAY = 17201,     // a write completion for another request (0, 0)
    OTAP_BACKUP_EVLOG_BAD_RECORD = 17202, // a restore record outside the volume (block, volume)
};
