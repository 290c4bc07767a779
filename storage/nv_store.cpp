// storage/nv_store.cpp
//
// RAM: each item has an image in one static pool: its 6-byte record header (u32 tag, u16
// length, big-endian, filled at load), its save copy (the value and a valid byte) and its
// working copy (the value and a valid byte). Reads and writes use the working copy; a save
// first copies every working copy over its save copy, under the scheduler lock with no session
// open, so the save serialises a consistent store while new sessions change the working copies.
//
// The image in volume 4, big-endian, in 512-byte logical blocks:
//   block 0: u16 checksum, u16 format 0x002B, the 31-byte text;
//   from byte 35: one record per item whose save copy is valid, in item order: u32 tag, u16
//   length, the value. A record header never straddles two blocks: with fewer than 6 bytes left
//   in a block the header starts at the next one (the bytes left are skipped); a value goes on
//   across block ends. Then the end record (tag 0xFFFFFFFF, length 0); later blocks are absent.
//   Checksum: 0x2B plus every byte from byte 4 through the end record, skipped bytes excepted,
//   modulo 65536.
// Each block is built in a scratch area and handed to the block manager's buffer in one write,
// which leaves the buffer clean when the bytes are the stored ones: a change of one item costs
// block 0 (the checksum) and the blocks that hold what changed.
#include "storage/nv_store.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/identity.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/lbm.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The image format.

constexpr u32 NV_BLOCK_BYTES = 512;
constexpr u32 NV_VOLUME_BLOCKS = 128;
constexpr u32 NV_VOLUME_BYTES = NV_VOLUME_BLOCKS * NV_BLOCK_BYTES;
constexpr u16 NV_FORMAT = 0x002B;
constexpr u32 NV_TEXT_BYTES = 31;
constexpr u32 NV_TEXT_KEPT = 9;       // leading characters of the text taken from the image
constexpr u32 NV_RECORDS_START = 35;  // checksum, format, text
constexpr u32 NV_RECORD_HEADER_BYTES = 6;
constexpr u32 NV_END_TAG = 0xFFFFFFFF;
// 0x2B (the format's low byte) and the four 0xFF bytes of the end record's tag.
constexpr u16 NV_CHECKSUM_START = 0x2B + 4 * 0xFF;
static_assert(NV_CHECKSUM_START == 1063);

// ---------------------------------------------------------------------------------------------
// The items.

// Attributes of the eight items whose attribute byte their owner holds in its RAM; 0 at start.
constexpr u8 NV_ATTR_OWNER = 0;

// How an item's default is made: zeros, or one of the value tables below.
struct NvItemSpec {
    u32 tag;
    u16 length;
    u8 attributes;
    const u8 *default_value;  // length bytes, or null: all zeros
};

