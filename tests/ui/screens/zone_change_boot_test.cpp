// tests/ui/screens/zone_change_boot_test.cpp: zone changes in a radio booted with the default
// configuration (zone folders 2 "Zone 1" and 3 "South"; the radio starts on entry 1, 851.025 MHz,
// in zone 2; zone 3's default item is entry 2, here moved onto channel 0, 851.0125 MHz).
// - The application interface opens the zone list (kind 0) and the zone's item lists (kinds 1, 2
//   and 18), reads the zone list and selects zone 3: the PERS task gets the entry request 0x2800
//   and the zone change notice 0x284B rebuilds the three item views (0x1C55 each); the
//   selection request loads the channel (0x1800 to call control), the RF tuning log shows the
//   new receive frequency, and the home screen's lines change to the new entry and zone ("South
//   Ch" / "South"; display PNGs beside the test).
// - Stepping the zone from the first zone down and from the last up, with the programmed wrap
//   options on and off.
// - A zone picked for a scan list in the zone picker (kind 26) is the list's zone for the edit
//   that follows; another list reads its programmed zone.
// The PERS task's handler is wrapped to see the replies it routes and the requests it gets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "callctl/chan_record.h"
#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/zone_lists.h"

namespace {

// The requests' sub-address: a list client of its own, beside the views the application
// interface (sub-address 6) keeps open in the booted radio.
constexpr u8 kClient = 7;

constexpr u32 KEEP = 64;
constexpr u32 ENTRIES = 8;
constexpr u32 TEXT = 48;

struct Seen {
    u16 id;
    u8 byte12;  // the slot of a list reply
};

struct Home {
    char upper[HOME_TEXT_BYTES];
    char lower[HOME_TEXT_BYTES];
    u32 png_written;
};

struct Shared {
    u32 step;
    Seen pers[KEEP];
    u32 pers_count;
    u32 opens;
    u8 open_slot[4];
    u32 open_kind[4];
    u32 entry_count;
    char entry_text[ENTRIES][TEXT];
    u8 entry_flags[ENTRIES];
    u32 mark;  // pers index at the selection
    u32 select_result;
    handled::Seen cp[KEEP];
    u32 cp_count;
    u16 channel_before;
    u16 channel_after;
    u16 zone_before;
    u16 zone_after;
    Home home_before;
    Home home_after;
    // Stepping.
    u8 step_down;
    u16 zone_after_down;
    u16 zone_before_up;  // once the change stepping down made has settled
    u8 step_up;
    u16 zone_after_up;
    // The zone picker.
    u16 picked_zone;
    u16 other_zone;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// A request of the application interface (sub-address 6 in both address pairs).
template <typename Fill>
void request(MessageId id, u32 length, Fill fill) {
    alignas(8) u8 m[uimsg_1c52::BYTES] = {};
    const u8 node = board_local_platform();
    uimsg_set_head(m, id, length, UIMSG_KIND_STACK, node, kClient, node, kClient);
    fill(m);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

bool open_view(u32 kind, u16 key) {
    const u32 before = shared()->opens;
    request(uimsg_1c50::ID, uimsg_1c50::BYTES, [&](u8 *b) {
        be32_put(b + uimsg_1c50::KIND, kind);
        be16_put(b + uimsg_1c50::KEY, key);
    });
    return wait_for([&] { return shared()->opens > before; }, 2'000);
}

u16 in_pers_u16(u16 (*f)(void)) {
    static u16 (*fn)(void);
    static u16 out;
    fn = f;
    in_task(TASK_PERS, [] { out = fn(); });
    return out;
}

std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

void take_home(Home *h, const char *png) {
    static Home *target;
    target = h;
    in_task(TASK_UIMMI_ENGINE, [] {
        const HomeRecord *r = home_record(home_window());
        if (r != nullptr) {
            std::memcpy(target->upper, r->upper_text, sizeof target->upper);
            std::memcpy(target->lower, r->lower_text, sizeof target->lower);
        }
    });
    h->png_written = lcd_model_write_png(out_path(png), 4) ? 1 : 0;
}

int zone_change() {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_set_mode(UI_MODE_NORMAL, 0); });
    delay_ms(1'000);
    s.channel_before = chan_get_current_channel();
    s.zone_before = in_pers_u16(list_get_selected_group);
    take_home(&s.home_before, "zone_change_before.png");
    s.step = 2;
    for (const u32 kind : {0u, 1u, 2u, 18u}) {
        if (!open_view(kind, LIST_KEY_NONE)) {
            return 2;
        }
    }
    s.step = 3;
    const u8 zones = s.open_slot[0];
    static u8 slot;
    slot = zones;
    request(uimsg_1c52::ID, uimsg_1c52::BYTES, [](u8 *b) {
        b[uimsg_1c52::SLOT] = slot;
        be32_put(b + uimsg_1c52::ORIGIN, LIST_ORIGIN_FIRST);
        be16_put(b + uimsg_1c52::COUNT, 5);
    });
    if (!wait_for([] { return shared()->entry_count > 0; }, 2'000)) {
        return 3;
    }
    s.step = 4;
    handled::History cp({{TASK_CP, CP_MSG_CHAN_SELECT, CP_MSG_CHAN_SELECT}});
    cp.mark();
    const u32 settled = chan_manager_view_for_tests().settled;
    s.mark = s.pers_count;
    // The view's cursor stands on the current zone: one step on is zone 3.
    request(uimsg_1c56::ID, uimsg_1c56::BYTES, [](u8 *b) {
        b[uimsg_1c56::SLOT] = slot;
        be16_put(b + uimsg_1c56::STEPS, 1);
    });
    for (u32 t = 0; t < 10'000; t += KCLOCK_TICK_MS) {
        cp.watch(KCLOCK_TICK_MS);
        if (chan_get_current_channel() == 0 && chan_manager_view_for_tests().settled > settled) {
            break;
        }
    }
    cp.watch(3'500);  // the home lines rotate every three seconds
    s.cp_count = cp.publish(s.cp);
    s.channel_after = chan_get_current_channel();
    s.zone_after = in_pers_u16(list_get_selected_group);
    take_home(&s.home_after, "zone_change_after.png");
    s.step = 5;
    return 0;
}

u8 g_node;
u8 stepped(u8 up) {
    static u8 dir;
    static u8 result;
    dir = up;
    g_node = board_local_platform();
    in_task(TASK_PERS, [] { result = zone_step(g_node, 0, dir); });
    return result;
}

int zone_stepping() {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.zone_before = in_pers_u16(list_get_selected_group);
    s.step_down = stepped(0);
    s.zone_after_down = in_pers_u16(list_get_selected_group);
    delay_ms(1'500);
    s.zone_before_up = in_pers_u16(list_get_selected_group);
    s.step_up = stepped(1);
    s.zone_after_up = in_pers_u16(list_get_selected_group);
    delay_ms(1'500);
    s.channel_after = chan_get_current_channel();
    return 0;
}

int zone_picker() {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    // Scan list 0 is programmed in zone 2: the picker opens on it; zone 3 is picked.
    if (!open_view(26, 0)) {
        return 2;
    }
    static u8 slot;
    slot = s.open_slot[0];
    request(uimsg_1c56::ID, uimsg_1c56::BYTES, [](u8 *b) {
        b[uimsg_1c56::SLOT] = slot;
        be16_put(b + uimsg_1c56::STEPS, 1);
    });
    // A pick answers with no select result (its change notice leaves the item views as they are).
    wait_for([] { return in_pers_u16([] { return list_zone_of_scan_list(0); }) == 3; }, 2'000);
    s.picked_zone = in_pers_u16([] { return list_zone_of_scan_list(0); });
    s.other_zone = in_pers_u16([] { return list_zone_of_scan_list(1); });
    return 0;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    const u16 id = static_cast<u16>(message->id);
    // The list replies to this test's client only.
    const bool list_reply = id == uimsg_1c51::ID || id == uimsg_1c53::ID ||
                            id == uimsg_1c55::ID || id == uimsg_1c58::ID;
    if (list_reply && uimsg_u8(message, 9) != kClient) {
        __real__Z19pers_handle_messageP11TaskMessage(message);
        return;
    }
    const bool kept = id == uimsg_1c51::ID || id == uimsg_1c55::ID || id == uimsg_1c58::ID ||
                      id == 0x2800;
    if (kept && s.pers_count < KEEP) {
        s.pers[s.pers_count++] = {id, uimsg_u8(message, 12)};
    }
    if (id == uimsg_1c51::ID && s.opens < 4) {
        s.open_slot[s.opens] = uimsg_u8(message, uimsg_1c51::SLOT);
        s.open_kind[s.opens] = uimsg_u32(message, uimsg_1c51::KIND);
        ++s.opens;
    } else if (id == uimsg_1c58::ID) {
        s.select_result = 1;
    } else if (id == uimsg_1c53::ID && s.entry_count == 0) {
        alignas(8) u8 m[uimsg_1c53::BYTES] = {};
        uimsg_copy_out(message, 0, m, sizeof m);
        const u32 n = be16_get(m + uimsg_1c53::COUNT);
        for (u32 i = 0; i < n && i < ENTRIES; ++i) {
            const u8 *e = m + uimsg_1c53::ITEMS + i * uimsg_1c53::ITEM_BYTES;
            const char *text = reinterpret_cast<const char *>(e + list_item_rec::TEXT);
            std::memcpy(s.entry_text[i], text, strnlen(text, TEXT - 1));
            s.entry_flags[i] = e[list_item_rec::FLAGS];
        }
        s.entry_count = n;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

// The default configuration with zone 3's entry (2) on channel 0, so that a zone change retunes.
std::string retuning_zones() {
    std::string text = codeplug::default_text();
    const std::string entry2 =
        "  instance 2                    # zone 3 \"South\"\n    0 = 3\n    1 = 1\n";
    const size_t at = text.find(entry2);
    if (at == std::string::npos) {
        ADD_FAILURE() << "zone 3's entry moved in the default configuration";
        return text;
    }
    return text.replace(at, entry2.size(), "  instance 2\n    0 = 3\n    1 = 0\n");
}

sim::Boot boot_with(sim::Board &board, const std::string &text, int (*scenario)()) {
    std::memset(shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot p = codeplug::program(board, codeplug::images_of(text));
    if (p.ended != sim::Ended::RETURNED) {
        return p;
    }
    return board.boot(scenario);
}

// The position of the first record of id at or after from; KEEP when none.
u32 index_of(const Shared &s, u16 id, u32 from) {
    for (u32 i = from; i < s.pers_count; ++i) {
        if (s.pers[i].id == id) {
            return i;
        }
    }
    return KEEP;
}

}  // namespace

TEST(ZoneChangeBoot, SelectingAZoneLoadsItsChannelAndRebuildsTheItemViews) {
    sim::Board board;
    const sim::Boot b = boot_with(board, retuning_zones(), zone_change);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    const Shared &s = *shared();
    ASSERT_EQ(b.code, 0) << "step " << s.step;

    EXPECT_EQ(s.channel_before, 1);
    EXPECT_EQ(s.zone_before, 2);
    ASSERT_EQ(s.opens, 4u);
    // The zone list: both zone folders, the current one marked.
    ASSERT_EQ(s.entry_count, 2u);
    EXPECT_STREQ(s.entry_text[0], "Zone 1");
    EXPECT_STREQ(s.entry_text[1], "South");
    EXPECT_EQ(s.entry_flags[0], LIST_ITEM_FIRST_BOUND | LIST_ITEM_CURRENT);
    EXPECT_EQ(s.entry_flags[1], LIST_ITEM_LAST_BOUND);

    // The entry request and the select result, then the zone change notice rebuilds the item
    // views: each of their clients is told to read again.
    const u32 request = index_of(s, 0x2800, s.mark);
    const u32 result = index_of(s, uimsg_1c58::ID, s.mark);
    ASSERT_LT(request, KEEP);
    ASSERT_LT(result, KEEP);
    u32 rebuilt = 0;
    for (u32 i = s.mark; i < s.pers_count; ++i) {
        if (s.pers[i].id != uimsg_1c55::ID) {
            continue;
        }
        for (u32 v = 1; v < 4; ++v) {
            rebuilt |= s.pers[i].byte12 == s.open_slot[v] ? 1u << v : 0u;
        }
        EXPECT_NE(s.pers[i].byte12, s.open_slot[0]) << "the zone list itself is not rebuilt";
    }
    EXPECT_EQ(rebuilt, 0b1110u) << "kinds 1, 2 and 18 rebuilt";

    // The selection request loaded the channel through call control.
    EXPECT_EQ(s.zone_after, 3);
    EXPECT_EQ(s.channel_after, 0);
    EXPECT_GE(handled::ids_of(s.cp, s.cp_count, TASK_CP).size(), 1u);
    std::string log;
    bool home = false;
    bool tuned = false;
    for (const std::string &line : board.tuning_log()) {
        log += line + "\n";
        const size_t at = line.find(" rx=");
        if (at == std::string::npos) {
            continue;
        }
        const long long hz = std::stoll(line.substr(at + 4));
        home = home || std::llabs(hz - 851'025'000LL) <= 500;
        tuned = tuned || (home && std::llabs(hz - 851'012'500LL) <= 500);
    }
    EXPECT_TRUE(tuned) << log;

    // The home screen's lines follow the new zone and channel.
    EXPECT_EQ(s.home_before.png_written, 1u);
    EXPECT_EQ(s.home_after.png_written, 1u);
    EXPECT_STREQ(s.home_before.upper, "Fire Tac");
    EXPECT_STREQ(s.home_after.upper, "South Ch");
    EXPECT_STREQ(s.home_before.lower, "Zone 1");
    EXPECT_STREQ(s.home_after.lower, "South") << "the lower line names the new zone";
}

TEST(ZoneChangeBoot, SteppingPastEitherEndWrapsOnlyWhenProgrammed) {
    struct Case {
        const char *name;
        bool wrap;
        u8 down;       // stepping down from zone 2, the first
        u16 after_down;
        u8 up;
        u16 after_up;
    };
    for (const Case &c : {Case{"wrap", true, 0, 3, 0, 2}, Case{"no wrap", false, 1, 2, 0, 3}}) {
        SCOPED_TRACE(c.name);
        std::string text = retuning_zones();
        if (!c.wrap) {
            const std::string on = "    21 = 1                      # zone selection wraps";
            const size_t at = text.find(on);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, on.size(), "    21 = 0");
        }
        sim::Board board;
        const sim::Boot b = boot_with(board, text, zone_stepping);
        ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
        ASSERT_EQ(b.code, 0);
        const Shared &s = *shared();
        EXPECT_EQ(s.zone_before, 2);
        EXPECT_EQ(s.step_down, c.down);
        EXPECT_EQ(s.zone_after_down, c.after_down);
        EXPECT_EQ(s.zone_before_up, c.after_down) << "the loaded entry keeps its zone";
        EXPECT_EQ(s.step_up, c.up);
        EXPECT_EQ(s.zone_after_up, c.after_up);
        // Zone 2's default item is entry 1 (channel 1), zone 3's entry 2 (channel 0).
        EXPECT_EQ(s.channel_after, c.after_up == 2 ? 1 : 0);
    }
}

TEST(ZoneChangeBoot, AZonePickedForAScanListCarriesOverToItsEdit) {
    sim::Board board;
    const sim::Boot b = boot_with(board, retuning_zones(), zone_picker);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    const Shared &s = *shared();
    ASSERT_EQ(b.code, 0) << "step " << s.step;
    EXPECT_EQ(s.picked_zone, 3);
    EXPECT_EQ(s.other_zone, 2) << "scan list 1 reads its programmed zone";
}
