// location/ubx.cpp
#include "location/ubx.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_assist.h"
#include "platform/kernel/kernel.h"
#include "ports/port.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 kNvItemGeneration = 48;
constexpr u32 kMaxGenerationCallbacks = 2;
constexpr u32 kHardwareVersionAt = 30;
constexpr u32 kVersionMinBytes = 40;

enum : u32 {
    RX_SECOND_SYNC = 0,
    RX_HEADER = 1,
    RX_PAYLOAD = 2,
    RX_CHECKSUM = 3,
    RX_FINISHED = 4,
};

// The receive record: one at a time, from the first sync byte to its dispatch or abandonment.
struct RxRecord {
    u32 state;
    u16 read;  // bytes read of the current part
    u8 header[4];
    u16 wanted;  // bytes still wanted of the current part
    u8 payload[UBX_PAYLOAD_MAX];
    u16 payload_length;
    u8 checksum[2];
};

struct Driver {
    u32 generation;
    PortHandle *port;
    Timer *version_timer;
    UbxGenerationFn callbacks[kMaxGenerationCallbacks];
    u32 callback_count;
    RxRecord *rx;
    u8 upload_started;
    u8 gnss_wait;
    UbxGnssResultFn gnss_result;
    UbxSentFn observer;
    UbxFrameHook frame_hook;
};
Driver g_ubx;

constexpr u32 class_id(u8 cls, u8 id) { return u32{cls} << 8 | id; }

void free_record(RxRecord *r) {
    if (r != nullptr) {
        mem_free(r);
    }
}

u8 checksum_ok(const RxRecord *r) {
    u8 a = 0;
    u8 b = 0;
    ubx_checksum(r->header, sizeof r->header, &a, &b);
    ubx_checksum(r->payload, r->payload_length, &a, &b);
    return a == r->checksum[0] && b == r->checksum[1] ? 1 : 0;
}

// In the PERS task: the record is checked, dispatched when good and freed either way.
void check_record(void *payload) {
    RxRecord *r = nullptr;
    std::memcpy(&r, payload, sizeof r);
    if (r == nullptr) {
        return;
    }
    if (checksum_ok(r) != 0) {
        ubx_dispatch(r->header[0], r->header[1], r->payload_length, r->payload);
    } else {
        evlog_record_input(UBX_EVLOG_BAD_CHECKSUM, SYS_HERE(), class_id(r->header[0], r->header[1]),
                           r->payload_length);
    }
    free_record(r);
}

void post_record(RxRecord *r) {
    if (g_ubx.frame_hook != nullptr) {
        g_ubx.frame_hook(r->header[0], r->header[1], r->payload_length, r->payload,
                         checksum_ok(r));
        free_record(r);
        return;
    }
    void *at = msg_alloc_call(TASK_PERS, check_record, sizeof r);
    std::memcpy(at, &r, sizeof r);
    msg_post(TASK_PERS);
}

// The record ends without a dispatch.
void abandon() {
    free_record(g_ubx.rx);
    g_ubx.rx = nullptr;
}

void tell_generation(void *payload) {
    u32 generation = 0;
    std::memcpy(&generation, payload, sizeof generation);
    for (u32 i = 0; i < g_ubx.callback_count; ++i) {
        g_ubx.callbacks[i](generation);
    }
}

void version_poll_work(void *) {
    if (g_ubx.generation != 0 || g_ubx.port == nullptr) {
        return;
    }
    PortConfig cfg;
    port_get_config(g_ubx.port, &cfg);
    cfg.baud_code = UBX_BAUD_CODE_38400;
    port_set_config(g_ubx.port, &cfg);
    ubx_poll_mon_ver(g_ubx.port);
}
void version_poll_expired(void) { msg_post_call(TASK_PERS, version_poll_work); }

void check_antenna(u8 status, u8 cls, u8 id) {
    if (status > 2) {
        evlog_record_input(UBX_EVLOG_ANTENNA, SYS_HERE(), status, class_id(cls, id));
    }
}

void start_upload_once() {
    if (g_ubx.upload_started == 0) {
        g_ubx.upload_started = 1;
        gps_assist_upload_start();
    }
}

