// tests/ui/engine/ui_preview_test.cpp: the status preview through the UI message filter and
// dispatcher: request 0x1C10, selection 0x1C12, the captured status messages, completion 0x1C11;
// the getters read the preview, then the head again; an armed preview that is never completed is
// given up after its time; a short status message fills only what it holds; the head services
// that read the current head and the outstanding request. Node 7 is the current head.
#include "ui/engine/ui_preview.h"

#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_filter.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/scr_layer_ops.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

constexpr u8 kOther = 8;
constexpr u8 kCurrent = 7;

u32 g_callbacks = 0;
u32 g_callback_argument = 0;
void on_done(const UiMessage *, u32 argument) {
    ++g_callbacks;
    g_callback_argument = argument;
}

class UiPreviewTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_head_attach(board_platform_slot(kOther), 0, 1);
        run();
        ui_head_attach(board_platform_slot(kCurrent), 0, 1);
        run();
        ui_preview_init();
        g_callbacks = 0;
        pers_.clear();
    }
    template <u32 N>
    static u8 filter(UiMessageBuf<N> &m, u8 dest = board_local_platform()) {
        m.address(dest, 0, kCurrent, 0);
        const u8 r = UiMessageFilter(reinterpret_cast<const UiMessage *>(m.msg()));
        run();
        return r;
    }
    static void selection(u32 kind, u16 selection) {
        UiMessageBuf<28> m(0x1C12);
        m.put32(12, kind);
        m.put16(16, selection);
        filter(m);
    }
    static void complete() {
        UiMessageBuf<24> m(0x1C11);
        m.put32(12, 77);
        filter(m);
    }
    static void display(u32 word_a, u32 flags, u32 length = uimsg_1c18::BYTES) {
        UiMessageBuf<uimsg_1c18::BYTES> m(uimsg_1c18::ID);
        m.put32(uimsg_1c18::SYSTEM_A, word_a);
        m.put32(uimsg_1c18::SYSTEM_C, 0x0C0C0C0C);
        m.put32(uimsg_1c18::FLAGS, flags);
        m.msg()->length = static_cast<u16>(length);
        filter(m);
    }
};

TEST_F(UiPreviewTest, RequestSelectionCaptureCompletionThenTheHeadAgain) {
    display(0x11, 0);  // the head's own copy
    ASSERT_EQ(ui_stat_display_word_a(), 0x11u);
    // The request: 0x1C10 to the PERS task; a second one while the first is out is refused.
    ASSERT_EQ(ui_preview_request(nullptr, 3, 77, 4, on_done, 9), 1);
    EXPECT_EQ(ui_preview_request(nullptr, 3, 77, 4, on_done, 9), 0);
    run();
    const auto requests = sent(pers_, 0x1C10);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].size(), 36u);
    EXPECT_EQ(be32(requests[0], 16), 2u);
    EXPECT_EQ(be32(requests[0], 20), 77u);
    EXPECT_EQ(be32(requests[0], 28), 3u);
    EXPECT_EQ(be32(requests[0], 32), 4u);
    // A selection of kind 1 changes nothing; kind 2 arms.
    selection(1, 5);
    EXPECT_EQ(ui_preview_armed(), 0);
    selection(2, 5);
    EXPECT_EQ(ui_preview_armed(), 1);
    // Captured: the head's copy stays as it was.
    display(0x22, 1);
    UiHeadState *s = ui_hs_record(ui_current_head());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->system_a, 0x11u);
    EXPECT_EQ(ui_preview_active(), 0);
    EXPECT_EQ(ui_stat_display_word_a(), 0x11u);
    complete();
    EXPECT_EQ(ui_preview_active(), 1);
    EXPECT_EQ(g_callbacks, 1u);
    EXPECT_EQ(g_callback_argument, 9u);
    EXPECT_EQ(ui_stat_selection(), 5);
    EXPECT_EQ(ui_stat_display_word_a(), 0x22u);
    EXPECT_EQ(ui_stat_display_option(), 1);
    // Ended: the head's copy again, and a new request may go.
    ui_preview_end_any();
    EXPECT_EQ(ui_preview_active(), 0);
    EXPECT_EQ(ui_stat_display_word_a(), 0x11u);
    EXPECT_EQ(ui_preview_request(nullptr, 0, 0, 0, nullptr, 0), 1);
}

