// tests/storage/nv_store_test.cpp: the NV item store's image in one process, without the block
// manager: the stored format read and written byte for byte, records whose header would
// straddle a block, damaged and foreign images, the build-name rule, the reset load, and the
// misuse that is fatal. Saving through the block manager, restarts and power cuts are in
// nv_store_boot_test.cpp.
#include "storage/nv_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "runtime/identity.h"

namespace {

constexpr int EXIT_FATAL = 4;  // BootEnd::FATAL
constexpr u32 BLOCK = 512;
constexpr u32 VOLUME_BYTES = 128 * BLOCK;

using Bytes = std::vector<u8>;

void image_read(void *context, u32 block, u32 offset, u32 length, void *dest) {
    const Bytes &image = *static_cast<const Bytes *>(context);
    ASSERT_LE(block * BLOCK + offset + length, image.size());
    std::memcpy(dest, image.data() + block * BLOCK + offset, length);
}

// Builds an image as the format describes it, independently of the store's writer: block 0
// starts with the checksum, the format 0x002B and the 31-byte text; records follow from byte 35;
// a header never starts in the last five bytes of a block; the checksum is the sum of bytes 2 to
// the end record's end without the skipped bytes.
class ImageBuilder {
  public:
    explicit ImageBuilder(const std::string &text) : image_(VOLUME_BYTES, 0xFF) {
        put16(2, 0x002B);
        std::memset(image_.data() + 4, 0, 31);
        std::memcpy(image_.data() + 4, text.data(), std::min<size_t>(text.size(), 31));
        at_ = 35;
    }
    ImageBuilder &record(u32 tag, const Bytes &value) {
        return record(tag, static_cast<u32>(value.size()), value);
    }
    // A record whose length field says length; value is what follows the header.
    ImageBuilder &record(u32 tag, u32 length, const Bytes &value) {
        if (BLOCK - at_ % BLOCK < 6) {
            skipped_.emplace_back(at_, at_ + (BLOCK - at_ % BLOCK));
            at_ += BLOCK - at_ % BLOCK;
        }
        put32(at_, tag);
        put16(at_ + 4, length);
        at_ += 6;
        std::copy(value.begin(), value.end(), image_.begin() + at_);
        at_ += static_cast<u32>(value.size());
        return *this;
    }
    ImageBuilder &end() { return record(0xFFFFFFFF, {}); }
    Bytes finish() {
        u16 sum = 0;
        for (u32 i = 2; i < at_; ++i) {
            const bool skip = std::any_of(skipped_.begin(), skipped_.end(), [i](const auto &r) {
                return i >= r.first && i < r.second;
            });
            sum = static_cast<u16>(sum + (skip ? 0 : image_[i]));
        }
        put16(0, sum);
        return image_;
    }

  private:
    void put16(u32 at, u32 v) {
        image_[at] = static_cast<u8>(v >> 8);
        image_[at + 1] = static_cast<u8>(v);
    }
    void put32(u32 at, u32 v) {
        put16(at, v >> 16);
        put16(at + 2, v);
    }
    Bytes image_;
    u32 at_ = 0;
    std::vector<std::pair<u32, u32>> skipped_;
};

Bytes pattern(u32 n, u8 seed) {
    Bytes v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>(seed + i * 7);
    }
    return v;
}

Bytes read_item(u32 item, int *valid = nullptr) {
    Bytes v(nv_item_length(item));
    const int r = nv_read(item, v.data(), static_cast<u32>(v.size()));
    if (valid != nullptr) {
        *valid = r;
    }
    return v;
}

void write_item(u32 item, const Bytes &value) {
    nv_write(item, value.data(), static_cast<u32>(value.size()));
}

