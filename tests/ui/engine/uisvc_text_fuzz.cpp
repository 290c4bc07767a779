// tests/ui/engine/uisvc_text_fuzz.cpp: programmed text (outside input: the configuration and its
// over-the-air patches) measured and drawn on the monochrome display. Byte 0 picks the font id,
// bytes 1 and 2 the pen position; the rest is the text.
// Properties: the width is the sum of the advances of the decoded code points (0 for text that
// does not decode); the inked width never exceeds the last glyph's reach; drawing through a
// split clip region stays inside the framebuffer (the sanitizers watch).
#include <cstdint>
#include <cstring>
#include <string>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_fb.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

struct Panel {
    PwDrawOps ops{};
    PwDisplayDriver driver{};
    PwDisplay display{};
    PwWindow back{}, front{};

    Panel() {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        scr_fb_fill_ops(FbFormat::MONO1, &ops);
        ops.glyph = uisvc_driver_get_glyph;
        driver = {&ops, nullptr, nullptr, nullptr};
        fb1_alloc(8, 128, 4);
        display.fonts = &display_profile_mono;
        pw_init();
        pw_display_init(128, 60, &driver, &display);
        pw_window_create(&display.root, 0, 0, 128, 60, &back);
        pw_window_create(&display.root, 37, 11, 23, 17, &front);  // cuts the back window's region
        pw_window_map(&back);
        pw_window_map(&front);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Panel panel;
    if (size < 3 || size > 512) {
        return 0;
    }
    const u32 font_id = data[0] % 24;
    const s32 x = static_cast<s8>(data[1]), baseline = static_cast<s8>(data[2]);
    const std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
    const char *t = text.c_str();  // the text ends at its first zero byte, as programmed text does

    const u32 width = uisvc_text_width_by_id(&panel.back, font_id, t);
    u32 n = 0;
    u32 *codes = uisvc_text_to_codes(t, &n);
    const FontRecord *font = uisvc_profile_font(&display_profile_mono, font_id);
    if (codes == nullptr) {
        check(width == 0);
        return 0;
    }
    s32 sum = 0;
    for (u32 i = 0; i < n; ++i) {
        sum += uisvc_driver_get_glyph(&panel.display, font, codes[i])->advance;
    }
    check(width == static_cast<u32>(sum > 0 ? sum : 0));
    const GlyphRecord *last = uisvc_driver_get_glyph(&panel.display, font, codes[n - 1]);
    const s32 ink = sum - last->advance + last->x_offset + last->width;
    check(uisvc_text_ink_width(&panel.back, font_id, t) == static_cast<u32>(ink > 0 ? ink : 0));

    PwGC gc;
    if (pw_create_gc(&panel.back, nullptr, &gc) != 0) {
        gc.font = font;
        pw_gc_draw_text(&gc, x, baseline, codes);
        pw_release_gc(&gc);
    }
    mem_free(codes);
    return 0;
}
