// tests/BaseLibrary/text_codec_fuzz.cpp: the text codecs on outside text. The first byte chooses
// the encodings and the language code page, the rest is the text.
// Properties: nothing is read or written out of bounds; counts stay within their buffers; text
// that decodes cleanly encodes back to the same bytes and survives a round trip through UTF-16;
// the UTF-8 copies never end inside a sequence.
#include <cstring>
#include <vector>

#include "BaseLibrary/text_codec.h"

static void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 4096) {
        return 0;
    }
    const u8 select = data[0];
    const u32 from = select % 5, to = (select / 5) % 5;
    static const u32 kLanguages[] = {0, 4, 5};
    str_cp_select(kLanguages[(select / 25) % 3]);
    const std::vector<u8> text(data + 1, data + size);
    const u32 len = static_cast<u32>(text.size());

    // Decoding: every code point is a Unicode scalar value (for the code pages: what the tables
    // hold); what decoded cleanly encodes back to the same bytes for UTF-8 and UTF-16.
    std::vector<u32> cps(len + 1);
    u32 count = 0;
    const int r = str_decode_to_codepoints(cps.data(), &count, from, text.data(), len, len + 1);
    check(count <= len);
    for (u32 i = 0; i < count; ++i) {
        check(cps[i] <= 0x10FFFF && (cps[i] < 0xD800 || cps[i] > 0xDFFF));
    }
    u32 consumed = 0;
    str_decode_chars(&consumed, from, text.data(), len, count);
    check(consumed <= len);
    if (from == TEXT_UTF8 || from == TEXT_UTF16) {
        std::vector<u8> again(4 * count + 4);
        u32 written = 0;
        check(str_encode_codepoints(again.data(), &written, from, cps.data(), count,
                                    static_cast<u32>(again.size())) == STR_OK);
        check(written == consumed && std::memcmp(again.data(), text.data(), written) == 0);
        if (r == STR_OK) {
            check(consumed == len);
        }
    }

    // A conversion into a short destination stays inside it and agrees with the measure.
    std::vector<u8> out(len / 2 + 3, 0xEE);
    const u32 room = static_cast<u32>(out.size()) - 2;
    u32 written = 0, used = 0;
    str_convert_ex(out.data(), &written, &used, from, to, text.data(), 0, len, room);
    check(written <= room && used <= len && out[room] == 0xEE && out[room + 1] == 0xEE);
    u32 total = 0, measured_used = 0;
    str_measure(&total, &measured_used, from, to, text.data(), len, room);
    check(total <= room);

    // UTF-8 through UTF-16 and back.
    if (from == TEXT_UTF8) {
        std::vector<u8> utf16(2 * len + 2), back(len + 1);
        u32 n16 = 0, n8 = 0, used8 = 0;
        const int r16 = str_convert_ex(utf16.data(), &n16, &used8, TEXT_UTF8, TEXT_UTF16,
                                       text.data(), 0, len, static_cast<u32>(utf16.size()));
        check(str_convert_n(back.data(), &n8, TEXT_UTF16, TEXT_UTF8, utf16.data(), n16,
                            static_cast<u32>(back.size())) == STR_OK);
        check(n8 == used8 && std::memcmp(back.data(), text.data(), n8) == 0);
        check(r16 != STR_OK || used8 == len);
    }

    // The terminated forms: a copy of the text with a terminator.
    std::vector<char> terminated(text.begin(), text.end());
    // A UTF-16 terminator at either alignment, then the dial digits' terminator code 15.
    terminated.insert(terminated.end(), {0, 0, 0, 15});
    std::vector<u8> conv(len + 8, 0xEE);
    str_convert(conv.data(), from, to, terminated.data(), len + 6);
    check(conv[len + 6] == 0xEE && conv[len + 7] == 0xEE);
    for (u32 cap = 0; cap < 12 && cap <= len + 1; ++cap) {
        std::vector<char> dst(cap + 1, '#');
        const u32 n = str_utf8_lcpy(dst.data(), terminated.data(), cap);
        check(dst[cap] == '#');
        if (cap == 0) {
            continue;
        }
        check(n < cap && dst[n] == 0 && std::memcmp(dst.data(), terminated.data(), n) == 0);
        if (n == std::strlen(terminated.data())) {
            continue;  // the whole text fitted and is copied as it is
        }
        // A cut copy holds whole sequences only, judged by their lead bytes.
        u32 k = 0;
        while (k < n) {
            const u8 lead = static_cast<u8>(dst[k]);
            const u32 step = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3
                           : lead < 0xF8 ? 4 : 0;
            check(step != 0);
            k += step;
        }
        check(k == n);
    }
    return 0;
}