// The tag of each item used below.
struct Known {
    u32 item;
    u32 tag;
};
constexpr Known kTags[] = {{0, 0xDE},   {2, 0x0},   {3, 0x1},    {4, 0xC1},  {12, 0x2D},
                           {14, 0x125}, {22, 0xDC}, {23, 0xE5},  {32, 0x39}, {34, 0x3E},
                           {42, 0x122}, {44, 0x46}, {45, 0x10D}, {47, 0x103}, {83, 0x110},
                           {111, 0xA8}};
u32 tag_of(u32 item) {
    for (const Known &k : kTags) {
        if (k.item == item) {
            return k.tag;
        }
    }
    ADD_FAILURE() << "no tag for item " << item;
    return 0;
}

// Items 3, 4, 12, 22, 23, 34, 44 and 47 as records from byte 35 end at byte 508 (38 + 190 + 30
// + 22 + 70 + 26 + 7 + 90 = 473 bytes), so the next header cannot start in block 0; item 83's
// 5400-byte value then runs from block 1 into block 11.
const std::vector<u32> kFillsBlock0 = {3, 4, 12, 22, 23, 34, 44, 47};
Bytes value_for(u32 item) { return pattern(nv_item_length(item), static_cast<u8>(item * 13 + 1)); }

class NvImageTest : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        kernel_init(KConfig{});
        sys_set_build_name("HXR4F", "A00_07.20.01");
    }
    void TearDown() override { kernel_shutdown(); }

    static std::string build_name() { return sys_get_build_name(); }
    static void load(const Bytes &image, bool reset = false) {
        nv_test_load_from(reset, image_read, const_cast<Bytes *>(&image));
    }
};

// ---- the format ------------------------------------------------------------------------------

TEST_F(NvImageTest, ReadsKnownRecordsAndSkipsUnknownTagsAndWrongLengths) {
    const Bytes levels = pattern(84, 0x10);
    const Bytes stored = ImageBuilder(build_name())
                             .record(tag_of(44), {0x5A})
                             .record(0x777, {0xAA, 0xBB, 0xCC})      // no item has this tag
                             .record(tag_of(45), {0x11, 0x22})        // item 45 has 4 bytes
                             .record(tag_of(47), levels)
                             .end()
                             .finish();
    load(stored);
    int valid = 0;
    EXPECT_EQ(read_item(44, &valid), Bytes{0x5A});
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(read_item(47, &valid), levels);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(read_item(45, &valid), (Bytes{0x0A, 0x00, 0x06, 0x00})) << "its default";
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(read_item(32, &valid), (Bytes{0, 0, 0, 0, 0, 0, 0, 1})) << "never stored";
    EXPECT_EQ(valid, 0);
}

TEST_F(NvImageTest, WritesValidItemsInItemOrderWithHeadersThatNeverStraddleABlock) {
    load(Bytes(VOLUME_BYTES, 0xFF));  // nothing stored yet
    ASSERT_TRUE(nv_begin());
    write_item(83, value_for(83));  // written out of order: the image keeps item order
    for (u32 item : kFillsBlock0) {
        write_item(item, value_for(item));
    }
    write_item(111, {0x42});
    write_item(2, {0x07});
    nv_invalidate(2);  // invalid again: not stored

    Bytes written(VOLUME_BYTES);
    EXPECT_EQ(nv_test_encode(written.data()), 12u);

    ImageBuilder expected(build_name());
    for (u32 item : kFillsBlock0) {
        expected.record(tag_of(item), value_for(item));
    }
    expected.record(tag_of(83), value_for(83)).record(tag_of(111), {0x42}).end();
    EXPECT_EQ(written, expected.finish());
    // The four bytes at the end of block 0 are left as they were; block 1 begins with item 83's
    // header (tag 0x110, length 5400 = 0x1518).
    EXPECT_EQ(Bytes(written.begin() + 508, written.begin() + 518),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x10, 0x15, 0x18}));
}

