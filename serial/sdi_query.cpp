// serial/sdi_query.cpp: the serial data interface's 'U' query tables and status records.
#include <cstdio>
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/bootargs.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sdi.h"
#include "serial/sdi_internal.h"

namespace {

constexpr u32 QUERY_CLASS = 0x42;  // may run while busy only in the extended-query mode
constexpr u32 KEY_SLOTS = 132;
constexpr u32 UY_PERIOD_DEFAULT = 1000;
constexpr u32 UY_PERIOD_FLOOR = 500;
constexpr char kVersion[] = "03.03";

constexpr MessageId PERS_SDI_CHANNEL = 0x2801;
constexpr MessageId PERS_SDI_KEY = 0x2808;
constexpr MessageId PERS_SDI_UE = 0x2816;
constexpr MessageId PERS_SDI_UD = 0x2817;
constexpr MessageId PERS_SDI_UA = 0x2818;
constexpr MessageId PERS_SDI_UC = 0x2819;
constexpr MessageId PERS_SDI_UZO = 0x2838;
constexpr MessageId PERS_SDI_UZK = 0x1C71;
constexpr MessageId PERS_SDI_UI_EVENT = 0x1C5C;
constexpr MessageId CP_SDI_UZH = 0x185B;
constexpr MessageId CP_SDI_UZL = 0x185C;
constexpr MessageId CP_SDI_UZB = 0x186B;
constexpr MessageId CP_SDI_UZM = 0x185D;

constexpr u32 DSP_CMD_EXT_81 = 81;
constexpr u32 DSP_CMD_EXT_83 = 83;
constexpr u32 DSP_CMD_UZD = 102;

Timer *g_uy_timer;
u32 g_uy_period;

using QueryFn = u32 (*)(u32 length, const u8 *p);

struct SdiQueryEntry {
    u8 letter;
    u32 min;
    u32 max;
    QueryFn handler;
    u32 query_class;
};

void send_record(const char *text, int n) {
    if (n > 0) {
        sdi_send_frame('+', static_cast<u16>(n > 255 ? 255 : n), reinterpret_cast<const u8 *>(text));
    }
}

void pers_value(MessageId id, u32 value) { sdi_send_message(TASK_PERS, id, &value, sizeof value); }

void own_node(u8 *platform, u8 *sub) {
    *platform = board_local_platform();
    *sub = board_local_sub_id();
}

u32 unit_identity(void) { return sdi_ops().unit_identity_word != nullptr ? sdi_ops().unit_identity_word() : 0; }

bool test_personality(void) { return sys_boot_mode_char() == '%'; }

// A test write or injection: taken only in the test personality, recorded either way.
bool test_path_taken(u32 query) {
    if (!test_personality()) {
        evlog_record_input(SDI_EVLOG_TEST_ONLY, SYS_HERE(), query, 0);
        return false;
    }
    evlog_record_input(SDI_EVLOG_TEST_TAKEN, SYS_HERE(), query, 0);
    return true;
}

u32 parse_flag(const u8 *p, u32 *out) {
    if (p[0] != '0' && p[0] != '1') {
        return 0;
    }
    *out = static_cast<u32>(p[0] - '0');
    return 1;
}

u32 parse_bytes(const u8 *p, u32 count, u8 *out) {
    for (u32 i = 0; i < count; ++i) {
        u32 v = 0;
        if (!sdi_parse_hex(p + 2 * i, 2, &v)) {
            return 0;
        }
        out[i] = static_cast<u8>(v);
    }
    return 1;
}

// ---- Status records.

u32 send_uza(void) {
    SdiState &g = sdi_state();
    const u32 status = (g.extended_query != 0 ? 1u : 0u) | (g.busy_mask != 0 ? 2u : 0u) | (g.uzc_on != 0 ? 4u : 0u);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "UZA%04X%08X%08X%s", status, unit_identity(),
                                static_cast<u32>(sys_time_ms()), kVersion);
    if (n <= 0 || n >= static_cast<int>(sizeof text)) {
        return SDI_ERR_REFUSED;
    }
    send_record(text, n);
    return SDI_OK;
}

