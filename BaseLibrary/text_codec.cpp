// BaseLibrary/text_codec.cpp
#include "BaseLibrary/text_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/byteorder.h"
#include "hooks/evlog.h"

// ---------------------------------------------------------------------------------------------
// Byte tables: (byte, code point) pairs sorted by byte for decoding, and the same pairs sorted by
// code point for encoding, both searched by halving.

struct CpPair {
    u16 byte;
    u16 cp;
};

template <size_t N>
static constexpr std::array<CpPair, N> cp_by_code_point(std::array<CpPair, N> pairs) {
    std::sort(pairs.begin(), pairs.end(), [](CpPair a, CpPair b) { return a.cp < b.cp; });
    return pairs;
}

template <size_t N>
static constexpr bool cp_sorted_by_byte(const std::array<CpPair, N> &pairs) {
    for (size_t i = 1; i < N; ++i) {
        if (pairs[i - 1].byte >= pairs[i].byte) {
            return false;
        }
    }
    return true;
}

// Western: Windows-1252 above 0x7F, and 0x7F as the white square.
static constexpr std::array<CpPair, 124> kWesternDecode = {{
    {0x7F, 0x25A1}, {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
    {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039},
    {0x8C, 0x0152}, {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D},
    {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161},
    {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xA1, 0x00A1},
    {0xA2, 0x00A2}, {0xA3, 0x00A3}, {0xA4, 0x00A4}, {0xA5, 0x00A5}, {0xA6, 0x00A6}, {0xA7, 0x00A7},
    {0xA8, 0x00A8}, {0xA9, 0x00A9}, {0xAA, 0x00AA}, {0xAB, 0x00AB}, {0xAC, 0x00AC}, {0xAD, 0x00AD},
    {0xAE, 0x00AE}, {0xAF, 0x00AF}, {0xB0, 0x00B0}, {0xB1, 0x00B1}, {0xB2, 0x00B2}, {0xB3, 0x00B3},
    {0xB4, 0x00B4}, {0xB5, 0x00B5}, {0xB6, 0x00B6}, {0xB7, 0x00B7}, {0xB8, 0x00B8}, {0xB9, 0x00B9},
    {0xBA, 0x00BA}, {0xBB, 0x00BB}, {0xBC, 0x00BC}, {0xBD, 0x00BD}, {0xBE, 0x00BE}, {0xBF, 0x00BF},
    {0xC0, 0x00C0}, {0xC1, 0x00C1}, {0xC2, 0x00C2}, {0xC3, 0x00C3}, {0xC4, 0x00C4}, {0xC5, 0x00C5},
    {0xC6, 0x00C6}, {0xC7, 0x00C7}, {0xC8, 0x00C8}, {0xC9, 0x00C9}, {0xCA, 0x00CA}, {0xCB, 0x00CB},
    {0xCC, 0x00CC}, {0xCD, 0x00CD}, {0xCE, 0x00CE}, {0xCF, 0x00CF}, {0xD0, 0x00D0}, {0xD1, 0x00D1},
    {0xD2, 0x00D2}, {0xD3, 0x00D3}, {0xD4, 0x00D4}, {0xD5, 0x00D5}, {0xD6, 0x00D6}, {0xD7, 0x00D7},
    {0xD8, 0x00D8}, {0xD9, 0x00D9}, {0xDA, 0x00DA}, {0xDB, 0x00DB}, {0xDC, 0x00DC}, {0xDD, 0x00DD},
    {0xDE, 0x00DE}, {0xDF, 0x00DF}, {0xE0, 0x00E0}, {0xE1, 0x00E1}, {0xE2, 0x00E2}, {0xE3, 0x00E3},
    {0xE4, 0x00E4}, {0xE5, 0x00E5}, {0xE6, 0x00E6}, {0xE7, 0x00E7}, {0xE8, 0x00E8}, {0xE9, 0x00E9},
    {0xEA, 0x00EA}, {0xEB, 0x00EB}, {0xEC, 0x00EC}, {0xED, 0x00ED}, {0xEE, 0x00EE}, {0xEF, 0x00EF},
    {0xF0, 0x00F0}, {0xF1, 0x00F1}, {0xF2, 0x00F2}, {0xF3, 0x00F3}, {0xF4, 0x00F4}, {0xF5, 0x00F5},
    {0xF6, 0x00F6}, {0xF7, 0x00F7}, {0xF8, 0x00F8}, {0xF9, 0x00F9}, {0xFA, 0x00FA}, {0xFB, 0x00FB},
    {0xFC, 0x00FC}, {0xFD, 0x00FD}, {0xFE, 0x00FE}, {0xFF, 0x00FF},
}};
// Cyrillic: the Windows-1251 letters and the punctuation in use, and 0x7F as the white square.
static constexpr std::array<CpPair, 82> kCyrillicDecode = {{
    {0x7F, 0x25A1}, {0x88, 0x20AC}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D},
    {0x99, 0x2122}, {0xA4, 0x00A4}, {0xA6, 0x00A6}, {0xA7, 0x00A7}, {0xA8, 0x0401}, {0xA9, 0x00A9},
    {0xAC, 0x00AC}, {0xAE, 0x00AE}, {0xB0, 0x00B0}, {0xB5, 0x00B5}, {0xB7, 0x00B7}, {0xB8, 0x0451},
    {0xC0, 0x0410}, {0xC1, 0x0411}, {0xC2, 0x0412}, {0xC3, 0x0413}, {0xC4, 0x0414}, {0xC5, 0x0415},
    {0xC6, 0x0416}, {0xC7, 0x0417}, {0xC8, 0x0418}, {0xC9, 0x0419}, {0xCA, 0x041A}, {0xCB, 0x041B},
    {0xCC, 0x041C}, {0xCD, 0x041D}, {0xCE, 0x041E}, {0xCF, 0x041F}, {0xD0, 0x0420}, {0xD1, 0x0421},
    {0xD2, 0x0422}, {0xD3, 0x0423}, {0xD4, 0x0424}, {0xD5, 0x0425}, {0xD6, 0x0426}, {0xD7, 0x0427},
    {0xD8, 0x0428}, {0xD9, 0x0429}, {0xDA, 0x042A}, {0xDB, 0x042B}, {0xDC, 0x042C}, {0xDD, 0x042D},
    {0xDE, 0x042E}, {0xDF, 0x042F}, {0xE0, 0x0430}, {0xE1, 0x0431}, {0xE2, 0x0432}, {0xE3, 0x0433},
    {0xE4, 0x0434}, {0xE5, 0x0435}, {0xE6, 0x0436}, {0xE7, 0x0437}, {0xE8, 0x0438}, {0xE9, 0x0439},
    {0xEA, 0x043A}, {0xEB, 0x043B}, {0xEC, 0x043C}, {0xED, 0x043D}, {0xEE, 0x043E}, {0xEF, 0x043F},
    {0xF0, 0x0440}, {0xF1, 0x0441}, {0xF2, 0x0442}, {0xF3, 0x0443}, {0xF4, 0x0444}, {0xF5, 0x0445},
    {0xF6, 0x0446}, {0xF7, 0x0447}, {0xF8, 0x0448}, {0xF9, 0x0449}, {0xFA, 0x044A}, {0xFB, 0x044B},
    {0xFC, 0x044C}, {0xFD, 0x044D}, {0xFE, 0x044E}, {0xFF, 0x044F},
}};
// Central European: Windows-1250 above 0x7F; 0x7F is itself.
static constexpr std::array<CpPair, 124> kCentralDecode = {{
    {0x7F, 0x007F}, {0x80, 0x20AC}, {0x82, 0x201A}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020},
    {0x87, 0x2021}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x015A}, {0x8D, 0x0164},
    {0x8E, 0x017D}, {0x8F, 0x0179}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D},
    {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A},
    {0x9C, 0x015B}, {0x9D, 0x0165}, {0x9E, 0x017E}, {0x9F, 0x017A}, {0xA0, 0x00A0}, {0xA1, 0x02C7},
    {0xA2, 0x02D8}, {0xA3, 0x0141}, {0xA4, 0x00A4}, {0xA5, 0x0104}, {0xA6, 0x00A6}, {0xA7, 0x00A7},
    {0xA8, 0x00A8}, {0xA9, 0x00A9}, {0xAA, 0x015E}, {0xAB, 0x00AB}, {0xAC, 0x00AC}, {0xAD, 0x00AD},
    {0xAE, 0x00AE}, {0xAF, 0x017B}, {0xB0, 0x00B0}, {0xB1, 0x00B1}, {0xB2, 0x02DB}, {0xB3, 0x0142},
    {0xB4, 0x00B4}, {0xB5, 0x00B5}, {0xB6, 0x00B6}, {0xB7, 0x00B7}, {0xB8, 0x00B8}, {0xB9, 0x0105},
    {0xBA, 0x015F}, {0xBB, 0x00BB}, {0xBC, 0x013D}, {0xBD, 0x02DD}, {0xBE, 0x013E}, {0xBF, 0x017C},
    {0xC0, 0x0154}, {0xC1, 0x00C1}, {0xC2, 0x00C2}, {0xC3, 0x0102}, {0xC4, 0x00C4}, {0xC5, 0x0139},
    {0xC6, 0x0106}, {0xC7, 0x00C7}, {0xC8, 0x010C}, {0xC9, 0x00C9}, {0xCA, 0x0118}, {0xCB, 0x00CB},
    {0xCC, 0x011A}, {0xCD, 0x00CD}, {0xCE, 0x00CE}, {0xCF, 0x010E}, {0xD0, 0x0110}, {0xD1, 0x0143},
    {0xD2, 0x0147}, {0xD3, 0x00D3}, {0xD4, 0x00D4}, {0xD5, 0x0150}, {0xD6, 0x00D6}, {0xD7, 0x00D7},
    {0xD8, 0x0158}, {0xD9, 0x016E}, {0xDA, 0x00DA}, {0xDB, 0x0170}, {0xDC, 0x00DC}, {0xDD, 0x00DD},
    {0xDE, 0x0162}, {0xDF, 0x00DF}, {0xE0, 0x0155}, {0xE1, 0x00E1}, {0xE2, 0x00E2}, {0xE3, 0x0103},
    {0xE4, 0x00E4}, {0xE5, 0x013A}, {0xE6, 0x0107}, {0xE7, 0x00E7}, {0xE8, 0x010D}, {0xE9, 0x00E9},
    {0xEA, 0x0119}, {0xEB, 0x00EB}, {0xEC, 0x011B}, {0xED, 0x00ED}, {0xEE, 0x00EE}, {0xEF, 0x010F},
    {0xF0, 0x0111}, {0xF1, 0x0144}, {0xF2, 0x0148}, {0xF3, 0x00F3}, {0xF4, 0x00F4}, {0xF5, 0x0151},
    {0xF6, 0x00F6}, {0xF7, 0x00F7}, {0xF8, 0x0159}, {0xF9, 0x016F}, {0xFA, 0x00FA}, {0xFB, 0x0171},
    {0xFC, 0x00FC}, {0xFD, 0x00FD}, {0xFE, 0x0163}, {0xFF, 0x02D9},
}};
// Dial digits: every byte goes through the table.
static constexpr std::array<CpPair, 13> kDigitsDecode = {{
    {0, '0'}, {1, '1'}, {2, '2'}, {3, '3'}, {4, '4'}, {5, '5'}, {6, '6'}, {7, '7'}, {8, '8'},
    {9, '9'}, {11, '*'}, {12, '#'}, {15, 0},
}};

