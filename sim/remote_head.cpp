// sim/remote_head.cpp
#include "sim/remote_head.h"

#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "services/head_link.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"

namespace sim::remote_head {

namespace {

constexpr u32 PNG_SCALE = 2;
constexpr auto WRITE_GAP = std::chrono::milliseconds(100);
constexpr MessageId DISPLAY_QUERY = 0x1CB1;
constexpr MessageId DISPLAY_REPORT = 0x1CB2;
constexpr u32 DISPLAY_REPORT_BYTES = 28;
constexpr u32 LINK_KIND_COLOUR = 3;
constexpr u16 MIN_SIDE = 8, MAX_WIDTH = 320, MAX_HEIGHT = 240;  // what a main unit takes
constexpr Rgb WHITE = {0xFF, 0xFF, 0xFF};

struct Clip {
    s32 x, y, width, height;
};

struct Head {
    std::mutex mutex;              // everything below
    std::condition_variable wake;  // the writer: a change, or the stop
    Options options;
    const DisplayProfile *profile = nullptr;
    std::vector<Rgb> glass;
    bool on_link = false;
    u32 refreshes = 0;
    u32 commands = 0;
    u32 unknown = 0;
    u64 changes = 0;  // refreshes that changed the picture
    u64 written = 0;  // the change remote-head.png shows
    std::string dir;
    bool stop = false;
    std::thread writer;
};
Head g_head;

// The display profile the main unit selects for this size (the firmware's choice, without its
// side effects): the one whose keys all match, else the monochrome one.
const DisplayProfile *profile_for(u16 width, u16 height) {
    const DisplayProfile *best = display_profiles[DISPLAY_PROFILE_COUNT - 1].body;
    s32 best_count = -1;
    for (const DisplayProfileEntry &e : display_profiles) {
        s32 count = 0, needed = 2;
        if (e.key.width != 0) {
            ++needed;
            count += e.key.width == width ? 1 : 0;
        }
        count += e.key.height == height ? 1 : 0;
        const float diff = e.key.aspect - 1.0f;
        count += (diff <= 0.001f && diff >= -0.001f) ? 1 : 0;
        if (count == needed && count > best_count) {
            best = e.body;
            best_count = count;
        }
    }
    return best;
}

// ---- drawing (the caller holds g_head.mutex) -------------------------------------------------

struct Pen {
    Clip clip;
    Rgb colour;
};

void plot(const Pen &p, s32 x, s32 y) {
    const Options &o = g_head.options;
    if (x < p.clip.x || y < p.clip.y || x >= p.clip.x + p.clip.width ||
        y >= p.clip.y + p.clip.height || x < 0 || y < 0 || x >= o.width || y >= o.height) {
        return;
    }
    g_head.glass[static_cast<size_t>(y) * o.width + static_cast<size_t>(x)] = p.colour;
}

void span(const Pen &p, s32 x0, s32 y, s32 x1) {
    if (x0 > x1) {
        std::swap(x0, x1);
    }
    for (s32 x = x0; x <= x1; ++x) {
        plot(p, x, y);
    }
}

// Bresenham, the first point included, as the window library walks a line.
void line(const Pen &p, s32 x0, s32 y0, s32 x1, s32 y1) {
    const s32 dx = x1 - x0, dy = y1 - y0;
    const s32 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const s32 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    s32 x = x0, y = y0;
    plot(p, x, y);
    if (ay >= ax) {
        s32 d = 2 * ax - ay;
        while (y != y1) {
            if (d >= 0) {
                x += sx;
                d -= 2 * ay;
            }
            y += sy;
            d += 2 * ax;
            plot(p, x, y);
        }
    } else {
        s32 d = 2 * ay - ax;
        while (x != x1) {
            if (d >= 0) {
                y += sy;
                d -= 2 * ax;
            }
            x += sx;
            d += 2 * ay;
            plot(p, x, y);
        }
    }
}

// The midpoint circle in integers, filled by spans.
void filled_circle(const Pen &p, s32 cx, s32 cy, s32 r) {
    if (r < 0) {
        return;
    }
    const s64 a = s64{r} * r, b = a;
    s64 x = r, y = 0, t = 0;
    s64 s = 4 * r * b;
    s64 d1 = 2 * a - 2 * r * b + (b >> 1);
    s64 d2 = (a >> 1) - 4 * r * b + 2 * b;
    const auto spans = [&] {
        const s32 ix = static_cast<s32>(x), iy = static_cast<s32>(y);
        span(p, cx - ix, cy + iy, cx + ix);
        span(p, cx - ix, cy - iy, cx + ix);
    };
    while (d2 < 0) {
        spans();
        t += 4 * a;
        y += 1;
        if (d1 < 0) {
            d1 += 2 * a + t;
            d2 += t;
        } else {
            s -= 4 * b;
            x -= 1;
            d1 += 2 * a + t - s;
            d2 += 2 * b + t - s;
        }
    }
    s64 u = 6 * b - s;
    do {
        spans();
        x -= 1;
        s -= 4 * b;
        if (d2 >= 0) {
            d2 += u;
        } else {
            t += 4 * a;
            y += 1;
            d2 += 2 * b + t - s;
        }
        u += 4 * b;
    } while (x >= 0);
}

// One glyph of the font whose pen position is x on the baseline; answers the pen's advance.
s32 glyph(const Pen &p, const FontRecord *font, s32 x, s32 baseline, u32 code) {
    const GlyphRecord *g = uisvc_driver_get_glyph(nullptr, font, code);
    if (g == nullptr) {
        return 0;
    }
    const u8 *bits = font->bitmaps + g->bitmap_offset;
    const s32 left = x + g->x_offset;
    const s32 top = baseline - g->rise - g->height;
    const s32 per_row = (g->width + 7) / 8;
    for (s32 row = 0; row < g->height; ++row) {
        for (s32 j = 0; j < per_row; ++j) {
            const u8 byte = bits[row * per_row + j];
            for (s32 bit = 0; bit < 8; ++bit) {
                if (((byte >> (7 - bit)) & 1u) != 0) {
                    plot(p, left + 8 * j + bit, top + row);
                }
            }
        }
    }
    return g->advance;
}

const FontRecord *font_of(u32 code) {
    return uisvc_profile_font(g_head.profile, code >= 1 && code <= UISVC_FONT_SLOTS ? code : 1);
}

void text(const Pen &p, u32 font_code, s32 x, s32 baseline, const u8 *utf8, u32 length) {
    const FontRecord *font = font_of(font_code);
    u32 pos = 0;
    while (pos < length && utf8[pos] != 0) {
        u32 code = 0;
        if (str_utf8_decode(&code, &pos, utf8, length) < 0) {
            return;  // the rest is no UTF-8: what came before stays drawn
        }
        x += glyph(p, font, x, baseline, code);
    }
}

s32 s16_at(const u8 *b, u32 offset) { return static_cast<s16>(be16_get(b + offset)); }

Clip clip_at(const u8 *b, u32 offset) {
    return Clip{s16_at(b, offset), s16_at(b, offset + 2), s16_at(b, offset + 4),
                s16_at(b, offset + 6)};
}

void draw_command(const u8 *b, u32 length) {
    if (length < UIMSG_DRAW_COMMAND_BYTES) {
        ++g_head.unknown;
        return;
    }
    const u32 op = be32_get(b + 12);
    const Pen p{clip_at(b, 16), Rgb{b[32], b[33], b[34]}};
    const s32 a = s16_at(b, 24), bb = s16_at(b, 26), c = s16_at(b, 28), d = s16_at(b, 30);
    switch (op) {
    case UIMSG_DRAW_OP_BEGIN: break;
    case UIMSG_DRAW_OP_END:
        ++g_head.refreshes;
        ++g_head.changes;
        g_head.wake.notify_one();
        break;
    case UIMSG_DRAW_OP_TEXT: {
        const u32 n = b[40] < UIMSG_DRAW_TEXT_MAX ? b[40] : UIMSG_DRAW_TEXT_MAX;
        text(p, be32_get(b + 36), a, bb, b + 41, n);
        break;
    }
    case UIMSG_DRAW_OP_RECT:
        if (c > 0 && d > 0) {
            span(p, a, bb, a + c - 1);
            span(p, a, bb + d - 1, a + c - 1);
            for (s32 y = bb; y < bb + d; ++y) {
                plot(p, a, y);
                plot(p, a + c - 1, y);
            }
        }
        break;
    case UIMSG_DRAW_OP_LINE: line(p, a, bb, c, d); break;
    case UIMSG_DRAW_OP_FILL:
        for (s32 y = bb; y < bb + d; ++y) {
            if (c > 0) {
                span(p, a, y, a + c - 1);
            }
        }
        break;
    case UIMSG_DRAW_OP_CIRCLE: filled_circle(p, a, bb, c); break;
    case UIMSG_DRAW_OP_TRIANGLE:
        for (s32 i = 0; i < c; ++i) {
            if (d == 0) {
                span(p, a, bb + i, a + i / 2);
            } else {
                span(p, a - i / 2, bb + i, a);
            }
        }
        break;
    default: ++g_head.unknown; break;
    }
}

// 0x1D7B: the 12-byte head, the list's clip at 12, its count at 20, items of 16 bytes from 24.
void draw_text_list(const u8 *b, u32 length) {
    if (length < UIMSG_DRAW_TEXT_LIST_BYTES) {
        ++g_head.unknown;
        return;
    }
    const Clip clip = clip_at(b, 12);
    const u32 count = b[20] < UISVC_TEXT_LIST_ITEMS ? b[20] : UISVC_TEXT_LIST_ITEMS;
    for (u32 i = 0; i < count; ++i) {
        const u8 *item = b + 24 + 16 * i;
        const Pen p{clip, Rgb{item[4], item[5], item[6]}};
        glyph(p, font_of(be32_get(item)), s16_at(item, 8), s16_at(item, 10), be32_get(item + 12));
    }
}

// ---- the link -------------------------------------------------------------------------------

// The description 0x1CB2 to the given node: the answer to an inquiry, or the head's announcement
// when the link comes up (to the main unit's own node).
void send_description(u8 node, u8 sub) {
    const Options &o = g_head.options;
    UiMessageBuf<DISPLAY_REPORT_BYTES> m(DISPLAY_REPORT);
    m.address(node, sub, o.node, 0);
    m.put32(12, LINK_KIND_COLOUR);
    m.put16(16, o.width);
    m.put16(18, o.height);
    m.put8(20, 1);   // one backlight step
    m.put16(22, 1);  // square pixels
    m.put16(24, 1);
    msg_send_copy(TASK_PERS, m.msg());
}

// The carrier: runs in the PERS task for each message of the link meant for the head.
void carry(const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    switch (message->id) {
    case DISPLAY_QUERY: send_description(uimsg_u8(message, 10), uimsg_u8(message, 11)); return;
    case UIMSG_DRAW_COMMAND: {
        std::lock_guard<std::mutex> lock(g_head.mutex);
        ++g_head.commands;
        draw_command(b, message->length);
        return;
    }
    case UIMSG_DRAW_TEXT_LIST: {
        std::lock_guard<std::mutex> lock(g_head.mutex);
        ++g_head.commands;
        draw_text_list(b, message->length);
        return;
    }
    default: return;  // taken, not answered
    }
}

void link_up(void) { send_description(board_local_platform(), 0); }

// ---- the picture ----------------------------------------------------------------------------

void put32(std::vector<u8> &out, u32 v) {
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(static_cast<u8>(v >> s));
    }
}

void put_chunk(std::vector<u8> &png, const char *type, const std::vector<u8> &data) {
    put32(png, static_cast<u32>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
    put32(png, static_cast<u32>(crc));
}

bool write_picture(const std::vector<Rgb> &glass, u32 width, u32 height, const std::string &path) {
    const u32 w = width * PNG_SCALE;
    std::vector<u8> raw;
    raw.reserve(size_t{height} * PNG_SCALE * (w * 3 + 1));
    for (u32 y = 0; y < height; ++y) {
        std::vector<u8> row{0};  // filter: none
        for (u32 x = 0; x < width; ++x) {
            const Rgb c = glass[size_t{y} * width + x];
            for (u32 i = 0; i < PNG_SCALE; ++i) {
                row.insert(row.end(), {c.r, c.g, c.b});
            }
        }
        for (u32 i = 0; i < PNG_SCALE; ++i) {
            raw.insert(raw.end(), row.begin(), row.end());
        }
    }
    uLongf packed_len = compressBound(static_cast<uLong>(raw.size()));
    std::vector<u8> packed(packed_len);
    if (compress2(packed.data(), &packed_len, raw.data(), static_cast<uLong>(raw.size()), 6) !=
        Z_OK) {
        return false;
    }
    packed.resize(packed_len);
    std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<u8> header;
    put32(header, w);
    put32(header, height * PNG_SCALE);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    const std::string part = path + ".part";
    FILE *f = std::fopen(part.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    const bool ok = std::fclose(f) == 0 && written && std::rename(part.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(part.c_str());
    }
    return ok;
}

// Writes the picture into dir/remote-head.png when it changed since the last one written.
void write_kept(void) {
    std::unique_lock<std::mutex> lock(g_head.mutex);
    if (g_head.dir.empty() || g_head.glass.empty()) {
        return;
    }
    const std::vector<Rgb> glass = g_head.glass;
    const u32 w = g_head.options.width, h = g_head.options.height;
    const std::string path = g_head.dir + "/remote-head.png";
    g_head.written = g_head.changes;
    lock.unlock();
    write_picture(glass, w, h, path);
}

void writer_main() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now() - WRITE_GAP;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(g_head.mutex);
            g_head.wake.wait(lock, [] { return g_head.stop || g_head.changes != g_head.written; });
            if (g_head.stop ||
                g_head.wake.wait_until(lock, last + WRITE_GAP, [] { return g_head.stop; })) {
                return;
            }
        }
        write_kept();
        last = Clock::now();
    }
}

}  // namespace

