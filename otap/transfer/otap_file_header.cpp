// otap/transfer/otap_file_header.cpp: reading, checking and writing the OTAP file header, and the
// data CRC-32 in steps.
#include "otap/transfer/otap_file_header.h"

#include <cstring>

#include "BaseLibrary/crc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/transfer/otap_log.h"
#include "platform/byteorder.h"
#include "storage/fs_volume.h"

namespace {

constexpr u32 kStoredCrcAt = 16;

u32 bytes_left(FileHandle *file) {
    const u32 size = fs_size(file);
    const u32 pos = fs_tell(file);
    return size > pos ? size - pos : 0;
}

void free_tlvs(OtapHdrTlv *t) {
    while (t != nullptr) {
        OtapHdrTlv *next = t->next;
        mem_free(t->value);
        mem_delete(t);
        t = next;
    }
}

OtapFileHeader *refuse(OtapFileHeader *header) {
    otap_hdr_free(header);
    return nullptr;
}

}  // namespace

OtapFileHeader *otap_hdr_new(void) {
    OtapFileHeader *h = mem_new<OtapFileHeader>();
    *h = OtapFileHeader{};
    return h;
}

void otap_hdr_free(OtapFileHeader *header) {
    if (header == nullptr) {
        return;
    }
    free_tlvs(header->tlvs);
    mem_delete(header);
}

u16 otap_hdr_tlv_length(const OtapHdrTlv *first) {
    if (first == nullptr) {
        return 0;
    }
    u32 len = 1;  // the terminator
    for (const OtapHdrTlv *t = first; t != nullptr; t = t->next) {
        len += 2u + t->length;
    }
    return static_cast<u16>(len);
}

u16 otap_hdr_crc(const OtapHdrTlv *first, const u8 fixed[OTAP_HDR_FIXED_BYTES]) {
    u16 crc = crc_crc16_update(fixed, OTAP_HDR_FIXED_BYTES, 0xFFFF);
    for (const OtapHdrTlv *t = first; t != nullptr; t = t->next) {
        const u8 tag = static_cast<u8>(t->tag);
        crc = crc_crc16_update(&tag, 1, crc);
        crc = crc_crc16_update(&t->length, 1, crc);
        if (t->length != 0) {
            crc = crc_crc16_update(t->value, t->length, crc);
        }
    }
    if (first != nullptr) {
        crc = crc_crc16_update(&OTAP_HDR_TERMINATOR, 1, crc);
    }
    return crc;
}

u16 otap_hdr_size(const OtapFileHeader *header) {
    return static_cast<u16>(OTAP_HDR_FIXED_BYTES + otap_hdr_tlv_length(header->tlvs));
}

