// location/gps_console.cpp
#include "location/gps_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/expander.h"
#include "board/gpio.h"
#include "board/rtc.h"
#include "console/cmdarg.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "hooks/fatal.h"
#include "location/gps_assist.h"
#include "location/gps_fix.h"
#include "location/gps_port.h"
#include "location/ubx.h"
#include "instrumentation/instr_audtest.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "platform/byteorder.h"
#include "platform/regs/ubx_otp.h"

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

void gps_console_reset_for_tests(void);

// ---- 343 and 344: the receiver's port in console mode -------------------------------------------

namespace {

struct Frame {
    u8 cls;
    u8 id;
    u8 length;
    const u8 *payload;
};

constexpr u8 kPmreq0[] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr u8 kPmreq1[] = {0, 0, 0, 0, 2, 0, 0, 0};
constexpr u8 kGen2PowerOn[] = {0x00, 0x01, 0x00, 0x00, 0x36, 0x00, 0xA3, 0x20, 0x05, 0x2E,
                               0x00, 0xA3, 0x10, 0x01, 0x34, 0x00, 0xA3, 0x10, 0x00};
constexpr u8 kRxmPowerSave[] = {0x00, 0x01};
constexpr u8 kRxmMax[] = {0x00, 0x00};
constexpr u8 kRxmEco[] = {0x00, 0x04};
constexpr u8 kPm[] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07};
constexpr u8 kHot[] = {0x00, 0x00, 0x01, 0x00};
constexpr u8 kWarm[] = {0x01, 0x00, 0x01, 0x00};
constexpr u8 kCold[] = {0xFF, 0xFF, 0x01, 0x00};
constexpr u8 kRate10[] = {0x00, 0x06, 0x00, 0x00, 0x04, 0x90, 0x00, 0x00, 0x10, 0x27, 0x00, 0x00,
                          0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
constexpr u8 kRate1[] = {0x00, 0x06, 0x00, 0x00, 0x04, 0x90, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00,
                         0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
constexpr u8 kPm2Cyclic[] = {0x01, 0x06, 0x00, 0x00, 0x00, 0x90, 0x03, 0x00, 0x10, 0x27, 0x00,
                             0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                             0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x4F, 0xC1, 0x03, 0x00, 0x86,
                             0x02, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x64, 0x40, 0x01, 0x00};
constexpr u8 kPm2OnOff[] = {0x01, 0x06, 0x00, 0x00, 0x00, 0x90, 0x01, 0x00, 0x20, 0x4E, 0x00,
                            0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                            0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x4F, 0xC1, 0x03, 0x00, 0x86,
                            0x02, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x64, 0x40, 0x01, 0x00};
constexpr u8 kNavSol[] = {0x01, 0x06, 0x01};
constexpr u8 kDefaultNav5[36] = {0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 120, 0, 0, 0,
                                 60,   0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0, 0};
constexpr u8 kDefaultNavx5[40] = {0x00, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F};
constexpr u8 kLnaNormal[] = {0x00, 0x03, 0x00, 0x00, 0x57, 0x00, 0xA3, 0x20, 0x00};
constexpr u8 kLnaLow[] = {0x00, 0x03, 0x00, 0x00, 0x57, 0x00, 0xA3, 0x20, 0x01};
constexpr u8 kLnaBypass[] = {0x00, 0x03, 0x00, 0x00, 0x57, 0x00, 0xA3, 0x20, 0x02};
constexpr u8 kSbasM8[] = {0x03, 0x07, 0x03, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u8 kSbasM10[] = {0x00, 0x03, 0x00, 0x00, 0x02, 0x00, 0x36, 0x10, 0x01, 0x03, 0x00,
                           0x36, 0x10, 0x01, 0x04, 0x00, 0x36, 0x10, 0x01, 0x05, 0x00, 0x36,
                           0x10, 0x01, 0x06, 0x00, 0x36, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00};
constexpr u8 kSbasM10Read[] = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x31, 0x10, 0x05, 0x00,
                               0x31, 0x10, 0x02, 0x00, 0x36, 0x10, 0x03, 0x00, 0x36, 0x10,
                               0x04, 0x00, 0x36, 0x10, 0x05, 0x00, 0x36, 0x10, 0x06, 0x00,
                               0x36, 0x50};

struct Preset {
    const char *help;
    Frame frames[2];  // length 0 and null payload with cls 0: none
};

constexpr Frame F(u8 cls, u8 id, const u8 *p, u32 n) { return Frame{cls, id, static_cast<u8>(n), p}; }
constexpr Frame kNone{0, 0, 0, nullptr};

const Preset kPresets[26] = {
    {"0   Power Off (Backup) ", {F(0x02, 0x41, kPmreq0, 8), F(0x02, 0x41, kPmreq1, 8)}},
    {"1   Power On", {kNone, kNone}},  // by generation
    {"2   Power Save Mode", {F(0x06, 0x11, kRxmPowerSave, 2), F(0x06, 0x09, kPm, 13)}},
    {"3   Max Performance", {F(0x06, 0x11, kRxmMax, 2), kNone}},
    {"4   Eco Mode", {F(0x06, 0x11, kRxmEco, 2), F(0x06, 0x09, kPm, 13)}},
    {"5   Hot Start", {F(0x06, 0x04, kHot, 4), kNone}},
    {"6   Warm Start", {F(0x06, 0x04, kWarm, 4), kNone}},
    {"7   Cold Start", {F(0x06, 0x04, kCold, 4), kNone}},
    {"8   Update Period = 10 Secs", {F(0x06, 0x32, kRate10, 24), kNone}},
    {"9   Update Period = 1 Sec (Default)", {F(0x06, 0x32, kRate1, 24), kNone}},
    {"10  Set 10 Sec Cyclic (PM2 Reg)", {F(0x06, 0x3B, kPm2Cyclic, 44), kNone}},
    {"11  Set 20 Sec On/Off (PM2 Reg)", {F(0x06, 0x3B, kPm2OnOff, 44), kNone}},
    {"12  Enable NAV-SOL output periodically", {F(0x06, 0x01, kNavSol, 3), kNone}},
    {"13  Read CFG-NAV settings", {F(0x06, 0x24, nullptr, 0), kNone}},
    {"14  Send default set up commands",
     {F(0x06, 0x24, kDefaultNav5, 36), F(0x06, 0x23, kDefaultNavx5, 40)}},
    {"15  Poll AID-INI message", {F(0x0B, 0x01, nullptr, 0), kNone}},
    {"16  Send VRXL3 Ublox set up commands", {kNone, kNone}},  // by generation: otp_payload
    {"17  Read MON_HW values for Ublox 7 (NoisePerMS, AgcCnt & JamInd)",
     {F(0x0A, 0x09, nullptr, 0), kNone}},
    {"18  Set Ublox M10 LNA into normal mode (default)", {F(0x06, 0x8A, kLnaNormal, 9), kNone}},
    {"19  Set Ublox M10 LNA into low-gain mode", {F(0x06, 0x8A, kLnaLow, 9), kNone}},
    {"20  Set Ublox M10 LNA into bypass mode", {F(0x06, 0x8A, kLnaBypass, 9), kNone}},
    {"21  Configure M8 SBAS (Full Usage & ScanMode)", {F(0x06, 0x16, kSbasM8, 8), kNone}},
    {"22  Read SBAS M8 Ublox configuration", {F(0x06, 0x16, nullptr, 0), kNone}},
    {"23  Configure M10 SBAS (Full Usage & ScanMode)", {F(0x06, 0x8A, kSbasM10, 36), kNone}},
    {"24  Read SBAS M10 Ublox configuration", {F(0x06, 0x8B, kSbasM10Read, 32), kNone}},
    {"25  Poll NAV-CLOCK message", {F(0x01, 0x22, nullptr, 0), kNone}},
};

constexpr u8 kPendingNone = 0xFF;
constexpr u8 kPendingRaw = 0xFE;

struct ConsoleMode {
    u8 enabled = 0;        // console mode requested (1 or 2)
    u8 ubx_only = 0;
    u8 waiting_generation = 0;
    u8 callback_added = 0;
    u32 saved_service = PORTMGR_SERVICE_NONE;
    PortClientOps saved_ops{};
    PortHandle *port = nullptr;  // held while service 6 has port 2
    PortConfig saved_config{};
    u8 pending = kPendingNone;
    u8 raw[CMDARG_BYTES_MAX] = {};
    u32 raw_length = 0;
    // relay
    char line[GPS_CONSOLE_RELAY_CHARS + 1] = {};
    u32 line_length = 0;
    u8 in_line = 0;
    u8 frame[UBX_PAYLOAD_MAX + UBX_FRAME_OVERHEAD] = {};
    u32 frame_length = 0;
    Timer *wait_timer = nullptr;
    // 342
    u8 nav_pending = 0;
    u8 nav_set = 0;
    u32 nav_index = 0;
    s32 nav_value = 0;
};
ConsoleMode g_cm;

struct NavParam {
    const char *name;
    u8 offset;
    u8 size;
    u8 is_signed;
};
constexpr NavParam kNavParams[14] = {
    {"0 report", 0, 0, 0},        {"1 mask", 0, 2, 0},       {"2 dynModel", 2, 1, 0},
    {"3 fixMode", 3, 1, 0},       {"4 fixedAlt", 4, 4, 1},   {"5 fixedAltVar", 8, 4, 0},
    {"6 minElev", 12, 1, 1},      {"7 drLimit", 13, 1, 0},   {"8 pDop", 14, 2, 0},
    {"9 tDop", 16, 2, 0},         {"10 pAcc", 18, 2, 0},     {"11 tAcc", 20, 2, 0},
    {"12 StaticHoldThresh", 22, 1, 0}, {"13 dgpsTimeOut", 23, 1, 0},
};
constexpr u32 kNav5Bytes = 36;

void nav_report_one(const u8 *payload, const NavParam &p) {
    char text[64];
    u32 raw = 0;
    for (u32 i = 0; i < p.size; ++i) {
        raw |= u32{payload[p.offset + i]} << (8 * i);
    }
    if (p.size == 4) {
        if (p.is_signed != 0) {
            std::snprintf(text, sizeof text, "%s: %ld", p.name, static_cast<long>(static_cast<s32>(raw)));
        } else {
            std::snprintf(text, sizeof text, "%s: %lu", p.name, static_cast<unsigned long>(raw));
        }
    } else if (p.is_signed != 0) {
        const s32 v = p.size == 1 ? static_cast<s8>(raw) : static_cast<s16>(raw);
        std::snprintf(text, sizeof text, "%s: %d", p.name, static_cast<int>(v));
    } else {
        std::snprintf(text, sizeof text, "%s: %u", p.name, static_cast<unsigned>(raw));
    }
    cmdarg_reply_text(GPS_CONSOLE_NAV_TABLE_B_ID, text);
}

void send_frame_bytes(PortHandle *port, const u8 *data, u32 length);

// The CFG-NAV5 answer to a pending 342 (frame with its sync bytes).
void nav_answer(u8 *frame, u32 length) {
    g_cm.nav_pending = 0;
    g_cm.pending = 0xFF;
    u8 *payload = frame + 6;
    if (g_cm.nav_set != 0) {
        const NavParam &p = kNavParams[g_cm.nav_index];
        const u32 v = static_cast<u32>(g_cm.nav_value);
        for (u32 i = 0; i < p.size; ++i) {
            payload[p.offset + i] = static_cast<u8>(v >> (8 * i));
        }
        ubx_frame_checksum(frame, length - 2);
        if (g_cm.port != nullptr) {
            send_frame_bytes(g_cm.port, frame, length);
        }
    } else if (g_cm.nav_index == 0) {
        for (u32 i = 1; i < 14; ++i) {
            nav_report_one(payload, kNavParams[i]);
        }
    } else {
        nav_report_one(payload, kNavParams[g_cm.nav_index]);
    }
    cmdarg_reply_text_end(GPS_CONSOLE_NAV_TABLE_B_ID, "");
}

u32 internal_port(void) { return portmgr_port_of_id(GPS_PORT_INTERNAL); }

const PortClientOps kConsoleOps = {gps_console_attach, gps_console_detach, nullptr, nullptr};

void switch_now(void) {
    const u32 port = internal_port();
    const u32 service = portmgr_port_service(port);
    if (service != PORTMGR_SERVICE_NONE && service != GPS_CONSOLE_SERVICE) {
        g_cm.saved_service = service;
        portmgr_client_ops_of(port, &g_cm.saved_ops);
    }
    portmgr_post_release(port);
    portmgr_post_assign(port, GPS_CONSOLE_SERVICE, &kConsoleOps);
}

void generation_known(u32) {
    if (g_cm.waiting_generation != 0) {
        g_cm.waiting_generation = 0;
        gps_assist_when_idle(switch_now);
    }
}

void relay_text(void) {
    g_cm.line[g_cm.line_length] = '\0';
    cmdarg_reply_text(GPS_CONSOLE_SWITCH_TABLE_B_ID, g_cm.line);
    g_cm.line_length = 0;
    g_cm.in_line = 0;
}

void relay_frame(void) {
    ConsoleCommandMessage *rec = cmdarg_reply_create(GPS_CONSOLE_SWITCH_TABLE_B_ID);
    cmdarg_init(&rec->body.arg, CMDARG_TAG_BYTE);
    for (u32 i = 0; i < g_cm.frame_length && i < CMDARG_BYTES_MAX; ++i) {
        cmdarg_byte_append(&rec->body.arg, g_cm.frame[i]);
    }
    rec->last_part = 0;
    con_post_reply(rec);
    const u8 *f = g_cm.frame;
    if (f[2] == UBX_CLASS_MON && f[3] == UBX_ID_MON_HW && g_cm.frame_length >= 6 + 46 + 2) {
        const u8 *p = f + 6;
        char text[64];
        std::snprintf(text, sizeof text, "NoisePerMS:%12u    0x%04x", ubx_get_u16_le(p + 16),
                      ubx_get_u16_le(p + 16));
        cmdarg_reply_text(GPS_CONSOLE_SWITCH_TABLE_B_ID, text);
        std::snprintf(text, sizeof text, "AgcCnt:    %12u    0x%04x", ubx_get_u16_le(p + 18),
                      ubx_get_u16_le(p + 18));
        cmdarg_reply_text(GPS_CONSOLE_SWITCH_TABLE_B_ID, text);
        std::snprintf(text, sizeof text, "JamInd:    %12u    0x%04x", p[45], p[45]);
        cmdarg_reply_text(GPS_CONSOLE_SWITCH_TABLE_B_ID, text);
    }
    if (g_cm.nav_pending != 0 && f[2] == UBX_CLASS_CFG && f[3] == UBX_ID_CFG_NAV5 &&
        g_cm.frame_length == 8 + kNav5Bytes) {
        nav_answer(g_cm.frame, g_cm.frame_length);
    }
    g_cm.frame_length = 0;
}

void relay_byte(u8 b) {
    if (g_cm.frame_length != 0) {
        g_cm.frame[g_cm.frame_length++] = b;
        if (g_cm.frame_length == 2 && b != 0x62) {
            g_cm.frame_length = 0;
        } else if (g_cm.frame_length >= 6) {
            const u32 total = 8u + (u32{g_cm.frame[4]} | u32{g_cm.frame[5]} << 8);
            if (total > sizeof g_cm.frame) {
                g_cm.frame_length = 0;  // longer than any frame: dropped
            } else if (g_cm.frame_length == total) {
                relay_frame();
            }
        }
        return;
    }
    if (b == 0xB5) {
        g_cm.frame[0] = b;
        g_cm.frame_length = 1;
        return;
    }
    if (g_cm.ubx_only != 0) {
        return;
    }
    if (b == '$') {
        g_cm.in_line = 1;
        g_cm.line_length = 0;
    }
    if (g_cm.in_line == 0) {
        return;
    }
    if (b == '\r') {
        relay_text();
        return;
    }
    if (b != '\n') {
        g_cm.line[g_cm.line_length++] = static_cast<char>(b);
    }
    if (g_cm.line_length >= GPS_CONSOLE_RELAY_CHARS) {
        relay_text();
    }
}

void relay_notify(u32);

void relay_work(void *) {
    PortHandle *port = g_cm.port;
    if (port == nullptr) {
        return;
    }
    u8 buf[64];
    for (u16 n = port_read(port, buf, sizeof buf); n != 0; n = port_read(port, buf, sizeof buf)) {
        for (u16 i = 0; i < n; ++i) {
            relay_byte(buf[i]);
        }
    }
    port_notify_rx(port, 20, 200, relay_notify);
}

void relay_notify(u32) { msg_post_call(TASK_PERS, relay_work); }

void write_checked(PortHandle *port, const u8 *data, u32 length) {
    const u16 written = port_write(port, data, static_cast<u16>(length));
    if (written != length) {
        evlog_record(GPS_CONSOLE_EVLOG_WRITE, SYS_HERE(), length, written);
    }
}

void send_frame_bytes(PortHandle *port, const u8 *data, u32 length) {
    write_checked(port, data, length);
}

void send_frame(PortHandle *port, const Frame &f) {
    u8 out[UBX_FRAME_OVERHEAD + 64];
    out[0] = 0xB5;
    out[1] = 0x62;
    out[2] = f.cls;
    out[3] = f.id;
    out[4] = f.length;
    out[5] = 0;
    if (f.length != 0) {
        std::memcpy(out + 6, f.payload, f.length);
    }
    ubx_frame_checksum(out, 6u + f.length);
    write_checked(port, out, 8u + f.length);
}

void finish_pending(void) {
    g_cm.pending = kPendingNone;
    cmdarg_reply_text_end(GPS_CONSOLE_UBLOX_TABLE_B_ID, "");
}

void reset_after_lna(void *) {
    if (g_cm.port != nullptr) {
        ubx_send_cfg_rst(g_cm.port, 0, 1);
    }
    finish_pending();
}
void reset_alarm(void) { msg_post_call(TASK_PERS, reset_after_lna); }

// The one-time settings of the receiver's generation (0 bytes for an unknown one): the guard
// word, 8 zero bytes and, for generation 2, the three configuration items.
u32 otp_payload(u32 generation, u8 *out) {
    if (generation != 1 && generation != 2) {
        return 0;
    }
    const u32 n = generation == 2 ? UBX_OTP_GEN2_BYTES : UBX_OTP_GEN1_BYTES;
    std::memset(out, 0, n);
    le32_put(out + UBX_OTP_GUARD_AT, UBX_OTP_GUARD);
    if (generation == 2) {
        u8 *at = out + UBX_OTP_ITEMS_AT;
        for (const UbxOtpItem &item : UBX_OTP_GEN2_ITEMS) {
            le32_put(at, item.key);
            at[4] = item.value;
            at += 5;
        }
    }
    return n;
}

void send_frames(void *) {
    PortHandle *port = g_cm.port;
    if (port == nullptr || g_cm.pending == kPendingNone) {
        return;
    }
    const u8 preset = g_cm.pending;
    if (preset == kPendingRaw) {
        write_checked(port, g_cm.raw, g_cm.raw_length);
    } else if (preset == 16) {
        u8 payload[UBX_OTP_GEN2_BYTES];
        const u32 n = otp_payload(ubx_generation(), payload);
        if (n != 0) {
            send_frame(port, F(UBX_OTP_CLASS, UBX_OTP_ID, payload, n));
        }
    } else if (preset == 1) {
        send_frame(port, F(0x02, 0x41, kPmreq0, 8));
        if (ubx_generation() == 2) {
            send_frame(port, F(0x06, 0x8A, kGen2PowerOn, sizeof kGen2PowerOn));
        }
    } else {
        for (const Frame &f : kPresets[preset].frames) {
            if (f.cls != 0) {
                send_frame(port, f);
            }
        }
    }
    if (g_cm.nav_pending != 0) {
        return;  // 342 waits for the CFG-NAV5 answer
    }
    if (preset >= 18 && preset <= 20) {
        if (tmr_is_valid(g_cm.wait_timer) == 0) {
            g_cm.wait_timer = tmr_create_callback(reset_alarm);
        }
        tmr_start(g_cm.wait_timer, 200);
        return;
    }
    finish_pending();
}
void send_alarm(void) { msg_post_call(TASK_PERS, send_frames); }

void tx_space(u32) {
    if (g_cm.pending == 1) {
        // The wake byte first; the frames 500 ms later.
        const u8 wake = 0xFF;
        if (g_cm.port != nullptr) {
            write_checked(g_cm.port, &wake, 1);
        }
        if (tmr_is_valid(g_cm.wait_timer) == 0) {
            g_cm.wait_timer = tmr_create_callback(send_alarm);
        }
        tmr_start(g_cm.wait_timer, 500);
        return;
    }
    msg_post_call(TASK_PERS, send_frames);
}

void arm_pending(void) {
    if (g_cm.port != nullptr && g_cm.pending != kPendingNone) {
        port_notify_tx(g_cm.port, 64, tx_space);
    }
}

bool check_records(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply, u32 id) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(GPS_CONSOLE_EVLOG_RECORD, __builtin_return_address(0), 0, 0);
        return false;
    }
    if (command->body.code != id) {
        evlog_record(GPS_CONSOLE_EVLOG_ID, __builtin_return_address(0), command->body.code, 0);
        reply->body.code = CMDARG_STATUS_FAILED;
        return false;
    }
    return true;
}

