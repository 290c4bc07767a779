// tests/ui/scr_window_test.cpp: window contexts and their records, closing screen levels, the
// selection marks along the screen chain, and key words.
#include "ui/screens/scr_window.h"

#include <gtest/gtest.h>

#include "hooks/heap.h"
#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/support/evlog_seen.h"
#include "storage/config_db.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"

namespace {

int g_freed;

// Screens free their context on the library's last event.
s32 free_on_unlink(PwEvent *ev) {
    if (ev->type == PW_EV_UNLINKED) {
        scr_window_free(ev->window);
        ++g_freed;
    }
    return 0;
}

const PwDisplayDriver driver = {nullptr, nullptr, nullptr, nullptr};

class ScrWindowTest : public BaseLibLeakTest {
  protected:
    PwDisplay display{};

    void SetUp() override {
        BaseLibLeakTest::SetUp();
        g_freed = 0;
        pw_init();
        pw_display_init(128, 60, &driver, &display);
        scr_set_display_root(&display);
    }
    void TearDown() override {
        pw_display_shutdown(&display);
        scr_set_display_root(nullptr);
        BaseLibLeakTest::TearDown();
    }
    // A screen of the given id over the whole parent, mapped, freeing itself when destroyed.
    PwWindow *screen(PwWindow *parent, u32 id) {
        UiScreenHead head{};
        head.screen_id = id;
        PwWindow *w = scr_window_create(parent, 0, 0, 128, 60, &head, sizeof(UiScreenHead) + 40);
        w->event_proc = free_on_unlink;
        w->focusable = 1;
        pw_window_map(w);
        return w;
    }
};

TEST_F(ScrWindowTest, ContextOwnsItsRecordAndExtraBuffer) {
    UiScreenHead head{};
    head.screen_id = 77;
    head.argument = 5;
    PwWindow *w = scr_window_create(&display.root, 3, 4, 20, 10, &head, 8);  // below the head
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->x, 3);
    EXPECT_EQ(w->mapped, 0u);
    ASSERT_NE(scr_head(w), nullptr);
    EXPECT_EQ(scr_head(w)->screen_id, 77u);
    EXPECT_EQ(scr_head(w)->argument, 5u);
    scr_head(w)->extra_buffer = mem_alloc(32);
    w->event_proc = free_on_unlink;
    pw_window_destroy(w);
    EXPECT_EQ(g_freed, 1);  // record, extra buffer and context all given back (the fixture checks)

    PwWindow *full = scr_window_create_from_template(&display.root, nullptr, 0);
    EXPECT_EQ(full->width, 128);
    EXPECT_EQ(scr_head(full)->screen_id, 0u);
    full->event_proc = free_on_unlink;
    scr_window_free(nullptr);
    pw_window_destroy(full);
}

TEST_F(ScrWindowTest, CloseLevelsStopsAtTheHomeScreen) {
    PwWindow *home = screen(&display.root, SCR_SCREEN_HOME);
    PwWindow *menu = screen(home, 430);
    PwWindow *list = screen(menu, 50);
    PwWindow *dialog = screen(list, 71);
    EXPECT_EQ(scr_close_levels(home, 3), 0);    // never the home screen
    EXPECT_EQ(scr_close_levels(dialog, 0), 0);
    EXPECT_EQ(g_freed, 0);
    EXPECT_EQ(scr_close_levels(dialog, 2), 1);  // the dialog and the list
    EXPECT_EQ(g_freed, 2);
    EXPECT_EQ(menu->first_child, nullptr);
    EXPECT_EQ(display.focus, menu);             // the parent takes the focus back
    EXPECT_EQ(scr_close_levels(menu, 5), 1);    // its parent is the home screen: only itself
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(home->first_child, nullptr);

    evlog_test_clear();
    EXPECT_EQ(scr_window_destroy(nullptr), 0);
    EXPECT_TRUE(evlog_test_seen(SCR_WINDOW_EVLOG_DESTROY_NULL));
    PwWindow orphan{};
    EXPECT_EQ(scr_window_destroy(&orphan), 0);
    EXPECT_TRUE(evlog_test_seen(SCR_WINDOW_EVLOG_DESTROY_ORPHAN));
}

