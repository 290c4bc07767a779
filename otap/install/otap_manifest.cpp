// otap/install/otap_manifest.cpp: the manifest body reader and its lookups.
#include "otap/install/otap_manifest.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/transfer/otap_files.h"
#include "platform/byteorder.h"
#include "storage/fs_volume.h"

namespace {

// Where the body comes from: an open file at its position, or bytes in memory. Every take checks
// the bytes left first; the file system treats a read past the end as fatal.
struct Source {
    FileHandle *file;
    const u8 *bytes;
    u32 size;
    u32 pos;

    bool take(void *out, u32 n) {
        if (n == 0) {
            return true;
        }
        if (file != nullptr) {
            const u32 end = fs_size(file);
            const u32 at = fs_tell(file);
            const u32 left = at <= end ? end - at : 0;
            if (n > left) {
                evlog_record(OTAP_MANIFEST_EVLOG_SHORT, SYS_HERE(), n, left);
                return false;
            }
            return fs_read(file, FS_OFFSET_CURRENT, n, out) == 0;
        }
        if (n > size - pos) {
            evlog_record(OTAP_MANIFEST_EVLOG_SHORT, SYS_HERE(), n, size - pos);
            return false;
        }
        std::memcpy(out, bytes + pos, n);
        pos += n;
        return true;
    }
    bool take8(u8 *v) { return take(v, 1); }
};

void record_destroy(OtapManifestRecord *record) {
    mem_free(record->name);
    mem_free(record);
}

u16 record_write(OtapManifestRecord *record, FileHandle *file) {
    const u32 start = fs_tell(file);
    u32 length = static_cast<u32>(std::strlen(record->name));
    if (length > 255) {
        evlog_record(OTAP_MANIFEST_EVLOG_NAME, SYS_HERE(), length, 0);
        length = 255;
    }
    const u8 l = static_cast<u8>(length);
    u8 fields[OTAP_MANIFEST_HWID_BYTES];
    u32 n;
    if (record->kind == OTAP_MANIFEST_HWID) {
        be32_put(fields, record->hwid.minimum);
        be32_put(fields + 4, record->hwid.maximum);
        fields[8] = record->hwid.component;
        n = OTAP_MANIFEST_HWID_BYTES;
    } else {
        fields[0] = record->version.major;
        fields[1] = record->version.minor;
        fields[2] = record->version.patch;
        be16_put(fields + 3, record->version.build);
        fields[5] = record->version.component;
        n = OTAP_MANIFEST_VERSION_BYTES;
    }
    otap_file_write(file, &l, 1);
    otap_file_write(file, record->name, length);
    otap_file_write(file, fields, n);
    return static_cast<u16>(fs_tell(file) - start);
}

OtapManifestRecord *record_read(Source *src) {
    u8 kind = 0;
    if (!src->take8(&kind)) {
        return nullptr;
    }
    if (kind != OTAP_MANIFEST_HWID && kind != OTAP_MANIFEST_VERSION_CHECK) {
        evlog_record(OTAP_MANIFEST_EVLOG_KIND, SYS_HERE(), kind, 0);
        return nullptr;
    }
    u8 length = 0;
    char name[256];
    const u32 n = kind == OTAP_MANIFEST_HWID ? OTAP_MANIFEST_HWID_BYTES
                                             : OTAP_MANIFEST_VERSION_BYTES;
    u8 fields[OTAP_MANIFEST_HWID_BYTES];
    if (!src->take8(&length) || !src->take(name, length) || !src->take(fields, n)) {
        return nullptr;
    }
    name[length] = 0;
    const u32 chars = static_cast<u32>(std::strlen(name));
    auto *r = static_cast<OtapManifestRecord *>(mem_calloc(1, sizeof(OtapManifestRecord)));
    r->kind = kind;
    r->write = record_write;
    r->destroy = record_destroy;
    r->name = static_cast<char *>(mem_alloc(chars + 1));
    std::memcpy(r->name, name, chars + 1);
    if (kind == OTAP_MANIFEST_HWID) {
        r->hwid.minimum = be32_get(fields);
        r->hwid.maximum = be32_get(fields + 4);
        r->hwid.component = fields[8];
    } else {
        r->version.major = fields[0];
        r->version.minor = fields[1];
        r->version.patch = fields[2];
        r->version.build = be16_get(fields + 3);
        r->version.component = fields[5];
    }
    return r;
}

OtapManifest *manifest_read(Source *src) {
    u8 version = 0;
    if (!src->take8(&version) || version != OTAP_MANIFEST_VERSION) {
        return nullptr;
    }
    auto *m = static_cast<OtapManifest *>(mem_calloc(1, sizeof(OtapManifest)));
    u8 count = 0;
    if (!src->take8(&count)) {
        otap_manifest_free(m);
        return nullptr;
    }
    OtapManifestLink **tail = &m->records;
    for (u32 i = 0; i < count; ++i) {
        OtapManifestRecord *r = record_read(src);
        if (r == nullptr) {
            evlog_record(OTAP_MANIFEST_EVLOG_RECORD, SYS_HERE(), i, count);
            otap_manifest_free(m);
            return nullptr;
        }
        auto *link = static_cast<OtapManifestLink *>(mem_calloc(1, sizeof(OtapManifestLink)));
        link->record = r;
        *tail = link;
        tail = &link->next;
        ++m->record_count;
    }
    if (!src->take8(&count)) {
        otap_manifest_free(m);
        return nullptr;
    }
    OtapManifestSufi **stail = &m->sufis;
    for (u32 i = 0; i < count; ++i) {
        u8 head[5];
        u8 ids[256];
        if (!src->take(head, 5) || !src->take(ids, head[4])) {
            otap_manifest_free(m);
            return nullptr;
        }
        auto *e = static_cast<OtapManifestSufi *>(mem_calloc(1, sizeof(OtapManifestSufi)));
        e->sufi = be32_get(head);
        e->network_count = head[4];
        if (e->network_count != 0) {
            e->networks = static_cast<u8 *>(mem_alloc(e->network_count));
            std::memcpy(e->networks, ids, e->network_count);
        }
        *stail = e;
        stail = &e->next;
        ++m->sufi_count;
    }
    return m;
}

const OtapManifestSufi *find(const OtapManifest *m, u32 sufi) {
    u32 seen = 0;
    for (const OtapManifestSufi *e = m->sufis; e != nullptr; e = e->next) {
        if (++seen > m->sufi_count) {
            evlog_record(OTAP_MANIFEST_EVLOG_LIST, SYS_HERE(), m->sufi_count, 0);
            return nullptr;
        }
        if (e->sufi == sufi) {
            return e;
        }
    }
    return nullptr;
}

}  // namespace

