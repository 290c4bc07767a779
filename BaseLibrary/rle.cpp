// BaseLibrary/rle.cpp
#include "BaseLibrary/rle.h"

#include <cstring>

constexpr u32 RLE_RUN_MAX = 32768;    // m + 1 with m < 32768
constexpr u32 RLE_SHORT_MAX = 128;    // n + 1 with n <= 127

u32 rle_emit_run(u8 *dst, u32 pos, u8 escape, u8 value, u32 count) {
    if (count > 3) {
        const u32 m = count - 1;
        dst[pos++] = escape;
        if (count <= RLE_SHORT_MAX) {
            dst[pos++] = static_cast<u8>(m);
        } else {
            dst[pos++] = static_cast<u8>(0x80 | m >> 8);
            dst[pos++] = static_cast<u8>(m);
        }
        dst[pos++] = value;
        return pos;
    }
    if (value == escape) {
        dst[pos++] = escape;
        dst[pos++] = static_cast<u8>(count - 1);
        return pos;
    }
    for (u32 i = 0; i < count; ++i) {
        dst[pos++] = value;
    }
    return pos;
}

u32 rle_encode(const u8 *src, u8 *dst, u32 len) {
    if (len == 0) {
        return 0;
    }
    u32 counts[256] = {};
    for (u32 i = 0; i < len; ++i) {
        ++counts[src[i]];
    }
    u32 escape = 0;
    for (u32 v = 1; v < 256; ++v) {
        if (counts[v] < counts[escape]) {
            escape = v;
        }
    }
    u32 pos = 0;
    dst[pos++] = static_cast<u8>(escape);
    for (u32 i = 0; i < len;) {
        const u8 value = src[i];
        u32 run = 1;
        while (i + run < len && src[i + run] == value && run < RLE_RUN_MAX) {
            ++run;
        }
        pos = rle_emit_run(dst, pos, static_cast<u8>(escape), value, run);
        i += run;
    }
    return pos;
}

u32 rle_decode(const u8 *src, u8 *dst, u32 len, u32 *size) {
    const u32 capacity = *size;
    *size = 0;
    if (len == 0) {
        return 0;
    }
    const u8 escape = src[0];
    u32 in = 1, out = 0;
    while (in < len) {
        if (src[in] != escape) {
            if (out == capacity) {
                break;
            }
            dst[out++] = src[in++];
            continue;
        }
        // An escape item: E n | E n V | E 0x80|hi lo V.
        if (in + 1 >= len) {
            break;
        }
        const u8 n = src[in + 1];
        u32 count, item;
        u8 value;
        if (n <= 2) {
            count = n + 1u;
            value = escape;
            item = 2;
        } else if (n <= 127) {
            if (in + 2 >= len) {
                break;
            }
            count = n + 1u;
            value = src[in + 2];
            item = 3;
        } else {
            if (in + 3 >= len) {
                break;
            }
            count = ((n & 0x7Fu) << 8 | src[in + 2]) + 1;
            value = src[in + 3];
            item = 4;
        }
        if (count > capacity - out) {
            break;
        }
        std::memset(dst + out, value, count);
        out += count;
        in += item;
    }
    *size = out;
    return in;
}
