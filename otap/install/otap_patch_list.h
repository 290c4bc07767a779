// otap/install/otap_patch_list.h: the files of one manifest that apply to this radio and are of
// one kind, in manifest order, each with the place of its data inside the file and whether it
// was found as a received file "ru/t/%08X.dat" or as a receipt "ru/c/%08X.dat".
//
// Built in one call in the caller's task, logged to the OTAP log at level 0. A missing or bad
// manifest, or one selected file that is missing, unusable or itself a manifest, gives none;
// files skipped by the filters do not count. A manifest without SUFIs gives an empty list.
//
// Calls: the caller's task (file reads block; never FILESYSTEM or DATABASE). The list is the
// caller's until otap_patch_list_free; only its cursor moves.
#pragma once
#include "otap/transfer/otap_files.h"
#include "platform/types.h"

constexpr u32 OTAP_PATCH_ANY_FORMAT = 256;
constexpr u8 OTAP_PATCH_ANY_NETWORK = 255;

struct OtapPatchEntry {
    char path[OTAP_PATH_BYTES];
    u32 data_offset;  // file position of the first data byte
    u32 data_length;
    u8 committed;     // 1: the receipt in "ru/c/"
    OtapPatchEntry *next;
};

struct OtapPatchList {
    u32 count;
    OtapPatchEntry *cursor;
    OtapPatchEntry *first;
};

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_PATCH_EVLOG_PATH = 12011,  // a path above 32 characters (length, sufi)
};

OtapPatchList *otap_patch_list_build(const char *manifest_path, u32 format_filter, u8 network);
u32 otap_patch_list_count(const OtapPatchList *list);
OtapPatchEntry *otap_patch_list_next(OtapPatchList *list, const u32 *index);
void otap_patch_list_free(OtapPatchList *list);