static_assert(cp_sorted_by_byte(kWesternDecode) && cp_sorted_by_byte(kCyrillicDecode) &&
              cp_sorted_by_byte(kCentralDecode) && cp_sorted_by_byte(kDigitsDecode));

static constexpr auto kWesternEncode = cp_by_code_point(kWesternDecode);
static constexpr auto kCyrillicEncode = cp_by_code_point(kCyrillicDecode);
static constexpr auto kCentralEncode = cp_by_code_point(kCentralDecode);
static constexpr auto kDigitsEncode = cp_by_code_point(kDigitsDecode);

struct CpTable {
    const CpPair *pairs;
    u32 count;
};

static bool cp_lookup_byte(const CpTable &t, u8 byte, u32 *cp) {
    const CpPair *end = t.pairs + t.count;
    const CpPair *it =
        std::lower_bound(t.pairs, end, byte, [](const CpPair &p, u8 b) { return p.byte < b; });
    if (it == end || it->byte != byte) {
        return false;
    }
    *cp = it->cp;
    return true;
}

static bool cp_lookup_code_point(const CpTable &t, u32 cp, u8 *byte) {
    const CpPair *end = t.pairs + t.count;
    const CpPair *it =
        std::lower_bound(t.pairs, end, cp, [](const CpPair &p, u32 c) { return p.cp < c; });
    if (it == end || it->cp != cp) {
        return false;
    }
    *byte = static_cast<u8>(it->byte);
    return true;
}