// Defaults, big-endian as stored.
constexpr u8 kDefault11[] = {0x06, 0x90};
constexpr u8 kDefault31[18] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u8 kDefault32[] = {0, 0, 0, 0, 0, 0, 0, 1};
constexpr std::array<u8, 100> kDefault33 = [] {
    std::array<u8, 100> a{};
    for (u32 i = 0; i < a.size(); i += 10) {
        a[i] = 0xFF;
        a[i + 1] = 0xFF;
    }
    return a;
}();
constexpr std::array<u8, 20> kDefault34 = [] {
    std::array<u8, 20> a{};
    a.fill(0x01);
    return a;
}();
constexpr u8 kDefault35[] = {0x00, 0x00, 0x02, 0x9A};
constexpr u8 kDefault37[] = {0, 0, 0, 3};
constexpr u8 kDefaultOne[] = {0x01};
constexpr u8 kDefault43[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u8 kDefault45[] = {0x0A, 0x00, 0x06, 0x00};
constexpr u8 kDefault52[] = {1, 1, 1, 1, 0, 0, 0, 0};
constexpr u8 kDefault55[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 4};
constexpr u8 kDefault56[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
constexpr u8 kDefault58[] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr u8 kDefault59[] = {0xFF, 0xFF, 0, 0};
constexpr u8 kDefaultFFFF[] = {0xFF, 0xFF};
constexpr u8 kDefault64[] = {0x0E};
constexpr u8 kDefault65[] = {0x64};
constexpr u8 kDefault72[] = {0x00, 0x01};
constexpr std::array<u8, 1124> kDefault79 = [] {
    std::array<u8, 1124> a{};
    for (u32 i = 0; i < a.size(); ++i) {
        a[i] = (i % 16) < 4 ? 0x00 : 0xFF;
    }
    return a;
}();
constexpr std::array<u8, 128> kDefault85 = [] {
    std::array<u8, 128> a{};
    a.fill(0x01);
    return a;
}();
constexpr u8 kDefaultTwo32[] = {0, 0, 0, 2};
constexpr u8 kDefault96[] = {0x63};
constexpr u8 kDefault111[] = {0x50};

// The key store's keyset table (item 3): four 8-byte entries {id, 3 bytes of padding, u32
// state}: keyset 0x01 active, 0x02 inactive, 0xFF active, 0xFE inactive.
constexpr u8 kDefaultKeyStore[32] = {0x01, 0, 0, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 0, 0, 2,
                                     0xFF, 0, 0, 0, 0, 0, 0, 1, 0xFE, 0, 0, 0, 0, 0, 0, 2};

// Items whose default the owner keeps in its RAM (49, 50, 57, 97, 99): zero until the owner
// fills them at its start.
u8 g_owner_default_49[32];
u8 g_owner_default_50[16];
u8 g_owner_default_57[48];
u8 g_owner_default_97[1];
u8 g_owner_default_99[1];

// The RAM default of an item whose owner holds it; null for every other item.
u8 *nv_owner_default(u32 item) {
    switch (item) {
    case 49: return g_owner_default_49;
    case 50: return g_owner_default_50;
    case 57: return g_owner_default_57;
    case 97: return g_owner_default_97;
    case 99: return g_owner_default_99;
    default: return nullptr;
    }
}

constexpr NvItemSpec kItems[NV_ITEM_COUNT] = {
    // tag    bytes  attributes      default
    {0xDE, 5020, 0x0B, nullptr},                      // 0 application interface
    {0x113, 66, 0x08, nullptr},                       // 1 UI engine
    {0x0, 1, 0x02, nullptr},                          // 2 radio features
    {0x1, 32, 0x04, kDefaultKeyStore},                // 3 key store
    {0xC1, 184, 0x04, nullptr},                       // 4 key management
    {0xBC, 5032, 0x04, nullptr},                      // 5 key store
    {0xF8, 4736, 0x04, nullptr},                      // 6 key store
    {0x27, 8, NV_ATTR_OWNER, nullptr},                // 7 key management
    {0x28, 4, NV_ATTR_OWNER, nullptr},                // 8 key management
    {0x29, 4, NV_ATTR_OWNER, nullptr},                // 9 key management
    {0x2B, 4, NV_ATTR_OWNER, nullptr},                // 10 key management
    {0x2C, 2, NV_ATTR_OWNER, kDefault11},             // 11 key management
    {0x2D, 24, NV_ATTR_OWNER, nullptr},               // 12 call control
    {0x2E, 4, 0x02, nullptr},                         // 13 radio services
    {0x125, 4, 0x03, nullptr},                        // 14 UI engine
    {0x2F, 1, 0x02, nullptr},                         // 15 radio features
    {0x30, 1, 0x02, nullptr},                         // 16 call control
    {0x31, 1504, 0x09, nullptr},                      // 17 Bluetooth
    {0x10A, 392, 0x09, nullptr},                      // 18 Bluetooth
    {0x106, 2, 0x0B, nullptr},                        // 19 Bluetooth
    {0xF2, 1, 0x0B, nullptr},                         // 20 Bluetooth
    {0x32, 640, 0x03, nullptr},                       // 21 P25 signalling
    {0xDC, 16, 0x0B, nullptr},                        // 22 application interface
    {0xE5, 64, 0x0B, nullptr},                        // 23 application interface
    {0xE6, 644, 0x0B, nullptr},                       // 24 application interface
    {0xEB, 2, 0x02, nullptr},                         // 25 call control
    {0x33, 4, 0x02, nullptr},                         // 26 P25 signalling
    {0x34, 4, 0x02, nullptr},                         // 27 P25 signalling
    {0x35, 4, 0x02, nullptr},                         // 28 P25 signalling
    {0x36, 4, 0x02, nullptr},                         // 29 P25 signalling
    {0x37, 1, 0x02, nullptr},                         // 30 P25 signalling
    {0x38, 18, 0x02, kDefault31},                     // 31 call control
    {0x39, 8, 0x0E, kDefault32},                      // 32 radio inhibit state
    {0x3C, 100, 0x02, kDefault33.data()},             // 33 call control
    {0x3E, 20, 0x02, kDefault34.data()},              // 34 call control, P25 signalling
    {0xBE, 4, 0x02, kDefault35},                      // 35 packet data
    {0x11D, 1, 0x0B, nullptr},                        // 36 task runtime
    {0x42, 4, 0x08, kDefault37},                      // 37 system-management log
    {0x43, 1, 0x08, kDefaultOne},                     // 38 system-management log auto-start
    {0x44, 1, 0x0A, kDefaultOne},                     // 39 system-management log
    {0xF1, 320, 0x03, nullptr},                       // 40 radio features
    {0xDF, 1, 0x08, nullptr},                         // 41 serial command interfaces
    {0x122, 4816, 0x01, nullptr},                     // 42 location
    {0x45, 16, 0x08, kDefault43},                     // 43 location
    {0x46, 1, 0x02, nullptr},                         // 44 display level
    {0x10D, 4, 0x02, kDefault45},                     // 45 RF, DSP and audio
    {0x47, 8, 0x02, nullptr},                         // 46 RF, DSP and audio
    {0x103, 84, 0x03, nullptr},                       // 47 output line levels
    {0x120, 4, 0x03, nullptr},                        // 48 location
    {0x48, 32, 0x02, g_owner_default_49},             // 49 RF, DSP and audio
    {0x49, 16, 0x02, g_owner_default_50},             // 50 RF, DSP and audio
    {0x4C, 1, 0x0A, nullptr},                         // 51 UI engine
    {0x4D, 8, 0x02, kDefault52},                      // 52 call control, P25 signalling
    {0x10C, 4, 0x0B, nullptr},                        // 53 radio features
    {0xBB, 1, 0x0A, nullptr},                         // 54 over-the-air programming
    {0x51, 12, 0x0B, kDefault55},                     // 55 over-the-air programming
    {0x52, 8, 0x0B, kDefault56},                      // 56 over-the-air programming
    {0xEC, 48, 0x02, g_owner_default_57},             // 57 radio features
    {0x55, 8, 0x02, kDefault58},                      // 58 radio services
    {0x56, 4, 0x02, kDefault59},                      // 59 radio services
    {0x114, 280, NV_ATTR_OWNER, nullptr},             // 60 location
    {0x58, 1, 0x02, nullptr},                         // 61 radio features
    {0x59, 1, 0x0A, nullptr},                         // 62 radio features
    {0xB4, 2, 0x0A, kDefaultFFFF},                    // 63 radio features
    {0x109, 1, 0x02, kDefault64},                     // 64 radio services
    {0x5C, 1, 0x02, kDefault65},                      // 65 radio services
    {0xE0, 2, 0x02, kDefaultFFFF},                    // 66 radio services
    {0x5D, 2, 0x02, kDefaultFFFF},                    // 67 radio services
    {0x5E, 1, 0x02, nullptr},                         // 68 radio services
    {0x5F, 2, 0x02, kDefaultFFFF},                    // 69 radio services
    {0x60, 2, 0x02, nullptr},                         // 70 radio services
    {0x61, 2, 0x02, nullptr},                         // 71 radio services
    {0xEA, 2, 0x02, kDefault72},                      // 72 radio services
    {0xC4, 64, 0x03, nullptr},                        // 73 radio services
    {0x63, 1, 0x0B, nullptr},                         // 74 radio services
    {0x64, 4, 0x0B, nullptr},                         // 75 radio services
    {0x65, 2, 0x0B, nullptr},                         // 76 radio services
    {0x66, 1, 0x0A, kDefaultOne},                     // 77 radio features
    {0x69, 2, 0x03, kDefaultFFFF},                    // 78 P25 signalling
    {0x6A, 1124, 0x03, kDefault79.data()},            // 79 P25 signalling
    {0x6B, 1, 0x0A, nullptr},                         // 80 UI screens
    {0xE3, 140, 0x03, nullptr},                       // 81 location
    {0x6D, 1, 0x0A, nullptr},                         // 82 storage
    {0x110, 5400, 0x03, nullptr},                     // 83 packet data
    {0x10F, 1800, 0x03, nullptr},                     // 84 packet data
    {0x89, 128, 0x02, kDefault85.data()},             // 85 call control, P25 signalling
    {0xA6, 1, 0x0A, nullptr},                         // 86 UI engine
    {0x8A, 1, 0x0A, nullptr},                         // 87 UI engine
    {0x11B, 1, 0x0B, kDefaultOne},                    // 88 UI engine
    {0x8B, 4, 0x0A, kDefaultTwo32},                   // 89 UI engine
    {0xFB, 4, 0x0A, nullptr},                         // 90 UI engine
    {0x8E, 4, 0x0A, nullptr},                         // 91 UI engine
    {0x8F, 1, 0x0A, kDefaultOne},                     // 92 UI engine
    {0x90, 4, 0x0A, nullptr},                         // 93 UI engine
    {0x92, 1, 0x0A, nullptr},                         // 94 no reader or writer
    {0x93, 1, 0x0A, nullptr},                         // 95 no reader or writer
    {0x94, 1, 0x02, kDefault96},                      // 96 UI engine
    {0x107, 1, 0x0B, g_owner_default_97},             // 97 UI engine
    {0x95, 4, 0x02, nullptr},                         // 98 UI engine
    {0x108, 1, 0x0B, g_owner_default_99},             // 99 UI engine
    {0x10E, 164, 0x0B, nullptr},                      // 100 UI engine
    {0x96, 4, 0x02, nullptr},                         // 101 UI engine
    {0x97, 1, 0x0A, nullptr},                         // 102 UI screens
    {0x98, 1, 0x0A, nullptr},                         // 103 radio features
    {0xB2, 40, NV_ATTR_OWNER, nullptr},               // 104 radio services
    {0xE4, 202, 0x02, nullptr},                       // 105 radio features
    {0xF6, 8, 0x02, nullptr},                         // 106 UI screens
    {0xA0, 4, 0x02, kDefaultTwo32},                   // 107 UI engine
    {0xA1, 4, 0x0A, nullptr},                         // 108 UI engine
    {0xA2, 1, 0x0A, nullptr},                         // 109 UI engine
    {0xA7, 6, 0x02, nullptr},                         // 110 P25 signalling, radio features
    {0xA8, 1, 0x0A, kDefault111},                     // 111 UI engine
};

constexpr bool nv_tags_unique(void) {
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        for (u32 j = i + 1; j < NV_ITEM_COUNT; ++j) {
            if (kItems[i].tag == kItems[j].tag || kItems[i].tag == NV_END_TAG) {
                return false;
            }
        }
    }
    return true;
}
static_assert(nv_tags_unique(), "a tag names one item");

// Where each item's image starts in the pool: header, save copy and valid byte, working copy
// and valid byte.
constexpr u32 nv_image_bytes(u32 length) { return NV_RECORD_HEADER_BYTES + 2 * (length + 1); }

struct NvLayout {
    std::array<u32, NV_ITEM_COUNT> offset;
    u32 pool_bytes;
    u32 record_bytes;  // every item's record: the largest image the store can write
};

constexpr NvLayout kLayout = [] {
    NvLayout l{};
    u32 at = 0;
    u32 records = 0;
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        l.offset[i] = at;
        at += nv_image_bytes(kItems[i].length);
        records += NV_RECORD_HEADER_BYTES + kItems[i].length;
    }
    l.pool_bytes = at;
    l.record_bytes = records;
    return l;
}();
// Every item stored, with a header skip at each of the blocks, fits the volume.
static_assert(NV_RECORDS_START + kLayout.record_bytes + NV_RECORD_HEADER_BYTES +
                  NV_VOLUME_BLOCKS * (NV_RECORD_HEADER_BYTES - 1) <= NV_VOLUME_BYTES);

