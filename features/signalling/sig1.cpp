// features/signalling/sig1.cpp
#include "features/signalling/sig1.h"

#include <algorithm>

#include "features/signalling/sig1_rx.h"
#include "features/signalling/systab.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/dsp_cmd.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {
Sig1State g{false, false, 0, 0xFFFF, 0xFFFF, 0xFFFF, nullptr};

struct Tables {
    u8 tone[SIG1_TONE_TABLE_BYTES];
    u8 detect[SIG1_DETECT_TABLE_BYTES];
    bool tone_valid;
    bool detect_valid;
    u16 symbol_time;
};
Tables t{};
Sig1ClassData g_class{};  // the class data applied last (valid 0: none)
Sig1SquelchFn g_squelch = nullptr;  // the squelch-state reader the service was started with

constexpr u32 kFieldDetect = 0x13001;
constexpr u32 kFieldPerSymbol = 0x13002;
constexpr u32 kFieldSecondHz = 0x13003;
constexpr u32 kFieldFirstHz = 0x13004;
constexpr u32 kFieldValue = 0x13005;
constexpr u32 kFieldBase = 0x13006;
constexpr u32 kFieldDb0Detect = 0x3600;

// One u16 of a database's field; false when the database is closed or the value is absent.
bool read_u16(u32 db, u32 id, u16 instance, u16 *out) {
    if (!db_initialised() || !db_is_open(db)) {
        return false;
    }
    DbHandle *h = db_get_handle(db, nullptr);
    if (h == nullptr) {
        return false;
    }
    const bool found = db_has_instance(h, id, instance);
    if (found) {
        *out = static_cast<u16>(db_read_field(h, id, instance, 0, 16, false, false));
    }
    db_handle_release(&h);
    return found;
}

// Up to 16 u16 elements (the rest 0); false when absent.
bool read_16(u32 id, u16 instance, u16 out[SIG1_TONES]) {
    std::fill(out, out + SIG1_TONES, u16{0});
    if (!db_initialised() || !db_is_open(1)) {
        return false;
    }
    DbHandle *h = db_get_handle(1, nullptr);
    if (h == nullptr) {
        return false;
    }
    const bool found = db_has_instance(h, id, instance);
    if (found) {
        const u8 count = db_field_element_count(h, id, instance);
        const u16 n = static_cast<u16>(std::min<u32>(count, SIG1_TONES));
        if (n != 0) {
            (void)db_read_array(h, id, instance, n, DB_OUT_16, out, false);
        }
    }
    db_handle_release(&h);
    return found;
}
}  // namespace

namespace {
// Network, channel, system, format and code-table fields of the class-1 data.
constexpr u32 kNetSystem = 0x11523;
constexpr u32 kNetFlag507 = 0x11507;
constexpr u32 kNetFlag508 = 0x11508;
constexpr u32 kNetValue528 = 0x11528;
constexpr u32 kNetValue536 = 0x11536;
constexpr u32 kChanSecondCode = 0x1051A;
constexpr u32 kChanGroupCode = 0x1051B;
constexpr u32 kSysFormatKey = 0x11D00;
constexpr u32 kSysRxTemplate = 0x11D02;
constexpr u32 kSysFlagD05 = 0x11D05;
constexpr u32 kSysFlagD07 = 0x11D07;
constexpr u32 kSysFlagD08 = 0x11D08;
constexpr u32 kSysFlagD09 = 0x11D09;
constexpr u32 kSysFlagD0A = 0x11D0A;
constexpr u32 kFmtKey = 0x11F00;
constexpr u32 kFmtRepeat = 0x11F01;
constexpr u32 kFmtGroup = 0x11F02;
constexpr u32 kFmtGroupRepeat = 0x11F03;
constexpr u32 kFmtTone = 0x11F04;
constexpr u32 kFmtGap = 0x11F05;
constexpr u32 kFmtLead = 0x11F06;
constexpr u32 kFmtMultiplier = 0x11F07;
constexpr u32 kFmtTail = 0x11F08;
constexpr u32 kFmtLongTone = 0x11F09;
constexpr u32 kFmtToneTable = 0x11F0A;
constexpr u32 kCodeValue = 0x11E02;
constexpr u32 kNoCode = 22;
constexpr u32 kRxTemplateMax = 49;
constexpr u16 kNoSystem = 0xFFFF;

// One value of database 1; false when the field or instance is absent.
bool db1_value(u32 id, u32 instance, u32 *out) {
    if (instance > 0xFFFF || !db_has_instance(nullptr, id, instance)) {
        return false;
    }
    *out = db_read_field(nullptr, id, static_cast<u16>(instance), 0, 32, false, false);
    return true;
}

u32 db1_or(u32 id, u32 instance, u32 fallback) {
    u32 v = fallback;
    (void)db1_value(id, instance, &v);
    return v;
}

bool db1_flag(u32 id, u32 instance) { return db1_or(id, instance, 0) != 0; }

// The value of the code a channel field names. A code number without a code record, or whose
// record holds no symbol (the empty digit string), is no code.
bool code_value(u32 channel_field, u32 channel, u32 *out) {
    u32 code = 0;
    return db1_value(channel_field, channel, &code) && code <= 0xFFFF &&
           db_has_instance(nullptr, kCodeValue, code) &&
           db_field_element_count(nullptr, kCodeValue, static_cast<u16>(code)) != 0 &&
           db1_value(kCodeValue, code, out);
}
}  // namespace

