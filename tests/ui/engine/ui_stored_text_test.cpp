// tests/ui/engine/ui_stored_text_test.cpp: the stored text through NV item 100 on an erased item
// store (an outer NV session keeps the saves in RAM): a round trip with the item's fixed bytes;
// a second change within the minute held back, read back as held and written by the deferred
// writers' flush; a cut inside a UTF-8 character and its event; a stored length above 160 read
// as no text with its event; clearing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_stored_text.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class UiStoredTextTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
    }
    void TearDown() override {
        nv_test_unload();
        UiEngineTest::TearDown();
    }
    static std::string read_text(u32 size = 200) {
        std::string out(size, '\0');
        u32 n = 99;
        ui_stored_text_read(out.data(), &n, size);
        out.resize(n);
        return out;
    }
    static u32 nv_length() {
        u8 item[UI_STORED_TEXT_ITEM_BYTES] = {};
        nv_read(UI_STORED_TEXT_NV, item, sizeof item);
        return be32_get(item + UI_STORED_TEXT_MAX);
    }
};

TEST_F(UiStoredTextTest, RoundTripHeldChangesAndDamagedLengths) {
    EXPECT_EQ(ui_stored_text_present(), 0u);
    EXPECT_EQ(read_text(), "");

    ui_stored_text_write("hello", 5);
    u8 item[UI_STORED_TEXT_ITEM_BYTES] = {};
    ASSERT_EQ(nv_read(UI_STORED_TEXT_NV, item, sizeof item), 1);
    EXPECT_EQ(std::memcmp(item, "hello\0\0", 7), 0);
    EXPECT_EQ(be32_get(item + 160), 5u) << "the length, big-endian, at 160";
    EXPECT_EQ(ui_stored_text_present(), 1u);
    EXPECT_EQ(read_text(), "hello");

    // Within the minute the change is held: it reads back, and the flush writes it.
    ui_stored_text_write("second", 6);
    EXPECT_EQ(nv_length(), 5u);
    EXPECT_EQ(read_text(), "second");
    EXPECT_GE(nvdefer_flush_all(), 1u);
    EXPECT_EQ(nv_length(), 6u);

    // A text cut inside a two-byte character keeps whole characters only.
    evlog_test_clear();
    ui_stored_text_write("ab\xC3\xA9", 4);
    nvdefer_flush_all();
    EXPECT_EQ(read_text(3), "ab");
    EXPECT_TRUE(evlog_test_seen(UI_STORED_TEXT_EVLOG_CUT));

    // A stored length above 160 is no text.
    evlog_test_clear();
    u8 bad[UI_STORED_TEXT_ITEM_BYTES];
    std::memset(bad, 'x', sizeof bad);
    be32_put(bad + 160, 161);
    nv_write(UI_STORED_TEXT_NV, bad, sizeof bad);
    EXPECT_EQ(ui_stored_text_present(), 0u);
    EXPECT_EQ(read_text(), "");
    EXPECT_TRUE(evlog_test_seen(UI_STORED_TEXT_EVLOG_BAD_LENGTH));

    advance_ms(61'000);
    ui_stored_text_clear();
    nvdefer_flush_all();
    EXPECT_EQ(nv_length(), 0u);
    EXPECT_EQ(ui_stored_text_present(), 0u);
}

}  // namespace