constexpr const char *kSwitchHelp[] = {
    "343 <option>",
    " ",
    "0   Switch GPS com port to original application. ",
    "1   Switch GPS com port to REVO console. ",
    "2   Switch GPS com port to REVO console with ublox only. ",
    " ",
};

const char *g_ublox_help[29];

}  // namespace

void gps_console_switch(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!check_records(command, reply, GPS_CONSOLE_SWITCH_TABLE_B_ID)) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0) {
        reply->body.code = CMDARG_STATUS_DONE;
        cmdarg_lines_in(&reply->body, kSwitchHelp, sizeof kSwitchHelp / sizeof kSwitchHelp[0]);
        return;
    }
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) != 1 ||
        cmdarg_int_in_range(arg, 0, 0, 2) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const u32 option = static_cast<u32>(cmdarg_int_get(arg, 0));
    reply->body.code = CMDARG_STATUS_DONE;
    if ((option == 0) == (g_cm.enabled == 0)) {
        cmdarg_text_set(&reply->body.arg, option == 0 ? "FWD GPS ALRDY DIS" : "FWD GPS ALRDY ENA");
        return;
    }
    if (option == 0) {
        g_cm.enabled = 0;
        g_cm.waiting_generation = 0;
        g_cm.pending = kPendingNone;
        const u32 port = internal_port();
        if (g_cm.port != nullptr) {
            port_cancel_rx_notify(g_cm.port);
            port_set_config(g_cm.port, &g_cm.saved_config);
            port_discard_rx(g_cm.port);
        }
        portmgr_post_release(port);
        if (g_cm.saved_service != PORTMGR_SERVICE_NONE) {
            portmgr_post_assign(port, g_cm.saved_service, &g_cm.saved_ops);
        }
        cmdarg_text_set(&reply->body.arg, "FWD GPS DIS");
        return;
    }
    g_cm.enabled = static_cast<u8>(option);
    g_cm.ubx_only = option == 2 ? 1 : 0;
    if (ubx_generation() != 0) {
        gps_assist_when_idle(switch_now);
    } else {
        g_cm.waiting_generation = 1;
        if (g_cm.callback_added == 0) {
            g_cm.callback_added = 1;
            ubx_add_generation_callback(generation_known);
        }
    }
    cmdarg_text_set(&reply->body.arg, "FWD GPS ENA");
}