// The language code page in force: Western until str_set_language selects another.
enum : u32 { CP_WESTERN = 0, CP_CYRILLIC = 1, CP_CENTRAL = 2 };
static u32 g_cp_page = CP_WESTERN;
static CpTable g_cp_decode = {kWesternDecode.data(), kWesternDecode.size()};
static CpTable g_cp_encode = {kWesternEncode.data(), kWesternEncode.size()};

// ---------------------------------------------------------------------------------------------
// The codecs.

int str_digits_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining) {
    if (remaining == 0) {
        return STR_END;
    }
    static constexpr CpTable table = {kDigitsDecode.data(), kDigitsDecode.size()};
    if (!cp_lookup_byte(table, text[*pos], cp)) {
        *cp = STR_REPLACEMENT_CHAR;
    }
    *pos += 1;
    return STR_OK;
}

int str_digits_encode(u8 *buf, u32 *pos, u32 cp, u32 room) {
    if (room < 1) {
        return STR_NO_ROOM;
    }
    static constexpr CpTable table = {kDigitsEncode.data(), kDigitsEncode.size()};
    u8 byte;
    if (!cp_lookup_code_point(table, cp, &byte)) {
        byte = STR_DIAL_REPLACEMENT;
    }
    buf[(*pos)++] = byte;
    return STR_OK;
}

