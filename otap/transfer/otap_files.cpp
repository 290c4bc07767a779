// otap/transfer/otap_files.cpp: see otap_files.h.
#include "otap/transfer/otap_files.h"

// MINIMAL BODY until the OTAP transfer files are built: every operation does nothing.

int otap_log_path(const char *, char *, u32) { return 0; }
int otap_record_path(const char *, char *, u32) { return 0; }
int otap_transfer_dir(char *, u32) { return 0; }
int otap_transfer_path(u32, char *, u32) { return 0; }
int otap_hole_map_path(u32, char *, u32) { return 0; }
int otap_partial_path(u32, char *, u32) { return 0; }
int otap_state_path(const char *, char *, u32) { return 0; }
int otap_committed_dir(char *, u32) { return 0; }
int otap_committed_path(u32, char *, u32) { return 0; }
int otap_backup_dir(char *, u32) { return 0; }
int otap_backup_path(u32, char *, u32) { return 0; }
u32 otap_transfer_path_sufi(const char *) { return OTAP_NO_SUFI; }
u32 otap_file_open_or_create(FileHandle **, const char *) { return 1; }
u32 otap_file_write(FileHandle *, const void *, u32) { return 1; }
u32 otap_file_write_at(FileHandle *, u32, const void *, u32) { return 1; }
u32 otap_file_delete(const char *) { return 1; }
void otap_file_delete_async(const char *) {}
void otap_file_rename_async(const char *, const char *, void (*)(u32, void *), void *) {}
int otap_commit_file(u32, u32, void (*)(u32)) { return 0; }
void otap_commit_finish(u32) {}