u8 sig1_lead_count(u16 system) {
    if (system == kNoSystem) {
        evlog_record_input(SIG1_EVLOG_NO_SYSTEM, SYS_HERE(), system, 0);
        return 0;
    }
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, kSysRxTemplate, system)) {
        return 0;
    }
    u32 entries[kRxTemplateMax] = {};
    const u8 count = db_field_element_count(nullptr, kSysRxTemplate, system);
    const u16 n = db_read_array(nullptr, kSysRxTemplate, system,
                                static_cast<u16>(std::min<u32>(count, kRxTemplateMax)), DB_OUT_32,
                                entries, false);
    // A run counts only when another entry follows it.
    u32 best = 0;
    u32 run = 0;
    for (u16 i = 0; i < n; ++i) {
        if (entries[i] == 3) {
            ++run;
            continue;
        }
        best = std::max(best, run);
        run = 0;
    }
    return static_cast<u8>(std::min<u32>(best, 0xFF));
}

// The class-1 data of a channel. Programmed data that lacks the network's system record or the
// system's format record (or a closed database 1) gives no class data: the event says which, and
// the apply leaves class 1 off while the channel works without selective calling.
void sig1_load_class_data(u16 channel, u16 network, Sig1ClassData *out) {
    *out = Sig1ClassData{};
    out->second_code = kNoCode;
    u32 system = kNoSystem;
    u32 key = 0;
    if (!db_initialised() || !db_is_open(1) || !db1_value(kNetSystem, network, &system) ||
        !db1_value(kSysFormatKey, system, &key)) {
        evlog_record_input(SIG1_EVLOG_NO_FORMAT, SYS_HERE(), system, key);
        return;
    }
    u16 first = 0;
    u16 last = db_record_count(nullptr, kFmtKey);
    if (last == 0 || !db_find_range(nullptr, kFmtKey, key, &first, &last)) {
        evlog_record_input(SIG1_EVLOG_NO_FORMAT, SYS_HERE(), system, key);
        return;
    }
    const u16 format = first;
    out->system_flags = static_cast<u8>((db1_flag(kSysFlagD0A, system) ? 0x80 : 0) |
                                        (db1_flag(kSysFlagD08, system) ? 0x40 : 0));
    out->flag_d09 = db1_flag(kSysFlagD09, system) ? 1 : 0;
    out->flag_d05 = db1_flag(kSysFlagD05, system) ? 1 : 0;
    out->flag_d07 = db1_flag(kSysFlagD07, system) ? 1 : 0;
    out->lead_count = sig1_lead_count(static_cast<u16>(system));

    out->group_symbol = static_cast<u8>(db1_or(kFmtGroup, format, 0));
    u8 option_a = db1_flag(kFmtGroupRepeat, format) ? 0x80 : 0;
    out->tone_ms = static_cast<u16>(db1_or(kFmtTone, format, 0));
    out->gap_ms = static_cast<u16>(db1_or(kFmtGap, format, 0));
    out->lead_delay = static_cast<u16>(db1_or(kFmtLead, format, 0));
    out->first_multiplier = static_cast<u16>(db1_or(kFmtMultiplier, format, 0));
    u8 option_b = out->first_multiplier > 1 ? 0x80 : 0;
    out->tail_delay = static_cast<u16>(db1_or(kFmtTail, format, 0));
    out->repeat_symbol = static_cast<u8>(db1_or(kFmtRepeat, format, 0));
    out->tone_table = db1_or(kFmtToneTable, format, 0) & 0xFFFF;

    u32 value = 0;
    if (code_value(kChanGroupCode, channel, &value)) {
        option_a = static_cast<u8>(option_a | 0x40 | ((value & 0x1F) << 1));
    }
    out->option_a = option_a;

    out->net_flag_508 = db1_flag(kNetFlag508, network) ? 1 : 0;
    if (db1_flag(kNetFlag507, network)) {
        option_b = static_cast<u8>(option_b | 0x40);
    }
    out->option_b = option_b;
    out->net_value_528 = static_cast<u8>(db1_or(kNetValue528, network, 0) & 0x0F);
    out->net_value_536 = static_cast<u16>(db1_or(kNetValue536, network, 0));

    if (code_value(kChanSecondCode, channel, &value)) {
        out->second_code = value;
    }
    out->long_tone_ms = static_cast<u16>(db1_or(kFmtLongTone, format, 0));
    if (out->long_tone_ms == 0) {
        out->second_code = kNoCode;
    }
    out->valid = 1;
}

