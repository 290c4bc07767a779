// location/gps_console.cpp
#include "location/gps_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/rtc.h"
#include "console/cmdarg.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "location/gps_assist.h"
#include "platform/byteorder.h"

namespace {

constexpr u32 kPieceChars = 340;
constexpr u32 kEphemerisBytes = 17920;
constexpr u32 kAlmanacBytes = 7680;
constexpr u32 kHuiBytes = 512;

constexpr const char *kHelp[] = {
    "409 <option>",
    " ",
    " 0  Output saved position",
    " 1  Output saved ephemeris data",
    " 2  Output saved almanac data",
    " 3  Output saved HUI data",
    " 4  Display RTC time",
    " 5  Erase stored position",
    " 6  Erase stored almanac/ephemeris/HUI",
    " 7  Simulate a warm start (erases EPH)",
    " 8  Simulate a cold start (erases POS/EPH/ALM/HUI)",
    " 9  Store test position 1",
    " 10 Store test position 2",
};

// The long answer going out: its heap buffer, length and the next piece's start.
struct LongAnswer {
    char *text = nullptr;
    u32 length = 0;
    u32 at = 0;
};
LongAnswer g_long;

void long_free(void) {
    mem_free(g_long.text);
    g_long = LongAnswer{};
}

void long_piece(ConsoleCommandBody *body, void *) {
    if (g_long.text == nullptr) {
        cmdarg_text_set(&body->arg, "");
        return;
    }
    char piece[kPieceChars + 1];
    const u32 n = g_long.length - g_long.at < kPieceChars ? g_long.length - g_long.at : kPieceChars;
    std::memcpy(piece, g_long.text + g_long.at, n);
    piece[n] = '\0';
    cmdarg_text_set(&body->arg, piece);
    g_long.at += n;
    if (g_long.at < g_long.length) {
        cmdarg_set_continuation(body, long_piece, nullptr);
    } else {
        long_free();
    }
}

// Appends a formatted text to the long answer, within its buffer.
struct Builder {
    char *text;
    u32 size;
    u32 length;
    void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        if (length + 1 >= size) {
            return;
        }
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(text + length, size - length, format, ap);
        va_end(ap);
        if (n > 0) {
            length = length + static_cast<u32>(n) < size ? length + static_cast<u32>(n) : size - 1;
        }
    }
};

void build_ephemeris(Builder &b, const u8 *store) {
    for (u32 slot = 0; slot < GPS_ASSIST_SATELLITES; ++slot) {
        const u8 *e = store + GPS_ASSIST_EPH_AT + slot * GPS_ASSIST_EPH_BYTES;
        const u32 how = be32_get(e + 4);
        b.add("%02d: SV%02ld: HOW=%08lx\n", static_cast<int>(slot), static_cast<long>(be32_get(e)),
              static_cast<unsigned long>(how));
        if (how == 0) {
            continue;
        }
        for (u32 row = 0; row < 6; ++row) {
            const u32 w = row * 4;
            b.add("- sf[%02d]: %08lx - sf[%02d]: %08lx - sf[%02d]: %08lx - sf[%02d]: %08lx\n",
                  static_cast<int>(w), static_cast<unsigned long>(be32_get(e + 8 + 4 * w)),
                  static_cast<int>(w + 1), static_cast<unsigned long>(be32_get(e + 12 + 4 * w)),
                  static_cast<int>(w + 2), static_cast<unsigned long>(be32_get(e + 16 + 4 * w)),
                  static_cast<int>(w + 3), static_cast<unsigned long>(be32_get(e + 20 + 4 * w)));
        }
    }
}

void build_almanac(Builder &b, const u8 *store) {
    for (u32 slot = 0; slot < GPS_ASSIST_SATELLITES; ++slot) {
        const u8 *a = store + GPS_ASSIST_ALM_AT + slot * GPS_ASSIST_ALM_BYTES;
        const u32 week = be32_get(a + 4);
        b.add("%02d: SV%02ld: week=%ld\n", static_cast<int>(slot), static_cast<long>(be32_get(a)),
              static_cast<long>(week));
        if (week == 0) {
            continue;
        }
        for (u32 row = 0; row < 2; ++row) {
            const u32 w = row * 4;
            b.add("- w[%d]: %08lx - w[%d]: %08lx - w[%d]: %08lx - w[%d]: %08lx\n",
                  static_cast<int>(w), static_cast<unsigned long>(be32_get(a + 8 + 4 * w)),
                  static_cast<int>(w + 1), static_cast<unsigned long>(be32_get(a + 12 + 4 * w)),
                  static_cast<int>(w + 2), static_cast<unsigned long>(be32_get(a + 16 + 4 * w)),
                  static_cast<int>(w + 3), static_cast<unsigned long>(be32_get(a + 20 + 4 * w)));
        }
    }
}

