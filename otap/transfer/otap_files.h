// otap/transfer/otap_files.h: the tree "ru/" of over-the-air programming on the file system, its
// path builders, the file operations the OTAP components share, and the commit of an applied
// update file.
//
//   "ru/l/%s"        the OTAP log files
//   "ru/u/%s"        the record store: "task", "entity", "record", "string", "backup"
//   "ru/t/%08X.dat"  a received file, by SUFI (eight upper-case hexadecimal digits)
//   "ru/t/%08X.map"  the progress record of a transfer
//   "ru/t/%08X.prt"  the partial data of a transfer
//   "ru/t/%s"        the state files of the flash jobs ("patch_state", "copy_state", "erase_state")
//   "ru/c/%08X.dat"  the receipt of an applied file
//   "ru/b/%02X"      the database backups
//   "ru/disco"       the discovery file
// Every name is at most 32 characters; callers pass buffers of OTAP_PATH_BYTES.
//
// The waiting operations block the calling task until the FILESYSTEM task has done the request:
// never call them from the FILESYSTEM or the DATABASE task. Results are the file system's codes
// (FS_DONE, FS_NOT_FOUND, FS_NO_ROOM).
//
// A commit replaces the received file "ru/t/%08X.dat" by its receipt "ru/c/%08X.dat": the same
// header with data length keep and data CRC-32 0, and the first keep data bytes. One commit runs
// at a time, in the FS_CLIENT task; its completion runs there.
#pragma once
#include "platform/types.h"

struct FileHandle;

constexpr u32 OTAP_PATH_BYTES = 33;
constexpr u32 OTAP_NO_SUFI = 0xFFFFFFFF;
inline constexpr char OTAP_DISCOVERY_PATH[] = "ru/disco";
inline constexpr char OTAP_PATCH_STATE[] = "patch_state";
inline constexpr char OTAP_COPY_STATE[] = "copy_state";
inline constexpr char OTAP_ERASE_STATE[] = "erase_state";

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_FILES_EVLOG_HANDLE_LEFT = 3011,    // fs_open left a handle while reporting absent (0, 0)
    OTAP_FILES_EVLOG_RECEIPT_HANDLE = 3012, // a commit found a receipt handle still held (sufi, 0)
    OTAP_FILES_EVLOG_NO_BUFFER = 3013,      // a commit step without its receipt bytes (sufi, 0)
};

// Path builders: the text length (as str_printf).
int otap_log_path(const char *name, char *buffer, u32 size);
int otap_record_path(const char *name, char *buffer, u32 size);
int otap_transfer_dir(char *buffer, u32 size);
int otap_transfer_path(u32 sufi, char *buffer, u32 size);
int otap_hole_map_path(u32 sufi, char *buffer, u32 size);
int otap_partial_path(u32 sufi, char *buffer, u32 size);
int otap_state_path(const char *name, char *buffer, u32 size);
int otap_committed_dir(char *buffer, u32 size);
int otap_committed_path(u32 sufi, char *buffer, u32 size);
int otap_backup_dir(char *buffer, u32 size);
int otap_backup_path(u32 number, char *buffer, u32 size);
// The SUFI of a name "ru/t/<hex>.<something>", else OTAP_NO_SUFI.
u32 otap_transfer_path_sufi(const char *name);

// Opens name, creating it when absent; *handle is the open file on FS_DONE, else null.
u32 otap_file_open_or_create(FileHandle **handle, const char *name);
// Writes at the file's position, which advances by length.
u32 otap_file_write(FileHandle *handle, const void *data, u32 length);
// Writes at offset; the position is left alone.
u32 otap_file_write_at(FileHandle *handle, u32 offset, const void *data, u32 length);
u32 otap_file_delete(const char *name);
// Posts a delete and returns; nobody learns the result.
void otap_file_delete_async(const char *name);
// Posts a rename and returns; callback(result, context) runs later in FS_CLIENT.
void otap_file_rename_async(const char *old_name, const char *new_name,
                            void (*callback)(u32 result, void *context), void *context);

// 1 when the commit has started (completion(1 or 0) follows in FS_CLIENT), 0 when it did not
// (no completion). keep: data bytes kept in the receipt.
int otap_commit_file(u32 sufi, u32 keep, void (*completion)(u32 ok));
void otap_commit_finish(u32 ok);
