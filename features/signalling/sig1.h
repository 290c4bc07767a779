// features/signalling/sig1.h: class-1 signalling (sequential-tone selective calling): the
// configuration the channel mode applies and the receive service it starts and stops.
#pragma once

#include "platform/types.h"

struct SystabClassRecord;

using Sig1LatchFn = u32 (*)(void);
using Sig1ScanHoldFn = void (*)(u32 flag);
using Sig1SquelchFn = u32 (*)(void);

// Configuration and identity lists.
struct Sig1ClassData;
// Fills the class-1 data of a channel from its network's system and format records (valid = 0
// with an event when the configuration lacks them).
void sig1_load_class_data(u16 channel, u16 network, Sig1ClassData *out);
// The longest run of type-3 entries of a system's receive template that another entry follows.
u8 sig1_lead_count(u16 system);
void sig1_apply_class_data(const SystabClassRecord *record);
void sig1_load_tx_template(u16 network);
void sig1_load_channel(u16 channel);
void sig1_release_lists(void);

// Receive service: started on entry into channel mode 1, stopped on leaving it.
void sig1_service_start(Sig1LatchFn latch, Sig1ScanHoldFn scan_hold, Sig1SquelchFn squelch);
void sig1_service_stop(void);
void sig1_load_rx_template(u16 network);

// The class-1 data of a channel record (filled at channel load from the network's system and
// format records), in field order.
struct Sig1ClassData {
    u32 tone_table;       // 0x11F0A
    u16 tone_ms;          // 0x11F04
    u16 gap_ms;           // 0x11F05
    u8 group_symbol;      // 0x11F02
    u8 option_a;          // bit 7 0x11F03, bit 6 group code found, bits 1..5 its value
    u16 lead_delay;       // 0x11F06
    u8 option_b;          // bit 7 first-tone multiplier above 1, bit 6 0x11507
    u16 first_multiplier; // 0x11F07
    u16 tail_delay;       // 0x11F08
    u8 system_flags;      // bit 7 0x11D0A, bit 6 0x11D08
    u8 repeat_symbol;     // 0x11F01
    u8 flag_d09;
    u8 net_flag_508;
    u8 net_value_528;     // 4 bits
    u8 lead_count;        // the longest run of type-3 receive-template entries followed by another
    u16 net_value_536;
    u8 flag_d05;
    u8 flag_d07;
    u32 second_code;      // 22 when there is none
    u16 long_tone_ms;     // 0x11F09
    u8 valid;             // the system and format records were found
};

// The DSP's class-1 tone tables (commands 59 and 60), from the tone-table record's values.
constexpr u32 SIG1_TONES = 16;
struct Sig1ToneSource {
    u16 tone_ms, gap_ms;
    u8 lead_count;
    u16 base_hz;                  // 0x13006
    u16 value_13005;
    u16 per_symbol[SIG1_TONES];   // 0x13002, passed through
    u16 first_hz[SIG1_TONES];     // 0x13004
    u16 second_hz[SIG1_TONES];    // 0x13003
    u16 detect[SIG1_TONES];       // 0x13001, passed through
    u16 db0_3600;                 // database 0 value 0x3600
};
constexpr u32 SIG1_TONE_TABLE_BYTES = 106;
constexpr u32 SIG1_DETECT_TABLE_BYTES = 34;
// The phase step of a 16-bit oscillator at 8000 samples per second: ((f - base) x 33554) >> 12
// on the signed 16-bit difference.
s16 sig1_tone_step(u16 frequency, u16 base);
void sig1_build_tone_table(const Sig1ToneSource &src, u8 out[SIG1_TONE_TABLE_BYTES]);
void sig1_build_detect_table(const Sig1ToneSource &src, u8 out[SIG1_DETECT_TABLE_BYTES]);
// Builds both tables from src, marks them valid and sends them (detection table first).
void sig1_apply_tables(const Sig1ToneSource &src);
// Command 59 then 61 when the table is valid and audio participant 6 is ready; command 60 when
// the detection table is valid and participant 7 is ready. Otherwise they wait for the next apply.
void sig1_send_tone_table(void);
void sig1_send_detect_table(void);
bool sig1_tables_valid(void);
// The longer of the tone and gap durations of the applied class data.
u16 sig1_get_symbol_time(void);