void attach(const Options &options, const std::string &dir) {
    detach();
    Options o = options;
    o.width = o.width < MIN_SIDE ? MIN_SIDE : o.width > MAX_WIDTH ? MAX_WIDTH : o.width;
    o.height = o.height < MIN_SIDE ? MIN_SIDE : o.height > MAX_HEIGHT ? MAX_HEIGHT : o.height;
    {
        std::lock_guard<std::mutex> lock(g_head.mutex);
        g_head.options = o;
        g_head.profile = profile_for(o.width, o.height);
        g_head.glass.assign(size_t{o.width} * o.height, WHITE);
        g_head.refreshes = g_head.commands = g_head.unknown = 0;
        g_head.changes = g_head.written = 0;
        g_head.dir = dir;
        g_head.stop = false;
        g_head.on_link = true;
    }
    head_link_attach(carry, link_up);
    if (!dir.empty()) {
        ++g_head.changes;  // the white glass, before the first refresh
        write_kept();
        g_head.writer = std::thread(writer_main);
    }
}

void detach(void) {
    head_link_attach(nullptr, nullptr);
    if (g_head.writer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(g_head.mutex);
            g_head.stop = true;
        }
        g_head.wake.notify_one();
        g_head.writer.join();
        write_kept();  // the last picture
    }
    std::lock_guard<std::mutex> lock(g_head.mutex);
    g_head.on_link = false;
}

bool attached(void) {
    std::lock_guard<std::mutex> lock(g_head.mutex);
    return g_head.on_link;
}

std::vector<Rgb> picture(void) {
    std::lock_guard<std::mutex> lock(g_head.mutex);
    return g_head.glass;
}

u32 refreshes(void) {
    std::lock_guard<std::mutex> lock(g_head.mutex);
    return g_head.refreshes;
}

u32 commands(void) {
    std::lock_guard<std::mutex> lock(g_head.mutex);
    return g_head.commands;
}

u32 unknown_ops(void) {
    std::lock_guard<std::mutex> lock(g_head.mutex);
    return g_head.unknown;
}

bool write_png(const std::string &path) {
    std::unique_lock<std::mutex> lock(g_head.mutex);
    if (!g_head.on_link) {
        return false;
    }
    const std::vector<Rgb> glass = g_head.glass;
    const u32 w = g_head.options.width, h = g_head.options.height;
    lock.unlock();
    return write_picture(glass, w, h, path);
}

}  // namespace sim::remote_head