void gps_console_ublox(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!check_records(command, reply, GPS_CONSOLE_UBLOX_TABLE_B_ID)) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0) {
        u32 n = 0;
        g_ublox_help[n++] = "344 <u-blox command>";
        g_ublox_help[n++] = " ";
        for (const Preset &p : kPresets) {
            g_ublox_help[n++] = p.help;
        }
        g_ublox_help[n++] = " ";
        reply->body.code = CMDARG_STATUS_DONE;
        cmdarg_lines_in(&reply->body, g_ublox_help, n);
        return;
    }
    const bool preset = cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 1 &&
                        cmdarg_int_in_range(arg, 0, 0, 25) != 0;
    const bool raw = cmdarg_is_tag(arg, CMDARG_TAG_BYTE) != 0 && cmdarg_byte_count(arg) != 0;
    if (!preset && !raw) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (g_cm.pending != kPendingNone) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    if (g_cm.enabled == 0) {
        reply->body.code = CMDARG_STATUS_DONE;
        cmdarg_text_set(&reply->body.arg, GPS_CONSOLE_TEXT_USE_343);
        return;
    }
    if (raw) {
        g_cm.raw_length = cmdarg_byte_count(arg);
        for (u32 i = 0; i < g_cm.raw_length; ++i) {
            g_cm.raw[i] = cmdarg_byte_get(arg, i);
        }
        g_cm.pending = kPendingRaw;
    } else {
        const u32 number = static_cast<u32>(cmdarg_int_get(arg, 0));
        const u32 generation = ubx_generation();
        // Presets 1 and 16 need a known generation.
        if ((number == 1 || number == 16) && generation != 1 && generation != 2) {
            evlog_record(GPS_CONSOLE_EVLOG_NO_FRAMES, SYS_HERE(), number, generation);
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        // Preset 16 programs the receiver's one-time settings for good: a test-station step,
        // taken only in the test personality, and recorded either way.
        if (number == 16) {
            if (instr_test_personality_active() == 0) {
                evlog_record_input(GPS_CONSOLE_EVLOG_OTP_REFUSED, SYS_HERE(), generation, 0);
                reply->body.code = CMDARG_STATUS_FAILED;
                return;
            }
            evlog_record(GPS_CONSOLE_EVLOG_OTP, SYS_HERE(), generation, 0);
        }
        g_cm.pending = static_cast<u8>(number);
    }
    arm_pending();
    reply->body.code = CMDARG_STATUS_DONE;
}

