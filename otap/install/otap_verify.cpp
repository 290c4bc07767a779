// otap/install/otap_verify.cpp: manifest verification and the activation check.
#include "otap/install/otap_verify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/activation/otap_activation.h"
#include "otap/install/otap_manifest.h"
#include "otap/install/otap_sched.h"
#include "otap/transfer/otap_entity.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_log.h"
#include "storage/fs_volume.h"

namespace {

constexpr u32 kVersionTextBytes = 32;  // at most 31 characters and the terminator

#define VLOG(...) otap_log_print(OTAP_LOG_LEVEL_ALL, __VA_ARGS__)

// The manifest body of the SUFI's transfer file; null when there is no file, no header, another
// format or no body.
OtapManifest *load(u32 sufi) {
    char name[OTAP_PATH_BYTES];
    otap_transfer_path(sufi, name, sizeof name);
    FileHandle *file = nullptr;
    if (fs_exists(name) == 0 || fs_open(&file, name) != 0 || file == nullptr) {
        return nullptr;
    }
    OtapFileHeader *header = otap_parse_file_header(file);
    OtapManifest *manifest = nullptr;
    if (header != nullptr && otap_hdr_format(header) == OTAP_FILE_MANIFEST) {
        manifest = otap_manifest_read(file);
    }
    otap_hdr_free(header);
    fs_close(&file);
    return manifest;
}

bool hwid_passes(const OtapManifestRecord *record) {
    OtapManifestHwid check{};
    if (!otap_manifest_hwid_get(record, &check)) {
        VLOG("Verify: Get Hardware Id Check Failed");
        return false;
    }
    const char *text = otap_platform_text(check.component, 3);
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    const size_t prefix = std::strlen(check.name);
    const size_t length = std::strlen(text);
    if (prefix >= length) {
        VLOG("Verify: strlen was too big %u (%u)", static_cast<unsigned>(prefix),
             static_cast<unsigned>(length));
        return false;
    }
    if (std::strncmp(text, check.name, prefix) != 0) {
        VLOG("Verify: HWID Comparison Failed %s (%s)", check.name, text);
        return false;
    }
    if (text[prefix] != '_') {
        VLOG("Verify: Couldn't find '_' in %s", text + prefix);
        return false;
    }
    // The digits after the '_'; the number stops at the first other character and saturates, so a
    // long run of digits cannot wrap into the range.
    u64 number = 0;
    for (const char *p = text + prefix + 1; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + static_cast<u64>(*p - '0');
        if (number > 0xFFFFFFFFull) {
            number = 0x100000000ull;
            break;
        }
    }
    if (number < check.minimum || number > check.maximum) {
        VLOG("Verify: Version check failed");
        return false;
    }
    return true;
}

bool version_passes(const OtapManifestRecord *record) {
    OtapManifestVersion check{};
    if (!otap_manifest_version_get(record, &check)) {
        VLOG("Verify: File Version Check Failed");
        return false;
    }
    static const u32 kKinds[] = {0, 1, 2, 4};  // the product code (kind 3) is never compared
    const size_t name_length = std::strlen(check.name);
    for (u32 kind : kKinds) {
        const char *text = otap_platform_text(check.component, kind);
        if (text == nullptr || std::strncmp(text, check.name, name_length) != 0) {
            continue;
        }
        char expected[kVersionTextBytes];
        std::snprintf(expected, sizeof expected, "%s_%u.%02u.%02u.%04u", check.name,
                      static_cast<unsigned>(check.major), static_cast<unsigned>(check.minor),
                      static_cast<unsigned>(check.patch), static_cast<unsigned>(check.build));
        if (std::strcmp(text, expected) != 0) {
            VLOG("Verify: File Version Check Failed");
            return false;
        }
        return true;
    }
    // Nothing to compare with: the check passes, as the server expects, and leaves its trace.
    evlog_record_input(OTAP_VERIFY_EVLOG_NO_TEXT, SYS_HERE(), check.component, 0);
    return true;
}

bool checks_pass(const OtapManifest *manifest) {
    const u32 stated = otap_manifest_record_count(manifest);
    OtapManifestRecord **records = nullptr;
    u32 fetched = 0;
    if (stated != 0) {
        records = static_cast<OtapManifestRecord **>(mem_alloc(stated * sizeof *records));
        fetched = otap_manifest_records(manifest, records);
    }
    bool ok = true;
    if (fetched != stated) {
        VLOG("Manifest Check Count failure (%u)", static_cast<unsigned>(stated));
        ok = false;
    }
    for (u32 i = 0; ok && i < fetched; ++i) {
        switch (otap_manifest_record_kind(records[i])) {
        case OTAP_MANIFEST_HWID:
            if (!hwid_passes(records[i])) {
                VLOG("Verify: HWID Check Failed");
                ok = false;
            }
            break;
        case OTAP_MANIFEST_VERSION_CHECK:
            ok = version_passes(records[i]);
            break;
        default:
            break;
        }
    }
    if (records != nullptr) {
        mem_free(records);
    }
    return ok;
}

bool unit_file_exists(u32 sufi) {
    char name[OTAP_PATH_BYTES];
    otap_committed_path(sufi, name, sizeof name);
    if (fs_exists(name) != 0) {
        return true;
    }
    otap_transfer_path(sufi, name, sizeof name);
    return fs_exists(name) != 0;
}

u32 units_pass(const OtapManifest *manifest) {
    const u32 stated = otap_manifest_sufi_count(manifest);
    if (stated == 0) {
        return OTAP_VERIFY_CONTENT;
    }
    auto *sufis = static_cast<u32 *>(mem_alloc(stated * sizeof(u32)));
    u32 result = otap_manifest_sufis(manifest, sufis) == stated ? OTAP_VERIFY_OK : OTAP_VERIFY_CONTENT;
    u8 networks[255];
    for (u32 i = 0; result == OTAP_VERIFY_OK && i < stated; ++i) {
        if (!unit_file_exists(sufis[i])) {
            result = OTAP_VERIFY_CONTENT;
            break;
        }
        const u32 count = otap_manifest_sufi_networks_length(manifest, sufis[i]);
        if (otap_manifest_sufi_networks(manifest, sufis[i], networks) != count) {
            result = OTAP_VERIFY_CONTENT;
            break;
        }
        for (u32 n = 0; n < count; ++n) {
            if (!otap_platform_type_matches(networks[n])) {
                result = OTAP_VERIFY_SYSTEM;
                break;
            }
        }
    }
    mem_free(sufis);
    return result;
}

}  // namespace