int str_ascii_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining) {
    if (remaining == 0) {
        return STR_END;
    }
    const u8 byte = text[*pos];
    if (byte >= 0x80) {
        return STR_INVALID;
    }
    *cp = byte;
    *pos += 1;
    return STR_OK;
}

int str_ascii_encode(u8 *buf, u32 *pos, u32 cp, u32 room) {
    if (room < 1) {
        return STR_NO_ROOM;
    }
    buf[(*pos)++] = cp > 126 ? STR_REPLACEMENT_BYTE : static_cast<u8>(cp);
    return STR_OK;
}

int str_cp_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining) {
    if (remaining == 0) {
        return STR_END;
    }
    const u8 byte = text[*pos];
    if (byte < 127) {
        *cp = byte;
    } else if (!cp_lookup_byte(g_cp_decode, byte, cp)) {
        *cp = STR_REPLACEMENT_CHAR;
    }
    *pos += 1;
    return STR_OK;
}

int str_cp_encode(u8 *buf, u32 *pos, u32 cp, u32 room) {
    if (room < 1) {
        return STR_NO_ROOM;
    }
    u8 byte;
    if (cp < 127) {
        byte = static_cast<u8>(cp);
    } else if (!cp_lookup_code_point(g_cp_encode, cp, &byte)) {
        byte = STR_REPLACEMENT_BYTE;
    }
    buf[(*pos)++] = byte;
    return STR_OK;
}

int str_utf16_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining) {
    if (remaining == 0) {
        return STR_END;
    }
    if (remaining < 2) {
        return STR_CUT_OFF;
    }
    const u8 *p = text + *pos;
    const u32 unit = be16_get(p);
    if (unit < 0xD800 || unit > 0xDFFF) {
        *cp = unit;
        *pos += 2;
        return STR_OK;
    }
    if (unit >= 0xDC00) {
        return STR_INVALID;  // a low surrogate first
    }
    if (remaining < 4) {
        return STR_CUT_OFF;
    }
    const u32 low = be16_get(p + 2);
    if (low < 0xDC00 || low > 0xDFFF) {
        return STR_INVALID;
    }
    *cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    *pos += 4;
    return STR_OK;
}

int str_utf16_encode(u8 *buf, u32 *pos, u32 cp, u32 room) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return STR_UNENCODABLE;
    }
    u8 *p = buf + *pos;
    if (cp <= 0xFFFF) {
        if (room < 2) {
            return STR_NO_ROOM;
        }
        be16_put(p, static_cast<u16>(cp));
        *pos += 2;
        return STR_OK;
    }
    if (room < 4) {
        return STR_NO_ROOM;
    }
    const u32 v = cp - 0x10000;
    const u32 high = 0xD800 + (v >> 10), low = 0xDC00 + (v & 0x3FF);
    be16_put(p, static_cast<u16>(high));
    be16_put(p + 2, static_cast<u16>(low));
    *pos += 4;
    return STR_OK;
}

// Well-formed UTF-8 as the Unicode standard defines it: the second byte's range depends on the
// lead (E0 needs A0-BF against overlong forms, ED 80-9F against surrogates, F0 90-BF against
// overlong forms, F4 80-8F against values above U+10FFFF); C0, C1 and F5 to FF never lead. A bad
// byte is found before a missing one, so a text cut off inside a sequence gives STR_CUT_OFF only
// when what is there could still become a character. Either error steps one byte on.
int str_utf8_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining) {
    if (remaining == 0) {
        return STR_END;
    }
    const u8 *p = text + *pos;
    const u8 lead = p[0];
    if (lead < 0x80) {
        *cp = lead;
        *pos += 1;
        return STR_OK;
    }
    u32 need, value;
    u8 lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        value = lead & 0x0F;
        lo = lead == 0xE0 ? 0xA0 : 0x80;
        hi = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        value = lead & 0x07;
        lo = lead == 0xF0 ? 0x90 : 0x80;
        hi = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        *pos += 1;
        return STR_INVALID;
    }
    for (u32 i = 1; i < need; ++i) {
        if (i >= remaining) {
            *pos += 1;
            return STR_CUT_OFF;
        }
        const u8 c = p[i];
        if (c < lo || c > hi) {
            *pos += 1;
            return STR_INVALID;
        }
        lo = 0x80;
        hi = 0xBF;
        value = value << 6 | (c & 0x3F);
    }
    *cp = value;
    *pos += need;
    return STR_OK;
}