// (tag, item) pairs in tag order, for the lookup at load.
struct NvTagIndex {
    u32 tag;
    u8 item;
};

// ---------------------------------------------------------------------------------------------
// State.

alignas(8) u8 g_pool[kLayout.pool_bytes];
u8 g_attributes[NV_ITEM_COUNT];  // the attribute bytes, changed by nv_set_db_reset
bool g_attributes_set;           // g_attributes holds the table's values

bool g_loaded;
u32 g_sessions;
bool g_dirty;
bool g_saving;
NvCompletion *g_pending;       // completions for the next save
NvCompletion *g_in_save;       // completions of the save in progress
char g_text[NV_TEXT_BYTES];    // the text kept with the image
std::array<NvTagIndex, NV_ITEM_COUNT> g_by_tag;

// The save in progress.
LbmRequest g_request;
LbmVersion *g_save_version;
u32 g_save_item;     // the item cursor
u32 g_save_offset;   // bytes of the cursor item's record already written (0: not begun)
u32 g_save_block;
u16 g_save_checksum;
u8 g_block[NV_BLOCK_BYTES];  // the block being built

u8 *nv_header(u32 item) { return g_pool + kLayout.offset[item]; }
u8 *nv_save_value(u32 item) { return nv_header(item) + NV_RECORD_HEADER_BYTES; }
u8 &nv_save_valid(u32 item) { return nv_save_value(item)[kItems[item].length]; }
u8 *nv_work_value(u32 item) { return nv_save_value(item) + kItems[item].length + 1; }
u8 &nv_work_valid(u32 item) { return nv_work_value(item)[kItems[item].length]; }


