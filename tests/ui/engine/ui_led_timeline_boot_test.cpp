// tests/ui/engine/ui_led_timeline_boot_test.cpp: the panel's LED timeline in a radio booted with
// the default configuration, in virtual time: LED 8 asked to blink 500 ms on and 500 ms off
// changes every 10 ticks of 50 ms, alternating, and goes dark when switched off; LED 7 stays as
// it was while 8 blinks. The display picture's LED strip shows LED 8 lit and then dark, and its
// glass dims when the timed backlight times out. The light's mode and level are kept in NV items 90
// and 89 by the power-down flush, a change after a minute at once, a second within it held.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/ui/screens/screen_boot.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "platform/byteorder.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/uisvc.h"

namespace {

constexpr u32 kMax = 16;

struct Shared {
    u64 started_ms;
    u32 count;
    u64 at[kMax];
    u8 on[kMax];
    u32 led7_changes;
    u8 lit_after_off;
};
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    s.started_ms = khw_now_ns() / 1'000'000;
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_led_on(8, 500, 500, 0); });
    delay_ms(2'600);
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_led_off(8); });
    delay_ms(200);
    for (const sim::panel::LedChange &c : sim::panel::led_timeline()) {
        if (c.at_ms < s.started_ms) continue;
        if (c.led == 7) ++s.led7_changes;
        if (c.led != 8 || s.count >= kMax) continue;
        s.at[s.count] = c.at_ms;
        s.on[s.count] = c.on ? 1 : 0;
        ++s.count;
    }
    s.lit_after_off = sim::panel::led_lit(8) ? 1 : 0;
    return 0;
}

TEST(LedTimelineBoot, ABlinkingLedChangesEveryTenTicks) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    // Lit at the first tick, then five changes in 2.6 s, and dark at the off.
    ASSERT_GE(s.count, 5u);
    EXPECT_EQ(s.on[0], 1u);
    EXPECT_LE(s.at[0] - s.started_ms, 100u) << "lit at the next tick";
    for (u32 i = 1; i + 1 < s.count; ++i) {
        EXPECT_NE(s.on[i], s.on[i - 1]) << i;
        EXPECT_EQ(s.at[i] - s.at[i - 1], 500u) << "10 ticks of 50 ms, change " << i;
    }
    EXPECT_EQ(s.on[s.count - 1], 0u) << "dark after the off";
    EXPECT_EQ(s.lit_after_off, 0u);
    EXPECT_EQ(s.led7_changes, 0u);
}

// ---- the LED strip in the display picture ---------------------------------------------------

// One pixel of an 8-bit RGB PNG as the panel writes it (no filter); {} when the file is not such
// a PNG. width/height: the image's size.
struct Png {
    u32 width = 0;
    u32 height = 0;
    u8 colour_type = 0xFF;
    std::vector<u8> raw;  // rows with their filter byte
};
Png read_png(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Png p;
    std::vector<u8> idat;
    for (size_t at = 8; at + 12 <= f.size();) {
        const u8 *c = reinterpret_cast<const u8 *>(f.data()) + at;
        const u32 len = be32_get(c);
        const std::string type = f.substr(at + 4, 4);
        if (at + 12 + len > f.size()) return {};
        if (type == "IHDR") {
            p.width = be32_get(c + 8);
            p.height = be32_get(c + 12);
            p.colour_type = c[17];
        } else if (type == "IDAT") {
            idat.insert(idat.end(), c + 8, c + 8 + len);
        }
        at += 12 + len;
    }
    if (p.colour_type != 2) return p;
    p.raw.resize(size_t{p.height} * (p.width * 3 + 1));
    uLongf n = p.raw.size();
    if (uncompress(p.raw.data(), &n, idat.data(), idat.size()) != Z_OK || n != p.raw.size()) {
        return {};
    }
    return p;
}
u32 rgb_at(const Png &p, u32 x, u32 y) {
    const u8 *px = &p.raw[size_t{y} * (p.width * 3 + 1) + 1 + size_t{x} * 3];
    return (u32{px[0]} << 16) | (u32{px[1]} << 8) | px[2];
}

