// tests/ui/screens/home_browse_boot_test.cpp: the home screen's list browse in a radio booted with
// the default configuration, in virtual time. The knob's steps reach the engine as 0x805B (the
// selector service's message).
// - Against a scripted list-view peer (the PERS handler is wrapped: the engine's list requests
//   are answered with the shared layouts of ui/engine/uimsg_list.h, the open reply held until
//   the test lets it go):
//   - three steps before the open reply give one page request of 3 after it; the page reply puts
//     the browsed item on the head as its dial entry, which the home screen shows (PNG), with the
//     acceptance beep; 500 ms after the last step the item is taken (0x1C56 at offset 0);
//   - steps that sum to 0 send nothing after the open;
//   - an open reply of another list kind sounds the refusal beep and closes that view at its
//     sender; a step of another kind while the view is asked for is refused.
#include <gtest/gtest.h>

#include "tests/ui/screens/render_golden.h"
#include "tests/ui/screens/screen_boot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_view_nav.h"

namespace {

constexpr u8 SLOT = 4;
constexpr u8 OTHER_SLOT = 6;
constexpr u32 MAX_REQ = 64;
constexpr u32 MAX_TONES = 64;

struct Request {
    u16 id;
    u8 slot;
    s16 steps;
    u16 count;
    u8 tag;
    u32 kind;
    u8 dest_node;
    u8 dest_sub;
};

struct Shared {
    u32 answering;     // the scripted peer answers the engine's list requests
    u32 open_kind;     // the list kind the next open reply carries; 0xFFFF: the requested one
    Request req[MAX_REQ];
    u32 req_count;
    u16 tones[MAX_TONES];
    u32 tone_count;
    u16 accept_tone, refuse_tone;
    // Results.
    u32 mark_open, mark_three, mark_zero, mark_wrong, mark_other_kind;
    u32 dial_shown;
    char dial_text[72];
    u32 dial_state;
    u32 png;
    u32 tones_at_reply, tones_at_page;
    u32 tones_before_wrong, tones_before_other;
    u32 dial_after_take;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

u16 last_tone() {
    const Shared &s = shared();
    return s.tone_count != 0 ? s.tones[s.tone_count - 1] : 0;
}

// One item under the cursor: "Channel N" with N = 1 + position.
void send_page(u8 slot, s32 position, s16 moved) {
    alignas(8) u8 b[uimsg_1c53::BYTES] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(b, uimsg_1c53::ID, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
    b[uimsg_1c53::SLOT] = slot;
    be16_put(b + uimsg_1c53::MADE, static_cast<u16>(moved));
    be16_put(b + uimsg_1c53::COUNT, 1);
    char text[24];
    std::snprintf(text, sizeof text, "Channel %d", static_cast<int>(position + 1));
    const u32 at = uimsg_1c53::ITEMS;
    b[at + list_item_rec::TEXT_LENGTH] = static_cast<u8>(std::strlen(text));
    std::memcpy(b + at + list_item_rec::TEXT, text, std::strlen(text));
    be32_put(b + at + list_item_rec::ENTRY_ID, static_cast<u32>(position));
    be32_put(b + at + list_item_rec::EXTRA, static_cast<u32>(position + 1));
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
}

s32 g_cursor;  // the scripted list's cursor (PERS task)

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == UIMSG_TONE_REQUEST && s.tone_count < MAX_TONES && message->length >= 22) {
        s.tones[s.tone_count++] = uimsg_u16(message, 20);
    }
    const bool list = message->id == uimsg_1c50::ID || message->id == uimsg_1c52::ID ||
                      message->id == uimsg_1c54::ID || message->id == uimsg_1c56::ID ||
                      message->id == uimsg_1c57::ID;
    if (!list || s.answering == 0) {
        __real__Z19pers_handle_messageP11TaskMessage(message);
        return;
    }
    Request r{message->id, uimsg_u8(message, 12), 0, 0, 0, 0, uimsg_u8(message, 8),
              uimsg_u8(message, 9)};
    if (message->id == uimsg_1c50::ID) {
        r.kind = uimsg_u32(message, uimsg_1c50::KIND);
    } else if (message->id == uimsg_1c52::ID) {
        r.steps = static_cast<s16>(uimsg_u16(message, uimsg_1c52::STEPS));
        r.count = uimsg_u16(message, uimsg_1c52::COUNT);
        r.tag = uimsg_u8(message, uimsg_1c52::TAG);
        g_cursor += r.steps;
        send_page(SLOT, g_cursor, r.steps);
    } else if (message->id == uimsg_1c56::ID) {
        r.steps = static_cast<s16>(uimsg_u16(message, uimsg_1c56::STEPS));
    }
    if (s.req_count < MAX_REQ) {
        s.req[s.req_count++] = r;
    }
}

namespace {

// The open reply the peer held: slot, ok and list kind.
void reply_open(u8 slot, u32 kind) {
    static u8 g_slot;
    static u32 g_kind;
    g_slot = slot;
    g_kind = kind;
    in_task(TASK_PERS, [] {
        alignas(8) u8 b[uimsg_1c51::BYTES] = {};
        const u8 own = board_local_platform();
        uimsg_set_head(b, uimsg_1c51::ID, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
        b[uimsg_1c51::SLOT] = g_slot;
        b[uimsg_1c51::OK] = 1;
        be32_put(b + uimsg_1c51::KIND, g_kind);
        g_cursor = 0;
        msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
    });
    delay_ms(100);
}

// The knob's steps as the selector service sends them to the engine.
void knob_steps(u32 kind, s16 steps) {
    static u32 g_kind;
    static s16 g_steps;
    g_kind = kind;
    g_steps = steps;
    in_task(TASK_UIMMI_ENGINE, [] {
        alignas(8) u8 b[20] = {};
        const u8 own = board_local_platform();
        uimsg_set_head(b, 0x805B, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
        be32_put(b + 12, g_kind);
        be16_put(b + 16, static_cast<u16>(g_steps));
        msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
    });
    delay_ms(40);
}

void end_browse() {
    in_task(TASK_UIMMI_ENGINE, [] { msg_send_byte(TASK_UIMMI_ENGINE, 0x8016, 0); });
    delay_ms(100);
}

int scripted() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    in_task(TASK_UIMMI_ENGINE, [] { ui_post_event_code5(); });
    delay_ms(100);
    s.accept_tone = last_tone();
    in_task(TASK_UIMMI_ENGINE, [] { ui_post_event_code6(); });
    delay_ms(100);
    s.refuse_tone = last_tone();
    s.answering = 1;

    // Three steps before the open reply.
    s.mark_open = s.req_count;
    knob_steps(1, 1);
    knob_steps(1, 1);
    knob_steps(1, 1);
    s.mark_three = s.req_count;
    s.tones_at_reply = s.tone_count;
    reply_open(SLOT, 1);
    delay_ms(100);
    s.tones_at_page = s.tone_count;
    s.dial_shown = in_task(TASK_UIMMI_ENGINE, [] {
        u32 value = 0;
        return u32{ui_hs_dial(ui_current_head(), shared().dial_text, sizeof shared().dial_text,
                              &value)};
    });
    s.dial_state = in_task(TASK_UIMMI_ENGINE, [] { return u32{ui_hs_dial_state(ui_current_head())}; });
    s.png = lcd_model_write_png(out_path("home_browse_dial.png"), 1) ? 1 : 0;
    delay_ms(600);  // the take
    s.dial_after_take = in_task(TASK_UIMMI_ENGINE, [] { return u32{ui_hs_current_dial_present()}; });
    end_browse();

    // Steps that sum to 0 before the open reply.
    s.mark_zero = s.req_count;
    knob_steps(1, 2);
    knob_steps(1, -2);
    reply_open(SLOT, 1);
    delay_ms(600);
    end_browse();

    // An open reply of another kind; then a step of another kind while the view is asked for.
    s.mark_wrong = s.req_count;
    knob_steps(1, 1);
    s.tones_before_wrong = s.tone_count;
    reply_open(OTHER_SLOT, 0);
    s.tones_before_other = s.tone_count;
    s.mark_other_kind = s.req_count;
    knob_steps(0, 1);
    delay_ms(100);
    s.answering = 0;
    end_browse();
    return 0;
}

std::vector<Request> requests(u32 from, u32 to) {
    const Shared &s = shared();
    return {s.req + from, s.req + (to < s.req_count ? to : s.req_count)};
}

TEST(HomeBrowseBoot, ScriptedListStepsShowsTheItemAndTakesIt) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scripted);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_NE(s.accept_tone, s.refuse_tone);