OtapManifest *otap_manifest_read(FileHandle *file) {
    Source src{file, nullptr, 0, 0};
    return manifest_read(&src);
}

OtapManifest *otap_manifest_read_bytes(const u8 *bytes, u32 size, u32 *consumed) {
    Source src{nullptr, bytes, size, 0};
    OtapManifest *m = manifest_read(&src);
    if (consumed != nullptr) {
        *consumed = src.pos;
    }
    return m;
}

void otap_manifest_free(OtapManifest *manifest) {
    if (manifest == nullptr) {
        evlog_record(OTAP_MANIFEST_EVLOG_FREE_NULL, SYS_HERE(), 0, 0);
        return;
    }
    for (OtapManifestLink *l = manifest->records; l != nullptr;) {
        OtapManifestLink *next = l->next;
        otap_manifest_record_destroy(l->record);
        mem_free(l);
        l = next;
    }
    for (OtapManifestSufi *e = manifest->sufis; e != nullptr;) {
        OtapManifestSufi *next = e->next;
        mem_free(e->networks);
        mem_free(e);
        e = next;
    }
    mem_free(manifest);
}

u8 otap_manifest_record_count(const OtapManifest *manifest) {
    return static_cast<u8>(manifest->record_count);
}
u8 otap_manifest_sufi_count(const OtapManifest *manifest) {
    return static_cast<u8>(manifest->sufi_count);
}