u32 send_uze(void) {
    const SdiOps &ops = sdi_ops();
    static const u8 kNetCode[4] = {2, 1, 0, 3};
    const u32 type = ops.network_type != nullptr ? ops.network_type() : 0xFF;
    const u32 net = type < 4 ? kNetCode[type] : 0;
    const u32 audio = ops.audio_level_byte != nullptr ? ops.audio_level_byte(2) : 0;
    char text[64];
    const u32 tx = ops.tx_frequency != nullptr ? ops.tx_frequency() : 0;
    const u32 rx = ops.rx_frequency != nullptr ? ops.rx_frequency() : 0;
    const u32 level = ops.tx_level != nullptr ? ops.tx_level() : 0;
    const u32 mode = ops.channel_mode != nullptr ? ops.channel_mode() : 0;
    const int n = std::snprintf(text, sizeof text, "UZE%08X%08X%02X%02X%02X%02X", tx, rx, level & 0xFF, mode & 0xFF,
                                audio & 0xFF, net);
    if (n <= 0 || n >= static_cast<int>(sizeof text)) {
        return SDI_ERR_REFUSED;
    }
    send_record(text, n);
    return SDI_OK;
}

void send_key_list(void) {
    const SdiOps &ops = sdi_ops();
    const u32 group = ops.selected_group_index != nullptr ? ops.selected_group_index() : 0xFFFFFFFF;
    for (u32 slot = 0; slot < KEY_SLOTS; ++slot) {
        SdiKeySlot k{};
        char text[32];
        int n;
        if (ops.key_slot != nullptr && ops.key_slot(slot, &k) != 0) {
            n = std::snprintf(text, sizeof text, "UZJ%02X%02X%02X%04X%04X%01X", slot, k.keyset, k.algid, k.sln,
                              k.key_id, k.sln == group ? 1u : 0u);
        } else {
            n = std::snprintf(text, sizeof text, "UZJ%02XNULL", slot);
        }
        send_record(text, n);
        if (slot % 4 == 0) {
            if (ops.sleep_ms != nullptr) {
                ops.sleep_ms(20);
            } else {
                task_sleep_ms(20);
            }
        }
    }
}

void send_uzf(const SdiChanParams *r) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "UZF%03X%03X%04X%08lX%08lX%02X%04X%02X%04X%02X",
                                r->tx_nac & 0xFFFu, r->rx_nac & 0xFFFu, static_cast<unsigned>(r->talkgroup),
                                static_cast<unsigned long>(r->target_id), static_cast<unsigned long>(r->source_id),
                                r->mfid & 0xFFu, static_cast<unsigned>(r->lsd), r->algid & 0xFFu,
                                static_cast<unsigned>(r->key_id), r->crypto_mode & 0xFFu);
    send_record(text, n);
}

void uy_step(void) {
    if (sdi_is_active() == 0 || g_uy_period == 0) {
        return;
    }
    const SdiOps &ops = sdi_ops();
    SdiFix fix{};
    if (ops.location_fix != nullptr) {
        (void)ops.location_fix(&fix);
    }
    char position[40];
    if (fix.state == 3) {
        fix = SdiFix{3, {0, 0, 0}, 0, {0, 0, 0}, 0};
    }
    std::snprintf(position, sizeof position, "%04X%04X%04X%02X%04X%04X%04X%02X", fix.a[0], fix.a[1], fix.a[2], fix.b,
                  fix.c[0], fix.c[1], fix.c[2], fix.d);
    u32 m2 = ops.dsp_metric_2 != nullptr ? ops.dsp_metric_2() : 0;
    if (m2 > 9999) {
        m2 = 9999;
    }
    char text[96];
    const int n = std::snprintf(text, sizeof text, "UY%1u%04X%04X%04X%s%08lX%08lX%08lx", fix.state % 10,
                                (ops.rssi_raw != nullptr ? ops.rssi_raw() : 0) & 0xFFFFu,
                                (ops.dsp_metric_b != nullptr ? ops.dsp_metric_b() : 0) & 0xFFFFu, m2, position,
                                static_cast<unsigned long>(ops.rf_status_word != nullptr ? ops.rf_status_word() : 0),
                                static_cast<unsigned long>(ops.channel_word != nullptr ? ops.channel_word() : 0),
                                static_cast<unsigned long>(static_cast<u32>(sys_time_ms())));
    send_record(text, n);
}