    // Three steps: one open of list kind 1 before the reply, one page request of 3 after it,
    // the item shown on the head, and 500 ms later the item taken.
    const auto first = requests(s.mark_open, s.mark_zero);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(s.mark_three - s.mark_open, 1u);
    EXPECT_EQ(first[0].id, uimsg_1c50::ID);
    EXPECT_EQ(first[0].kind, 1u);
    EXPECT_EQ(first[1].id, uimsg_1c52::ID);
    EXPECT_EQ(first[1].slot, SLOT);
    EXPECT_EQ(first[1].steps, 3);
    EXPECT_EQ(first[1].count, 1u);
    EXPECT_EQ(first[1].tag, 1u);
    EXPECT_EQ(first[2].id, uimsg_1c56::ID);
    EXPECT_EQ(first[2].slot, SLOT);
    EXPECT_EQ(first[2].steps, 0);
    EXPECT_EQ(s.dial_shown, 1u);
    EXPECT_STREQ(s.dial_text, "Channel 4");
    EXPECT_EQ(s.dial_state, 1u);
    ASSERT_GT(s.tones_at_page, s.tones_at_reply);
    EXPECT_EQ(s.tones[s.tones_at_page - 1], s.accept_tone);
    ASSERT_EQ(s.png, 1u);
    EXPECT_EQ(compare_with_golden("home_browse_dial.png"), "0");

