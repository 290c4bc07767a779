// tests/ui/screens/list_unit_boot_test.cpp: the unit the radio side offers (0x1CFE), its commands
// (0x1CFD) and the list screens that act on it, in a radio booted with the default configuration,
// in virtual time. The PERS task's handler is wrapped: it keeps the unit commands and the tones
// and answers the list screens' open requests itself (the lists stay empty of their own).
// - The unit's lines: without names the formatted unit id is line 0 and the only line; with the
//   alias display on, the name lines, and a line that is the unit id in decimal shown formatted.
// - A block of kind 3 keeps only its kind and first words.
// - 0x1CFD's bytes: command, value, text length and at most 8 text bytes.
// - 0x1CFE (word 0) on a list screen: no unit announced asks for one (command 8) with the error
//   tone; the right soft key of list kinds 53 and 54 sends commands 12 (the item value's low byte)
//   and 14 (the item's number); an item marked 0x10 puts "M" at the title bar's right.
// - The unit list's command menus: the items the flags offer, '8' and ':' with the item's value
//   byte and number, the second menu and its text entry (command 9 with the text); flags that
//   offer nothing open no menu. The menus' content texts (199, 200, added to the configuration)
//   at the title bar's right. The input item 'e' shows the item's value byte and opens a digit
//   entry with it typed: a value above 1023 is refused, 1023 goes as command 6 and the entry and
//   the menu close.
// - Dialog 49's soft key 2 runs the access check; granted while the top screen belongs to node 12
//   (no head), the owner is recorded and the dialog stays.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_unit.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

namespace {

constexpr u32 MAX_SEEN = 16;

struct Command {
    u8 bytes[uimsg_1cfd::BYTES];
    u16 length;
};

struct Shared {
    u32 answering;
    Command commands[MAX_SEEN];
    u32 command_count;
    u16 tones[64];
    u32 tone_count;
    // Results.
    char id_text[40];
    char plain_line0[40];
    u32 plain_line1;
    char named[3][40];
    u32 named_found[3];
    u8 block[UI_UNIT_BLOCK_BYTES];
    u32 present;
    u16 error_tone;
    u16 tone_after_1cfe;
    u32 command_count_before_1cfe;
    u32 screen_after_1cfe;
    u32 d49_owner_event;
    char marked_right[SCR_TITLE_TEXT_BYTES];
    u32 d49_screen_after;
    // The unit menus.
    u32 menu_before;
    u32 menu_screen;
    u32 menu_rows[4];
    u32 menu_row_count;
    u32 screen_after_8;
    u32 screen_after_colon;
    u32 second_screen;
    u32 second_rows[4];
    u32 second_row_count;
    u32 entry_kind;
    u32 screen_after_text;
    u32 empty_menu_screen;
    char menu_right[SCR_TITLE_TEXT_BYTES];
    char second_right[SCR_TITLE_TEXT_BYTES];
    // The input item 'e'.
    u32 value_rows[5];
    u32 value_row_count;
    char value_row_text[SCR_CHOICE_TEXT_BYTES];
    u32 value_entry_kind;
    char value_typed[8];
    u32 value_commands_before;
    u32 value_commands_after_1024;
    u32 value_kind_after_1024;
    u32 value_screen_after;
    u32 value_kind_after;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == UI_UNIT_MSG_COMMAND && s.command_count < MAX_SEEN) {
        Command &c = s.commands[s.command_count++];
        c.length = message->length;
        std::memcpy(c.bytes, message, message->length < sizeof c.bytes ? message->length : sizeof c.bytes);
        return;
    }
    if (message->id == UIMSG_TONE_REQUEST && s.tone_count < 64 && message->length >= 22) {
        s.tones[s.tone_count++] = uimsg_u16(message, 20);
    }
    const bool list = message->id == uimsg_1c50::ID || message->id == uimsg_1c52::ID ||
                      message->id == uimsg_1c54::ID;
    if (!list || s.answering == 0) {
        __real__Z19pers_handle_messageP11TaskMessage(message);
        return;
    }
    if (message->id == uimsg_1c50::ID) {
        alignas(8) u8 b[uimsg_1c51::BYTES] = {};
        const u8 own = board_local_platform();
        uimsg_set_head(b, uimsg_1c51::ID, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
        b[uimsg_1c51::SLOT] = 2;
        b[uimsg_1c51::OK] = 1;
        be32_put(b + uimsg_1c51::KIND, uimsg_u32(message, uimsg_1c50::KIND));
        msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
    }
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

u16 last_tone() {
    const Shared &s = shared();
    return s.tone_count != 0 ? s.tones[s.tone_count - 1] : 0;
}

// A 0x1CFE with word w at 12, the unit, the names and a block whose first word is kind and whose
// other words count up from 1.
struct Unit1cfe {
    alignas(8) u8 b[uimsg_1cfe::BYTES] = {};
    Unit1cfe(u32 w, u32 unit, const char *names, u32 kind) {
        const u8 own = board_local_platform();
        uimsg_set_head(b, 0x1CFE, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
        be32_put(b + 12, w);
        be32_put(b + uimsg_1cfe::UNIT, unit);
        std::memcpy(b + uimsg_1cfe::NAMES, names, std::strlen(names));
        be32_put(b + uimsg_1cfe::BLOCK, kind);
        for (u32 i = 4; i < UI_UNIT_BLOCK_BYTES; i += 4) {
            be32_put(b + uimsg_1cfe::BLOCK + i, i / 4);
        }
    }
    const TaskMessage *msg() const { return reinterpret_cast<const TaskMessage *>(b); }
};

// A list screen of the given screen id, its first page taken by hand: one item.
void open_list_with_item(u32 screen, u32 value, u32 number) {
    static u32 g_screen, g_value, g_number;
    g_screen = screen;
    g_value = value;
    g_number = number;
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), g_screen, 1); });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        ListScreen *s = list_screen_of(scr_focus_window_get());
        if (s == nullptr) return;
        s->received = 1;
        s->cur_row = 0;
        s->items[0].value = g_value;
        s->items[0].number = g_number;
    });
}