u32 otap_verify_manifest(u32 sufi, bool full) {
    OtapManifest *manifest = load(sufi);
    if (manifest == nullptr) {
        return OTAP_VERIFY_CONTENT;
    }
    if (!checks_pass(manifest)) {
        otap_manifest_free(manifest);
        VLOG("Verify: Manifest Checks Failed!");
        return OTAP_VERIFY_SYSTEM;
    }
    const u32 result = full ? units_pass(manifest) : OTAP_VERIFY_OK;
    otap_manifest_free(manifest);
    return result;
}

bool otap_manifest_usable(u32 sufi) { return otap_verify_manifest(sufi, false) == OTAP_VERIFY_OK; }

u32 otap_check_activation(const OtapActivationRecord *record, u32 manifest_sufi, u32 sufi) {
    if (sufi == record->sufi && (record->op == OTAP_OP_ACTIVATED || record->op == OTAP_OP_ROLLED_BACK)) {
        return OTAP_ACT_ALREADY_ACTIVATED;
    }
    if (sufi != manifest_sufi) {
        return OTAP_ACT_NOT_CURRENT;
    }
    const u32 verified = otap_verify_manifest(sufi, true);
    if (verified != OTAP_VERIFY_OK) {
        return verified;
    }
    switch (otap_sched_manifest_state(sufi)) {
    case OTAP_MANIFEST_UNKNOWN:
        return OTAP_ACT_NOT_CURRENT;
    case OTAP_MANIFEST_WORKING:
        return OTAP_ACT_NOT_READY;
    case OTAP_MANIFEST_FAILED:
        return OTAP_ACT_PREPATCH_FAILED;
    default:
        return OTAP_ACT_MAY_ACTIVATE;
    }
}