void uy_expired(void) { msg_post_call(TASK_PERS, [](void *) { uy_step(); }); }

void uy_stop(void) {
    if (g_uy_timer != nullptr) {
        tmr_delete(&g_uy_timer);
    }
    g_uy_period = 0;
}

// ---- The 'U' rows.

u32 q_ua(u32, const u8 *p) {
    u32 v = 0;
    if (!sdi_parse_dec(p, 7, &v)) {
        return SDI_ERR_PARAM;
    }
    pers_value(PERS_SDI_UA, v);
    return SDI_OK;
}

u32 q_ub(u32, const u8 *p) {
    u32 v = 0;
    u16 index = 0;
    if (!sdi_parse_dec(p, 5, &v) || v > 16383 || sdi_ops().channel_index_of == nullptr ||
        sdi_ops().channel_index_of(v, &index) == 0) {
        return SDI_ERR_PARAM;
    }
    u8 body[8] = {3, 1, 3, 1, 0, 0, 0, 0};
    std::memcpy(body + 4, &index, sizeof index);
    sdi_send_message(TASK_PERS, PERS_SDI_CHANNEL, body, sizeof body);
    return SDI_OK;
}

u32 q_uc(u32, const u8 *p) {
    u32 v = 0;
    if (!sdi_parse_hex(p, 1, &v) || v < 1 || v > 3) {
        return SDI_ERR_PARAM;
    }
    pers_value(PERS_SDI_UC, v - 1);
    return SDI_OK;
}

u32 q_hex3(const u8 *p, MessageId id) {
    u32 v = 0;
    if (!sdi_parse_hex(p, 3, &v)) {
        return SDI_ERR_PARAM;
    }
    pers_value(id, v);
    return SDI_OK;
}
u32 q_ud(u32, const u8 *p) { return q_hex3(p, PERS_SDI_UD); }
u32 q_ue(u32, const u8 *p) { return q_hex3(p, PERS_SDI_UE); }

u32 q_uy(u32 length, const u8 *p) {
    u32 on = 0;
    if (!parse_flag(p, &on)) {
        return SDI_ERR_PARAM;
    }
    u32 period = UY_PERIOD_DEFAULT;
    if (length > 1 && !sdi_parse_hex(p + 1, length - 1, &period)) {
        return SDI_ERR_PARAM;
    }
    if (on == 0) {
        uy_stop();
        return SDI_OK;
    }
    if (period < UY_PERIOD_FLOOR) {
        period = UY_PERIOD_FLOOR;
    }
    if (g_uy_timer == nullptr) {
        g_uy_timer = tmr_create_callback(uy_expired);
    }
    g_uy_period = period;
    tmr_start_periodic(g_uy_timer, period);
    return SDI_OK;
}

u32 uz_dispatch(u32 length, const u8 *p);

// ---- The 'UZ' rows.

u32 q_uza(u32, const u8 *p) {
    u32 v = 0;
    if (!sdi_parse_hex(p, 1, &v)) {
        return SDI_ERR_PARAM;
    }
    SdiState &g = sdi_state();
    if (v != 1) {
        g.extended_query = 0;
        return SDI_OK;
    }
    g.extended_query = 1;
    const u32 r = send_uza();
    if (sdi_ops().post_data_event != nullptr && g.settings != nullptr) {
        sdi_ops().post_data_event(g.settings->request_id, 4, 0, 0);
    }
    if (sdi_ops().dsp_command != nullptr) {
        sdi_ops().dsp_command(DSP_CMD_EXT_81, 1);
        sdi_ops().dsp_command(DSP_CMD_EXT_83, 1);
    }
    return r;
}