// The unit list with one item (value 0x1256, number 777) carrying the flags; soft key 2 opens the
// command menu.
void open_unit_menu(u8 flags) {
    static u8 g_flags;
    g_flags = flags;
    open_list_with_item(275, 0x1256, 777);
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        ListScreen *l = list_screen_of(w);
        if (l != nullptr) l->items[0].flags0 = g_flags;
        pw_window_bubble_key(w, key_make_word(14, 0, 3));
    });
    delay_ms(200);
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        ui_unit_reset();
        ui_unit_message(Unit1cfe(5, 1234, "", 1).msg());
        ui_unit_id_text(t.id_text, sizeof t.id_text);
        ui_unit_line(0, t.plain_line0, sizeof t.plain_line0);
        t.plain_line1 = ui_unit_line(1, nullptr, 0) ? 1 : 0;

        scr_marker_set(1);  // the alias display on
        ui_unit_message(Unit1cfe(5, 1234, "Alpha\n1234", 3).msg());
        for (u32 i = 0; i < 3; ++i) {
            t.named_found[i] = ui_unit_line(i, t.named[i], sizeof t.named[i]) ? 1 : 0;
        }
        scr_marker_set(0);
        ui_unit_take(t.block);

        ui_unit_command(9, board_local_platform(), 7, "ABCDEFGHIJ");
        ui_unit_command(4, board_local_platform(), 0x01020304, nullptr);
    });
    delay_ms(100);

    // The error tone for comparison.
    in_task(TASK_UIMMI_ENGINE, [] { ui_post_event_code6(); });
    delay_ms(200);
    s.error_tone = last_tone();

    s.answering = 1;
    open_list_with_item(61, 0, 0);
    in_task(TASK_UIMMI_ENGINE, [] { ui_unit_reset(); });
    s.command_count_before_1cfe = s.command_count;
    s.tone_count = 0;
    in_task(TASK_UIMMI_ENGINE, [] {
        Unit1cfe m(0, 0, "", 1);
        msg_send_copy(TASK_UIMMI_ENGINE, m.msg());
    });
    delay_ms(300);
    s.tone_after_1cfe = last_tone();
    s.screen_after_1cfe = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(2'500);  // the notice goes

    // Screens 386 (kind 53) and 385 (kind 54): soft key 2 sends the item's command.
    open_list_with_item(386, 0x1234, 0);
    // An item with the mark 0x10 puts "M" at the title bar's right; painting settles.
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        ListScreen *l = list_screen_of(w);
        if (l == nullptr) return;
        l->items[0].flags0 = 0x10;
        l->head.repaint_pending = 1;
        scr_request_redraw(w->display, nullptr);
    });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        const TitleBar *b = scr_title_bar_record();
        std::strcpy(shared().marked_right, b != nullptr ? b->right_text : "-");
    });
    in_task(TASK_UIMMI_ENGINE, [] { pw_window_bubble_key(scr_focus_window_get(), key_make_word(14, 0, 3)); });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    open_list_with_item(385, 0, 4321);
    in_task(TASK_UIMMI_ENGINE, [] { pw_window_bubble_key(scr_focus_window_get(), key_make_word(14, 0, 3)); });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });

    // The unit list (screen 275, kind 40): soft key 2 opens the command menu of the item's flags.
    // Bits 0x01 and 0x02 offer '9' and ':'; '8' is offered unless 0x20 is set.
    s.menu_before = s.command_count;
    open_unit_menu(0x03);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        PwWindow *w = scr_focus_window_get();
        t.menu_screen = scr_screen_id(w);
        const ScrChoiceRecord *r = scr_choice_of(w);
        t.menu_row_count = r != nullptr ? r->count : 0;
        for (u32 i = 0; r != nullptr && i < r->count && i < 4; ++i) t.menu_rows[i] = r->rows[i].value;
        const TitleBar *b = scr_title_bar_record();
        std::strcpy(t.menu_right, b != nullptr ? b->right_text : "-");
        pw_window_bubble_key(w, key_make_word(14, 0, 3));  // '8': command 6, the menu stays
    });
    delay_ms(200);
    s.screen_after_8 = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_id(scr_focus_window_get()); });
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        pw_window_bubble_key(w, key_make_word(16, 0, 3));
        pw_window_bubble_key(w, key_make_word(16, 0, 3));
        pw_window_bubble_key(w, key_make_word(14, 0, 3));  // ':': command 10, the menu closes
    });
    delay_ms(200);
    s.screen_after_colon = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_id(scr_focus_window_get()); });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });

    // Only '9' (0x20 takes '8' away): the second menu, then its text entry sends command 9.
    open_unit_menu(0x21);
    in_task(TASK_UIMMI_ENGINE, [] { pw_window_bubble_key(scr_focus_window_get(), key_make_word(14, 0, 3)); });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        PwWindow *w = scr_focus_window_get();
        t.second_screen = scr_screen_id(w);
        const ScrChoiceRecord *r = scr_choice_of(w);
        t.second_row_count = r != nullptr ? r->count : 0;
        for (u32 i = 0; r != nullptr && i < r->count && i < 4; ++i) t.second_rows[i] = r->rows[i].value;
        const TitleBar *b = scr_title_bar_record();
        std::strcpy(t.second_right, b != nullptr ? b->right_text : "-");
        pw_window_bubble_key(w, key_make_word(16, 0, 3));
        pw_window_bubble_key(w, key_make_word(14, 0, 3));  // ';': the text entry
    });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        shared().entry_kind = scr_screen_kind_of(w);
        text_entry_set_text(w, "Bravo");
        pw_window_bubble_key(w, key_make_word(14, 0, 3));
    });
    delay_ms(200);
    s.screen_after_text = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_id(scr_focus_window_get()); });
    while (in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_id(scr_focus_window_get()); }) != 275) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    }
    // Flags that offer nothing (0x20 alone): no menu.
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        ListScreen *l = list_screen_of(w);
        if (l != nullptr) l->items[0].flags0 = 0x20;
        pw_window_bubble_key(w, key_make_word(14, 0, 3));
    });
    delay_ms(200);
    s.empty_menu_screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_id(scr_focus_window_get()); });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });

    // The input item 'e' (0x04) first, then '8', '9' and ':'.
    open_unit_menu(0x07);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const ScrChoiceRecord *r = scr_choice_of(scr_focus_window_get());
        t.value_row_count = r != nullptr ? r->count : 0;
        for (u32 i = 0; r != nullptr && i < r->count && i < 5; ++i) t.value_rows[i] = r->rows[i].value;
        if (r != nullptr) std::strcpy(t.value_row_text, r->rows[0].text);
        pw_window_bubble_key(scr_focus_window_get(), key_make_word(14, 0, 3));  // 'e'
    });
    delay_ms(200);
    s.value_commands_before = s.command_count;
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        PwWindow *w = scr_focus_window_get();
        t.value_entry_kind = scr_screen_kind_of(w);
        const UiEntryRecord *e = scr_entry_of(w);
        std::strcpy(t.value_typed, e != nullptr ? e->digits : "-");
        // Soft key 1 twice empties it; digit keys 2, 1, 3 and 5 type 1024; OK refuses it.
        for (u32 key : {13u, 13u, 2u, 1u, 3u, 5u, 23u}) pw_window_bubble_key(w, key_make_word(key, 0, 1));
    });
    delay_ms(200);
    s.value_commands_after_1024 = s.command_count;
    s.value_kind_after_1024 = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_kind_of(scr_focus_window_get()); });
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        for (u32 key : {13u, 4u, 23u}) pw_window_bubble_key(w, key_make_word(key, 0, 1));  // 1023
    });
    delay_ms(200);
    s.value_screen_after = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_id(scr_focus_window_get()); });
    s.value_kind_after = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_kind_of(scr_focus_window_get()); });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });

    // Dialog 49 for node 12 (no head): soft key 2 runs the access check, which grants at once (no
    // access code configured); the granted step records the owner, and the dialog stays.
    in_task(TASK_UIMMI_ENGINE, [] { scr_open(scr_active_window(), 49, 0, 12, nullptr); });
    delay_ms(300);
    evlog_test_clear();
    in_task(TASK_UIMMI_ENGINE, [] { pw_window_bubble_key(scr_focus_window_get(), key_make_word(14, 0, 3)); });
    delay_ms(200);
    s.d49_owner_event = evlog_test_seen(SCR_DIALOG_EVLOG_ACCESS_OWNER) ? 1 : 0;
    s.d49_screen_after = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    return 0;
}