TEST_F(NvImageTest, ReadsValuesThatRunAcrossBlocks) {
    ImageBuilder b(build_name());
    for (u32 item : kFillsBlock0) {
        b.record(tag_of(item), value_for(item));
    }
    load(b.record(tag_of(83), value_for(83)).record(tag_of(111), {0x42}).end().finish());
    for (u32 item : kFillsBlock0) {
        EXPECT_EQ(read_item(item), value_for(item)) << "item " << item;
    }
    EXPECT_EQ(read_item(83), value_for(83));
    EXPECT_EQ(read_item(111), Bytes{0x42});
}

// ---- damaged and foreign images -------------------------------------------------------------

struct DamageCase {
    const char *name;
    void (*damage)(Bytes &image);  // applied to a good image holding items 44 and 47
};

void wrong_format(Bytes &image) { image[3] = 0x2C; }
void checksum_off(Bytes &image) { image[1] ^= 0x01; }
void value_changed(Bytes &image) { image[35 + 6] ^= 0x80; }  // item 44's value
void no_end_record(Bytes &image) {
    // Overwrite the end record with a record of an unknown tag that runs to the volume's end.
    const u32 end = 35 + 7 + 90;
    const u32 length = VOLUME_BYTES - (end + 6);
    image[end] = 0x00;
    image[end + 1] = 0x00;
    image[end + 2] = 0x07;
    image[end + 3] = 0x77;
    image[end + 4] = static_cast<u8>(length >> 8);
    image[end + 5] = static_cast<u8>(length);
}
void past_the_volume(Bytes &image) {
    // A record of an unknown tag whose 65535 bytes would run from byte 138 past the volume.
    const u32 end = 35 + 7 + 90;
    const u8 header[] = {0x00, 0x00, 0x07, 0x77, 0xFF, 0xFF};
    std::copy(std::begin(header), std::end(header), image.begin() + end);
}
void end_with_length(Bytes &image) {
    image[35 + 7 + 90 + 5] = 0x01;
    image[1] = static_cast<u8>(image[1] + 1);  // the checksum still fits
    if (image[1] == 0) {
        image[0] = static_cast<u8>(image[0] + 1);
    }
}
void erased(Bytes &image) { std::fill(image.begin(), image.end(), 0xFF); }

const DamageCase kDamageCases[] = {
    {"wrong_format", wrong_format},       {"checksum_off", checksum_off},
    {"value_changed", value_changed},     {"no_end_record", no_end_record},
    {"past_the_volume", past_the_volume}, {"end_record_with_a_length", end_with_length},
    {"erased", erased},
};

void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