u32 otap_manifest_records(const OtapManifest *manifest, OtapManifestRecord **array) {
    u32 n = 0;
    for (const OtapManifestLink *l = manifest->records; l != nullptr; l = l->next) {
        if (n == manifest->record_count) {
            evlog_record(OTAP_MANIFEST_EVLOG_LIST, SYS_HERE(), manifest->record_count, 0);
            break;
        }
        array[n++] = l->record;
    }
    return n;
}

u32 otap_manifest_sufis(const OtapManifest *manifest, u32 *array) {
    u32 n = 0;
    for (const OtapManifestSufi *e = manifest->sufis; e != nullptr; e = e->next) {
        if (n == manifest->sufi_count) {
            evlog_record(OTAP_MANIFEST_EVLOG_LIST, SYS_HERE(), manifest->sufi_count, 0);
            break;
        }
        array[n++] = e->sufi;
    }
    return n;
}

u32 otap_manifest_sufi_at(const OtapManifest *manifest, u32 index) {
    u32 i = 0;
    for (const OtapManifestSufi *e = manifest->sufis; e != nullptr && i < manifest->sufi_count;
         e = e->next, ++i) {
        if (i == index) {
            return e->sufi;
        }
    }
    return OTAP_MANIFEST_NO_SUFI;
}

u32 otap_manifest_sufi_networks_length(const OtapManifest *manifest, u32 sufi) {
    const OtapManifestSufi *e = find(manifest, sufi);
    return e == nullptr ? 0 : e->network_count;
}

u32 otap_manifest_sufi_networks(const OtapManifest *manifest, u32 sufi, u8 *buffer) {
    const OtapManifestSufi *e = find(manifest, sufi);
    if (e == nullptr) {
        return 0;
    }
    if (e->network_count != 0) {
        std::memcpy(buffer, e->networks, e->network_count);
    }
    return e->network_count;
}

bool otap_manifest_sufi_applies(const OtapManifest *manifest, u32 sufi, u8 network) {
    const OtapManifestSufi *e = find(manifest, sufi);
    if (e == nullptr) {
        return false;
    }
    if (e->network_count == 0) {
        return true;
    }
    for (u32 i = 0; i < e->network_count; ++i) {
        if (e->networks[i] == network) {
            return true;
        }
    }
    return false;
}

OtapManifestRecord *otap_manifest_record_read(FileHandle *file) {
    Source src{file, nullptr, 0, 0};
    return record_read(&src);
}

u32 otap_manifest_record_kind(const OtapManifestRecord *record) { return record->kind; }

bool otap_manifest_hwid_get(const OtapManifestRecord *record, OtapManifestHwid *out) {
    *out = OtapManifestHwid{};
    if (record->kind != OTAP_MANIFEST_HWID) {
        evlog_record(OTAP_MANIFEST_EVLOG_GETTER, SYS_HERE(), record->kind, OTAP_MANIFEST_HWID);
        return false;
    }
    *out = {record->name, record->hwid.minimum, record->hwid.maximum, record->hwid.component};
    return true;
}

bool otap_manifest_version_get(const OtapManifestRecord *record, OtapManifestVersion *out) {
    *out = OtapManifestVersion{};
    if (record->kind != OTAP_MANIFEST_VERSION_CHECK) {
        evlog_record(OTAP_MANIFEST_EVLOG_GETTER, SYS_HERE(), record->kind,
                     OTAP_MANIFEST_VERSION_CHECK);
        return false;
    }
    *out = {record->name,          record->version.major, record->version.minor,
            record->version.patch, record->version.build, record->version.component};
    return true;
}

void otap_manifest_record_destroy(OtapManifestRecord *record) {
    if (record != nullptr) {
        record->destroy(record);
    }
}