u16 nv_sum(u16 sum, const u8 *p, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        sum = static_cast<u16>(sum + p[i]);
    }
    return sum;
}

void nv_attributes_init(void) {
    if (g_attributes_set) {
        return;
    }
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        g_attributes[i] = kItems[i].attributes;
    }
    g_attributes_set = true;
}

void nv_check_item(u32 item, u32 length, const void *caller) {
    if (item >= NV_ITEM_COUNT) {
        fatal(item, NV_ITEM_COUNT, caller);
    }
    if (length != kItems[item].length) {
        fatal(length, kItems[item].length, caller);
    }
}

void nv_check_session(const void *caller) {
    if (g_sessions == 0) {
        fatal(0, 0, caller);
    }
}

void nv_invalidate_all(void) {
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        nv_work_valid(i) = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Loading.

struct NvImageReader {
    NvImageReadFn read;
    void *context;
    u32 block;   // the block of the next byte
    u32 offset;  // its offset in the block
    u16 sum;
    u32 cached;  // the block in data, or NV_VOLUME_BLOCKS for none
    u8 data[NV_BLOCK_BYTES];
};
NvImageReader g_reader;

// Takes n bytes at the cursor into dest (null: skipped), going on across block ends, and adds
// them to the checksum. The caller has checked that they lie inside the volume.
void nv_take(NvImageReader &r, u8 *dest, u32 n) {
    while (n > 0) {
        if (r.offset == NV_BLOCK_BYTES) {
            ++r.block;
            r.offset = 0;
        }
        if (r.cached != r.block) {
            r.read(r.context, r.block, 0, NV_BLOCK_BYTES, r.data);
            r.cached = r.block;
        }
        const u32 part = std::min(n, NV_BLOCK_BYTES - r.offset);
        const u8 *src = r.data + r.offset;
        r.sum = nv_sum(r.sum, src, part);
        if (dest != nullptr) {
            std::memcpy(dest, src, part);
            dest += part;
        }
        r.offset += part;
        n -= part;
    }
}

const NvTagIndex *nv_find_tag(u32 tag) {
    const auto it = std::lower_bound(g_by_tag.begin(), g_by_tag.end(), tag,
                                     [](const NvTagIndex &e, u32 t) { return e.tag < t; });
    return it != g_by_tag.end() && it->tag == tag ? &*it : nullptr;
}

// Reads the records into the working copies; false when the image is damaged or foreign.
bool nv_read_records(NvImageReader &r, u16 checksum, bool firmware_changed, bool reset) {
    u8 header[NV_RECORD_HEADER_BYTES];
    for (;;) {
        if (NV_BLOCK_BYTES - r.offset < NV_RECORD_HEADER_BYTES) {
            ++r.block;
            r.offset = 0;
        }
        if (r.block >= NV_VOLUME_BLOCKS) {
            return false;
        }
        nv_take(r, header, NV_RECORD_HEADER_BYTES);
        const u32 tag = be32_get(header);
        const u32 length = be16_get(header + 4);
        if (tag == NV_END_TAG) {
            return length == 0 && r.sum == checksum;
        }
        if (r.block * NV_BLOCK_BYTES + r.offset + length > NV_VOLUME_BYTES) {
            return false;
        }
        const NvTagIndex *known = nv_find_tag(tag);
        if (known == nullptr) {
            nv_take(r, nullptr, length);
            continue;
        }
        const u32 item = known->item;
        const u8 attributes = g_attributes[item];
        if ((firmware_changed && (attributes & NV_ATTR_BUILD_BOUND) != 0) ||
            length != kItems[item].length || (reset && (attributes & NV_ATTR_KEEP) == 0)) {
            nv_take(r, nullptr, length);
            continue;
        }
        nv_take(r, nv_work_value(item), length);
        nv_work_valid(item) = 1;
    }
}

// Steps of the load shared by nv_load and its test form: the RAM images, the text and the
// records. Leaves the session count at 1.
void nv_load_image(NvImageReadFn read, void *context, bool reset) {
    nv_attributes_init();
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        be32_put(nv_header(i), kItems[i].tag);
        be16_put(nv_header(i) + 4, static_cast<u16>(kItems[i].length));
        nv_save_valid(i) = 0;
        g_by_tag[i] = {kItems[i].tag, static_cast<u8>(i)};
    }
    nv_invalidate_all();
    g_sessions = 1;

    std::memset(g_text, 0, sizeof g_text);
    const char *name = sys_get_build_name();
    std::memcpy(g_text, name, std::min<size_t>(std::strlen(name), NV_TEXT_BYTES));

    NvImageReader &r = g_reader;
    r.read = read;
    r.context = context;
    r.block = 0;
    r.offset = 0;
    r.cached = NV_VOLUME_BLOCKS;
    u8 head[4];
    nv_take(r, head, sizeof head);
    if (be16_get(head + 2) != NV_FORMAT) {
        return;
    }
    const u16 checksum = static_cast<u16>(be16_get(head));
    r.sum = NV_FORMAT & 0xFF;
    char stored[NV_TEXT_BYTES];
    nv_take(r, reinterpret_cast<u8 *>(stored), NV_TEXT_BYTES);
    std::memcpy(g_text, stored, NV_TEXT_KEPT);
    const bool firmware_changed = std::memcmp(g_text, stored, NV_TEXT_BYTES) != 0;

    std::sort(g_by_tag.begin(), g_by_tag.end(),
              [](const NvTagIndex &a, const NvTagIndex &b) { return a.tag < b.tag; });
    if (!nv_read_records(r, checksum, firmware_changed, reset)) {
        nv_invalidate_all();
    }
}