class NvDamagedImage : public NvImageTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(NvDamagedImage, EveryItemReadsItsDefault) {
    Bytes image =
        ImageBuilder(build_name()).record(tag_of(44), {0x5A}).record(tag_of(47), pattern(84, 1))
            .end()
            .finish();
    GetParam().damage(image);
    load(image);
    int valid44 = 1;
    int valid47 = 1;
    EXPECT_EQ(read_item(44, &valid44), Bytes{0x00});
    EXPECT_EQ(read_item(47, &valid47), Bytes(84, 0x00));
    EXPECT_EQ(valid44 + valid47, 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, NvDamagedImage, testing::ValuesIn(kDamageCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- the build-name rule and the reset load -------------------------------------------------

struct LoadCase {
    const char *name;
    std::string stored_text;  // the text in the image; the running build is "HXR4F_A00_07.20.01"
    bool reset;
    bool keeps_item_0;        // 0x0B: dropped when the build changed; not kept by a reset
    bool keeps_item_42;       // 0x01: dropped when the build changed
    bool keeps_item_44;       // 0x02: kept across builds, not by a reset
    bool keeps_item_32;       // 0x0E: kept by a reset
};
const LoadCase kLoadCases[] = {
    // name                  stored text             reset  0      42     44     32
    {"same_build",           "HXR4F_A00_07.20.01",   false, true,  true,  true,  true},
    {"first_nine_differ",    "QQQQQQQQQ_07.20.01",   false, true,  true,  true,  true},
    {"version_differs",      "HXR4F_A00_07.20.02",   false, false, false, true,  true},
    {"reset",                "HXR4F_A00_07.20.01",   true,  false, false, false, true},
    {"reset_other_build",    "HXR4F_A00_99",         true,  false, false, false, true},
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class NvLoadRule : public NvImageTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(NvLoadRule, KeepsWhatTheBuildNameAndTheResetAllow) {
    const LoadCase &c = GetParam();
    load(ImageBuilder(c.stored_text)
             .record(tag_of(0), pattern(5020, 3))
             .record(tag_of(32), {9, 9, 9, 9, 9, 9, 9, 9})
             .record(tag_of(42), pattern(4816, 5))
             .record(tag_of(44), {0x5A})
             .end()
             .finish(),
         c.reset);
    int valid = 0;
    read_item(0, &valid);
    EXPECT_EQ(valid == 1, c.keeps_item_0);
    read_item(42, &valid);
    EXPECT_EQ(valid == 1, c.keeps_item_42);
    read_item(44, &valid);
    EXPECT_EQ(valid == 1, c.keeps_item_44);
    read_item(32, &valid);
    EXPECT_EQ(valid == 1, c.keeps_item_32);
    // The text written back keeps the stored first nine characters and this build's rest.
    Bytes written(VOLUME_BYTES);
    nv_test_encode(written.data());
    std::string text = build_name();
    text.replace(0, 9, c.stored_text.substr(0, 9));
    text.resize(31, '\0');
    EXPECT_EQ(std::string(written.begin() + 4, written.begin() + 35), text);
}

INSTANTIATE_TEST_SUITE_P(Storage, NvLoadRule, testing::ValuesIn(kLoadCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- sessions and changes -------------------------------------------------------------------

TEST_F(NvImageTest, BeforeTheLoadNoSessionOpensAndItemsReadTheirDefaults) {
    EXPECT_FALSE(nv_begin());
    int valid = 1;
    EXPECT_EQ(read_item(31, &valid), Bytes(18, 0xFF));
    EXPECT_EQ(valid, 0);
    const Bytes item79 = read_item(79);
    EXPECT_EQ(Bytes(item79.begin(), item79.begin() + 20),
              (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST_F(NvImageTest, ResetsTouchOnlyTheirItems) {
    load(Bytes(VOLUME_BYTES, 0xFF));
    ASSERT_TRUE(nv_begin());
    for (u32 item : {1u, 3u, 32u, 44u, 47u}) {
        write_item(item, value_for(item));
    }
    nv_set_db_reset(3, true);   // the key store marks its record for a database reset
    nv_set_db_reset(44, false);
    nv_reset_db_items();        // 0x02: items 3, 32 (0x0E) and 47 (0x03); not 1 (0x08)
    int valid = 0;
    std::vector<int> valid_after;
    for (u32 item : {1u, 3u, 32u, 44u, 47u}) {
        read_item(item, &valid);
        valid_after.push_back(valid);
    }
    EXPECT_EQ(valid_after, (std::vector<int>{1, 0, 0, 1, 0}));
    nv_reset_items();  // every item without 0x04
    write_item(3, value_for(3));
    nv_reset_items();
    read_item(3, &valid);
    EXPECT_EQ(valid, 1) << "item 3 has 0x04";
    read_item(44, &valid);
    EXPECT_EQ(valid, 0);
}

// A writer that rewrites its value at every start or request uses nv_write_changed: an unchanged
// value leaves the store clean, so the session's close saves nothing.
TEST_F(NvImageTest, AnUnchangedValueIsNotWrittenAgain) {
    load(Bytes(VOLUME_BYTES, 0xFF));
    ASSERT_TRUE(nv_begin());
    const u8 seven = 7;
    const u8 eight = 8;
    EXPECT_TRUE(nv_write_changed(44, &seven, 1)) << "no value yet";
    EXPECT_FALSE(nv_write_changed(44, &seven, 1));
    EXPECT_TRUE(nv_write_changed(44, &eight, 1));
    nv_invalidate(44);
    EXPECT_TRUE(nv_write_changed(44, &eight, 1)) << "an invalidated item holds no value";
    u8 back = 0;
    EXPECT_EQ(nv_read(44, &back, 1), 1);
    EXPECT_EQ(back, 8);
}

// Five items keep their default in the RAM of their owner, which sets it at its start: the item
// reads that default until it holds a value of its own, and again once it is invalidated.
TEST_F(NvImageTest, OwnersSetTheDefaultsTheyHoldInRam) {
    load(Bytes(VOLUME_BYTES, 0xFF));
    for (u32 item : {49u, 50u, 57u, 97u, 99u}) {
        SCOPED_TRACE(item);
        int valid = 1;
        EXPECT_EQ(read_item(item, &valid), Bytes(nv_item_length(item), 0)) << "zero until set";
        const Bytes fallback = pattern(nv_item_length(item), static_cast<u8>(item));
        nv_set_owner_default(item, fallback.data(), nv_item_length(item));
        EXPECT_EQ(read_item(item, &valid), fallback);
        EXPECT_EQ(valid, 0);
        ASSERT_TRUE(nv_begin());
        write_item(item, value_for(item));
        EXPECT_EQ(read_item(item, &valid), value_for(item));
        EXPECT_EQ(valid, 1);
        nv_invalidate(item);
        EXPECT_EQ(read_item(item, &valid), fallback);
        EXPECT_EQ(valid, 0);
    }
    // Another item's default is the store's own.
    EXPECT_EXIT(nv_set_owner_default(48, Bytes(nv_item_length(48)).data(), nv_item_length(48)),
                testing::ExitedWithCode(EXIT_FATAL), "fatal");
    EXPECT_EXIT(nv_set_owner_default(49, Bytes(16).data(), 16), testing::ExitedWithCode(EXIT_FATAL),
                "fatal");
}

// ---- misuse ---------------------------------------------------------------------------------

struct MisuseCase {
    const char *name;
    void (*misuse)();
};
void read_wrong_length() {
    u8 v[2];
    nv_read(44, v, 2);
}
void read_item_112() {
    u8 v[1];
    nv_read(NV_ITEM_COUNT, v, 1);
}
void write_without_session() {
    const u8 v = 1;
    nv_write(44, &v, 1);
}
void end_without_session() { nv_end(nullptr); }
void invalidate_without_session() { nv_invalidate(44); }
void reset_without_session() { nv_reset_items(); }
void load_twice() {
    Bytes image(VOLUME_BYTES, 0xFF);
    nv_test_load_from(false, image_read, &image);
}
void completion_queued_twice() {
    static NvCompletion record{};
    nv_begin();
    nv_begin();
    nv_end(&record);
    nv_end(&record);
}

const MisuseCase kMisuseCases[] = {
    {"read_wrong_length", read_wrong_length},
    {"read_item_112", read_item_112},
    {"write_without_session", write_without_session},
    {"end_without_session", end_without_session},
    {"invalidate_without_session", invalidate_without_session},
    {"reset_without_session", reset_without_session},
    {"load_twice", load_twice},
    {"completion_queued_twice", completion_queued_twice},
};

void PrintTo(const MisuseCase &c, std::ostream *os) { *os << c.name; }

class NvMisuse : public NvImageTest, public testing::WithParamInterface<MisuseCase> {};

TEST_P(NvMisuse, IsFatal) {
    load(Bytes(VOLUME_BYTES, 0xFF));
    EXPECT_EXIT(GetParam().misuse(), testing::ExitedWithCode(EXIT_FATAL), "fatal");
}

INSTANTIATE_TEST_SUITE_P(Storage, NvMisuse, testing::ValuesIn(kMisuseCases),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
