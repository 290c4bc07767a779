// tests/ui/render_harness.h: the render harness's display and frame check: a display drawn by
// the one-bit framebuffer driver with a profile's fonts, its frame written as an 8-bit greyscale
// PNG, and the comparison with a golden image by ImageMagick's `compare -metric AE`, which must
// count 0 differing pixels. RENDER_GOLDEN_UPDATE=1 in the environment writes the golden images
// instead of comparing.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/pw/pw_region.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_fb.h"

namespace render {

// ---- PNG -----------------------------------------------------------------------------------

inline void put32(std::vector<u8> &v, u32 x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<u8>(x >> s));
}

inline void chunk(std::vector<u8> &png, const char *type, const std::vector<u8> &data) {
    put32(png, static_cast<u32>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, static_cast<u32>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// An 8-bit greyscale PNG: set bits black on white.
inline bool write_png(const std::string &path, const std::vector<bool> &pixels, u32 w, u32 h) {
    std::vector<u8> raw;
    for (u32 y = 0; y < h; ++y) {
        raw.push_back(0);
        for (u32 x = 0; x < w; ++x) raw.push_back(pixels[y * w + x] ? 0 : 255);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<u8> z(size);
    compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    z.resize(size);
    std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<u8> head;
    put32(head, w);
    put32(head, h);
    head.insert(head.end(), {8, 0, 0, 0, 0});
    chunk(png, "IHDR", head);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

struct Scene {
    PwDrawOps ops{};
    PwDisplayDriver driver{};
    PwDisplay display{};
    u16 width, height;

    Scene(u16 w, u16 h, const DisplayProfile *profile) : width(w), height(h) {
        scr_fb_fill_ops(FbFormat::MONO1, &ops);
        ops.glyph = uisvc_driver_get_glyph;
        driver = {&ops, nullptr, nullptr, nullptr};
        fb1_alloc(static_cast<u16>((h + 7) / 8), w, static_cast<u16>(h % 8));
        display.fonts = profile;
        pw_init();
        pw_display_init(static_cast<s16>(w), static_cast<s16>(h), &driver, &display);
    }
    ~Scene() {
        pw_display_shutdown(&display);
        fb1_free();
    }
    std::vector<bool> pixels() const {
        std::vector<bool> out(width * height);
        const u8 *fb = fb1_buffer();
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x) out[y * width + x] = (fb[(y / 8) * width + x] >> (y % 8)) & 1;
        return out;
    }
};

inline void finish(Scene &scene, const std::string &golden_dir, const std::string &out_dir,
                   const std::string &name) {
        std::printf("render %s: region pool high-water mark %u of %u nodes\n", name.c_str(),
                    pw_region_pool_high_water(), PW_REGION_POOL_NODES);
        ::testing::Test::RecordProperty("pool_high_water", pw_region_pool_high_water());
        const std::string golden = golden_dir + "/" + name + ".png";
        const std::string out = out_dir + "/" + name + ".png";
        std::system(("mkdir -p " + out_dir).c_str());
        const char *update = std::getenv("RENDER_GOLDEN_UPDATE");
        const bool updating = update != nullptr && std::string(update) == "1";
        ASSERT_TRUE(write_png(updating ? golden : out, scene.pixels(), scene.width, scene.height));
        if (updating) return;
        const std::string cmd = "compare -metric AE '" + golden + "' '" + out + "' null: 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[128] = {};
        const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
        const int rc = pclose(p);
        EXPECT_EQ(std::string(buf, n), "0") << name << ": pixels differ from " << golden;
        EXPECT_EQ(rc, 0) << cmd;
}

}  // namespace render
