// otap/activation/otap_overlay.cpp: the overlay update and rollback of the image areas: which
// kinds of status word (1 the boot image in the SPI flash, 0 the application image in the
// parallel flash) the set's update files concern, and the transitions that take the staged
// copies into service or back out.
#include <initializer_list>

#include "otap/activation/otap_dbupdate.h"
#include "otap/install/otap_area.h"
#include "otap/install/otap_patch_list.h"
#include "otap/install/otap_update.h"
#include "otap/transfer/otap_files.h"
#include "storage/fs_volume.h"

namespace {

constexpr u32 kUpdateFormat = 0;
constexpr u32 kKindApp = 0;
constexpr u32 kKindBoot = 1;

}  // namespace

u32 otap_overlay_update(u32 sufi) {
    char path[OTAP_PATH_BYTES];
    otap_transfer_path(sufi, path, sizeof path);
    OtapPatchList *list = otap_patch_list_build(path, kUpdateFormat, OTAP_PATCH_ANY_NETWORK);
    if (list == nullptr) {
        return OTAP_OVERLAY_FAILED;
    }
    bool concerned[2] = {false, false};
    for (OtapPatchEntry *e = list->first; e != nullptr; e = e->next) {
        FileHandle *f = nullptr;
        if (fs_open(&f, e->path) != 0 || f == nullptr) {
            fs_close(&f);
            otap_patch_list_free(list);
            return OTAP_OVERLAY_FAILED;
        }
        fs_seek(f, e->data_offset);
        OtapUpdateDescriptor *d =
            e->data_length >= OTAP_UPDATE_DESC_BYTES ? otap_update_desc_read(f) : nullptr;
        if (d == nullptr) {
            fs_close(&f);
            otap_patch_list_free(list);
            return OTAP_OVERLAY_FAILED;
        }
        concerned[otap_update_desc_target(d) == 0 ? kKindBoot : kKindApp] = true;
        otap_update_desc_free(d);
        fs_close(&f);
    }
    otap_patch_list_free(list);
    bool restart = false;
    bool failed = false;
    for (u32 kind : {kKindBoot, kKindApp}) {
        if (!concerned[kind]) {
            continue;
        }
        if (otap_staging_state_is_1(kind)) {
            if (otap_bank_transition(kind, 0) == 0) {
                return OTAP_OVERLAY_FAILED;
            }
            restart = true;
        } else if (otap_active_state_4_to_6(kind)) {
            if (otap_bank_transition(kind, 1) == 0) {
                return OTAP_OVERLAY_FAILED;
            }
        } else {
            failed = true;
        }
    }
    if (failed) {
        return OTAP_OVERLAY_FAILED;
    }
    return restart ? OTAP_OVERLAY_RESTART : OTAP_OVERLAY_NOT_REQUIRED;
}

u32 otap_overlay_rollback(void) {
    bool requested = false;
    for (u32 kind : {kKindBoot, kKindApp}) {
        if (otap_staging_state_7_or_8(kind)) {
            if (otap_bank_transition(kind, 2) == 0) {
                return OTAP_OVERLAY_FAILED;
            }
            requested = true;
        }
    }
    return requested ? OTAP_OVERLAY_RESTART : OTAP_OVERLAY_NOT_REQUIRED;
}