// Fills a frame of class, id and payload length n (payload at frame + 6), sends it.
struct Frame {
    u8 bytes[UBX_PAYLOAD_MAX + UBX_FRAME_OVERHEAD];
    u8 *payload() { return bytes + 6; }
    void send(PortHandle *port, u8 cls, u8 id, u16 n) {
        bytes[2] = cls;
        bytes[3] = id;
        ubx_put_u16_le(n, bytes + 4);
        ubx_send(port, bytes, n + UBX_FRAME_OVERHEAD);
    }
    Frame() { std::memset(bytes, 0, sizeof bytes); }
};

// The value bytes of a configuration item, from bits 28..30 of its key.
u32 item_size(u32 key) {
    switch ((key >> 28) & 7) {
    case 1:
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    case 5: return 8;
    default: return 0;
    }
}

}  // namespace

void ubx_put_u16_le(u16 value, u8 *at) {
    at[0] = static_cast<u8>(value);
    at[1] = static_cast<u8>(value >> 8);
}
void ubx_put_u32_le(u32 value, u8 *at) {
    for (u32 i = 0; i < 4; ++i) {
        at[i] = static_cast<u8>(value >> (8 * i));
    }
}
u32 ubx_get_u32_le(const u8 *at) {
    return u32{at[0]} | u32{at[1]} << 8 | u32{at[2]} << 16 | u32{at[3]} << 24;
}
u16 ubx_get_u16_le(const u8 *at) { return static_cast<u16>(at[0] | at[1] << 8); }

void ubx_checksum(const u8 *data, u32 length, u8 *ck_a, u8 *ck_b) {
    u8 a = *ck_a;
    u8 b = *ck_b;
    for (u32 i = 0; i < length; ++i) {
        a = static_cast<u8>(a + data[i]);
        b = static_cast<u8>(b + a);
    }
    *ck_a = a;
    *ck_b = b;
}

u32 ubx_frame_checksum(u8 *frame, u32 length_minus_2) {
    if (length_minus_2 < 2 || frame[0] != UBX_SYNC_1 || frame[1] != UBX_SYNC_2) {
        return 0;
    }
    u8 a = 0;
    u8 b = 0;
    ubx_checksum(frame + 2, length_minus_2 - 2, &a, &b);
    frame[length_minus_2] = a;
    frame[length_minus_2 + 1] = b;
    return length_minus_2 + 2;
}

void ubx_send(PortHandle *port, u8 *frame, u32 length) {
    frame[0] = UBX_SYNC_1;
    frame[1] = UBX_SYNC_2;
    ubx_frame_checksum(frame, length - 2);
    if (g_ubx.observer != nullptr) {
        g_ubx.observer(frame, length);
    }
    if (port == nullptr) {
        return;
    }
    const u16 written = port_write(port, frame, static_cast<u16>(length));
    if (written != length) {
        evlog_record(UBX_EVLOG_SHORT_WRITE, SYS_HERE(), written, length);
    }
}

void ubx_send_message(PortHandle *port, u8 cls, u8 id, const u8 *payload, u16 length) {
    Frame f;
    const u16 n = length > UBX_PAYLOAD_MAX ? UBX_PAYLOAD_MAX : length;
    if (n != 0) {
        std::memcpy(f.payload(), payload, n);
    }
    f.send(port, cls, id, n);
}

u32 ubx_generation(void) { return g_ubx.generation; }

void ubx_add_generation_callback(UbxGenerationFn callback) {
    if (g_ubx.callback_count >= kMaxGenerationCallbacks) {
        fatal(g_ubx.callback_count, 0, SYS_HERE());
    }
    g_ubx.callbacks[g_ubx.callback_count++] = callback;
}

void ubx_attach_port(PortHandle *port) {
    g_ubx.port = port;
    ubx_poll_mon_ver(port);
    if (g_ubx.version_timer == nullptr) {
        g_ubx.version_timer = tmr_create_callback(version_poll_expired);
    }
    tmr_start(g_ubx.version_timer, UBX_VERSION_POLL_MS);
}

PortHandle *ubx_port(void) { return g_ubx.port; }

void ubx_on_version(u16 length, const u8 *payload) {
    if (g_ubx.generation != 0 || length < kVersionMinBytes) {
        return;
    }
    u32 generation = 1;
    static const char kGeneration2[10] = {'0', '0', '0', 'A', '0', '0', '0', '0', 0, 0};
    if (std::memcmp(payload + kHardwareVersionAt, kGeneration2, sizeof kGeneration2) == 0) {
        generation = 2;
    }
    g_ubx.generation = generation;
    if (nv_begin()) {
        nv_write(kNvItemGeneration, &generation, sizeof generation);
        nv_end(nullptr);
    }
    void *at = msg_alloc_call(TASK_PERS, tell_generation, sizeof generation);
    std::memcpy(at, &generation, sizeof generation);
    msg_post(TASK_PERS);
}