int gps_console_attach(PortHandle *handle, u32 service) {
    (void)service;
    g_cm.port = handle;
    board_supply_gps_acquire();
    expander_gps_supply_on();
    port_get_config(handle, &g_cm.saved_config);
    PortConfig config = g_cm.saved_config;
    config.baud_code = ubx_generation() == 2 ? UBX_BAUD_CODE_38400 : 3;
    port_set_config(handle, &config);
    port_discard_rx(handle);
    g_cm.line_length = 0;
    g_cm.in_line = 0;
    g_cm.frame_length = 0;
    port_notify_rx(handle, 20, 200, relay_notify);
    arm_pending();
    return 0;
}

void gps_console_detach(PortHandle *handle) {
    if (handle == nullptr || handle != g_cm.port) {
        evlog_record(GPS_CONSOLE_EVLOG_DETACH, SYS_HERE(), 0, 0);
        ConsoleCommandMessage *rec = cmdarg_reply_create(GPS_CONSOLE_SWITCH_TABLE_B_ID);
        rec->body.code = CMDARG_STATUS_FAILED;
        con_post_reply(rec);
        return;
    }
    g_cm.port = nullptr;
    expander_gps_supply_off();
    board_supply_gps_release();
    ConsoleCommandMessage *rec = cmdarg_reply_create(GPS_CONSOLE_SWITCH_TABLE_B_ID);
    con_post_reply(rec);
}

