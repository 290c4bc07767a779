// sim/evlog_image.cpp: the event log read out of a flash image (see evlog_image.h).
#include "sim/evlog_image.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "BaseLibrary/text_codec.h"
#include "platform/byteorder.h"
#include "storage/evlog.h"
#include "storage/flash.h"

namespace sim {

namespace {

constexpr u8 kTypeMax = 63;         // types above are torn record starts (or erased)
constexpr u8 kWholeTypeMax = 0x1F;  // types above are not whole: torn or unsealed
constexpr u32 kTornBytes = 4;       // how far a walk steps over a torn start

u32 region_base() { return flash_address(FLASH_REGION_EVLOG, 0, 0); }
u32 block_bytes() { return u32{1} << flash_region_block_shift(FLASH_REGION_EVLOG); }
u32 region_bytes() { return flash_region_block_count(FLASH_REGION_EVLOG) * block_bytes(); }

__attribute__((format(printf, 2, 3))) void add(std::string *out, const char *format, ...) {
    char piece[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    *out += piece;
}

void add_text(std::string *out, const u8 *text, u32 length) {
    for (u32 i = 0; i < length;) {
        char piece[STR_JSON_PIECE_BYTES];
        i += str_json_piece(piece, text + i, length - i);
        *out += piece;
    }
}

void add_backtrace(std::string *out, const std::vector<u8> &r, u32 start) {
    const u32 count = static_cast<u32>(r.size() - start) / 4;
    if (count == 0) {
        return;
    }
    *out += ",\"backTrace\":[";
    for (u32 i = 0; i < count; ++i) {
        add(out, "\"0x%x\"%s", be32_get(r.data() + start + 4 * i), i + 1 < count ? "," : "");
    }
    *out += "]";
}

// The boots a version record's boot word counts: its trailing zero bits plus 1, 9999 once 0.
u32 boots(u16 word) { return word == 0 ? 9999 : static_cast<u32>(__builtin_ctz(word)) + 1; }

void add_record(std::string *out, const EvlogImageRecord &rec) {
    const std::vector<u8> &r = rec.bytes;
    const u8 *b = r.data();
    const u32 n = static_cast<u32>(r.size());
    add(out, "{\"tag\":%u", rec.type());
    switch (rec.type()) {
    case EVLOG_TYPE_VERSION:
        if (n >= 6) {
            add(out, ",\"boots\":%u,\"FWVERSION\":\"", boots(be16_get(b + 4)));
            add_text(out, b + 6, n - 6);
            *out += "\"";
        }
        break;
    case EVLOG_TYPE_TEXT:
        if (n >= 4) {
            *out += ",\"msg\":\"";
            add_text(out, b + 4, n - 4);
            *out += "\"";
        }
        break;
    case EVLOG_TYPE_SHORT_EVENT:
        if (n >= 16) {
            add(out, ",\"line\":%d,\"time_us\":%llu", static_cast<s32>(be32_get(b + 4)),
                static_cast<unsigned long long>(be64_get(b + 8)));
            add_backtrace(out, r, 16);
        }
        break;
    case EVLOG_TYPE_DATE_TIME:
        if (n >= 24) {
            add(out, ",\"time_us\":%llu", static_cast<unsigned long long>(be64_get(b + 8)));
            const time_t seconds = static_cast<time_t>(be32_get(b + 16));
            struct tm local {};
            if (localtime_r(&seconds, &local) != nullptr) {
                add(out, ",\"date_time\":\"%04d-%02d-%02d %02d:%02d:%02d\"", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
            }
        }
        break;
    case EVLOG_TYPE_EVENT:
        if (n >= 24) {
            add(out, ",\"line\":%d,\"time_us\":%llu,\"aux1\":\"0x%x\",\"aux2\":\"0x%x\"",
                static_cast<s32>(be32_get(b + 4)), static_cast<unsigned long long>(be64_get(b + 8)),
                be32_get(b + 16), be32_get(b + 20));
            add_backtrace(out, r, 24);
        }
        break;
    default:
        break;
    }
    *out += "},\n";
}

}  // namespace

u32 EvlogImage::events_of_line(s32 line) const {
    u32 n = 0;
    for (const EvlogImageRecord &r : records) {
        if (r.type() == EVLOG_TYPE_EVENT && r.bytes.size() >= 8 &&
            static_cast<s32>(be32_get(r.bytes.data() + 4)) == line) {
            ++n;
        }
    }
    return n;
}

u32 EvlogImage::entries() const {
    u32 n = 0;
    for (const EvlogImageRecord &r : records) {
        n += r.type() == EVLOG_TYPE_TEXT || r.type() == EVLOG_TYPE_SHORT_EVENT ||
             r.type() == EVLOG_TYPE_EVENT;
    }
    return n;
}

EvlogImage evlog_image_read(std::span<const u8> flash) {
    EvlogImage log;
    log.size = region_bytes();
    const u32 base = region_base();
    if (base == 0 || flash.size() < size_t{base} + log.size) {
        return log;
    }
    const u8 *region = flash.data() + base;
    log.formatted = region[0] == EVLOG_TYPE_HEADER && region[1] == EVLOG_HEADER_BYTES &&
                    be32_get(region + 4) == EVLOG_HEADER_MAGIC;
    if (!log.formatted) {
        return log;
    }
    u32 pos = EVLOG_HEADER_BYTES;
    while (pos < log.size) {
        if (pos % block_bytes() == block_bytes() - 1) {
            ++pos;  // no record begins in the last byte of an erase block
            continue;
        }
        const u8 type = region[pos];
        if (type == EVLOG_TYPE_ERASED) {
            break;
        }
        const bool torn = type > kTypeMax || region[pos + 1] < 2;
        const u32 length = torn ? kTornBytes : region[pos + 1];
        if (pos + length > log.size) {
            break;
        }
        if (type <= kWholeTypeMax) {
            log.records.push_back({pos, std::vector<u8>(region + pos, region + pos + length)});
        }
        pos += length;
    }
    log.end = pos;
    return log;
}

bool evlog_image_read_file(const std::string &path, EvlogImage *log) {
    std::ifstream in(path, std::ios::binary);
    const size_t need = size_t{region_base()} + region_bytes();
    std::vector<u8> flash(need);
    if (!in ||
        !in.read(reinterpret_cast<char *>(flash.data()), static_cast<std::streamsize>(need))) {
        return false;
    }
    *log = evlog_image_read(flash);
    return true;
}

std::string evlog_image_json(const EvlogImage &log) {
    if (!log.formatted) {
        return "\"NOT FORMATTED\"\n";
    }
    std::string out = "[";
    for (const EvlogImageRecord &r : log.records) {
        add_record(&out, r);
    }
    if (log.records.empty()) {
        out += "]\n";
    } else {
        out[out.size() - 2] = ']';  // the last record's "},\n" becomes "}]\n"
    }
    return out;
}

void evlog_image_erase(std::span<u8> flash) {
    const u32 base = region_base();
    if (base != 0 && flash.size() >= size_t{base} + region_bytes()) {
        std::memset(flash.data() + base, 0xFF, region_bytes());
    }
}

}  // namespace sim