int str_utf8_encode(u8 *buf, u32 *pos, u32 cp, u32 room) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return STR_UNENCODABLE;
    }
    const u32 n = cp <= 0x7F ? 1 : cp <= 0x7FF ? 2 : cp <= 0xFFFF ? 3 : 4;
    if (room < n) {
        return STR_NO_ROOM;
    }
    u8 *p = buf + *pos;
    switch (n) {
    case 1:
        p[0] = static_cast<u8>(cp);
        break;
    case 2:
        p[0] = static_cast<u8>(0xC0 | cp >> 6);
        p[1] = static_cast<u8>(0x80 | (cp & 0x3F));
        break;
    case 3:
        p[0] = static_cast<u8>(0xE0 | cp >> 12);
        p[1] = static_cast<u8>(0x80 | (cp >> 6 & 0x3F));
        p[2] = static_cast<u8>(0x80 | (cp & 0x3F));
        break;
    default:
        p[0] = static_cast<u8>(0xF0 | cp >> 18);
        p[1] = static_cast<u8>(0x80 | (cp >> 12 & 0x3F));
        p[2] = static_cast<u8>(0x80 | (cp >> 6 & 0x3F));
        p[3] = static_cast<u8>(0x80 | (cp & 0x3F));
        break;
    }
    *pos += n;
    return STR_OK;
}

static constexpr StrCodec kCodecs[] = {
    {TEXT_DIAL_DIGITS, str_digits_decode, str_digits_encode, 1},
    {TEXT_ASCII, str_ascii_decode, str_ascii_encode, 1},
    {TEXT_CODE_PAGE, str_cp_decode, str_cp_encode, 1},
    {TEXT_UTF16, str_utf16_decode, str_utf16_encode, 2},
    {TEXT_UTF8, str_utf8_decode, str_utf8_encode, 1},
};

const StrCodec *str_codec_find(u32 encoding) {
    for (const StrCodec &c : kCodecs) {
        if (c.encoding == encoding) {
            return &c;
        }
    }
    return nullptr;
}

StrDecoder str_codec_decoder(u32 encoding) {
    const StrCodec *c = str_codec_find(encoding);
    return c != nullptr ? c->decode : nullptr;
}