// The screen that asked for a preview waits for it: ending the preview for a screen that does not
// wait keeps it pending, ending it for the asking screen drops it, and ending it for every screen
// drops it too.
TEST_F(UiPreviewTest, OnlyTheWaitingScreenOrEveryScreenEndsThePreview) {
    alignas(8) static u8 asking_window[8];
    alignas(8) static u8 other_window[8];
    PwWindow *asking = reinterpret_cast<PwWindow *>(asking_window);
    PwWindow *other = reinterpret_cast<PwWindow *>(other_window);
    scr_preview_release(nullptr);

    ASSERT_EQ(ui_preview_request(asking, 3, 77, 4, on_done, 9), 1);
    ui_preview_end(other);
    EXPECT_EQ(ui_preview_busy(), 1);
    EXPECT_EQ(ui_preview_request(other, 3, 77, 4, on_done, 9), 0) << "still pending";
    ui_preview_end(asking);
    EXPECT_EQ(ui_preview_busy(), 0);
    EXPECT_EQ(scr_preview_release(asking), 0) << "it waits no more";

    ASSERT_EQ(ui_preview_request(asking, 3, 77, 4, on_done, 9), 1);
    ui_preview_end_any();
    EXPECT_EQ(ui_preview_busy(), 0);
    EXPECT_EQ(scr_preview_release(asking), 0);
}

TEST_F(UiPreviewTest, AnArmedPreviewIsGivenUpAfterItsTimeAndAShortMessageIsBounded) {
    selection(2, 6);
    // A 0x1C18 of 100 bytes: the copy takes its 100 bytes; the rest is zero, with an event.
    evlog_test_clear();
    display(0x33, 1, 100);
    EXPECT_TRUE(evlog_test_seen(UI_PREVIEW_EVLOG_SHORT));
    const u8 *copy = ui_preview_copy(uimsg_1c18::ID);
    EXPECT_EQ(be32_get(copy + uimsg_1c18::SYSTEM_A), 0x33u);
    EXPECT_EQ(be32_get(copy + uimsg_1c18::FLAGS), 0u);  // beyond the message: zero
    // Never completed: after 5 s the preview lets the head's messages through again.
    advance_ms(UI_PREVIEW_ARMED_MS - 100);
    run();
    EXPECT_EQ(ui_preview_armed(), 1);
    EXPECT_FALSE(evlog_test_seen(UI_PREVIEW_EVLOG_TIMED_OUT));
    advance_ms(200);
    run();
    EXPECT_EQ(ui_preview_armed(), 0);
    EXPECT_TRUE(evlog_test_seen(UI_PREVIEW_EVLOG_TIMED_OUT));
    display(0x44, 0);
    EXPECT_EQ(ui_hs_record(ui_current_head())->system_a, 0x44u);
    // A completion before any selection leaves the preview off.
    complete();
    EXPECT_EQ(ui_preview_active(), 0);
}

}  // namespace

namespace {

// The option value: the captured option list's value for the captured option's key, at most the
// first eleven pairs read whatever the count says; the head's current slot again after the end.
TEST_F(UiPreviewTest, OptionValueLooksUpTheCapturedListByTheCapturedKey) {
    ASSERT_EQ(ui_preview_request(nullptr, 3, 77, 4, on_done, 9), 1);
    selection(2, 5);
    UiMessageBuf<100> option(0x1C3F);
    option.put8(13, 42);
    option.put8(16, 0xAB);
    filter(option);
    UiMessageBuf<104> list(0x1C40);
    list.put8(12, 200);
    for (u32 i = 0; i < 11; ++i) {
        list.put32(16 + 8 * i, i == 10 ? 42 : i);
        list.put32(20 + 8 * i, 1000 + i);
    }
    filter(list);
    complete();
    ASSERT_EQ(ui_preview_active(), 1);
    EXPECT_EQ(ui_stat_option_key(), 42u);
    EXPECT_EQ(ui_stat_option_block()[0], 0xAB);
    EXPECT_EQ(ui_stat_option_value(), 1010u);
    ui_preview_end_any();
    EXPECT_EQ(ui_stat_option_value(), 0u);
}

}  // namespace

namespace {

// The head services that read the current head: the option byte of its channel display object
// (0x1C46 at 14) and its selection word; an
// outstanding request blocks the direct entry, and a previewed selection is the temporary one.
TEST_F(UiPreviewTest, HeadServicesReadTheCurrentHeadAndTheRequest) {
    UiMessageBuf<184> names(0x1C46);
    names.put8(14, 1);
    filter(names);
    EXPECT_EQ(uisvc_head_option_a(), 1);

    EXPECT_EQ(uisvc_entry_blocked(), 0);
    ASSERT_EQ(ui_preview_request(nullptr, 3, 77, 4, on_done, 9), 1);
    EXPECT_EQ(uisvc_entry_blocked(), 1);
    EXPECT_EQ(uisvc_selection_pending(), 1u);
    EXPECT_EQ(uisvc_selection_temporary(), 0u);
    selection(2, 5);
    complete();
    EXPECT_EQ(uisvc_entry_blocked(), 0);
    EXPECT_EQ(uisvc_selection_temporary(), 1u);
    ui_preview_end_any();
    EXPECT_EQ(uisvc_selection_temporary(), 0u);
    ui_hs_set_selected_group(ui_current_head(), 0x1234);
    EXPECT_EQ(uisvc_head_selection(), 0x1234u);
}

}  // namespace