u32 q_uzb(u32, const u8 *p) {
    u32 v = 0;
    if (!sdi_parse_hex(p, 1, &v) || v > 2) {
        return SDI_ERR_PARAM;
    }
    sdi_send_message(TASK_CP, CP_SDI_UZB, &v, sizeof v);
    return SDI_OK;
}

u32 q_uzc(u32, const u8 *p) {
    u32 v = 0;
    if (!parse_flag(p, &v)) {
        return SDI_ERR_PARAM;
    }
    sdi_state().uzc_on = static_cast<u8>(v);
    return SDI_OK;
}

u32 q_uzd(u32, const u8 *p) {
    static const u32 kMap[4] = {0xFFFF, 4, 5, 6};
    u32 v = 0;
    if (!sdi_parse_hex(p, 1, &v) || v > 3) {
        return SDI_ERR_PARAM;
    }
    const SdiOps &ops = sdi_ops();
    if (ops.on_trunked_channel != nullptr && ops.on_trunked_channel() != 0) {
        return SDI_ERR_REFUSED;
    }
    const u32 value = kMap[v];
    if (ops.set_feature_flag != nullptr) {
        ops.set_feature_flag(value != 0xFFFF ? 1 : 0);
    }
    if (ops.dsp_command != nullptr) {
        ops.dsp_command(DSP_CMD_UZD, value);
    }
    return SDI_OK;
}

u32 q_uze(u32, const u8 *) { return send_uze(); }

void send_chan_params(const SdiChanParams &params) {
    if (sdi_ops().send_chan_params != nullptr) {
        sdi_ops().send_chan_params(&params);
    }
}

u32 q_uzf(u32 length, const u8 *p) {
    SdiChanParams params{};
    if (length == 0) {
        send_chan_params(params);
        return SDI_OK;
    }
    static const u8 kWidths[10] = {3, 3, 4, 8, 8, 2, 4, 2, 4, 2};
    u32 v[10] = {};
    u32 at = 0;
    bool ok = length == 40;
    for (u32 i = 0; ok && i < 10; ++i) {
        ok = sdi_parse_hex(p + at, kWidths[i], &v[i]) != 0;
        at += kWidths[i];
    }
    if (!ok) {
        return SDI_ERR_PARAM;
    }
    if (!test_path_taken('F')) {
        return SDI_ERR_REFUSED;
    }
    params.set = 1;
    params.tx_nac = static_cast<u16>(v[0]);
    params.rx_nac = static_cast<u16>(v[1]);
    params.talkgroup = static_cast<u16>(v[2]);
    params.target_id = v[3];
    params.source_id = v[4];
    params.mfid = static_cast<u16>(v[5]);
    params.lsd = static_cast<u16>(v[6]);
    params.algid = static_cast<u16>(v[7]);
    params.key_id = static_cast<u16>(v[8]);
    params.crypto_mode = static_cast<u16>(v[9]);
    send_chan_params(params);
    return SDI_OK;
}

u32 q_uzg(u32, const u8 *p) {
    u8 bytes[12];
    if (!parse_bytes(p, 12, bytes)) {
        return SDI_ERR_PARAM;
    }
    if (!test_path_taken('G')) {
        return SDI_ERR_REFUSED;
    }
    if (sdi_ops().mfr_payload != nullptr) {
        sdi_ops().mfr_payload(bytes);
    }
    return SDI_OK;
}

u32 q_uzh(u32, const u8 *p) {
    u8 bytes[12] = {};
    if (!parse_bytes(p, 11, bytes)) {
        return SDI_ERR_PARAM;
    }
    sdi_send_message(TASK_CP, CP_SDI_UZH, bytes, 11);
    return SDI_OK;
}