s16 sig1_tone_step(u16 frequency, u16 base) {
    const s16 diff = static_cast<s16>(frequency - base);
    return static_cast<s16>((static_cast<s32>(diff) * 33554) >> 12);
}

void sig1_build_tone_table(const Sig1ToneSource &src, u8 out[SIG1_TONE_TABLE_BYTES]) {
    be16_put(out, src.tone_ms);
    be16_put(out + 2, src.gap_ms);
    be16_put(out + 4, static_cast<u16>(src.lead_count * src.gap_ms));
    be16_put(out + 6, src.base_hz);
    be16_put(out + 8, src.value_13005);
    for (u32 i = 0; i < SIG1_TONES; ++i) {
        be16_put(out + 10 + 2 * i, src.per_symbol[i]);
        be16_put(out + 42 + 2 * i, static_cast<u16>(sig1_tone_step(src.first_hz[i], src.base_hz)));
        be16_put(out + 74 + 2 * i, static_cast<u16>(sig1_tone_step(src.second_hz[i], src.base_hz)));
    }
}

void sig1_build_detect_table(const Sig1ToneSource &src, u8 out[SIG1_DETECT_TABLE_BYTES]) {
    for (u32 i = 0; i < SIG1_TONES; ++i) {
        be16_put(out + 2 * i, src.detect[i]);
    }
    be16_put(out + 32, src.db0_3600);
}

void sig1_apply_tables(const Sig1ToneSource &src) {
    sig1_build_detect_table(src, t.detect);
    t.detect_valid = true;
    sig1_build_tone_table(src, t.tone);
    t.tone_valid = true;
    sig1_send_detect_table();
    sig1_send_tone_table();
}

void sig1_send_tone_table(void) {
    if (!t.tone_valid || audio_participant_is_ready(AUDIO_PART_SIGCLS_RX) == 0) {
        return;
    }
    dsp_send_cmd59(t.tone);
    dsp_send_cmd61();
}

void sig1_send_detect_table(void) {
    if (!t.detect_valid || audio_participant_is_ready(AUDIO_PART_SIGCLS_TX) == 0) {
        return;
    }
    dsp_send_cmd60(t.detect);
}

bool sig1_tables_valid(void) { return t.tone_valid && t.detect_valid; }
u16 sig1_get_symbol_time(void) { return t.symbol_time; }

// Programmed data that lacks the class records or the tone-table values leaves class 1 off with
// an event: the channel still works without selective calling.
void sig1_apply_class_data(const SystabClassRecord *record) {
    ++g.applied;
    t.tone_valid = t.detect_valid = false;
    g_class = Sig1ClassData{};
    if (record == nullptr || record->class1.valid == 0) {
        evlog_record_input(SIG1_EVLOG_CLASS_OFF, SYS_HERE(), 0, 0);
        return;
    }
    const Sig1ClassData &c = record->class1;
    g_class = c;
    if (c.gap_ms == 0) {
        evlog_record_input(SIG1_EVLOG_GAP_ZERO, SYS_HERE(), 0, 0);
    }
    if (c.tone_ms == 0) {
        evlog_record_input(SIG1_EVLOG_TONE_ZERO, SYS_HERE(), 0, 0);
    }
    t.symbol_time = std::max(c.tone_ms, c.gap_ms);
    Sig1ToneSource src{};
    src.tone_ms = c.tone_ms;
    src.gap_ms = c.gap_ms;
    src.lead_count = c.lead_count;
    const u16 index = static_cast<u16>(c.tone_table);
    const auto missing = [](u32 field, u16 at) {
        evlog_record_input(SIG1_EVLOG_TABLE_VALUE, SYS_HERE(), field, at);
    };
    if (!read_u16(0, kFieldDb0Detect, 0, &src.db0_3600)) {
        missing(kFieldDb0Detect, 0);
        return;
    }
    (void)read_16(kFieldDetect, index, src.detect);
    if (!read_u16(1, kFieldValue, index, &src.value_13005) ||
        !read_u16(1, kFieldBase, index, &src.base_hz)) {
        missing(kFieldBase, index);
        return;
    }
    (void)read_16(kFieldFirstHz, index, src.first_hz);
    (void)read_16(kFieldSecondHz, index, src.second_hz);
    (void)read_16(kFieldPerSymbol, index, src.per_symbol);
    sig1_apply_tables(src);
}

