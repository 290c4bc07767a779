// tests/storage/db_image_fuzz.cpp: configuration database images as a programming tool or a
// damaged flash could present them. The input is a volume of 8 blocks from byte 0 on (the rest
// reads as erased). The image check decides as it does at start; then, with the check word made
// to match so that damaged contents reach the lookup, every record, field, instance and element
// that the image names is read, and values are written back, all within the volume.
#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/db_image.h"

namespace {

constexpr u32 VOLUME_BYTES = 8 * 512;

void walk(DbMemImage *img) {
    const u32 highest = img->bytes[5];
    const DbSource source = db_mem_source(img);
    DbLookupCache cache;
    if (!db_cache_start(source, &cache)) {
        __builtin_trap();  // the first 8 bytes are always inside the volume
    }
    for (u32 record = 0; record <= highest + 1 && record <= 255; ++record) {
        for (u32 field = 0; field < 256; ++field) {
            const u32 id = db_field_id(0, record, field);
            u32 offset;
            DbRecordHeader h;
            DbDescriptorWord d;
            const u32 r = db_cache_lookup(source, &cache, id, &offset, &h, &d);
            if (r == DB_RECORD_OUT_OF_RANGE || r == DB_RECORD_ABSENT) {
                break;
            }
            if (r != DB_LOOKUP_OK) {
                break;  // past the field count, or a table entry outside the volume
            }
            const u32 instances = h.instance_count < 3 ? h.instance_count : 3;
            for (u16 k = 0; k < instances; ++k) {
                DbElementPlace place;
                if (!db_element_place(source, offset, h, d, k, &place)) {
                    continue;
                }
                const u32 elements = place.count < 4 ? place.count : 4;
                for (u16 e = 0; e < elements; ++e) {
                    u32 value = 0;
                    if (db_mem_read_field(img, id, k, e, &value) == 0) {
                        db_mem_write_field(img, id, k, e, ~value);
                    }
                }
                db_mem_write_count(img, id, k, place.count);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<u8> image(VOLUME_BYTES);
    std::memset(image.data(), 0xFF, VOLUME_BYTES);
    std::memcpy(image.data(), data, size < VOLUME_BYTES ? size : VOLUME_BYTES);
    DbMemImage img{image.data(), VOLUME_BYTES, 0, 0};
    const u8 highest = db_mem_check(&img);
    if (highest != 0 && highest != image[5]) {
        __builtin_trap();  // a good image's answer is its highest record number
    }
    be16_put(image.data(), db_mem_checksum(&img));
    img.highest = image[5];
    walk(&img);
    // A fresh layout on the same volume: records as the image names them, all refused or placed
    // within the volume.
    std::vector<u8> out(VOLUME_BYTES);
    DbMemImage fresh{out.data(), VOLUME_BYTES, 0, 0};
    db_mem_begin(&fresh, image[5]);
    for (u32 i = 0; i + 8 <= size && i < 64; i += 8) {
        const DbRecordDef def{static_cast<u16>(be16_get(data + i) & 0xFFF), be16_get(data + i + 2),
                              static_cast<u8>(data[i + 4] & 0x3F), data[i + 5]};
        if (db_mem_add_record(&fresh, data[i + 6], def) == 0) {
            db_mem_add_fields(&fresh, data[i + 6], 0, 0, data[i + 7] % (def.field_count + 1u),
                              DbFieldShape{static_cast<u8>(data[i + 7] % 33), 0, 1});
        }
    }
    db_mem_finish(&fresh);
    return 0;
}