StrEncoder str_codec_encoder(u32 encoding) {
    const StrCodec *c = str_codec_find(encoding);
    return c != nullptr ? c->encode : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Characters, conversions.

int str_decode_char(u32 *cp, u32 *pos, u32 encoding, const void *text, u32 len) {
    u32 at = pos != nullptr ? *pos : 0;
    const StrDecoder decode = str_codec_decoder(encoding);
    if (decode == nullptr || at >= len) {
        return STR_END;
    }
    const int r = decode(cp, &at, static_cast<const u8 *>(text), len - at);
    if (pos != nullptr) {
        *pos = at;
    }
    return r;
}

int str_encode_char(void *buf, u32 *pos, u32 encoding, u32 cp, u32 size) {
    u32 at = pos != nullptr ? *pos : 0;
    const StrEncoder encode = str_codec_encoder(encoding);
    if (encode == nullptr || at >= size) {
        return STR_END;
    }
    const int r = encode(static_cast<u8 *>(buf), &at, cp, size - at);
    if (pos != nullptr) {
        *pos = at;
    }
    return r;
}

static void zero_fill(void *dst, u32 size) {
    if (size > 0) {
        std::memset(dst, 0, size);
    }
}

int str_convert_ex(void *dst, u32 *written, u32 *consumed, u32 from, u32 to, const void *src,
                   u32 max_chars, u32 src_len, u32 dst_size) {
    zero_fill(dst, dst_size);
    *written = 0;
    if (consumed != nullptr) {
        *consumed = 0;
    }
    const StrDecoder decode = str_codec_decoder(from);
    const StrEncoder encode = str_codec_encoder(to);
    if (decode == nullptr || encode == nullptr) {
        return STR_END;
    }
    const u8 *in = static_cast<const u8 *>(src);
    u8 *out = static_cast<u8 *>(dst);
    u32 in_pos = 0, out_pos = 0, chars = 0;
    int r = STR_OK;
    while (in_pos < src_len && out_pos < dst_size && (max_chars == 0 || chars < max_chars)) {
        u32 cp = 0, next_in = in_pos, next_out = out_pos;
        r = decode(&cp, &next_in, in, src_len - in_pos);
        if (r != STR_OK) {
            break;
        }
        r = encode(out, &next_out, cp, dst_size - out_pos);
        if (r != STR_OK) {
            break;
        }
        in_pos = next_in;
        out_pos = next_out;
        ++chars;
    }
    *written = out_pos;
    if (consumed != nullptr) {
        *consumed = in_pos;
    }
    return r;
}

int str_convert_n(void *dst, u32 *written, u32 from, u32 to, const void *src, u32 src_len,
                  u32 dst_size) {
    return str_convert_ex(dst, written, nullptr, from, to, src, 0, src_len, dst_size);
}

int str_convert(void *dst, u32 from, u32 to, const void *src, u32 dst_size) {
    zero_fill(dst, dst_size);
    const StrCodec *source = str_codec_find(from);
    const StrCodec *target = str_codec_find(to);
    if (source == nullptr || target == nullptr || dst_size < target->terminator_bytes) {
        return STR_END;
    }
    // The source's length: characters up to its code point 0. A decoder reads at most 4 bytes of
    // a character and stops at the first byte that does not belong, so it never reads past the
    // terminator of a terminated text.
    const u8 *in = static_cast<const u8 *>(src);
    u32 len = 0;
    int length_result = STR_OK;
    for (;;) {
        u32 cp = 0, next = len;
        length_result = source->decode(&cp, &next, in, 4);
        if (length_result != STR_OK) {
            len = 0;
            break;
        }
        if (cp == 0) {
            break;
        }
        len = next;
    }
    u32 written = 0;
    const int r = str_convert_ex(dst, &written, nullptr, from, to, src, 0, len,
                                 dst_size - target->terminator_bytes);
    const int t = target->encode(static_cast<u8 *>(dst), &written, 0, dst_size - written);
    return length_result | r | t;
}

int str_decode_to_codepoints(u32 *out, u32 *count, u32 encoding, const void *text, u32 len,
                             u32 max) {
    for (u32 i = 0; i < max; ++i) {
        out[i] = 0;
    }
    u32 n = 0, pos = 0;
    int r = str_codec_decoder(encoding) == nullptr ? STR_END : STR_OK;
    while (r == STR_OK && n < max && pos < len) {
        u32 cp = 0;
        r = str_decode_char(&cp, &pos, encoding, text, len);
        if (r == STR_OK) {
            out[n++] = cp;
        }
    }
    if (count != nullptr) {
        *count = n;
    }
    return r;
}

int str_utf8_to_codepoints(u32 *out, const char *text, u32 max) {
    if (max == 0) {
        return STR_END;
    }
    u32 count = 0;
    const int r = str_decode_to_codepoints(out, &count, TEXT_UTF8, text,
                                           static_cast<u32>(std::strlen(text)), max - 1);
    out[max - 1] = 0;
    return r;
}

int str_encode_codepoints(void *dst, u32 *written, u32 encoding, const u32 *cps, u32 count,
                          u32 dst_size) {
    zero_fill(dst, dst_size);
    *written = 0;
    if (dst_size == 0 || str_codec_encoder(encoding) == nullptr) {
        return STR_END;
    }
    u32 pos = 0;
    for (u32 i = 0; i < count; ++i) {
        const int r = str_encode_char(dst, &pos, encoding, cps[i], dst_size);
        if (r != STR_OK) {
            *written = pos;
            return r;
        }
    }
    *written = pos;
    return STR_OK;
}

int str_codepoints_to_utf8(char *dst, const u32 *cps, u32 size) {
    if (size == 0) {
        return STR_END;
    }
    dst[size - 1] = 0;
    if (size == 1) {
        return cps[0] != 0 ? STR_NO_ROOM : STR_OK;
    }
    u32 written = 0;
    return str_encode_codepoints(dst, &written, TEXT_UTF8, cps, str_codepoints_len(cps),
                                 size - 1);
}

u32 str_codepoints_len(const u32 *cps) {
    u32 n = 0;
    while (cps[n] != 0) {
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Counting and measuring.

int str_count_chars(u32 *count, u32 encoding, const void *text, u32 len) {
    *count = 0;
    if (str_codec_decoder(encoding) == nullptr) {
        return STR_END;
    }
    u32 pos = 0;
    while (pos < len) {
        ++*count;
        u32 cp;
        const int r = str_decode_char(&cp, &pos, encoding, text, len);
        if (r != STR_OK) {
            return r;
        }
    }
    return STR_OK;
}

int str_decode_chars(u32 *consumed, u32 encoding, const void *text, u32 len, u32 count) {
    *consumed = 0;
    if (str_codec_decoder(encoding) == nullptr) {
        return STR_END;
    }
    u32 pos = 0;
    for (u32 i = 0; i < count && pos < len; ++i) {
        u32 cp, next = pos;
        const int r = str_decode_char(&cp, &next, encoding, text, len);
        if (r != STR_OK) {
            return r;
        }
        pos = next;
        *consumed = pos;
    }
    return STR_OK;
}

int str_char_size(u32 *size, u32 encoding, u32 cp) {
    u8 scratch[4];
    u32 pos = 0;
    const int r = str_encode_char(scratch, &pos, encoding, cp, sizeof scratch);
    *size = pos;
    return r;
}

int str_codepoints_size(u32 *total, u32 encoding, const u32 *cps, u32 count) {
    *total = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 size = 0;
        const int r = str_char_size(&size, encoding, cps[i]);
        if (r != STR_OK) {
            return r;
        }
        *total += size;
    }
    return STR_OK;
}

int str_measure(u32 *total, u32 *consumed, u32 from, u32 to, const void *src, u32 src_len,
                u32 limit) {
    *total = 0;
    if (consumed != nullptr) {
        *consumed = 0;
    }
    const StrDecoder decode = str_codec_decoder(from);
    const StrEncoder encode = str_codec_encoder(to);
    if (decode == nullptr || encode == nullptr) {
        return STR_END;
    }
    const u8 *in = static_cast<const u8 *>(src);
    u32 pos = 0;
    int r = STR_OK;
    while (pos < src_len) {
        if (limit != 0 && *total >= limit) {
            break;  // the budget is used up
        }
        u32 cp = 0, next = pos;
        r = decode(&cp, &next, in, src_len - pos);
        if (r != STR_OK) {
            break;
        }
        u8 scratch[4];
        u32 size = 0;
        r = encode(scratch, &size, cp, limit == 0 ? 4 : std::min<u32>(4, limit - *total));
        if (r != STR_OK) {
            break;
        }
        *total += size;
        pos = next;
    }
    if (consumed != nullptr) {
        *consumed = pos;
    }
    return r;
}

int str_measure_all(u32 *total, u32 from, u32 to, const void *src, u32 src_len) {
    return str_measure(total, nullptr, from, to, src, src_len, 0);
}

// ---------------------------------------------------------------------------------------------
// UTF-8-safe copies.

// Bytes of the sequence a lead byte starts; 0 for a byte that cannot lead.
static u32 utf8_sequence_bytes(u8 lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC0 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF7) {
        return 4;
    }
    return 0;
}

u32 str_utf8_copy(void *dst, const void *src, u32 src_len, u32 dst_size) {
    if (dst_size == 0) {
        return 0;
    }
    u8 *out = static_cast<u8 *>(dst);
    const u8 *in = static_cast<const u8 *>(src);
    if (src_len <= dst_size) {
        std::memcpy(out, in, src_len);
        std::memset(out + src_len, 0, dst_size - src_len);
        return src_len;
    }
    u32 n = 0;
    for (;;) {
        const u32 step = utf8_sequence_bytes(in[n]);
        if (step == 0 || n + step > dst_size) {
            break;
        }
        n += step;
    }
    std::memcpy(out, in, n);
    std::memset(out + n, 0, dst_size - n);
    return n;
}

u32 str_utf8_lcpy(char *dst, const char *src, u32 size) {
    if (size == 0) {
        return 0;
    }
    const u32 n = str_utf8_copy(dst, src, static_cast<u32>(std::strlen(src)), size - 1);
    dst[size - 1] = 0;
    return n;
}

u32 str_utf8_lcat(char *dst, const char *src, u32 size) {
    if (size == 0) {
        return 0;
    }
    const u32 old = static_cast<u32>(strnlen(dst, size));
    if (old >= size) {
        return old;
    }
    // str_utf8_copy copies the whole text when it fits, and zero-fills what it leaves.
    const u32 add = static_cast<u32>(std::strlen(src));
    const u32 n = str_utf8_copy(dst + old, src, add, size - 1 - old);
    dst[size - 1] = 0;
    return old + n;
}

u32 str_json_piece(char (&piece)[STR_JSON_PIECE_BYTES], const u8 *text, u32 left) {
    const u8 c = text[0];
    if (c == '"' || c == '\\') {
        piece[0] = '\\';
        piece[1] = static_cast<char>(c);
        piece[2] = 0;
        return 1;
    }
    if (c >= 0x20 && c < 0x7F) {
        piece[0] = static_cast<char>(c);
        piece[1] = 0;
        return 1;
    }
    u32 cp = 0;
    u32 n = 0;
    if (c >= 0x80 && str_utf8_decode(&cp, &n, text, left) == STR_OK) {
        std::memcpy(piece, text, n);
        piece[n] = 0;
        return n;
    }
    constexpr char HEX[] = "0123456789abcdef";
    const char escaped[STR_JSON_PIECE_BYTES] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF], 0};
    std::memcpy(piece, escaped, sizeof escaped);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The case table: (code point, upper-case partner, lower-case partner), 0 for none, sorted by