void post_ui_event_13(u32 value) {
    u8 body[16] = {};
    own_node(&body[0], &body[3]);
    body[2] = body[0];
    const u32 event = 13;
    std::memcpy(body + 4, &event, sizeof event);
    std::memcpy(body + 8, &value, sizeof value);
    body[12] = 0;
    body[13] = 1;
    sdi_send_message(TASK_PERS, PERS_SDI_UI_EVENT, body, sizeof body);
}

u32 q_uzj(u32 length, const u8 *p) {
    if (length == 0) {
        send_key_list();
        return SDI_OK;
    }
    u32 ref = 0;
    if (!sdi_parse_hex(p, length, &ref)) {
        return SDI_ERR_PARAM;
    }
    if (ref == 0) {
        post_ui_event_13(1);
        return SDI_OK;
    }
    u16 index = 0;
    if (sdi_ops().key_index_of == nullptr || sdi_ops().key_index_of(ref, &index) == 0) {
        return SDI_ERR_PARAM;
    }
    u8 body[8] = {3, 1, 0, 0, 0, 0, 1, 0};
    own_node(&body[2], &body[3]);
    std::memcpy(body + 4, &index, sizeof index);
    sdi_send_message(TASK_PERS, PERS_SDI_KEY, body, sizeof body);
    post_ui_event_13(0);
    return SDI_OK;
}

u32 q_uzk(u32, const u8 *p) {
    u32 v = 0;
    if (!parse_flag(p, &v)) {
        return SDI_ERR_PARAM;
    }
    u8 body[20] = {};
    own_node(&body[0], &body[3]);
    body[2] = body[0];
    body[8] = static_cast<u8>(v);
    const u32 one = 1;
    std::memcpy(body + 12, &one, sizeof one);
    sdi_send_message(TASK_PERS, PERS_SDI_UZK, body, sizeof body);
    return SDI_OK;
}

u32 q_uzl(u32, const u8 *p) {
    static const u8 kWidths[5] = {4, 4, 4, 4, 1};
    u16 values[5] = {};
    u32 at = 0;
    for (u32 i = 0; i < 5; ++i) {
        u32 v = 0;
        if (!sdi_parse_hex(p + at, kWidths[i], &v)) {
            return SDI_ERR_PARAM;
        }
        values[i] = static_cast<u16>(v);
        at += kWidths[i];
    }
    sdi_send_message(TASK_CP, CP_SDI_UZL, values, sizeof values);
    return SDI_OK;
}

u32 q_uzm(u32, const u8 *p) {
    u32 v = 0;
    if (!parse_flag(p, &v)) {
        return SDI_ERR_PARAM;
    }
    sdi_send_message(TASK_CP, CP_SDI_UZM, &v, sizeof v);
    return SDI_OK;
}

u32 q_uzn(u32, const u8 *p) {
    u32 kind = 0;
    if (!sdi_parse_hex(p, 1, &kind)) {
        return SDI_ERR_PARAM;
    }
    if (kind == 2 || kind == 3) {
        return SDI_ERR_IDENT;
    }
    if (kind > 4) {
        return SDI_ERR_PARAM;
    }
    char text[80];
    int n;
    if (kind == 0) {
        n = std::snprintf(text, sizeof text, "UZN%X%08X", kind, unit_identity());
    } else {
        const char *s = kind == 1 ? sys_get_build_name() : board_product_code();
        n = std::snprintf(text, sizeof text, "UZN%X%s", kind, s != nullptr ? s : "");
    }
    if (n >= static_cast<int>(sizeof text)) {
        n = sizeof text - 1;
    }
    send_record(text, n);
    return SDI_OK;
}

u32 q_uzo(u32, const u8 *p) {
    u32 v = 0;
    if (!parse_flag(p, &v)) {
        return SDI_ERR_PARAM;
    }
    const u8 body[8] = {3, 1, 3, 1, static_cast<u8>(v), 0, 0, 0};
    sdi_send_message(TASK_PERS, PERS_SDI_UZO, body, 5);
    return SDI_OK;
}

