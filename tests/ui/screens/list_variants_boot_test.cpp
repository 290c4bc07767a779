// tests/ui/screens/list_variants_boot_test.cpp: the list screens with openers of their own, in a
// radio booted with the default configuration, against the scripted list-view peer
// (tests/support/list_view_peer.h) in the wrapped PERS handler, which also keeps the requests
// the screens send (0x1C49, 0x1D23, 0x1D54).
//
// Shown: the known-device list 293 marks its items by their state bits (PNG against its golden
// image); a device's detail (0x1D10) opens the option menu 413 titled with the device's name and
// its options by the state bits, and an option sends its device-link request; screen 180 refuses
// to open while the radio is busy; the selection menus send 0x1C49 with their code; a menu id
// without a menu is recorded; the recipient list 361 sends the composed text to the unit that
// 0x1D56 names; the status list asks for its group or opens the group menu; screen 7 passes its
// view's answer on, and screen 8 its answer to a question; screen 162 opens the composer with a handed-over text; 414 keeps the item it
// asks for; the zone browse refuses while the radio is busy; the key permission check by radio
// state and kind.
#include <gtest/gtest.h>

#include "tests/ui/screens/render_golden.h"
#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/list_view_peer.h"
#include "ui/engine/ui_preview.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/ui_util.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/list_screens.h"
#include "ui/screens/list_variants.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"

namespace {

struct Request1c49 {
    u32 kind, code, c;
    u16 owner, d;
};

struct Shared {
    ListViewPeer peer;
    // What the wrapped PERS handler kept.
    Request1c49 r1c49[8];
    u32 n1c49;
    u32 code1d23, value1d23, n1d23, n1d23_before;
    u32 dest_type1d54, dest_number1d54, n1d54;
    // 293.
    u32 kind293, wrap293, screen293, reads293;
    char text293[2][LIST_ITEM_TEXT_BYTES];
    char expect293[2][LIST_ITEM_TEXT_BYTES];
    u32 png293;
    // The option menu.
    u32 menu_screen;
    char menu_title[41];
    u32 menu_values[12];
    u32 menu_count;
    u8 keypad;
    // 180 refused while busy.
    u32 busy_screen, busy_notice;
    // 163.
    u32 kind163, screen163, n1c49_before163;
    // 175 is no menu.
    u32 menu175_seen;
    u32 menu175_screen;
    // 361.
    u32 kind361;
    // The status list 155 and screen 7.
    u32 kind155, n1c19, a1c19, b1c19, screen_after_155, notice_after_155;
    u32 kind7, n1c24, value1c24;
    // 162 with a handed-over text, 414's pick, 3 while the radio is busy.
    u32 kind162, screen_after_1c47;
    u32 kind414, n1c49_before414;
    char picked[LIST_ITEM_TEXT_BYTES];
    u32 busy3_screen, busy3_notice;
    // A digit on list 65 opens its direct entry 85.
    u32 screen_after_digit65;
    // Screen 8's answer.
    u32 kind8, n1c16, owner1c16, word1c16, question1c16, answer1c16;
    // scr_parent_item: {over 65, over home, no window} and the event lines of the refusals.
    u32 parent_item[3];
    u8 parent_lines_seen[2];
    // scr_key_allowed cases.
    u8 allowed[8];
    u32 refused_notice;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

void close_to_home() {
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 i = 0; i < 6 && scr_active_screen_id() != SCR_SCREEN_HOME; ++i) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(300);
}

void press(u32 code) {
    static u32 g_code;
    g_code = code;
    in_task(TASK_UIMMI_ENGINE,
            [] { pw_window_bubble_key(scr_focus_window_get(), key_make_word(g_code, 0, 3)); });
}

u32 active_screen() {
    return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
}

u32 notice_shown() {
    return in_task(TASK_UIMMI_ENGINE, [] {
        const UiDialogRecord *d = scr_dialog_of(scr_focus_window_get());
        return d != nullptr ? d->text_id : 0u;
    });
}

void open(u32 screen_id) {
    static u32 g_id;
    g_id = screen_id;
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), g_id, 0); });
    delay_ms(400);
}

// A UI message from the radio side to this unit, handed to the engine.
template <u32 N>
void inject(MessageId id, u8 (&b)[N]) {
    const u8 own = board_local_platform();
    uimsg_set_head(b, id, N, UIMSG_KIND_STACK, own, 0, own, 0);
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
}

