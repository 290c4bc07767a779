// otap/install/otap_manifest.h: the body of a manifest file (file format 2): the checks a radio
// must pass before a release may be installed and the SUFIs of the release's files, each with
// the network ids it is meant for.
//
// Body, read from the file position after the header, big-endian:
//   u8 body version (0), u8 record count N, N records, u8 SUFI count M,
//   M entries {u32 SUFI, u8 network id count K, K network ids of one byte}
// Record: u8 kind, u8 name length L, L name bytes (no terminator), then
//   kind 0 hardware id check: u32 minimum, u32 maximum, u8 component   (9 bytes)
//   kind 1 version check:     u8 major, u8 minor, u8 patch, u16 build, u8 component (6 bytes)
// The reader never reads past the end of the file: a body cut short anywhere, an empty body, a
// version other than 0 and a record of another kind give none (the bad kind and a short body
// are recorded). A NUL inside a name ends the name.
//
// Calls: the caller's task (the file reads block while the flash is read). A manifest belongs to
// its caller until otap_manifest_free; it never changes in between.
#pragma once
#include "platform/types.h"

struct FileHandle;
struct OtapManifestRecord;

constexpr u32 OTAP_MANIFEST_VERSION = 0;
constexpr u32 OTAP_MANIFEST_NO_SUFI = 0xFFFFFFFF;
enum : u32 {
    OTAP_MANIFEST_HWID = 0,
    OTAP_MANIFEST_VERSION_CHECK = 1,
};
constexpr u32 OTAP_MANIFEST_HWID_BYTES = 9;
constexpr u32 OTAP_MANIFEST_VERSION_BYTES = 6;

struct OtapManifestLink {
    OtapManifestRecord *record;
    OtapManifestLink *next;
};

struct OtapManifestSufi {
    u32 sufi;
    u8 network_count;
    u8 *networks;  // heap copy, null when the count is 0
    OtapManifestSufi *next;
};

struct OtapManifest {
    u16 record_count;
    OtapManifestLink *records;
    u16 sufi_count;
    OtapManifestSufi *sufis;
};

struct OtapManifestRecord {
    u32 kind;
    u16 (*write)(OtapManifestRecord *record, FileHandle *file);  // bytes the position moved
    void (*destroy)(OtapManifestRecord *record);
    char *name;  // heap, NUL-terminated
    union {
        struct {
            u32 minimum;
            u32 maximum;
            u8 component;
        } hwid;
        struct {
            u8 major;
            u8 minor;
            u8 patch;
            u16 build;
            u8 component;
        } version;
    };
};

// Copies handed out by the getters; the name still belongs to the record.
struct OtapManifestHwid {
    const char *name;
    u32 minimum;
    u32 maximum;
    u8 component;
};
struct OtapManifestVersion {
    const char *name;
    u8 major;
    u8 minor;
    u8 patch;
    u16 build;
    u8 component;
};

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_MANIFEST_EVLOG_KIND = 11011,       // a record of an unknown kind (kind, 0)
    OTAP_MANIFEST_EVLOG_RECORD = 11012,     // a record could not be read (index, count)
    OTAP_MANIFEST_EVLOG_SHORT = 11013,      // the body ends early (bytes wanted, bytes left)
    OTAP_MANIFEST_EVLOG_GETTER = 11014,     // a getter of the wrong kind (kind, wanted)
    OTAP_MANIFEST_EVLOG_NAME = 11015,       // a name above 255 characters to write (length, 0)
    OTAP_MANIFEST_EVLOG_LIST = 11016,       // a list longer than its count (count, 0)
    OTAP_MANIFEST_EVLOG_FREE_NULL = 11017,  // otap_manifest_free(null) (0, 0)
};

OtapManifest *otap_manifest_read(FileHandle *file);
// The same reader over bytes in memory (the fuzz target's way in); *consumed gets the bytes read.
OtapManifest *otap_manifest_read_bytes(const u8 *bytes, u32 size, u32 *consumed);
void otap_manifest_free(OtapManifest *manifest);
u8 otap_manifest_record_count(const OtapManifest *manifest);
u8 otap_manifest_sufi_count(const OtapManifest *manifest);
u32 otap_manifest_records(const OtapManifest *manifest, OtapManifestRecord **array);
u32 otap_manifest_sufis(const OtapManifest *manifest, u32 *array);
u32 otap_manifest_sufi_at(const OtapManifest *manifest, u32 index);
u32 otap_manifest_sufi_networks_length(const OtapManifest *manifest, u32 sufi);
u32 otap_manifest_sufi_networks(const OtapManifest *manifest, u32 sufi, u8 *buffer);
bool otap_manifest_sufi_applies(const OtapManifest *manifest, u32 sufi, u8 network);

OtapManifestRecord *otap_manifest_record_read(FileHandle *file);
u32 otap_manifest_record_kind(const OtapManifestRecord *record);
bool otap_manifest_hwid_get(const OtapManifestRecord *record, OtapManifestHwid *out);
bool otap_manifest_version_get(const OtapManifestRecord *record, OtapManifestVersion *out);
void otap_manifest_record_destroy(OtapManifestRecord *record);