// code point.

struct CaseEntry {
    u32 cp;
    u32 upper;
    u32 lower;
};

static constexpr std::array<CaseEntry, 137> case_table() {
    std::array<CaseEntry, 137> t{};
    size_t n = 0;
    auto pair = [&](u32 upper, u32 lower) {
        t[n++] = {upper, 0, lower};
        t[n++] = {lower, upper, 0};
    };
    for (u32 c = 'A'; c <= 'Z'; ++c) {
        pair(c, c + 0x20);
    }
    for (u32 c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7) {
            pair(c, c + 0x20);
        }
    }
    t[n++] = {0xDF, 0x1E9E, 0};
    for (u32 upper : {0x104u, 0x13Du, 0x15Au, 0x15Eu, 0x160u, 0x179u, 0x17Bu, 0x17Du}) {
        pair(upper, upper + 1);
    }
    for (u32 upper : {0x8Du, 0x98u, 0xA4u}) {
        pair(upper, upper + 1);
    }
    pair(0xB2, 0xFF);
    std::sort(t.begin(), t.begin() + n,
              [](const CaseEntry &a, const CaseEntry &b) { return a.cp < b.cp; });
    return n == t.size() ? t : std::array<CaseEntry, 137>{};
}

static constexpr auto kCaseTable = case_table();
static_assert(kCaseTable[136].cp == 0x17E, "every entry of the case table is filled");