void script(u32 kind, const char *const *texts, const u32 *values, u32 count) {
    list_peer_script(shared().peer, kind, texts, count);
    for (u32 i = 0; i < count; ++i) {
        shared().peer.rows[i].entry_id = values[i];
    }
}

// The known-device list: a value with bits 0 and 2 gets "+" and text 604; bit 1 text 603; a
// marker three places before the end becomes a blank.
void known_devices() {
    Shared &s = shared();
    static const char *const kRows[] = {"Headset", "Pen\x12" "ab"};
    static const u32 kValues[] = {5, 2};
    script(42, kRows, kValues, 2);
    open(293);
    s.kind293 = s.peer.opened_kind;
    s.wrap293 = s.peer.wrap;
    s.screen293 = active_screen();
    s.reads293 = s.peer.reads;
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        const ListScreen *ls = list_screen_of(scr_focus_window_get());
        for (u32 i = 0; ls != nullptr && i < 2; ++i) {
            std::memcpy(sh.text293[i], ls->items[i].text, LIST_ITEM_TEXT_BYTES);
        }
        char t603[16] = {}, t604[16] = {};
        scr_get_text(603, t603, sizeof t603);
        scr_get_text(604, t604, sizeof t604);
        t603[3] = t604[3] = '\0';  // the texts are plain ASCII: three characters
        std::snprintf(sh.expect293[0], LIST_ITEM_TEXT_BYTES, "Headset\x12+%s", t604);
        std::snprintf(sh.expect293[1], LIST_ITEM_TEXT_BYTES, "Pen ab\x12%s", t603);
        sh.keypad = static_cast<u8>(uisvc_key10_available());
    });
    s.png293 = lcd_model_write_png(out_path("list_known_devices_293.png"), 1) ? 1 : 0;

    // A device's detail with no state bits: the option menu.
    alignas(8) u8 detail[uimsg_1d10::BYTES] = {};
    detail[uimsg_1d10::INDEX] = 2;
    std::memcpy(detail + uimsg_1d10::NAME, "Headset", 7);
    detail[uimsg_1d10::NAME_LENGTH] = 7;
    inject(uimsg_1d10::ID, detail);
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        PwWindow *w = scr_focus_window_get();
        sh.menu_screen = scr_active_screen_id();
        const UiScreenHead *h = scr_head(w);
        if (h != nullptr) {
            std::memcpy(sh.menu_title, h->title, sizeof sh.menu_title);
        }
        if (h != nullptr && (h->screen_kind == 2 || h->screen_kind == 3)) {
            const auto *r = reinterpret_cast<const ScrChoiceRecord *>(h);
            sh.menu_count = r->count;
            for (u32 i = 0; i < r->count && i < 12; ++i) {
                sh.menu_values[i] = r->rows[i].value;
            }
        }
    });
    s.n1d23_before = s.n1d23;
    // The cursor on the last option (94) and chosen: 0x1D23 code 16 for device 2.
    press(16);
    delay_ms(100);
    if (s.keypad != 0) {
        press(16);
        delay_ms(100);
    }
    press(14);
    delay_ms(300);
    close_to_home();
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    known_devices();

    // 180 while the radio is busy: notice 383 and no screen.
    in_task(TASK_UIMMI_ENGINE, [] { ui_radio_state_set(2); });
    open(180);
    s.busy_screen = active_screen();
    s.busy_notice = notice_shown();
    in_task(TASK_UIMMI_ENGINE, [] { ui_radio_state_set(0); });
    close_to_home();

    // 163: the right soft key on an item of value 1 asks for code 3 with kind 1.
    static const char *const kMenu[] = {"First", "Other"};
    static const u32 kMenuValues[] = {1, 2};
    script(31, kMenu, kMenuValues, 2);
    open(163);
    s.kind163 = s.peer.opened_kind;
    s.screen163 = active_screen();
    s.n1c49_before163 = s.n1c49;
    press(14);
    delay_ms(300);
    close_to_home();

    // 175 is not one of the menus: recorded, no screen.
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        sh.menu175_screen = list_open_menu31(scr_active_window(), 175, 0, 0) == nullptr ? 0 : 1;
        sh.menu175_seen = evlog_test_seen(LIST_VARIANTS_EVLOG_MENU31_ID) ? 1 : 0;
    });

    // 361: the unit the radio side names (0x1D56) gets the composed text.
    script(31, kMenu, kMenuValues, 2);
    open(361);
    s.kind361 = s.peer.opened_kind;
    alignas(8) u8 unit[uimsg_1d56::BYTES] = {};
    be16_put(unit + uimsg_1d56::OWNER, 0x0102);
    be32_put(unit + uimsg_1d56::UNIT, 4711);
    inject(uimsg_1d56::ID, unit);
    delay_ms(300);
    close_to_home();

    // The status list 155: value 1 asks the radio side for the group (0x1C19 with 1, 1); value 3
    // opens the group menu 157 with the value.
    static const char *const kStatus[] = {"Available", "Group menu"};
    static const u32 kStatusValues[] = {1, 3};
    script(33, kStatus, kStatusValues, 2);
    s.peer.kind = LIST_PEER_ANY_KIND;  // 157 opens its own list too
    in_task(TASK_UIMMI_ENGINE,
            [] { list_open_status(nullptr, 155, 0, board_local_platform()); });
    delay_ms(400);
    s.kind155 = s.peer.opened_kind;
    press(14);
    delay_ms(200);
    press(16);
    delay_ms(200);
    press(14);
    delay_ms(300);
    s.screen_after_155 = active_screen();
    s.notice_after_155 = notice_shown();
    close_to_home();

    // Screen 7: the answer 0x1C1F of its view goes on as 0x1C24.
    static const char *const kCalls[] = {"Call one"};
    static const u32 kCallValues[] = {1};
    script(13, kCalls, kCallValues, 1);
    open(7);
    s.kind7 = s.peer.opened_kind;
    alignas(8) u8 answer[uimsg_1c1f::BYTES] = {};
    answer[uimsg_1c1f::SLOT] = s.peer.slot;
    answer[uimsg_1c1f::VALUE] = 9;
    inject(uimsg_1c1f::ID, answer);
    delay_ms(300);
    close_to_home();

    // 162: a text the radio hands over (0x1C47) opens the composer with it.
    static const char *const kPlain[] = {"Status one", "Status two"};
    static const u32 kPlainValues[] = {1, 2};
    script(16, kPlain, kPlainValues, 2);
    open(162);
    s.kind162 = s.peer.opened_kind;
    alignas(8) u8 text[uimsg_1c47::BYTES] = {};
    be32_put(text + uimsg_1c47::WORD_A, 2);
    be16_put(text + uimsg_1c47::DATA_LENGTH, 5);
    std::memcpy(text + uimsg_1c47::DATA, "Hello", 5);
    inject(uimsg_1c47::ID, text);
    delay_ms(300);
    s.screen_after_1c47 = active_screen();
    close_to_home();

    // 414: the right soft key keeps the item's text and asks for code 22 with kind 1 and the
    // item's number.
    script(59, kPlain, kPlainValues, 2);
    s.peer.rows[0].extra = 77;  // the item's number
    open(414);
    s.kind414 = s.peer.opened_kind;
    s.n1c49_before414 = s.n1c49;
    press(14);
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] { list_picked_text(shared().picked, sizeof shared().picked); });
    close_to_home();

    // 3 while a busy bit is set: the refusal (notice 124) and the list closes.
    static const char *const kZones[] = {"Zone A"};
    static const u32 kZoneValues[] = {1};
    script(0, kZones, kZoneValues, 1);
    in_task(TASK_UIMMI_ENGINE, [] { ui_busy_set(1, 1); });
    open(3);
    s.busy3_screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_find_screen_window(3) != nullptr ? 1u : 0u; });
    s.busy3_notice = notice_shown();
    in_task(TASK_UIMMI_ENGINE, [] { ui_busy_set(0, 1); });
    close_to_home();

    // Screen 8: the answer its view reports goes on as 0x1C16 with the question's low byte.
    script(12, kCalls, kCallValues, 1);
    in_task(TASK_UIMMI_ENGINE, [] { list_open_answer(0x0203, 0x1234, 99, 0, 1, 0); });
    delay_ms(400);
    s.kind8 = s.peer.opened_kind;
    alignas(8) u8 chosen[uimsg_1c1f::BYTES] = {};
    chosen[uimsg_1c1f::SLOT] = s.peer.slot;
    chosen[uimsg_1c1f::VALUE] = 4;
    inject(uimsg_1c1f::ID, chosen);
    delay_ms(300);
    close_to_home();

    // A digit on the generic list 65 opens the direct entry 85 over it.
    script(LIST_PEER_ANY_KIND, kMenu, kMenuValues, 2);
    open(65);
    press(5);
    delay_ms(300);
    s.screen_after_digit65 = active_screen();
    close_to_home();

    // The item number an entry reads from the list 65 below it.
    script(LIST_PEER_ANY_KIND, kMenu, kMenuValues, 2);
    open(65);
    open(163);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        PwWindow *w = scr_active_window();
        if (UiScreenHead *below = scr_head(w->parent); below != nullptr) {
            below->list_number = 321;
        }
        sh.parent_item[0] = scr_parent_item(w);
        evlog_test_clear();
        sh.parent_item[1] = scr_parent_item(w->parent);
        sh.parent_lines_seen[0] = evlog_test_seen(SCR_PARENT_EVLOG_NOT_65) ? 1 : 0;
        sh.parent_item[2] = scr_parent_item(nullptr);
        sh.parent_lines_seen[1] = evlog_test_seen(SCR_PARENT_EVLOG_NO_WINDOW) ? 1 : 0;
    });
    close_to_home();

    // The key permission check on a list screen: {radio state, allow_state4, kind} with the
    // selection request free (first rows) and outstanding (the rest).
    script(31, kMenu, kMenuValues, 2);
    open(163);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        PwWindow *w = scr_active_window();
        ui_radio_state_set(4);
        sh.allowed[0] = scr_key_allowed(w, 1, 0, 0) ? 1 : 0;  // state 4 allowed at once
        ui_radio_state_set(2);
        sh.allowed[1] = scr_key_allowed(w, 1, 0, 2) ? 1 : 0;  // busy: refused
        ui_radio_state_set(0);
        sh.allowed[2] = scr_key_allowed(w, 0, 7, 0) ? 1 : 0;  // the request goes out
        sh.allowed[3] = scr_key_allowed(w, 0, 7, 0) ? 1 : 0;  // outstanding, kind 0
        sh.allowed[4] = scr_key_allowed(w, 0, 7, 1) ? 1 : 0;  // kind 1 without an owner
        sh.allowed[5] = scr_key_allowed(w, 0, 7, 2) ? 1 : 0;  // kind 2 takes it
        scr_head(w)->sel_owner = 1;  // the window owns the selection
        sh.allowed[6] = scr_key_allowed(w, 0, 7, 1) ? 1 : 0;  // kind 1 with the owner
        sh.allowed[7] = scr_key_allowed(w, 0, 7, 3) ? 1 : 0;  // kind 3
        ui_preview_end_any();
    });
    delay_ms(100);
    s.refused_notice = notice_shown();
    close_to_home();
    return 0;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *m) {
    Shared &s = shared();
    switch (m->id) {
    case SCR_MSG_REQUEST:
        if (s.n1c49 < 8) {
            s.r1c49[s.n1c49++] = {uimsg_u32(m, 12), uimsg_u32(m, 16), uimsg_u32(m, 20),
                                  uimsg_u16(m, 28), uimsg_u16(m, 30)};
        }
        return;
    case uimsg_1d23::ID:
        ++s.n1d23;
        s.code1d23 = uimsg_u32(m, uimsg_1d23::CODE);
        s.value1d23 = uimsg_u8(m, uimsg_1d23::VALUE);
        return;
    case uimsg_1d54::ID:
        ++s.n1d54;
        s.dest_type1d54 = uimsg_u32(m, uimsg_1d54::DEST_TYPE);
        s.dest_number1d54 = uimsg_u32(m, uimsg_1d54::DEST_NUMBER);
        return;
    case UI_PREVIEW_REQUEST: return;  // left outstanding
    case 0x1C19:
        ++s.n1c19;
        s.a1c19 = uimsg_u32(m, 12);
        s.b1c19 = uimsg_u32(m, 16);
        return;
    case 0x1C16:
        ++s.n1c16;
        s.owner1c16 = uimsg_u16(m, 12);
        s.word1c16 = uimsg_u32(m, 20);
        s.question1c16 = uimsg_u8(m, 24);
        s.answer1c16 = uimsg_u8(m, 25);
        return;
    case 0x1C24:
        ++s.n1c24;
        s.value1c24 = uimsg_u8(m, 14);
        return;
    default: break;
    }
    if (list_peer_answer(s.peer, m)) {
        return;
    }
    __real__Z19pers_handle_messageP11TaskMessage(m);
}