// UZS: one kind digit (0 sites, 1 current site, 2 registration) and '0' or '1'. The records
// themselves are frames '~' of the command interface, written once the data interface has ended.
u32 q_uzs(u32, const u8 *p) {
    u32 on = 0;
    if (p[0] < '0' || p[0] > '2' || !parse_flag(p + 1, &on)) {
        return SDI_ERR_PARAM;
    }
    if (sdi_ops().status_records != nullptr) {
        sdi_ops().status_records(static_cast<u32>(p[0] - '0'), on);
    }
    return SDI_OK;
}

constexpr SdiQueryEntry kUTable[7] = {
    {'A', 7, 7, q_ua, QUERY_CLASS}, {'B', 5, 5, q_ub, QUERY_CLASS}, {'C', 1, 1, q_uc, QUERY_CLASS},
    {'D', 3, 3, q_ud, QUERY_CLASS}, {'E', 3, 3, q_ue, QUERY_CLASS}, {'Y', 1, 5, q_uy, QUERY_CLASS},
    {'Z', 0, 65535, uz_dispatch, QUERY_CLASS},
};

constexpr SdiQueryEntry kUzTable[15] = {
    {'A', 1, 1, q_uza, QUERY_CLASS},  {'B', 1, 1, q_uzb, QUERY_CLASS},   {'C', 1, 1, q_uzc, QUERY_CLASS},
    {'D', 1, 1, q_uzd, QUERY_CLASS},  {'E', 0, 0, q_uze, QUERY_CLASS},   {'F', 0, 40, q_uzf, QUERY_CLASS},
    {'G', 24, 24, q_uzg, QUERY_CLASS}, {'H', 22, 22, q_uzh, QUERY_CLASS}, {'J', 0, 4, q_uzj, QUERY_CLASS},
    {'K', 1, 1, q_uzk, QUERY_CLASS},  {'L', 17, 17, q_uzl, QUERY_CLASS}, {'M', 1, 1, q_uzm, QUERY_CLASS},
    {'N', 1, 1, q_uzn, QUERY_CLASS},  {'O', 1, 1, q_uzo, QUERY_CLASS},  {'S', 2, 2, q_uzs, QUERY_CLASS},
};

template <u32 N>
u32 table_dispatch(const SdiQueryEntry (&table)[N], bool uz, u32 length, const u8 *p) {
    if (length == 0) {
        return SDI_ERR_IDENT;
    }
    const SdiQueryEntry *row = nullptr;
    for (const SdiQueryEntry &e : table) {
        if (e.letter == p[0]) {
            row = &e;
            break;
        }
    }
    if (row == nullptr) {
        return SDI_ERR_IDENT;
    }
    const u32 n = length - 1;
    if (n < row->min || n > row->max) {
        return SDI_ERR_PARAM;
    }
    const SdiState &g = sdi_state();
    if (uz && row->letter != 'A' && g.extended_query == 0) {
        return SDI_ERR_REFUSED;
    }
    if ((row->query_class & QUERY_CLASS) != 0 && g.settings != nullptr && g.settings->busy != 0 &&
        g.extended_query == 0) {
        return SDI_ERR_BUSY;
    }
    return row->handler(n, p + 1);
}

u32 uz_dispatch(u32 length, const u8 *p) { return table_dispatch(kUzTable, true, length, p); }

}  // namespace

u32 sdi_query_dispatch(u32 length, const u8 *parameters) {
    return table_dispatch(kUTable, false, length, parameters);
}

void sdi_query_stop(void) {
    sdi_state().extended_query = 0;
    uy_stop();
}

void sdi_query_chan_params(const TaskMessage *message) {
    SdiChanParams r{};
    if (sdi_ops().read_chan_params == nullptr || sdi_ops().read_chan_params(message, &r) == 0) {
        return;
    }
    send_uzf(&r);
}

u32 sdi_uy_period_ms(void) { return g_uy_period; }