    // Steps that sum to 0: the open, then nothing but the close that ended the browse.
    const auto zero = requests(s.mark_zero, s.mark_wrong);
    ASSERT_GE(zero.size(), 1u);
    EXPECT_EQ(zero[0].id, uimsg_1c50::ID);
    for (size_t i = 1; i < zero.size(); ++i) {
        EXPECT_EQ(zero[i].id, uimsg_1c54::ID) << i;
    }

    // The wrong kind: the refusal beep and the other view closed at its sender; the step of
    // another kind sends nothing and is refused.
    const auto wrong = requests(s.mark_wrong, s.mark_other_kind);
    ASSERT_EQ(wrong.size(), 2u);
    EXPECT_EQ(wrong[0].id, uimsg_1c50::ID);
    EXPECT_EQ(wrong[1].id, uimsg_1c54::ID);
    EXPECT_EQ(wrong[1].slot, OTHER_SLOT);
    EXPECT_EQ(wrong[1].dest_node, board_local_platform());
    EXPECT_EQ(wrong[1].dest_sub, 0u);
    ASSERT_GT(s.tones_before_other, s.tones_before_wrong);
    EXPECT_EQ(s.tones[s.tones_before_other - 1], s.refuse_tone);
    ASSERT_GT(s.tone_count, s.tones_before_other);
    EXPECT_EQ(s.tones[s.tones_before_other], s.refuse_tone);
    for (const Request &q : requests(s.mark_other_kind, s.req_count)) {
        EXPECT_NE(q.id, uimsg_1c50::ID);
        EXPECT_NE(q.id, uimsg_1c52::ID);
    }
}

}  // namespace