// Builders.

void ubx_send_aid_ini(PortHandle *port, const UbxAidIni *ini, u8 lla_form) {
    Frame f;
    u8 *p = f.payload();
    ubx_put_u32_le(static_cast<u32>(ini->latitude), p + 0);
    ubx_put_u32_le(static_cast<u32>(ini->longitude), p + 4);
    ubx_put_u32_le(static_cast<u32>(ini->altitude), p + 8);
    ubx_put_u32_le(ini->position_accuracy, p + 12);
    ubx_put_u16_le(0, p + 16);
    ubx_put_u16_le(ini->week, p + 18);
    ubx_put_u32_le(ini->time_of_week_ms, p + 20);
    ubx_put_u32_le(ini->time_accuracy_ms, p + 28);
    u32 flags = 0x08;
    if (ini->position_accuracy != 0xFFFFFFFF) {
        flags |= 0x01;
    }
    if (ini->time_accuracy_ms != 0xFFFFFFFF) {
        flags |= 0x02;
    }
    if (lla_form != 0) {
        flags |= 0x20;
        if (ini->altitude == 0x7FFFFFFF) {
            flags |= 0x40;
        }
    }
    ubx_put_u32_le(flags, p + 44);
    f.send(port, UBX_CLASS_AID, UBX_ID_AID_INI, 48);
}

void ubx_send_aid_ini_lla(PortHandle *port, const UbxAidIni *ini) { ubx_send_aid_ini(port, ini, 1); }

void ubx_poll_aid_alm(PortHandle *port, u8 satellite) {
    ubx_send_message(port, UBX_CLASS_AID, UBX_ID_AID_ALM, &satellite, 1);
}

void ubx_send_aid_alm(PortHandle *port, u32 satellite, u32 week, const u32 *words8) {
    Frame f;
    u8 *p = f.payload();
    ubx_put_u32_le(satellite, p);
    ubx_put_u32_le(week, p + 4);
    if (week == 0) {
        f.send(port, UBX_CLASS_AID, UBX_ID_AID_ALM, 8);
        return;
    }
    for (u32 i = 0; i < 8; ++i) {
        ubx_put_u32_le(words8[i], p + 8 + 4 * i);
    }
    f.send(port, UBX_CLASS_AID, UBX_ID_AID_ALM, 40);
}

void ubx_poll_aid_eph(PortHandle *port, u8 satellite) {
    ubx_send_message(port, UBX_CLASS_AID, UBX_ID_AID_EPH, &satellite, 1);
}

void ubx_send_aid_eph(PortHandle *port, u32 satellite, u32 how, const u32 *words24) {
    Frame f;
    u8 *p = f.payload();
    ubx_put_u32_le(satellite, p);
    ubx_put_u32_le(how, p + 4);
    if (how == 0) {
        f.send(port, UBX_CLASS_AID, UBX_ID_AID_EPH, 8);
        return;
    }
    for (u32 i = 0; i < 24; ++i) {
        ubx_put_u32_le(words24[i], p + 8 + 4 * i);
    }
    f.send(port, UBX_CLASS_AID, UBX_ID_AID_EPH, 104);
}

void ubx_poll_aid_hui(PortHandle *port) {
    ubx_send_message(port, UBX_CLASS_AID, UBX_ID_AID_HUI, nullptr, 0);
}

void ubx_send_aid_hui(PortHandle *port, const u8 *hui72) {
    ubx_send_message(port, UBX_CLASS_AID, UBX_ID_AID_HUI, hui72, 72);
}

void ubx_send_cfg_rst(PortHandle *port, u16 clear_mask, u8 reset_mode) {
    Frame f;
    ubx_put_u16_le(clear_mask & 0x1FF, f.payload());
    f.payload()[2] = reset_mode;
    f.send(port, UBX_CLASS_CFG, UBX_ID_CFG_RST, 4);
}