enum : s32 {
    SIG1_EVLOG_CLASS_OFF = 11030,   // no class data for the channel: class 1 stays off (0, 0)
    SIG1_EVLOG_TABLE_VALUE = 11031, // a tone-table value is missing: tables not sent (field, index)
    SIG1_EVLOG_NO_FORMAT = 11032,   // the network's system or format record is missing, or
                                    // database 1 is closed: no class data (system, format key)
    SIG1_EVLOG_GAP_ZERO = 854,      // a gap duration of 0 (continues)
    SIG1_EVLOG_TONE_ZERO = 855,     // a tone duration of 0 (continues)
    SIG1_EVLOG_NO_SYSTEM = 383,     // a lead count asked of system 0xFFFF (none)
    SIG1_EVLOG_TX_TAIL_LONG = 53,        // a transmit template's last type-2 run above 2 (system, n)
    SIG1_EVLOG_RX_TAIL_LONG = 102,       // a receive template's last type-2 run above 2 (system, n)
    SIG1_EVLOG_TX_CHECK_NO_SYSTEM = 20,  // a transmit-template check of system 0xFFFF
    SIG1_EVLOG_RX_CHECK_NO_SYSTEM = 70,  // a receive-template check of system 0xFFFF
    SIG1_EVLOG_NO_LISTS = 11033,    // the channel's system record or table network is missing: no
                                    // identity lists (network, format key)
};

// The transmit template, run-length coded: consecutive entries of types 0, 1, 2 and 4 merge into
// one run, type 3 never merges, other values are skipped.
constexpr u32 SIG1_TEMPLATE_ENTRIES = 64;
struct Sig1Run {
    u32 type;
    u32 count;
};
struct Sig1TxTemplate {
    u32 runs;
    u32 entries;
    u32 type2;
    Sig1Run run[SIG1_TEMPLATE_ENTRIES];
};
void sig1_code_template(const u32 *entries, u32 n, Sig1TxTemplate *out);
// The template checks the lists and the service requests run on a chosen system: the length of
// the last run of type-2 entries (optional digits) of the system's transmit template (as run
// coded) or receive template, 0 when it has none, when database 1 is closed or the system holds
// no template. A run longer than 2 is recorded (it still answers its length); system 0xFFFF
// answers 0 with an event.
constexpr u32 SIG1_TEMPLATE_TAIL_MAX = 2;
u8 sig1_check_tx_template(u16 system);
u8 sig1_check_rx_template(u16 system);

const Sig1TxTemplate &sig1_tx_template(void);
// The transmit template of a network's system, read without replacing the loaded one (empty when
// the network has no system or database 1 is closed).
void sig1_read_tx_template(u16 network, Sig1TxTemplate *out);

// The identity lists of the channel's system: values 1, 2 and 3 from 0x11D03, 0x11D04, 0x11D06,
// up to 12 symbols each (positions beyond the field's symbols hold 0).
constexpr u32 SIG1_ID_LISTS = 3;
constexpr u32 SIG1_ID_SYMBOLS = 12;
struct Sig1IdList {
    u32 symbols[SIG1_ID_SYMBOLS];
    u32 count;
    u32 match;  // the matcher's working value (0 at load)
    u32 value;  // 1, 2 or 3
};
// The loaded lists in order (count: how many are loaded, 0 after a release).
u32 sig1_id_lists(const Sig1IdList **lists);
void sig1_id_lists_put_for_tests(const Sig1IdList *lists, u32 n);

// What the class-1 side holds now.
struct Sig1State {
    bool service_running;
    bool lists_loaded;
    u32 applied;     // class-data applies since start
    u16 rx_network;  // network of the last receive template (0xFFFF none)
    u16 tx_network;  // network of the last transmit template (0xFFFF none)
    u16 channel;     // channel of the last class-1 settings (0xFFFF none)
    Sig1ScanHoldFn scan_hold;
};
const Sig1State &sig1_state(void);
// The class data applied with the loaded channel (valid 0: none).
const Sig1ClassData &sig1_class_data(void);
// The squelch state through the reader the receive service was started with (0 without one).
u32 sig1_squelch_state(void);