void nv_check_unloaded(const void *caller) {
    KSchedGuard lock;
    if (g_loaded || g_saving || g_dirty || g_pending != nullptr || g_in_save != nullptr ||
        g_sessions != 0) {
        fatal(0, 0, caller);
    }
}

void nv_volume_read(void *context, u32 block, u32 offset, u32 length, void *dest) {
    lbm_read(static_cast<LbmVersion *>(context), block, offset, length, dest);
}

void nv_absent_read(void *, u32, u32, u32 length, void *dest) {
    std::memset(dest, 0xFF, length);
}

// ---------------------------------------------------------------------------------------------
// Saving.

// Copies every working copy over its save copy and sums what the save will write. Scheduler
// locked, no session open.
void nv_snapshot(void) {
    u16 sum = nv_sum(NV_CHECKSUM_START, reinterpret_cast<const u8 *>(g_text), NV_TEXT_BYTES);
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        const u32 length = kItems[i].length;
        std::memcpy(nv_save_value(i), nv_work_value(i), length + 1);
        if (nv_save_valid(i) != 0) {
            sum = nv_sum(sum, nv_header(i), NV_RECORD_HEADER_BYTES + length);
        }
    }
    g_save_checksum = sum;
    g_save_item = 0;
    g_save_offset = 0;
}