void ubx_send_cfg_prt(PortHandle *port, const UbxPortSettings *s) {
    Frame f;
    u8 *p = f.payload();
    p[0] = s->port_id;
    ubx_put_u16_le(s->tx_ready, p + 2);
    const u32 mode = s->port_id == 4 ? 0x3200
                                     : 0x10 | u32{s->char_length_code} << 6 |
                                           u32{s->parity_code} << 9 | u32{s->stop_bits_code} << 12;
    ubx_put_u32_le(mode, p + 4);
    ubx_put_u32_le(s->baud, p + 8);
    ubx_put_u16_le(static_cast<u16>(0x03 | (s->rtcm_in != 0 ? 0x24 : 0)), p + 12);
    ubx_put_u16_le(0x03, p + 14);
    f.send(port, UBX_CLASS_CFG, UBX_ID_CFG_PRT, 20);
}

void ubx_send_cfg_nav5(PortHandle *port, const UbxNav5 *nav) {
    Frame f;
    u8 *p = f.payload();
    ubx_put_u16_le(nav->mask, p);
    p[2] = nav->dynamic_model;
    p[3] = nav->fix_mode;
    ubx_put_u32_le(static_cast<u32>(nav->fixed_altitude), p + 4);
    ubx_put_u32_le(nav->fixed_altitude_variance, p + 8);
    p[12] = static_cast<u8>(nav->min_elevation);
    p[13] = nav->dr_limit;
    ubx_put_u16_le(nav->pdop, p + 14);
    ubx_put_u16_le(nav->tdop, p + 16);
    ubx_put_u16_le(nav->position_accuracy, p + 18);
    ubx_put_u16_le(nav->time_accuracy, p + 20);
    p[22] = nav->static_hold;
    p[23] = nav->dgnss_timeout;
    f.send(port, UBX_CLASS_CFG, UBX_ID_CFG_NAV5, 36);
}

void ubx_send_cfg_navx5(PortHandle *port, const u8 *payload40) {
    ubx_send_message(port, UBX_CLASS_CFG, UBX_ID_CFG_NAVX5, payload40, 40);
}

void ubx_send_cfg_sbas(PortHandle *port, u8 enabled, u8 test_mode, u8 all_satellites) {
    Frame f;
    u8 *p = f.payload();
    p[0] = static_cast<u8>((enabled != 0 ? 1 : 0) | (test_mode != 0 ? 2 : 0));
    p[1] = 7;
    p[2] = 3;
    p[3] = all_satellites != 0 ? 0x7F : 0;
    ubx_put_u32_le(all_satellites != 0 ? 0xFFFFFFFF : 4, p + 4);
    f.send(port, UBX_CLASS_CFG, UBX_ID_CFG_SBAS, 8);
}

void ubx_send_cfg_gnss(PortHandle *port, u32 selection) {
    Frame f;
    u8 *p = f.payload();
    p[0] = 0;
    p[1] = 22;
    p[2] = 22;
    p[3] = 4;
    struct Block {
        u8 id, reserved, max;
        u8 enabled;
    };
    const Block blocks[4] = {{0, 4, 255, selection == 0 ? u8{1} : u8{0}},
                             {1, 1, 3, 0},
                             {5, 0, 3, 0},
                             {6, 8, 255, selection == 6 ? u8{1} : u8{0}}};
    for (u32 i = 0; i < 4; ++i) {
        u8 *b = p + 4 + 8 * i;
        b[0] = blocks[i].id;
        b[1] = blocks[i].reserved;
        b[2] = blocks[i].max;
        b[3] = 0;
        ubx_put_u32_le(blocks[i].enabled, b + 4);
    }
    f.send(port, UBX_CLASS_CFG, UBX_ID_CFG_GNSS, 36);
}

void ubx_poll_mon_hw(PortHandle *port) {
    ubx_send_message(port, UBX_CLASS_MON, UBX_ID_MON_HW, nullptr, 0);
}
void ubx_poll_mon_ver(PortHandle *port) {
    ubx_send_message(port, UBX_CLASS_MON, UBX_ID_MON_VER, nullptr, 0);
}
void ubx_poll_mon_rf(PortHandle *port) {
    ubx_send_message(port, UBX_CLASS_MON, UBX_ID_MON_RF, nullptr, 0);
}

void ubx_send_power_request(PortHandle *port, u32 duration_ms) {
    Frame f;
    ubx_put_u32_le(duration_ms, f.payload());
    ubx_put_u32_le(2, f.payload() + 4);
    f.send(port, UBX_CLASS_RXM, UBX_ID_RXM_PMREQ, 8);
}