void gps_console_nav_param(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!check_records(command, reply, GPS_CONSOLE_NAV_TABLE_B_ID)) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0) {
        static const char *help[15];
        help[0] = "342 [Parameter Index] [Value]";
        for (u32 i = 0; i < 14; ++i) {
            help[i + 1] = kNavParams[i].name;
        }
        reply->body.code = CMDARG_STATUS_DONE;
        cmdarg_lines_in(&reply->body, help, 15);
        return;
    }
    const u32 count = cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(arg) : 0;
    if (count == 0 || count > 2 || cmdarg_int_in_range(arg, 0, 0, 13) == 0 ||
        (count == 2 && cmdarg_int_get(arg, 0) == 0)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (g_cm.pending != kPendingNone) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    if (g_cm.enabled == 0) {
        cmdarg_text_set(&reply->body.arg, GPS_CONSOLE_TEXT_USE_343);
        return;
    }
    g_cm.nav_index = count >= 1 ? static_cast<u32>(cmdarg_int_get(arg, 0)) : 0;
    g_cm.nav_set = count == 2 ? 1 : 0;
    g_cm.nav_value = count == 2 ? cmdarg_int_get(arg, 1) : 0;
    g_cm.nav_pending = 1;
    g_cm.pending = 13;  // the CFG-NAV5 poll
    arm_pending();
}

u32 gps_console_mode_for_tests(void) { return g_cm.enabled; }

void gps_console_reset_for_tests(void) {
    if (g_long.text != nullptr) {
        long_free();
    }
    if (g_cm.wait_timer != nullptr) {
        tmr_delete(&g_cm.wait_timer);
    }
    g_cm = ConsoleMode{};
}