// Builds the next block of the image from the save copies into out; returns the bytes that the
// format defines (the rest of the block is left as it is). *more is true when another block
// follows.
u32 nv_encode_block(u32 block, u8 *out, bool *more) {
    u32 at = 0;
    if (block == 0) {
        be16_put(out, static_cast<u16>(g_save_checksum));
        be16_put(out + 2, static_cast<u16>(NV_FORMAT));
        std::memcpy(out + 4, g_text, NV_TEXT_BYTES);
        at = NV_RECORDS_START;
    }
    for (;;) {
        if (g_save_offset > 0) {  // inside a record: the rest of its value
            const u32 record = NV_RECORD_HEADER_BYTES + kItems[g_save_item].length;
            const u32 part = std::min(record - g_save_offset, NV_BLOCK_BYTES - at);
            std::memcpy(out + at, nv_header(g_save_item) + g_save_offset, part);
            at += part;
            g_save_offset += part;
            if (g_save_offset < record) {
                *more = true;
                return at;
            }
            ++g_save_item;
            g_save_offset = 0;
            continue;
        }
        while (g_save_item < NV_ITEM_COUNT && nv_save_valid(g_save_item) == 0) {
            ++g_save_item;
        }
        if (NV_BLOCK_BYTES - at < NV_RECORD_HEADER_BYTES) {
            *more = true;
            return at;
        }
        if (g_save_item == NV_ITEM_COUNT) {
            be32_put(out + at, NV_END_TAG);
            be16_put(out + at + 4, 0);
            *more = false;
            return at + NV_RECORD_HEADER_BYTES;
        }
        std::memcpy(out + at, nv_header(g_save_item), NV_RECORD_HEADER_BYTES);
        at += NV_RECORD_HEADER_BYTES;
        g_save_offset = NV_RECORD_HEADER_BYTES;
    }
}

void nv_save_start(void);