void ubx_send_valset(PortHandle *port, u8 layers, const UbxItem *items, u32 count) {
    Frame f;
    u8 *p = f.payload();
    p[0] = 0;
    p[1] = layers;
    u32 n = 4;
    for (u32 i = 0; i < count; ++i) {
        const u32 size = item_size(items[i].key);
        if (size == 0 || n + 4 + size > UBX_PAYLOAD_MAX) {
            continue;  // a key without a value size, or no room: not sent
        }
        ubx_put_u32_le(items[i].key, p + n);
        n += 4;
        for (u32 b = 0; b < size; ++b) {
            p[n + b] = static_cast<u8>(items[i].value >> (8 * b));
        }
        n += size;
    }
    f.send(port, UBX_CLASS_CFG, UBX_ID_CFG_VALSET, static_cast<u16>(n));
}

void ubx_send_antenna_items(PortHandle *port) {
    static const UbxItem kItems[] = {{0x20A30036, 5}, {0x10A3002E, 1}, {0x10A30034, 0}};
    ubx_send_valset(port, 3, kItems, 3);
}

namespace {

// Generation 1's UART codes in generation 2's terms.
u64 data_bits_item(u8 char_length_code) { return char_length_code == 2 ? 1 : 0; }  // 7 or 8
u64 parity_item(u8 parity_code) {
    if ((parity_code & 0x6) == 0x4) {
        return 0;  // none
    }
    return (parity_code & 1) != 0 ? 1 : 2;  // odd, even
}
u64 stop_bits_item(u8 stop_bits_code) {
    static const u8 kStop[4] = {1, 3, 2, 0};  // 1, 2, 1.5 and 0.5 stop bits
    return kStop[stop_bits_code & 3];
}

// Item lists of the builders stay within one frame: at most this many items each.
constexpr u32 ITEMS_MAX = 16;

struct ItemList {
    UbxItem items[ITEMS_MAX];
    u32 n = 0;
    void add(u32 key, u64 value) {
        if (n < ITEMS_MAX) {
            items[n++] = UbxItem{key, value};
        }
    }
    void send(PortHandle *port, u8 layers) const {
        if (n != 0) {
            ubx_send_valset(port, layers, items, n);
        }
    }
};

// Apply bits of CFG-NAV5's mask.
enum : u16 {
    NAV5_DYN = 0x0001,
    NAV5_MIN_EL = 0x0002,
    NAV5_POS_FIX = 0x0004,
    NAV5_POS_MASK = 0x0010,
    NAV5_TIME_MASK = 0x0020,
    NAV5_STATIC_HOLD = 0x0040,
    NAV5_DGNSS = 0x0080,
};

// Apply bits of CFG-NAVX5's first mask.
enum : u16 {
    NAVX5_MIN_MAX = 0x0004,
    NAVX5_MIN_CNO = 0x0008,
    NAVX5_INI_FIX_3D = 0x0040,
    NAVX5_WKN_ROLL = 0x0200,
};

}  // namespace

void ubx_send_port_items(PortHandle *port, const UbxPortSettings *s) {
    ItemList first;
    first.add(0x10050007, 0);
    first.send(port, 3);

    ItemList second;
    const u32 tx_ready = s->tx_ready;
    second.add(0x10A20001, tx_ready & 1);
    second.add(0x10A20002, (tx_ready >> 1) & 1);
    second.add(0x20A20003, (tx_ready >> 2) & 0x1F);
    second.add(0x30A20004, tx_ready >> 7);
    second.add(0x20A20005, s->port_id == 4 ? 1 : 0);
    if (s->port_id == 4) {
        second.add(0x20640001, 50);  // the SPI's idle-byte limit of generation 1's mode word
        second.add(0x10640002, 0);
        second.add(0x10640003, 0);
        second.add(0x10790002, 1);
        second.add(0x107A0002, 1);
        second.add(0x10790001, 1);
        second.add(0x107A0001, 1);
        second.add(0x10640005, 0);
        second.add(0x10640006, 1);
    } else {
        second.add(0x20520003, data_bits_item(s->char_length_code));
        second.add(0x40520001, s->baud);
        second.add(0x20520004, parity_item(s->parity_code));
        second.add(0x20520002, stop_bits_item(s->stop_bits_code));
        second.add(0x10730002, 1);
        second.add(0x10740002, 1);
        second.add(0x10730001, 1);
        second.add(0x10740001, 1);
        second.add(0x10520005, 1);
    }
    second.send(port, 3);
}

