// tests/ui/engine/ui_notice_texts_test.cpp: the saved notice texts and notice records, the
// setting overrides and the one-byte NV choices, on an erased item store (an outer NV session
// keeps the saves in RAM) and with the configuration databases closed.
#include "ui/engine/ui_notice_texts.h"

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "storage/nv_store.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_override.h"
#include "ui/engine/uimsg_head.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class UiNoticeTextsTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        uisvc_mirrors_reset();
        uisvc_notice_flag_reset();
        ui_override_reset();
    }
    void TearDown() override {
        nv_test_unload();
        UiEngineTest::TearDown();
    }
    static void save_texts(const char *first, const char *second) {
        u8 item[66] = {};
        std::strncpy(reinterpret_cast<char *>(item), first, 33);
        std::strncpy(reinterpret_cast<char *>(item + 33), second, 33);
        nv_write(1, item, sizeof item);
    }
    template <u32 N = UI_NOTICE_RECORD_BYTES>
    static void record(u32 selector, u32 active = 1) {
        UiMessageBuf<N> m(0x1D15);
        m.address(board_local_platform(), 0, 7, 0);
        m.put32(UI_NOTICE_AT_SELECTOR, selector);
        if (N >= 24) {
            m.put32(UI_NOTICE_AT_ACTIVE, active);
        }
        uimsg_notice_text_record(m.msg());
    }
    static std::string text() {
        const u8 *r = uisvc_notice_text_record();
        return std::string(reinterpret_cast<const char *>(r + UI_NOTICE_AT_TEXT),
                           r[UI_NOTICE_AT_TEXT_LENGTH]);
    }
};

TEST_F(UiNoticeTextsTest, RecordArrivedFlagAndNothingSavedWithoutProgrammedTexts) {
    EXPECT_EQ(uisvc_notice_texts_save(), 0u);  // callers check this before reading the record
    u8 before[66];
    EXPECT_EQ(nv_read(1, before, sizeof before), 0);  // database 2 closed: empty texts
    record(0);
    EXPECT_EQ(uisvc_notice_texts_save(), 1u);
    EXPECT_EQ(text(), "...");
    EXPECT_EQ(be32_get(uisvc_notice_text_record() + UI_NOTICE_AT_ACTIVE), 1u);
}

TEST_F(UiNoticeTextsTest, RecordCarriesTheSelectedSavedText) {
    // The second text is the longest the item holds: 32 characters, the last a two-byte one.
    const std::string second = std::string(30, 'b') + "\xC3\xA9";
    save_texts("Ambulance", second.c_str());
    const struct {
        u32 selector;
        std::string text;
    } rows[] = {{0, "Ambulance"}, {1, second}, {2, "..."}, {0xFFFFFFFF, "..."}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.selector);
        record(r.selector);
        EXPECT_EQ(text(), r.text);
    }
}

TEST_F(UiNoticeTextsTest, ShortMessagesCopyWhatTheyHold) {
    evlog_test_clear();
    save_texts("One", "Two");
    record<16>(1);  // ends before its active flag
    EXPECT_TRUE(evlog_test_seen(UI_NOTICE_EVLOG_SHORT));
    EXPECT_EQ(text(), "Two");
    EXPECT_EQ(be32_get(uisvc_notice_text_record() + UI_NOTICE_AT_ACTIVE), 0u);

    UiMessageBuf<14> info(0x1D13);
    info.put8(12, 1);
    info.put8(13, 2);
    uimsg_notice_info(info.msg());
    const u8 *kept = uisvc_notice_info();
    EXPECT_EQ(kept[12], 1);
    EXPECT_EQ(kept[13], 2);
    EXPECT_EQ(kept[14], 0);
    EXPECT_EQ(kept[15], 0);
}

TEST_F(UiNoticeTextsTest, OverridesGiveTheDefaultWhileTheConfigurationIsClosed) {
    for (u32 slot = 0; slot < UI_OVERRIDE_SLOTS; ++slot) {
        EXPECT_EQ(ui_override_first(slot, 2), 2u);
        EXPECT_EQ(ui_override_second(slot, 7), 7u);
    }
    EXPECT_EQ(ui_override_load(), 0u);
}

TEST_F(UiNoticeTextsTest, OneByteNvChoices) {
    EXPECT_EQ(ui_nv_read_byte(94, 1), 1);  // nothing stored: the default
    ui_nv_write_byte(94, 0);
    EXPECT_EQ(ui_nv_read_byte(94, 1), 0);
    ui_nv_write_byte(94, 5);
    EXPECT_EQ(ui_nv_read_byte(94, 1), 5);
}

}  // namespace