// The commit is on flash: the save's completions run, then another save when changes came in
// meanwhile and no session is open.
// The save's completion records run with result.
void nv_save_report(int result) {
    NvCompletion *done = nullptr;
    {
        KSchedGuard lock;
        done = g_in_save;
        g_in_save = nullptr;
    }
    while (done != nullptr) {
        NvCompletion *record = done;
        done = done->next;
        record->next = nullptr;
        record->result = result;
        record->function(record, record->argument);
    }
}

void nv_save_committed(void *) {
    nv_save_report(NV_SAVED);
    KSchedGuard lock;
    if (g_sessions > 0 || !g_dirty) {
        g_saving = false;
        return;
    }
    nv_save_start();
}

void nv_save_buffer(int status, LbmBuffer *buffer, void *) {
    if (status == LBM_NO_SPACE) {
        // The flash has no room: the save is given up and reported; the store stays dirty, so
        // the next outermost close tries again.
        lbm_abort(&g_save_version);
        evlog_record(NV_EVLOG_SAVE_NO_SPACE, SYS_HERE(), g_save_block, 0);
        nv_save_report(NV_SAVE_NO_SPACE);
        KSchedGuard lock;
        g_dirty = true;
        g_saving = false;
        return;
    }
    if (status != 0 || buffer == nullptr) {
        fatal(static_cast<u32>(status), 0, SYS_HERE());
    }
    bool more = false;
    const u32 used = nv_encode_block(g_save_block, g_block, &more);
    lbm_buffer_write(buffer, 0, used, g_block);
    lbm_buffer_release(&buffer);
    if (more) {
        ++g_save_block;
        if (g_save_block >= NV_VOLUME_BLOCKS) {
            fatal(g_save_block, NV_VOLUME_BLOCKS, SYS_HERE());
        }
        lbm_get_buffer(g_save_version, g_save_block, nullptr, nv_save_buffer);
        return;
    }
    for (u32 b = g_save_block + 1; b < NV_VOLUME_BLOCKS; ++b) {
        if (lbm_block_present(g_save_version, b)) {
            lbm_discard_block(g_save_version, b);
        }
    }
    lbm_commit(g_save_version, nv_save_committed, nullptr);
    lbm_handle_release(&g_save_version);
}

void nv_save_granted(LbmRequest *, int status, LbmVersion *version) {
    if (version == nullptr) {  // the block manager is not mounted: the next close tries again
        KSchedGuard lock;
        NvCompletion **tail = &g_in_save;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = g_pending;
        g_pending = g_in_save;
        g_in_save = nullptr;
        g_dirty = true;
        g_saving = false;
        return;
    }
    if (status != 0) {
        fatal(static_cast<u32>(status), 0, SYS_HERE());
    }
    g_save_version = version;
    g_save_block = 0;
    lbm_get_buffer(version, 0, nullptr, nv_save_buffer);
}

void nv_save_submit(void *) {
    g_request.next = nullptr;
    g_request.argument = nullptr;
    g_request.volume = NV_VOLUME;
    g_request.callback = nv_save_granted;
    lbm_submit_request(&g_request);
}