void ubx_send_nav_items(PortHandle *port, const UbxNav5 *nav) {
    ItemList l;
    const u16 m = nav->mask;
    if ((m & NAV5_DYN) != 0) {
        l.add(0x20110021, nav->dynamic_model);
    }
    if ((m & NAV5_POS_FIX) != 0) {
        l.add(0x20110011, nav->fix_mode);
        l.add(0x401100C1, static_cast<u32>(nav->fixed_altitude));
        l.add(0x401100C2, nav->fixed_altitude_variance);
    }
    if ((m & NAV5_MIN_EL) != 0) {
        l.add(0x201100A4, static_cast<u8>(nav->min_elevation));
    }
    if ((m & NAV5_POS_MASK) != 0) {
        l.add(0x301100B1, nav->pdop);
        l.add(0x301100B2, nav->tdop);
        l.add(0x301100B3, nav->position_accuracy);
    }
    if ((m & NAV5_TIME_MASK) != 0) {
        l.add(0x301100B4, nav->time_accuracy);
    }
    if ((m & NAV5_STATIC_HOLD) != 0) {
        l.add(0x20250038, nav->static_hold);
    }
    if ((m & NAV5_DGNSS) != 0) {
        l.add(0x201100C4, nav->dgnss_timeout);
    }
    l.send(port, 3);
}

void ubx_send_step6_items(PortHandle *port) {
    ItemList l;
    l.add(0x10110025, 1);
    l.send(port, 1);
}

void ubx_send_navx_items(PortHandle *port, const u8 *payload40) {
    ItemList l;
    const u16 m = ubx_get_u16_le(payload40 + 2);
    if ((m & NAVX5_MIN_MAX) != 0) {
        l.add(0x201100A1, payload40[10]);
        l.add(0x201100A2, payload40[11]);
    }
    if ((m & NAVX5_MIN_CNO) != 0) {
        l.add(0x201100A3, payload40[12]);
    }
    if ((m & NAVX5_INI_FIX_3D) != 0) {
        l.add(0x10110013, payload40[14] != 0 ? 1 : 0);
    }
    if ((m & NAVX5_WKN_ROLL) != 0) {
        l.add(0x30110017, ubx_get_u16_le(payload40 + 18));
    }
    l.send(port, 3);
}

void ubx_send_gnss_items(PortHandle *port, u32 selection) {
    const u64 gps = selection == 0 ? 1 : 0;
    const u64 glonass = selection == 6 ? 1 : 0;
    ItemList l;
    l.add(0x1031001F, gps);
    l.add(0x10310020, 0);  // SBAS
    l.add(0x10310024, 0);  // QZSS and its two signals
    l.add(0x10310012, 0);
    l.add(0x10310025, glonass);
    l.add(0x10310018, glonass);
    l.add(0x10310021, 0);  // Galileo
    l.add(0x10310022, 0);  // BeiDou and its two signals
    l.add(0x1031000D, 0);
    l.add(0x1031000F, 0);
    l.add(0x10310014, 0);
    l.send(port, 3);
}

void ubx_send_sbas_items(PortHandle *port, u8 test_mode, u8 all_satellites) {
    ItemList l;
    l.add(0x10360002, test_mode != 0 ? 1 : 0);
    l.add(0x10360003, 1);
    l.add(0x10360004, 1);
    l.add(0x10360005, 1);
    // Generation 1's two scan words: the low 32 satellites and the next seven.
    l.add(0x50360006, all_satellites != 0 ? 0x7FFFFFFFFFull : 4);
    l.send(port, 3);
}

void ubx_set_gnss_result_callback(UbxGnssResultFn callback) { g_ubx.gnss_result = callback; }
void ubx_wait_gnss_answer(u8 on) { g_ubx.gnss_wait = on; }

// Reception.

void ubx_rx_start(void) {
    abandon();
    g_ubx.rx = static_cast<RxRecord *>(mem_calloc(1, sizeof(RxRecord)));
    g_ubx.rx->state = RX_SECOND_SYNC;
}