void build_hui(Builder &b, const u8 *store) {
    const u8 *h = store + GPS_ASSIST_HUI_AT;
    for (u32 at = 0; at < GPS_ASSIST_HUI_BYTES; at += 8) {
        b.add("hui[%d]: %02x %02x %02x %02x %02x %02x %02x %02x\n", static_cast<int>(at), h[at],
              h[at + 1], h[at + 2], h[at + 3], h[at + 4], h[at + 5], h[at + 6], h[at + 7]);
    }
}

// Options 1 to 3: the store shown as a long answer.
void store_answer(u32 option, ConsoleCommandMessage *reply) {
    if (g_long.text != nullptr) {
        reply->body.code = CMDARG_STATUS_FAILED;  // the previous long answer is still going out
        return;
    }
    u8 *store = static_cast<u8 *>(mem_alloc(GPS_ASSIST_STORE_BYTES));
    reply->body.code = CMDARG_STATUS_DONE;
    if (gps_assist_read_store(store) == 0) {
        mem_free(store);
        cmdarg_text_set(&reply->body.arg, "No data stored");
        return;
    }
    const u32 size = option == 1 ? kEphemerisBytes : option == 2 ? kAlmanacBytes : kHuiBytes;
    g_long.text = static_cast<char *>(mem_alloc(size));
    Builder b{g_long.text, size, 0};
    b.text[0] = '\0';
    if (option == 1) {
        build_ephemeris(b, store);
    } else if (option == 2) {
        build_almanac(b, store);
    } else {
        build_hui(b, store);
    }
    mem_free(store);
    g_long.length = b.length;
    g_long.at = 0;
    long_piece(&reply->body, nullptr);
}

void position_answer(ConsoleCommandMessage *reply) {
    GpsPosition p{};
    reply->body.code = CMDARG_STATUS_DONE;
    if (gps_assist_read_position(&p) == 0) {
        cmdarg_text_set(&reply->body.arg, "No position data stored");
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Lat %ld, Long %ld, Alt %ld, accuracy %lu",
                  static_cast<long>(p.latitude), static_cast<long>(p.longitude),
                  static_cast<long>(p.altitude), static_cast<unsigned long>(p.accuracy));
    cmdarg_text_set(&reply->body.arg, text);
}

void clock_answer(ConsoleCommandMessage *reply) {
    struct tm now {};
    reply->body.code = CMDARG_STATUS_DONE;
    if (rtc_get_time(&now) == -1) {
        cmdarg_text_set(&reply->body.arg, "No date time set");
        return;
    }
    char text[128];
    std::snprintf(text, sizeof text,
                  " RTC Date: %02d-%02d-%02d (dd-mm-yy), weekday=%d\r RTC Time: %02d:%02d:%02d (24h)",
                  now.tm_mday % 100, (now.tm_mon + 1) % 100, (now.tm_year - 100) % 100,
                  now.tm_wday % 10, now.tm_hour % 100, now.tm_min % 100, now.tm_sec % 100);
    cmdarg_text_set(&reply->body.arg, text);
}

void clear_ephemeris(void) {
    u8 *store = static_cast<u8 *>(mem_alloc(GPS_ASSIST_STORE_BYTES));
    if (gps_assist_read_store(store) != 0) {
        for (u32 slot = 0; slot < GPS_ASSIST_SATELLITES; ++slot) {
            u8 *e = store + GPS_ASSIST_EPH_AT + slot * GPS_ASSIST_EPH_BYTES;
            std::memset(e + 4, 0, GPS_ASSIST_EPH_BYTES - 4);  // hand-over word and subframes
        }
        gps_assist_write_store(store);
    }
    mem_free(store);
}

}  // namespace

void gps_console_store(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(GPS_CONSOLE_EVLOG_RECORD, __builtin_return_address(0), 0, 0);
        return;
    }
    if (command->body.code != GPS_CONSOLE_STORE_TABLE_B_ID) {
        evlog_record(GPS_CONSOLE_EVLOG_ID, __builtin_return_address(0), command->body.code, 0);
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0) {
        reply->body.code = CMDARG_STATUS_DONE;
        cmdarg_lines_in(&reply->body, kHelp, sizeof kHelp / sizeof kHelp[0]);
        return;
    }
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) != 1 ||
        cmdarg_int_in_range(arg, 0, 0, 10) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const u32 option = static_cast<u32>(cmdarg_int_get(arg, 0));
    switch (option) {
    case 0: position_answer(reply); return;
    case 1:
    case 2:
    case 3: store_answer(option, reply); return;
    case 4: clock_answer(reply); return;
    case 5: gps_assist_erase_position(); break;
    case 6: gps_assist_erase_store(); break;
    case 7: clear_ephemeris(); break;
    case 8:
        gps_assist_erase_position();
        gps_assist_erase_store();
        break;
    default: {
        const GpsPosition p{GPS_CONSOLE_TEST_LATITUDE, GPS_CONSOLE_TEST_LONGITUDE,
                            option == 9 ? 700 : 3700, 100};
        gps_assist_write_position(&p);
        break;
    }
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

void gps_console_reset_for_tests(void) {
    if (g_long.text != nullptr) {
        long_free();
    }
}