struct StripShared {
    u16 strip_lit;
    u16 strip_dark;
    u8 written_lit;
    u8 written_dark;
};
StripShared &strip_shared() { return *shared_page<StripShared>(); }
std::string g_dir;

int strip_scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    StripShared &s = strip_shared();
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_led_on(8, 500, 0, 0); });  // steady
    delay_ms(300);
    s.strip_lit = sim::panel::display_strip();
    s.written_lit = sim::panel::display_write_to(g_dir + "/lit.png") ? 1 : 0;
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_led_off(8); });
    delay_ms(300);
    s.strip_dark = sim::panel::display_strip();
    s.written_dark = sim::panel::display_write_to(g_dir + "/dark.png") ? 1 : 0;
    return 0;
}

// The picture is the screen (128 x 64, 4 image pixels a screen pixel) over a 48-row strip; LED n's
// dot is centred at x 24 + 32 n, the strip's middle row.
TEST(LedTimelineBoot, TheDisplayPictureShowsTheLedsInTheStripBelowTheGlass) {
    std::memset(&strip_shared(), 0, sizeof(StripShared));
    sim::BoardOptions options;
    options.panel_port = 0;
    sim::Board board(options);
    g_dir = board.state_dir() + "/panel";
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(strip_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const StripShared &s = strip_shared();
    EXPECT_EQ(s.strip_lit, 1u << 8);
    EXPECT_EQ(s.strip_dark, 0u);
    ASSERT_EQ(s.written_lit, 1u);
    ASSERT_EQ(s.written_dark, 1u);
    const Png lit = read_png(g_dir + "/lit.png");
    const Png dark = read_png(g_dir + "/dark.png");
    ASSERT_EQ(lit.colour_type, 2u);
    ASSERT_EQ(lit.width, 512u);
    ASSERT_EQ(lit.height, 256u + 48u);
    ASSERT_EQ(dark.height, lit.height);
    const u32 y = 256 + 24;
    EXPECT_EQ(rgb_at(lit, 24 + 32 * 8, y), 0x28D23Cu) << "LED 8 lit: green";
    EXPECT_EQ(rgb_at(dark, 24 + 32 * 8, y), 0x082A0Cu) << "LED 8 dark: dim";
    EXPECT_EQ(rgb_at(lit, 24 + 32 * 7, y), rgb_at(dark, 24 + 32 * 7, y)) << "LED 7 unchanged";
    EXPECT_EQ(rgb_at(lit, 24 + 32 * 7, y), 0x2E0808u) << "LED 7 dark: dim red";
    EXPECT_EQ(rgb_at(lit, 5, 5), rgb_at(dark, 5, 5)) << "the glass unchanged";
}

// ---- the glass dims with the panel's light ----------------------------------------------------

struct LightShared {
    u8 light_lit;
    u8 light_dark;
    u8 written_lit;
    u8 written_dark;
    u32 timeout_ms;
    u32 mode_after_timeout;  // the service's mode once the light went dark
    // NV item 90 (the mode) and 89 (the level): after the power-down flush, a change a minute
    // later at once, a second one within that minute held until the next flush.
    u32 mode_after_flush, level_after_flush, mode_after_minute, mode_held, mode_flushed;
};
LightShared &light_shared() { return *shared_page<LightShared>(); }

// An NV item of four bytes, big-endian; all ones when it holds no value.
u32 nv_u32(u32 item) {
    u8 b[4] = {};
    return nv_read(item, b, sizeof b) == 1 ? be32_get(b) : 0xFFFFFFFFu;
}

int light_scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    LightShared &s = light_shared();
    s.timeout_ms = in_task(TASK_UIMMI_ENGINE, [] {
        uisvc_backlight_auto_on();
        ui_light_set_mode(UI_LIGHT_TIMED);  // lit, and the time-out started
        return ui_light_timeout_ms();
    });
    delay_ms(100);
    s.light_lit = sim::panel::display_light();
    s.written_lit = sim::panel::display_write_to(g_dir + "/lit.png") ? 1 : 0;
    delay_ms(s.timeout_ms + 300);
    s.light_dark = sim::panel::display_light();
    s.written_dark = sim::panel::display_write_to(g_dir + "/dark.png") ? 1 : 0;
    s.mode_after_timeout = in_task(TASK_UIMMI_ENGINE, [] { return ui_light_mode(); });
    in_task(TASK_UIMMI_ENGINE, [] {
        LightShared &t = light_shared();
        ui_light_set_level(1, 1);
        nvdefer_flush_all();
        t.mode_after_flush = nv_u32(UI_LIGHT_NV_MODE);
        t.level_after_flush = nv_u32(UI_LIGHT_NV_LEVEL);
    });
    delay_ms(61'000);
    in_task(TASK_UIMMI_ENGINE, [] {
        LightShared &t = light_shared();
        ui_light_set_mode(UI_LIGHT_ON);
        t.mode_after_minute = nv_u32(UI_LIGHT_NV_MODE);
        ui_light_set_mode(UI_LIGHT_OFF);
        t.mode_held = nv_u32(UI_LIGHT_NV_MODE);
        nvdefer_flush_all();
        t.mode_flushed = nv_u32(UI_LIGHT_NV_MODE);
    });
    return 0;
}

// The brightest pixel of the screen's part of the picture: the glass.
u32 brightest_glass(const Png &p) {
    u32 most = 0;
    for (u32 y = 0; y < 256; ++y) {
        for (u32 x = 0; x < p.width; ++x) {
            most = std::max(most, rgb_at(p, x, y) & 0xFF);
        }
    }
    return most;
}

TEST(LedTimelineBoot, TheGlassDimsWhenTheTimedBacklightTimesOut) {
    std::memset(&light_shared(), 0, sizeof(LightShared));
    sim::BoardOptions options;
    options.panel_port = 0;
    sim::Board board(options);
    g_dir = board.state_dir() + "/panel";
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(light_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const LightShared &s = light_shared();
    ASSERT_GT(s.timeout_ms, 0u);
    EXPECT_GT(s.light_lit, 0u) << "lit in timed mode";
    EXPECT_EQ(s.light_dark, 0u) << "dark after the time-out";
    // The choice made within the minute after the start (held for the flash) is still in force:
    // the time-out reads the held mode, not the older one on flash.
    EXPECT_EQ(s.mode_after_timeout, UI_LIGHT_TIMED) << "timed stays timed after its time-out";
    ASSERT_EQ(s.written_lit, 1u);
    ASSERT_EQ(s.written_dark, 1u);
    const Png lit = read_png(g_dir + "/lit.png");
    const Png dark = read_png(g_dir + "/dark.png");
    ASSERT_EQ(lit.colour_type, 2u);
    ASSERT_EQ(dark.colour_type, 2u);
    EXPECT_EQ(brightest_glass(dark), 200u * 96u / 255u) << "the glass at 3/8 of its grey";
    EXPECT_GT(brightest_glass(lit), brightest_glass(dark));
    EXPECT_EQ(s.mode_after_flush, UI_LIGHT_TIMED) << "the power-down flush writes the mode";
    EXPECT_EQ(s.level_after_flush, 1u);
    EXPECT_EQ(s.mode_after_minute, UI_LIGHT_ON) << "a minute later a change is written at once";
    EXPECT_EQ(s.mode_held, UI_LIGHT_ON) << "a second change within the minute is held";
    EXPECT_EQ(s.mode_flushed, UI_LIGHT_OFF);
}

}  // namespace