namespace {

TEST(ListVariantsBoot, DeviceListsMenusAndKeyChecks) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot boot = board.boot(scenario);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended) << " " << boot.code;
    const Shared &s = shared();

    EXPECT_EQ(s.kind293, 42u);
    EXPECT_EQ(s.screen293, 293u);
    EXPECT_GE(s.reads293, 1u);
    EXPECT_EQ(s.wrap293, 0u) << "the device lists do not wrap around";
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_STREQ(s.text293[i], s.expect293[i]) << "row " << i;
    }
    ASSERT_EQ(s.png293, 1u);
    EXPECT_EQ(compare_with_golden("list_known_devices_293.png"), "0");

    EXPECT_EQ(s.menu_screen, LIST_OPTION_MENU_SCREEN);
    EXPECT_STREQ(s.menu_title, "Headset");
    if (s.keypad != 0) {
        ASSERT_EQ(s.menu_count, 3u);
        EXPECT_EQ(s.menu_values[0], 86u);
        EXPECT_EQ(s.menu_values[1], 93u);
        EXPECT_EQ(s.menu_values[2], 94u);
    } else {
        ASSERT_EQ(s.menu_count, 2u) << "no state bits, no keypad: 93 and 94 only";
        EXPECT_EQ(s.menu_values[0], 93u);
        EXPECT_EQ(s.menu_values[1], 94u);
    }
    EXPECT_EQ(s.n1d23, s.n1d23_before + 1);
    EXPECT_EQ(s.code1d23, 16u) << "option 94";
    EXPECT_EQ(s.value1d23, 2u) << "the device index the detail gave";

    EXPECT_NE(s.busy_screen, 180u);
    EXPECT_EQ(s.busy_notice, 383u);

    EXPECT_EQ(s.kind163, 31u);
    EXPECT_EQ(s.screen163, 163u);
    ASSERT_GT(s.n1c49, s.n1c49_before163);
    EXPECT_EQ(s.r1c49[s.n1c49_before163].code, 3u);
    EXPECT_EQ(s.r1c49[s.n1c49_before163].kind, 1u);

    EXPECT_EQ(s.menu175_screen, 0u);
    EXPECT_EQ(s.menu175_seen, 1u);

    EXPECT_EQ(s.kind361, 31u);
    EXPECT_EQ(s.n1d54, 1u);
    EXPECT_EQ(s.dest_type1d54, 3u);
    EXPECT_EQ(s.dest_number1d54, 4711u);

    EXPECT_EQ(s.kind155, 33u);
    EXPECT_EQ(s.n1c19, 1u);
    EXPECT_EQ(s.a1c19, 1u);
    EXPECT_EQ(s.b1c19, 1u);
    EXPECT_EQ(s.screen_after_155, 157u) << s.notice_after_155;
    EXPECT_EQ(s.kind7, 13u);
    EXPECT_EQ(s.n1c24, 1u);
    EXPECT_EQ(s.value1c24, 9u);

    EXPECT_EQ(s.kind162, 16u);
    EXPECT_EQ(s.screen_after_1c47, 160u) << "the composer";
    EXPECT_EQ(s.kind414, 59u);
    ASSERT_GT(s.n1c49, s.n1c49_before414);
    EXPECT_EQ(s.r1c49[s.n1c49_before414].code, 22u);
    EXPECT_EQ(s.r1c49[s.n1c49_before414].kind, 1u);
    EXPECT_EQ(s.r1c49[s.n1c49_before414].c, 77u);
    EXPECT_STREQ(s.picked, "Status one");
    EXPECT_EQ(s.busy3_screen, 0u) << "the browse closes while the radio is busy";
    EXPECT_EQ(s.busy3_notice, 124u);

    EXPECT_EQ(s.screen_after_digit65, 85u);
    EXPECT_EQ(s.kind8, 12u);
    EXPECT_EQ(s.n1c16, 1u);
    EXPECT_EQ(s.owner1c16, 0x0203u);
    EXPECT_EQ(s.word1c16, 99u);
    EXPECT_EQ(s.question1c16, 0x34u) << "the question's low byte";
    EXPECT_EQ(s.answer1c16, 4u);

    EXPECT_EQ(s.parent_item[0], 321u) << "the entry over list 65";
    EXPECT_EQ(s.parent_item[1], 0u);
    EXPECT_EQ(s.parent_item[2], 0u);
    EXPECT_EQ(s.parent_lines_seen[0], 1u);
    EXPECT_EQ(s.parent_lines_seen[1], 1u);

    const u8 want[] = {1, 0, 1, 0, 0, 1, 1, 1};
    for (u32 i = 0; i < sizeof want; ++i) {
        EXPECT_EQ(s.allowed[i], want[i]) << "case " << i;
    }
    EXPECT_EQ(s.refused_notice, 178u);
}

}  // namespace