namespace {

// Where the parser reads: an open file, or bytes in memory. Both refuse a read beyond their end
// as the file system does; the parser checks what is left before every read.
struct HeaderSource {
    FileHandle *file;
    const u8 *bytes;
    u32 size;
    u32 pos;
};

u32 source_left(const HeaderSource &s) {
    return s.file != nullptr ? bytes_left(s.file) : s.size - s.pos;
}

void source_read(HeaderSource &s, u32 n, void *out) {
    if (s.file != nullptr) {
        fs_read(s.file, FS_OFFSET_CURRENT, n, out);
        return;
    }
    if (n > s.size - s.pos) {
        fatal(n, s.size - s.pos, SYS_HERE());
    }
    std::memcpy(out, s.bytes + s.pos, n);
    s.pos += n;
}

// Every read below is preceded by a check of what the source still holds: the header is outside
// input, and a read past the end of a file stops the system.
OtapFileHeader *parse_header(HeaderSource &src) {
    if (source_left(src) == 0) {
        otap_log_print(0, "File Header: Empty file");
        return nullptr;
    }
    u8 fixed[OTAP_HDR_FIXED_BYTES];
    source_read(src, 1, fixed);
    if (fixed[0] != 0) {
        otap_log_print(0, "File Header: Format Id was wrong");
        return nullptr;
    }
    if (source_left(src) < OTAP_HDR_FIXED_BYTES - 1) {
        otap_log_print(0, "File Header: File wasn't deemed big enough");
        return nullptr;
    }
    source_read(src, OTAP_HDR_FIXED_BYTES - 1, fixed + 1);
    const u16 stored_crc = be16_get(fixed + kStoredCrcAt);
    fixed[kStoredCrcAt] = 0;
    fixed[kStoredCrcAt + 1] = 0;
    OtapFileHeader *h = otap_hdr_new();
    h->sufi = be32_get(fixed + 1);
    h->format = fixed[5];
    h->data_length = be32_get(fixed + 6);
    h->data_crc = be32_get(fixed + 10);
    const u32 header_length = be16_get(fixed + 14);
    if (h->sufi == 0xFFFFFFFF) {
        otap_log_print(0, "File Header: SUFI didn't check out, read %u", h->sufi);
        return refuse(h);
    }
    if (h->format > OTAP_HDR_FORMAT_LAST) {
        otap_log_print(0, "File Header: Format was wrong %u", h->format);
        return refuse(h);
    }
    const u64 needed = u64{header_length} + h->data_length;
    if (source_left(src) < needed) {
        otap_log_print(0, "File Header: Bad length %u < %llu", source_left(src),
                       static_cast<unsigned long long>(needed));
        return refuse(h);
    }
    // The entries: each must lie inside the entry area, which the check above put inside the
    // file. One that would run past it is refused like a missing terminator.
    OtapHdrTlv **tail = &h->tlvs;
    u32 used = 0;
    while (header_length != 0) {
        if (used >= header_length) {
            otap_log_print(0, "File Header: Couldn't find the terminator");
            return refuse(h);
        }
        u8 tag;
        source_read(src, 1, &tag);
        if (tag == OTAP_HDR_TERMINATOR) {
            break;
        }
        u8 length = 0;
        if (used + 2 <= header_length) {
            source_read(src, 1, &length);
        }
        if (used + 2 + length > header_length) {
            otap_log_print(0, "File Header: Entry %u runs past the header (%u > %u)", tag,
                           used + 2 + length, header_length);
            return refuse(h);
        }
        OtapHdrTlv *t = mem_new<OtapHdrTlv>();
        *t = OtapHdrTlv{tag, length, nullptr, nullptr};
        if (length != 0) {
            t->value = static_cast<u8 *>(mem_alloc(length));
            source_read(src, length, t->value);
        }
        *tail = t;
        tail = &t->next;
        used += 2u + length;
    }
    const u16 computed_length = otap_hdr_tlv_length(h->tlvs);
    if (computed_length != header_length) {
        // Tolerated: the CRC decides.
        otap_log_print(0, "File Header: Header length was bad %u (%u)", header_length,
                       computed_length);
        evlog_record(OTAP_HDR_EVLOG_LENGTH_MISMATCH, __builtin_return_address(0), header_length,
                     computed_length);
    }
    const u16 computed_crc = otap_hdr_crc(h->tlvs, fixed);
    if (computed_crc != stored_crc) {
        otap_log_print(0, "File Header: CRC was bad %u (%u)", stored_crc, computed_crc);
        return refuse(h);
    }
    return h;
}

}  // namespace

OtapFileHeader *otap_parse_file_header(FileHandle *file) {
    HeaderSource src{file, nullptr, 0, 0};
    return parse_header(src);
}

OtapFileHeader *otap_parse_header_bytes(const u8 *bytes, u32 size, u32 *consumed) {
    HeaderSource src{nullptr, bytes, size, 0};
    OtapFileHeader *h = parse_header(src);
    if (consumed != nullptr) {
        *consumed = src.pos;
    }
    return h;
}

