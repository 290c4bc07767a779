// bench/screen_bench.cpp: a full repaint of the home screen on the 128 x 60 one-bit display,
// through the window library, the clipped drawing and the one-bit pixel driver, in host time;
// and a full relayout and repaint of the status bar on the same display. The counter "allocs"
// gives the heap allocations of one repaint (mem_alloc is wrapped at link time to count them).
#include <benchmark/benchmark.h>

#include <cstddef>

#include "hooks/heap.h"
#include "storage/config_db.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_fb.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/status_bar.h"
#include "runtime/timer.h"

namespace {
u64 g_allocs;
}

extern "C" void *__real__Z9mem_allocm(size_t size);
extern "C" void *__wrap__Z9mem_allocm(size_t size) {
    ++g_allocs;
    return __real__Z9mem_allocm(size);
}

namespace {

void update(PwDisplay *, const PwRect *) {}
void spare(void) {}
s32 open(PwDisplay *) { return 1; }

void BM_HomeScreenFullRepaint(benchmark::State &state) {
    kernel_init(KConfig{});
    libc_heap_init();
    mem_heap_init();
    db_init(true);  // the databases closed: the built-in texts
    fb1_alloc(8, 128, 4);
    PwDrawOps ops{};
    scr_fb_fill_ops(FbFormat::MONO1, &ops);
    ops.glyph = uisvc_driver_get_glyph;
    const PwDisplayDriver driver{&ops, update, spare, open};
    static PwDisplay display;
    pw_init();
    display.fonts = uisvc_profile_select(128, 60, 1.0f);
    pw_display_init(128, 60, &driver, &display);
    display.fonts = uisvc_profile_select(128, 60, 1.0f);
    UiScreenHead head{};
    head.screen_id = 1;
    head.screen_kind = 1;
    PwWindow *home = scr_window_create(&display.root, 0, 0, 128, 60, &head, sizeof head);
    home->paint_proc = home_paint;
    pw_window_map(home);
    u64 allocs = 0;
    for (auto _ : state) {
        const u64 before = g_allocs;
        pw_display_refresh(&display);
        allocs += g_allocs - before;
        benchmark::DoNotOptimize(fb1_buffer()[0]);
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    pw_display_shutdown(&display);
    fb1_free();
    kernel_shutdown();
}
BENCHMARK(BM_HomeScreenFullRepaint);

// The status bar: the layout of its ten indicators (widths, presence, placing, positions) and
// the repaint of its window, each iteration both.
void BM_StatusBarRelayoutAndRepaint(benchmark::State &state) {
    kernel_init(KConfig{});
    libc_heap_init();
    mem_heap_init();
    tmr_init();
    db_init(true);
    fb1_alloc(8, 128, 4);
    PwDrawOps ops{};
    scr_fb_fill_ops(FbFormat::MONO1, &ops);
    ops.glyph = uisvc_driver_get_glyph;
    const PwDisplayDriver driver{&ops, update, spare, open};
    static PwDisplay display;
    pw_init();
    display.fonts = uisvc_profile_select(128, 60, 1.0f);
    pw_display_init(128, 60, &driver, &display);
    display.fonts = uisvc_profile_select(128, 60, 1.0f);
    PwWindow *bar = scr_status_bar_create(&display.root, 138, 0, 0);
    bar->paint_proc = scr_status_bar_paint;  // painted directly, not through the redraw pass
    pw_window_map(bar);
    u64 allocs = 0;
    for (auto _ : state) {
        const u64 before = g_allocs;
        scr_status_bar_relayout(0);
        pw_display_refresh(&display);
        allocs += g_allocs - before;
        benchmark::DoNotOptimize(fb1_buffer()[0]);
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    scr_status_bar_blink_stop();
    pw_display_shutdown(&display);
    fb1_free();
    kernel_shutdown();
}
BENCHMARK(BM_StatusBarRelayoutAndRepaint);

}  // namespace

BENCHMARK_MAIN();