static const CaseEntry *case_find(u32 cp) {
    const CaseEntry *end = kCaseTable.data() + kCaseTable.size();
    const CaseEntry *it = std::lower_bound(kCaseTable.data(), end, cp,
                                           [](const CaseEntry &e, u32 c) { return e.cp < c; });
    return it != end && it->cp == cp ? it : nullptr;
}

u32 str_to_lower(u32 cp) {
    const CaseEntry *e = case_find(cp);
    return e != nullptr && e->lower != 0 ? e->lower : cp;
}

u32 str_to_upper(u32 cp) {
    const CaseEntry *e = case_find(cp);
    return e != nullptr && e->upper != 0 ? e->upper : cp;
}

bool str_is_space(u32 c) { return c == ' ' || (c >= 9 && c <= 13); }

// ---------------------------------------------------------------------------------------------
// The language code page.

enum : u32 { LANG_OTHER = 0, LANG_RUSSIAN = 4, LANG_POLISH = 5, LANG_BULGARIAN = 6 };

void str_set_language(const char *language) {
    u32 number = LANG_OTHER;
    if (language == nullptr) {
        evlog_record(STR_EVLOG_NO_LANGUAGE, __builtin_return_address(0), 0, 0);
    } else if (std::strncmp(language, "ru", 2) == 0) {
        number = LANG_RUSSIAN;
    } else if (std::strncmp(language, "bg", 2) == 0) {
        number = LANG_BULGARIAN;
    } else if (std::strncmp(language, "pl", 2) == 0) {
        number = LANG_POLISH;
    }
    str_cp_select(number);
}

void str_cp_select(u32 language) {
    switch (language) {
    case LANG_RUSSIAN:
    case LANG_BULGARIAN:
        g_cp_page = CP_CYRILLIC;
        g_cp_decode = {kCyrillicDecode.data(), kCyrillicDecode.size()};
        g_cp_encode = {kCyrillicEncode.data(), kCyrillicEncode.size()};
        break;
    case LANG_POLISH:
        g_cp_page = CP_CENTRAL;
        g_cp_decode = {kCentralDecode.data(), kCentralDecode.size()};
        g_cp_encode = {kCentralEncode.data(), kCentralEncode.size()};
        break;
    default:
        g_cp_page = CP_WESTERN;
        g_cp_decode = {kWesternDecode.data(), kWesternDecode.size()};
        g_cp_encode = {kWesternEncode.data(), kWesternEncode.size()};
        break;
    }
}

u32 str_cp_current(void) { return g_cp_page; }
