// otap/install/otap_patch_list.cpp: building and walking the patch list.
#include "otap/install/otap_patch_list.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/install/otap_manifest.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_log.h"
#include "storage/fs_volume.h"

namespace {

constexpr u32 LEVEL = OTAP_LOG_LEVEL_ALL;

void free_entries(OtapPatchEntry *e) {
    while (e != nullptr) {
        OtapPatchEntry *next = e->next;
        mem_free(e);
        e = next;
    }
}

// The manifest of the file, or none; the file is closed either way.
OtapManifest *read_manifest(const char *path) {
    FileHandle *file = nullptr;
    if (fs_open(&file, path) != 0) {
        return nullptr;
    }
    OtapManifest *m = nullptr;
    OtapFileHeader *header = otap_parse_file_header(file);
    if (header != nullptr && otap_hdr_format(header) == OTAP_FILE_MANIFEST) {
        m = otap_manifest_read(file);
    }
    otap_hdr_free(header);
    fs_close(&file);
    return m;
}

// Fills the entry's data place and returns the file's format, or false when unusable.
bool read_entry(OtapPatchEntry *entry, u32 *format) {
    FileHandle *file = nullptr;
    if (fs_open(&file, entry->path) != 0) {
        return false;
    }
    OtapFileHeader *header = otap_parse_file_header(file);
    bool ok = false;
    if (header != nullptr) {
        entry->data_offset = fs_tell(file);
        entry->data_length = otap_hdr_data_length(header);
        *format = otap_hdr_format(header);
        ok = true;
    }
    otap_hdr_free(header);
    fs_close(&file);
    return ok;
}

}  // namespace

OtapPatchList *otap_patch_list_build(const char *manifest_path, u32 format_filter, u8 network) {
    auto *list = static_cast<OtapPatchList *>(mem_calloc(1, sizeof(OtapPatchList)));
    otap_log_print(LEVEL, "PatchList: Reading %s for sufis", manifest_path);
    OtapManifest *m = read_manifest(manifest_path);
    if (m == nullptr) {
        mem_free(list);
        return nullptr;
    }
    const u32 count = otap_manifest_sufi_count(m);
    u32 *sufis = static_cast<u32 *>(mem_alloc((count == 0 ? 1 : count) * sizeof(u32)));
    if (otap_manifest_sufis(m, sufis) != count) {
        fatal(count, 0, SYS_HERE());
    }
    OtapPatchEntry **tail = &list->first;
    bool failed = false;
    for (u32 i = 0; i < count && !failed; ++i) {
        const u32 sufi = sufis[i];
        otap_log_print(LEVEL, "PatchList: checking SUFI %08X for network ID %u", sufi, network);
        if (network != OTAP_PATCH_ANY_NETWORK && !otap_manifest_sufi_applies(m, sufi, network)) {
            continue;
        }
        auto *entry = static_cast<OtapPatchEntry *>(mem_calloc(1, sizeof(OtapPatchEntry)));
        int length = otap_transfer_path(sufi, entry->path, sizeof entry->path);
        if (fs_exists(entry->path) == 0) {
            length = otap_committed_path(sufi, entry->path, sizeof entry->path);
            entry->committed = 1;
        }
        if (length < 0 || static_cast<u32>(length) >= OTAP_PATH_BYTES) {
            evlog_record(OTAP_PATCH_EVLOG_PATH, SYS_HERE(), static_cast<u32>(length), sufi);
        }
        otap_log_print(LEVEL, "PatchList: Adding %s to patch list", entry->path);
        u32 format = 0;
        if (!read_entry(entry, &format) || format == OTAP_FILE_MANIFEST) {
            otap_log_print(LEVEL, "PatchList: Couldn't add %s to patch list", entry->path);
            mem_free(entry);
            failed = true;
            break;
        }
        if (format_filter != OTAP_PATCH_ANY_FORMAT && format != format_filter) {
            mem_free(entry);
            continue;
        }
        *tail = entry;
        tail = &entry->next;
        ++list->count;
    }
    mem_free(sufis);
    otap_manifest_free(m);
    if (failed) {
        free_entries(list->first);
        mem_free(list);
        return nullptr;
    }
    list->cursor = list->first;
    return list;
}

u32 otap_patch_list_count(const OtapPatchList *list) { return list->count; }

OtapPatchEntry *otap_patch_list_next(OtapPatchList *list, const u32 *index) {
    OtapPatchEntry *e = list->cursor;
    if (index != nullptr) {
        if (*index >= list->count) {
            return nullptr;
        }
        e = list->first;
        for (u32 i = 0; i < *index; ++i) {
            e = e->next;
        }
    }
    if (e != nullptr) {
        list->cursor = e->next;
    }
    return e;
}

void otap_patch_list_free(OtapPatchList *list) {
    if (list == nullptr) {
        return;
    }
    free_entries(list->first);
    mem_free(list);
}