namespace {
constexpr u32 kSysTxTemplate = 0x11D01;
constexpr u32 kSysIdList[SIG1_ID_LISTS] = {0x11D03, 0x11D04, 0x11D06};

struct Loaded {
    Sig1TxTemplate tx;
    Sig1IdList lists[SIG1_ID_LISTS];
    u32 list_count;
};
Loaded l{};

// Up to max elements of a u32 array field of database 1; the count read (0 when absent).
u32 read_array(u32 id, u32 instance, u32 *out, u32 max) {
    if (instance > 0xFFFF || !db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    const u8 count = db_field_element_count(nullptr, id, static_cast<u16>(instance));
    const u16 n = static_cast<u16>(std::min<u32>(count, max));
    return n == 0 ? 0 : db_read_array(nullptr, id, static_cast<u16>(instance), n, DB_OUT_32, out, false);
}

// The system record of the table network: its own system index (0x11523).
bool table_system(u16 *network, u32 *system) {
    if (systab_get_table_network(network) == 0 || !db_initialised() || !db_is_open(1)) {
        return false;
    }
    return db1_value(kNetSystem, *network, system);
}
}  // namespace

void sig1_code_template(const u32 *entries, u32 n, Sig1TxTemplate *out) {
    *out = Sig1TxTemplate{};
    for (u32 i = 0; i < n && i < SIG1_TEMPLATE_ENTRIES; ++i) {
        const u32 type = entries[i];
        if (type > 4) {
            continue;
        }
        ++out->entries;
        if (type == 2) {
            ++out->type2;
        }
        if (type != 3 && out->runs != 0 && out->run[out->runs - 1].type == type) {
            ++out->run[out->runs - 1].count;
            continue;
        }
        out->run[out->runs++] = {type, 1};
    }
}

const Sig1TxTemplate &sig1_tx_template(void) { return l.tx; }

void sig1_read_tx_template(u16 network, Sig1TxTemplate *out) {
    *out = Sig1TxTemplate{};
    u32 system = kNoSystem;
    if (!db_initialised() || !db_is_open(1) || !db1_value(kNetSystem, network, &system)) {
        return;
    }
    u32 entries[SIG1_TEMPLATE_ENTRIES] = {};
    const u32 n = read_array(kSysTxTemplate, system, entries, SIG1_TEMPLATE_ENTRIES);
    sig1_code_template(entries, n, out);
}

namespace {
// The entries of a system's template field (at most max); 0 when database 1 is closed or the
// system does not hold the field.
u32 system_template(u32 field, u16 system, u32 *out, u32 max) {
    if (!db_initialised() || !db_is_open(1)) {
        return 0;
    }
    return read_array(field, system, out, max);
}
}  // namespace

u8 sig1_check_tx_template(u16 system) {
    if (system == kNoSystem) {
        evlog_record_input(SIG1_EVLOG_TX_CHECK_NO_SYSTEM, SYS_HERE(), system, 0);
        return 0;
    }
    u32 entries[SIG1_TEMPLATE_ENTRIES] = {};
    const u32 n = system_template(kSysTxTemplate, system, entries, SIG1_TEMPLATE_ENTRIES);
    Sig1TxTemplate coded{};
    sig1_code_template(entries, n, &coded);
    u32 tail = 0;
    for (u32 i = coded.runs; i > 0; --i) {
        if (coded.run[i - 1].type == 2) {
            tail = coded.run[i - 1].count;
            break;
        }
    }
    if (tail > SIG1_TEMPLATE_TAIL_MAX) {
        evlog_record_input(SIG1_EVLOG_TX_TAIL_LONG, SYS_HERE(), system, tail);
    }
    return static_cast<u8>(std::min<u32>(tail, 0xFF));
}

u8 sig1_check_rx_template(u16 system) {
    if (system == kNoSystem) {
        evlog_record_input(SIG1_EVLOG_RX_CHECK_NO_SYSTEM, SYS_HERE(), system, 0);
        return 0;
    }
    u32 entries[kRxTemplateMax] = {};
    const u32 n = system_template(kSysRxTemplate, system, entries, kRxTemplateMax);
    u32 tail = 0;
    u32 run = 0;
    for (u32 i = 0; i < n; ++i) {
        if (entries[i] == 2) {
            tail = ++run;
        } else {
            run = 0;
        }
    }
    if (tail > SIG1_TEMPLATE_TAIL_MAX) {
        evlog_record_input(SIG1_EVLOG_RX_TAIL_LONG, SYS_HERE(), system, tail);
    }
    return static_cast<u8>(std::min<u32>(tail, 0xFF));
}

void sig1_load_tx_template(u16 network) {
    g.tx_network = network;
    sig1_read_tx_template(network, &l.tx);
}

// The identity lists come from the first system record carrying the format key of the table
// network's system. Programmed data without them leaves the lists empty with an event: the
// channel works, and no received sequence matches an identity.
void sig1_load_channel(u16 channel) {
    g.channel = channel;
    sig1_release_lists();
    u16 network = 0xFFFF;
    u32 system = kNoSystem;
    u32 key = 0;
    if (!table_system(&network, &system) || !db1_value(kSysFormatKey, system, &key)) {
        evlog_record_input(SIG1_EVLOG_NO_LISTS, SYS_HERE(), network, key);
        return;
    }
    u16 first = 0;
    u16 last = db_record_count(nullptr, kSysFormatKey);
    if (last == 0 || !db_find_range(nullptr, kSysFormatKey, key, &first, &last)) {
        evlog_record_input(SIG1_EVLOG_NO_LISTS, SYS_HERE(), network, key);
        return;
    }
    for (u32 i = 0; i < SIG1_ID_LISTS; ++i) {
        Sig1IdList &list = l.lists[i];
        list = Sig1IdList{};
        list.count = read_array(kSysIdList[i], first, list.symbols, SIG1_ID_SYMBOLS);
        list.value = i + 1;
    }
    l.list_count = SIG1_ID_LISTS;
    g.lists_loaded = true;
}

void sig1_release_lists(void) {
    for (Sig1IdList &list : l.lists) {
        list = Sig1IdList{};
    }
    l.list_count = 0;
    g.lists_loaded = false;
}

void sig1_id_lists_put_for_tests(const Sig1IdList *lists, u32 n) {
    sig1_release_lists();
    for (u32 i = 0; i < n && i < SIG1_ID_LISTS; ++i) {
        l.lists[i] = lists[i];
    }
    l.list_count = n < SIG1_ID_LISTS ? n : SIG1_ID_LISTS;
    g.lists_loaded = n != 0;
}

u32 sig1_id_lists(const Sig1IdList **lists) {
    *lists = l.lists;
    return l.list_count;
}

// The receive service: its buffers live while channel mode 1 lasts.
void sig1_service_start(Sig1LatchFn, Sig1ScanHoldFn scan_hold, Sig1SquelchFn squelch) {
    g.service_running = true;
    g.scan_hold = scan_hold;
    g_squelch = squelch;
    sig1_alloc_receive();
}

void sig1_service_stop(void) {
    sig1_free_receive();
    g_squelch = nullptr;
    g.service_running = false;
    g.scan_hold = nullptr;
}

// The system's receive template (0x11D02); a network without a system leaves it empty, so
// nothing received matches.
void sig1_load_rx_template(u16 network) {
    g.rx_network = network;
    u32 system = kNoSystem;
    u32 entries[SIG1_RX_TEMPLATE] = {};
    u32 n = 0;
    if (db_initialised() && db_is_open(1) && db1_value(kNetSystem, network, &system)) {
        n = read_array(kSysRxTemplate, system, entries, SIG1_RX_TEMPLATE);
    }
    (void)sig1_parse_rx_template(entries, n);
    // The voice-activity hold while tones are heard: option 0x11508, tone count 0x11528.
    u32 option = 0;
    u32 count = 0;
    if (db_initialised() && db_is_open(1)) {
        (void)db1_value(0x11508, network, &option);
        (void)db1_value(0x11528, network, &count);
    }
    sig1_set_hold_option(option != 0 ? 1 : 0, static_cast<u16>(count));
}

const Sig1State &sig1_state(void) { return g; }
const Sig1ClassData &sig1_class_data(void) { return g_class; }
u32 sig1_squelch_state(void) { return g_squelch != nullptr ? g_squelch() : 0; }