TEST_F(ScrWindowTest, SelectionMarks) {
    PwWindow *home = screen(&display.root, SCR_SCREEN_HOME);
    PwWindow *grand = screen(home, 40);
    PwWindow *parent = screen(grand, 41);
    PwWindow *child = screen(parent, 42);
    scr_sel_mark_requested(grand);
    EXPECT_EQ(scr_sel_find_owner(child), 1);
    EXPECT_EQ(scr_sel_awaiting(grand), 1);
    EXPECT_EQ(scr_sel_answer(child, 9), 0);  // not the owner
    EXPECT_EQ(scr_sel_answer(grand, 1234), 1);
    EXPECT_EQ(scr_sel_number(grand), 1234);
    EXPECT_EQ(scr_sel_awaiting(grand), 0);
    pw_window_set_focus(child);
    scr_sel_mark_stale_all();
    EXPECT_EQ(scr_sel_release(grand), 0);  // stale: released, not taken
    EXPECT_EQ(scr_sel_find_owner(child), 0);
    scr_sel_mark_requested(grand);
    EXPECT_EQ(scr_sel_release(parent), 0);
    EXPECT_EQ(scr_sel_release(grand), 1);
    scr_sel_mark_requested(parent);
    EXPECT_EQ(scr_sel_release(nullptr), 1);  // the whole chain from the active screen
    EXPECT_EQ(scr_head(parent)->sel_owner, 0);
    scr_sel_set_number(child, 7);
    EXPECT_EQ(scr_sel_number(child), 7);
    scr_window_destroy(grand);
}

// An open hook that refuses, as a screen's opener does when its conditions do not hold.
PwWindow *refusing_open(PwWindow *, u32, u32, u32) { return nullptr; }

// An open hook that creates a focusable window over its parent with the screen's head.
PwWindow *plain_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = 6;
    head.node = node;
    head.argument = arg;
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(UiScreenHead));
    if (w != nullptr) {
        w->focusable = 1;
        w->event_proc = free_on_unlink;
    }
    return w;
}

TEST_F(ScrWindowTest, OpenByScreenKind) {
    db_init(true);  // the databases closed: the table's built-in entries
    scr_table_build(2);
    // A screen with an open hook (here a plain focusable window for screen 85) opens under the
    // root, mapped and focused.
    constexpr u32 ENTRY = 85;
    constexpr u32 REFUSED = 134;
    const ScrHookPair hooks[] = {{ENTRY, plain_open}, {REFUSED, refusing_open}};
    scr_table_set_hooks(hooks, 2);
    PwWindow *home = scr_open(nullptr, ENTRY, 7, 8, nullptr);  // under the root
    ASSERT_NE(home, nullptr);
    home->event_proc = free_on_unlink;
    EXPECT_EQ(home->parent, &display.root);
    EXPECT_EQ(scr_head(home)->screen_id, ENTRY);
    EXPECT_EQ(scr_head(home)->argument, 7u);
    EXPECT_EQ(scr_head(home)->node, 8u);
    EXPECT_EQ(home->mapped, 1u);
    EXPECT_EQ(display.focus, home);
    struct Case {
        u32 screen_id;
        s32 line;  // 0: none
    } cases[] = {{303, SCR_WINDOW_EVLOG_KIND2},
                 {0, SCR_WINDOW_EVLOG_KIND0},
                 {444, SCR_WINDOW_EVLOG_KIND0},
                 // A screen whose opener refuses: nothing opens, and the screen shown stays.
                 {REFUSED, SCR_WINDOW_EVLOG_NOT_OPENED}};
    for (const Case &c : cases) {
        evlog_test_clear();
        EXPECT_EQ(scr_open(nullptr, c.screen_id, 0, 8, nullptr), nullptr) << c.screen_id;
        EXPECT_TRUE(evlog_test_seen(c.line)) << c.screen_id;
    }
    pw_window_destroy(home);
}

TEST_F(ScrWindowTest, KeyWords) {
    const u32 w = key_make_word(0x12345, 2, 5);
    EXPECT_EQ(w & 0x1FFFFFF, 0x12345u);
    EXPECT_EQ((w >> 25) & 7, 5u);
    EXPECT_EQ(w >> 28, 2u);
    EXPECT_EQ(key_word_code(w), 0x12345u);
    EXPECT_EQ(key_word_class(w), 2u);
    EXPECT_EQ((key_make_word(1, 0, 9) >> 25) & 7, 1u);  // the action keeps three bits
    EXPECT_EQ(key_word_code(key_make_word(0xFFFFFFFF, 1, 3)), 0x1FFFFFFu);
}

}  // namespace