u32 word(const Command &c, u32 at) { return be32_get(c.bytes + at); }

TEST(ListUnitBoot, UnitRecordCommandsAndListActions) {
    sim::Board board;
    // The menus' content texts.
    std::string cfg = codeplug::default_text();
    const size_t texts = cfg.find("  instance 209\n", cfg.find("record 90 "));
    ASSERT_NE(texts, std::string::npos) << "the UI texts moved";
    cfg.insert(texts, "  instance 199\n    0 = \"Act\"\n  instance 200\n    0 = \"More\"\n");
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();

    // Lines.
    EXPECT_NE(s.id_text[0], '\0');
    EXPECT_STREQ(s.plain_line0, s.id_text) << "no names: the formatted unit id";
    EXPECT_EQ(s.plain_line1, 0u);
    EXPECT_STREQ(s.named[0], "Alpha");
    EXPECT_EQ(s.named_found[0], 1u);
    EXPECT_STREQ(s.named[1], s.id_text) << "the unit id in decimal is shown formatted";
    EXPECT_EQ(s.named_found[1], 1u);
    EXPECT_STREQ(s.named[2], "Alpha") << "past the last line: the first line, not found";
    EXPECT_EQ(s.named_found[2], 0u);

    // Block kind 3: words 12 to 44 and 68 to 76 cleared, the word at 48 becomes 3.
    EXPECT_EQ(be32_get(s.block), 3u);
    EXPECT_EQ(be32_get(s.block + 4), 1u);
    EXPECT_EQ(be32_get(s.block + 8), 2u);
    for (u32 at = 12; at <= 44; at += 4) EXPECT_EQ(be32_get(s.block + at), 0u) << at;
    EXPECT_EQ(be32_get(s.block + 48), 3u);
    EXPECT_EQ(be32_get(s.block + 52), 13u);
    for (u32 at = 68; at <= 76; at += 4) EXPECT_EQ(be32_get(s.block + at), 0u) << at;
    EXPECT_EQ(be32_get(s.block + 80), 20u);

    // 0x1CFD's bytes.
    ASSERT_GE(s.command_count, 2u);
    const Command &t = s.commands[0];
    EXPECT_EQ(t.length, uimsg_1cfd::BYTES);
    EXPECT_EQ(word(t, 12), 9u);
    EXPECT_EQ(word(t, 16), 7u);
    EXPECT_EQ(t.bytes[20], 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t.bytes + 21), 8), "ABCDEFGH");
    EXPECT_EQ(t.bytes[29], 0u);
    const Command &n = s.commands[1];
    EXPECT_EQ(word(n, 12), 4u);
    EXPECT_EQ(word(n, 16), 0x01020304u);
    for (u32 i = 20; i < 30; ++i) EXPECT_EQ(n.bytes[i], 0u) << i;

    // 0x1CFE without a unit on a list screen: command 8 and the error tone.
    ASSERT_GE(s.command_count, s.command_count_before_1cfe + 3);
    EXPECT_EQ(word(s.commands[s.command_count_before_1cfe], 12), 8u);
    EXPECT_EQ(s.tone_after_1cfe, s.error_tone);
    EXPECT_EQ(s.screen_after_1cfe, SCR_NOTICE);

    // Soft key 2 of kinds 53 and 54.
    const Command &k53 = s.commands[s.command_count_before_1cfe + 1];
    EXPECT_EQ(word(k53, 12), 12u);
    EXPECT_EQ(word(k53, 16), 0x34u) << "the low byte of the item's value";
    const Command &k54 = s.commands[s.command_count_before_1cfe + 2];
    EXPECT_EQ(word(k54, 12), 14u);
    EXPECT_EQ(word(k54, 16), 4321u);

    // The unit menus.
    EXPECT_EQ(s.menu_screen, 383u);
    ASSERT_EQ(s.menu_row_count, 3u);
    EXPECT_EQ(s.menu_rows[0], u32{'8'});
    EXPECT_EQ(s.menu_rows[1], u32{'9'});
    EXPECT_EQ(s.menu_rows[2], u32{':'});
    EXPECT_EQ(s.screen_after_8, 383u) << "'8' keeps the menu";
    EXPECT_EQ(s.screen_after_colon, 275u) << "':' closes it";
    ASSERT_GE(s.command_count, s.menu_before + 3);
    EXPECT_EQ(word(s.commands[s.menu_before], 12), 6u);
    EXPECT_EQ(word(s.commands[s.menu_before], 16), 0x56u) << "the item value's low byte";
    EXPECT_EQ(word(s.commands[s.menu_before + 1], 12), 10u);
    EXPECT_EQ(word(s.commands[s.menu_before + 1], 16), 777u) << "the item's number";
    EXPECT_EQ(s.second_screen, 384u);
    ASSERT_EQ(s.second_row_count, 2u);
    EXPECT_EQ(s.second_rows[0], u32{'='});
    EXPECT_EQ(s.second_rows[1], u32{';'});
    EXPECT_EQ(s.entry_kind, TEXT_ENTRY_KIND);
    const Command &text = s.commands[s.menu_before + 2];
    EXPECT_EQ(word(text, 12), 9u);
    EXPECT_EQ(text.bytes[20], 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text.bytes + 21)), "Bravo");
    EXPECT_EQ(s.screen_after_text, 384u) << "the entry closes once it has sent; the menus stay";
    EXPECT_EQ(s.empty_menu_screen, 275u);
    EXPECT_STREQ(s.menu_right, "Act");
    EXPECT_STREQ(s.second_right, "More");

    // The input item 'e'.
    ASSERT_EQ(s.value_row_count, 4u);
    EXPECT_EQ(s.value_rows[0], u32{'e'});
    EXPECT_EQ(s.value_rows[1], u32{'8'});
    EXPECT_STREQ(s.value_row_text, "86") << "the item value's low byte, 0x56";
    EXPECT_EQ(s.value_entry_kind, SCR_ENTRY_KIND);
    EXPECT_STREQ(s.value_typed, "86");
    EXPECT_EQ(s.value_commands_after_1024, s.value_commands_before) << "1024 is out of range";
    EXPECT_EQ(s.value_kind_after_1024, SCR_ENTRY_KIND) << "the entry stays";
    ASSERT_EQ(s.command_count, s.value_commands_before + 1);
    EXPECT_EQ(word(s.commands[s.value_commands_before], 12), 6u);
    EXPECT_EQ(word(s.commands[s.value_commands_before], 16), 1023u);
    EXPECT_EQ(s.value_screen_after, 275u) << "the entry and the menu close";

    EXPECT_STREQ(s.marked_right, "M");
    EXPECT_EQ(s.d49_owner_event, 1u);
    EXPECT_EQ(s.d49_screen_after, 49u);
}

}  // namespace