// Save step 1, scheduler locked: snapshot the store and hand the rest to task 1.
void nv_save_start(void) {
    if (g_in_save != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_saving = true;
    nv_snapshot();
    g_dirty = false;
    g_in_save = g_pending;
    g_pending = nullptr;
    msg_post_call(TASK_DATABASE, nv_save_submit);
}

bool nv_queued(const NvCompletion *record) {
    for (const NvCompletion *list : {g_pending, g_in_save}) {
        for (const NvCompletion *r = list; r != nullptr; r = r->next) {
            if (r == record) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void nv_load(bool reset) {
    nv_check_unloaded(SYS_HERE());
    LbmVersion *version = lbm_open_volume(NV_VOLUME);
    if (version != nullptr) {
        nv_load_image(nv_volume_read, version, reset);
    } else {
        nv_load_image(nv_absent_read, nullptr, reset);
    }
    lbm_handle_release(&version);
    {
        KSchedGuard lock;
        g_dirty = reset;
        g_sessions = 1;
        g_loaded = true;
    }
    nv_end(nullptr);
}

bool nv_begin(void) {
    KSchedGuard lock;
    if (!g_loaded) {
        return false;
    }
    ++g_sessions;
    return true;
}

void nv_end(NvCompletion *completion) {
    KSchedGuard lock;
    nv_check_session(SYS_HERE());
    if (completion != nullptr) {
        if (nv_queued(completion)) {
            fatal(0, 0, SYS_HERE());
        }
        completion->next = nullptr;
        NvCompletion **tail = &g_pending;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = completion;
        g_dirty = true;
    }
    --g_sessions;
    if (g_sessions == 0 && g_dirty && !g_saving) {
        nv_save_start();
    }
}

int nv_read(u32 item, void *dest, u32 length) {
    nv_check_item(item, length, SYS_HERE());
    if (g_loaded && nv_work_valid(item) != 0) {
        std::memcpy(dest, nv_work_value(item), length);
        return 1;
    }
    if (kItems[item].default_value != nullptr) {
        std::memcpy(dest, kItems[item].default_value, length);
    } else {
        std::memset(dest, 0, length);
    }
    return 0;
}

void nv_set_owner_default(u32 item, const void *value, u32 length) {
    nv_check_item(item, length, SYS_HERE());
    u8 *fallback = nv_owner_default(item);
    if (fallback == nullptr) {
        fatal(item, length, SYS_HERE());
    }
    KSchedGuard lock;
    std::memcpy(fallback, value, length);
}

void nv_write(u32 item, const void *data, u32 length) {
    nv_check_item(item, length, SYS_HERE());
    nv_check_session(SYS_HERE());
    std::memcpy(nv_work_value(item), data, length);
    nv_work_valid(item) = 1;
    KSchedGuard lock;
    g_dirty = true;
}

bool nv_holds(u32 item, const void *data, u32 length) {
    nv_check_item(item, length, SYS_HERE());
    KSchedGuard lock;
    return g_loaded && nv_work_valid(item) != 0 &&
           std::memcmp(nv_work_value(item), data, length) == 0;
}

void nv_invalidate(u32 item) {
    nv_check_item(item, item < NV_ITEM_COUNT ? kItems[item].length : 0, SYS_HERE());
    nv_check_session(SYS_HERE());
    nv_work_valid(item) = 0;
    KSchedGuard lock;
    g_dirty = true;
}

void nv_reset_items(void) {
    nv_check_session(SYS_HERE());
    nv_attributes_init();
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        if ((g_attributes[i] & NV_ATTR_KEEP) == 0) {
            nv_work_valid(i) = 0;
        }
    }
    KSchedGuard lock;
    g_dirty = true;
}

void nv_reset_db_items(void) {
    nv_check_session(SYS_HERE());
    nv_attributes_init();
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        if ((g_attributes[i] & NV_ATTR_DB_RESET) != 0) {
            nv_work_valid(i) = 0;
        }
    }
    KSchedGuard lock;
    g_dirty = true;
}

void nv_set_db_reset(u32 item, bool on) {
    nv_check_item(item, item < NV_ITEM_COUNT ? kItems[item].length : 0, SYS_HERE());
    KSchedGuard lock;
    nv_attributes_init();
    if (on) {
        g_attributes[item] |= NV_ATTR_DB_RESET;
    } else {
        g_attributes[item] &= static_cast<u8>(~NV_ATTR_DB_RESET);
    }
}

u32 nv_item_length(u32 item) { return item < NV_ITEM_COUNT ? kItems[item].length : 0; }

u8 nv_item_attributes(u32 item) {
    if (item >= NV_ITEM_COUNT) {
        return 0;
    }
    KSchedGuard lock;
    nv_attributes_init();
    return g_attributes[item];
}

// ---------------------------------------------------------------------------------------------
// For tests.

void nv_test_load_from(bool reset, NvImageReadFn read, void *context) {
    nv_check_unloaded(SYS_HERE());
    nv_load_image(read, context, reset);
    KSchedGuard lock;
    g_dirty = reset;
    g_sessions = 0;
    g_loaded = true;
}

u32 nv_test_encode(u8 *image) {
    std::memset(image, 0xFF, NV_VOLUME_BYTES);
    KSchedGuard lock;
    nv_snapshot();
    u32 block = 0;
    for (bool more = true; more; ++block) {
        nv_encode_block(block, image + block * NV_BLOCK_BYTES, &more);
    }
    return block;
}

bool nv_test_saving(void) {
    KSchedGuard lock;
    return g_saving;
}

void nv_test_unload(void) {
    KSchedGuard lock;
    for (u32 item = 0; item < NV_ITEM_COUNT; ++item) {
        if (u8 *fallback = nv_owner_default(item)) {
            std::memset(fallback, 0, kItems[item].length);
        }
    }
    g_loaded = false;
    g_sessions = 0;
    g_dirty = false;
    g_saving = false;
    g_pending = nullptr;
    g_in_save = nullptr;
}