u32 otap_hdr_serialize(const OtapFileHeader *header, u8 *out, u32 size) {
    const u32 total = otap_hdr_size(header);
    if (size < total) {
        return 0;
    }
    out[0] = 0;
    be32_put(out + 1, header->sufi);
    out[5] = static_cast<u8>(header->format);
    be32_put(out + 6, header->data_length);
    be32_put(out + 10, header->data_crc);
    be16_put(out + 14, otap_hdr_tlv_length(header->tlvs));
    out[16] = 0;
    out[17] = 0;
    be16_put(out + kStoredCrcAt, otap_hdr_crc(header->tlvs, out));
    u32 at = OTAP_HDR_FIXED_BYTES;
    for (const OtapHdrTlv *t = header->tlvs; t != nullptr; t = t->next) {
        out[at++] = static_cast<u8>(t->tag);
        out[at++] = t->length;
        if (t->length != 0) {
            std::memcpy(out + at, t->value, t->length);
            at += t->length;
        }
    }
    if (header->tlvs != nullptr) {
        out[at++] = OTAP_HDR_TERMINATOR;
    }
    return at;
}

u32 otap_hdr_sufi(const OtapFileHeader *header) { return header->sufi; }
u32 otap_hdr_format(const OtapFileHeader *header) { return header->format; }
u32 otap_hdr_data_length(const OtapFileHeader *header) { return header->data_length; }
u32 otap_hdr_data_crc(const OtapFileHeader *header) { return header->data_crc; }
void otap_hdr_set_data_length(OtapFileHeader *header, u32 length) { header->data_length = length; }
void otap_hdr_set_data_crc(OtapFileHeader *header, u32 crc) { header->data_crc = crc; }

// A region reaching past the end of the file is recorded and cut at the end.
u32 otap_file_crc32(FileHandle *file, u32 offset, u32 length, u32 crc) {
    const u32 size = fs_size(file);
    if (offset >= size) {
        evlog_record(OTAP_HDR_EVLOG_REGION, __builtin_return_address(0), offset, size);
        return crc;
    }
    u64 end = u64{offset} + length;
    if (end > size) {
        evlog_record(OTAP_HDR_EVLOG_REGION, __builtin_return_address(0), static_cast<u32>(end),
                     size);
        end = size;
    }
    fs_seek(file, offset);
    u8 piece[OTAP_CRC_STEP_BYTES];
    for (u32 pos = offset; pos < end;) {
        const u32 n = static_cast<u32>(end - pos < sizeof piece ? end - pos : sizeof piece);
        fs_read(file, FS_OFFSET_CURRENT, n, piece);
        crc = crc_crc32(piece, n, crc);
        pos += n;
    }
    return crc;
}

bool otap_data_crc_step(FileHandle *file, OtapCrcCheck *check) {
    switch (check->phase) {
    case OTAP_CRC_NOT_STARTED: {
        OtapFileHeader *h = otap_parse_file_header(file);
        if (h == nullptr) {
            return false;
        }
        check->expected = h->data_crc;
        const u64 end = u64{fs_tell(file)} + h->data_length;
        otap_hdr_free(h);
        check->crc = 0;
        check->position = fs_tell(file);
        if (end > fs_size(file)) {
            return false;
        }
        check->end = static_cast<u32>(end);
        check->phase = OTAP_CRC_RUNNING;
        return true;
    }
    case OTAP_CRC_RUNNING: {
        const u32 left = check->end > check->position ? check->end - check->position : 0;
        const u32 n = left < OTAP_CRC_STEP_BYTES ? left : OTAP_CRC_STEP_BYTES;
        if (n != 0) {
            check->crc = otap_file_crc32(file, check->position, n, check->crc);
        }
        check->position += n;
        if (check->position >= check->end) {
            check->phase = OTAP_CRC_COMPLETE;
            return false;
        }
        return true;
    }
    case OTAP_CRC_COMPLETE: return false;
    default:
        evlog_record(OTAP_HDR_EVLOG_PHASE, __builtin_return_address(0), check->phase, 0);
        return false;
    }
}