u32 ubx_receive(PortHandle *port, u16 available) {
    RxRecord *r = g_ubx.rx;
    if (r == nullptr) {
        return 1;
    }
    u16 n = available;
    while (n > 0) {
        if (r->state == RX_SECOND_SYNC) {
            u8 byte = 0;
            if (port_read(port, &byte, 1) != 1) {
                return 0;
            }
            --n;
            if (byte != UBX_SYNC_2) {
                abandon();
                return 1;
            }
            r->state = RX_HEADER;
            r->read = 0;
            r->wanted = sizeof r->header;
            continue;
        }
        u8 *part = r->state == RX_HEADER    ? r->header
                   : r->state == RX_PAYLOAD ? r->payload
                   : r->state == RX_CHECKSUM ? r->checksum
                                             : nullptr;
        if (part == nullptr) {
            evlog_record(UBX_EVLOG_STATE, SYS_HERE(), r->state, 0);
            abandon();
            return 1;
        }
        const u16 take = n < r->wanted ? n : r->wanted;
        const u16 got = port_read(port, part + r->read, take);
        if (got == 0) {
            return 0;  // the next notification goes on
        }
        n = static_cast<u16>(n - got);
        r->read = static_cast<u16>(r->read + got);
        r->wanted = static_cast<u16>(r->wanted - got);
        if (r->wanted != 0) {
            continue;
        }
        r->read = 0;
        if (r->state == RX_HEADER) {
            r->payload_length = ubx_get_u16_le(r->header + 2);
            if (r->payload_length > UBX_PAYLOAD_MAX) {
                evlog_record_input(UBX_EVLOG_TOO_LONG, SYS_HERE(),
                                   class_id(r->header[0], r->header[1]), r->payload_length);
                abandon();
                return 1;
            }
            r->state = r->payload_length == 0 ? RX_CHECKSUM : RX_PAYLOAD;
            r->wanted = r->payload_length == 0 ? 2 : r->payload_length;
        } else if (r->state == RX_PAYLOAD) {
            r->state = RX_CHECKSUM;
            r->wanted = 2;
        } else {
            r->state = RX_FINISHED;
            g_ubx.rx = nullptr;
            post_record(r);
            return 1;
        }
    }
    return 0;
}

void ubx_dispatch(u8 cls, u8 id, u16 length, const u8 *payload) {
    switch (class_id(cls, id)) {
    case class_id(UBX_CLASS_ACK, UBX_ID_ACK_NAK):
    case class_id(UBX_CLASS_ACK, UBX_ID_ACK_ACK):
        if (g_ubx.gnss_wait != 0 && length >= 2 && payload[0] == UBX_CLASS_CFG &&
            payload[1] == UBX_ID_CFG_GNSS) {
            g_ubx.gnss_wait = 0;
            if (g_ubx.gnss_result != nullptr) {
                g_ubx.gnss_result(id == UBX_ID_ACK_ACK ? 1 : 0);
            }
        }
        break;
    case class_id(UBX_CLASS_MON, UBX_ID_MON_HW):
        if (length == 60 || length == 68) {
            check_antenna(payload[20], cls, id);
            start_upload_once();
        }
        break;
    case class_id(UBX_CLASS_MON, UBX_ID_MON_RF):
        if (length > 27) {
            check_antenna(payload[6], cls, id);
            start_upload_once();
        }
        break;
    case class_id(UBX_CLASS_MON, UBX_ID_MON_VER):
        ubx_on_version(length, payload);
        break;
    case class_id(UBX_CLASS_AID, UBX_ID_AID_ALM):
    case class_id(UBX_CLASS_AID, UBX_ID_AID_EPH):
    case class_id(UBX_CLASS_AID, UBX_ID_AID_HUI):
    case class_id(UBX_CLASS_MGA, UBX_ID_MGA_ACK):
    case class_id(UBX_CLASS_MGA, UBX_ID_MGA_DBD):
        gps_assist_on_answer(cls, id, length, payload);
        break;
    default:
        break;
    }
}

void ubx_set_sent_observer(UbxSentFn observer) { g_ubx.observer = observer; }

void ubx_set_frame_hook_for_tests(UbxFrameHook hook) { g_ubx.frame_hook = hook; }

void ubx_reset_for_tests(void) {
    abandon();
    tmr_delete(&g_ubx.version_timer);
    g_ubx = Driver{};
}
