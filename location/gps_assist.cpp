// location/gps_assist.cpp
#include "location/gps_assist.h"

#include <cstring>

#include "BaseLibrary/civil_time.h"
#include "board/rtc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/gps_fix.h"
#include "location/ubx.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

// ---- NV writes: on a change, at most once a minute (a change inside the minute goes out when
// the minute is over), and at power-down ------------------------------------------------------

u8 g_store_held[GPS_ASSIST_STORE_BYTES];
u8 g_position_held[sizeof(GpsPosition)];
NvSpacedItem g_store_nv{GPS_ASSIST_NV_ITEM, GPS_ASSIST_STORE_BYTES, g_store_held, TASK_PERS};
NvSpacedItem g_position_nv{GPS_POSITION_NV_ITEM, sizeof(GpsPosition), g_position_held, TASK_PERS};
bool g_flush_registered;

void spaced_flush_all(void) {
    nvdefer_spaced_flush(&g_store_nv);
    nvdefer_spaced_flush(&g_position_nv);
}

// A change of an item (an erase when value is null).
void spaced_put(NvSpacedItem &s, const u8 *value) {
    if (!g_flush_registered) {
        g_flush_registered = true;
        nvdefer_register(spaced_flush_all);
    }
    if (value == nullptr) {
        nvdefer_spaced_erase(&s);
    } else {
        nvdefer_spaced_write(&s, value);
    }
}

// ---- images ---------------------------------------------------------------------------------

void position_encode(const GpsPosition &p, u8 *out) {
    be32_put(out, static_cast<u32>(p.latitude));
    be32_put(out + 4, static_cast<u32>(p.longitude));
    be32_put(out + 8, static_cast<u32>(p.altitude));
    be32_put(out + 12, p.accuracy);
}

GpsPosition position_decode(const u8 *in) {
    return GpsPosition{static_cast<s32>(be32_get(in)), static_cast<s32>(be32_get(in + 4)),
                       static_cast<s32>(be32_get(in + 8)), be32_get(in + 12)};
}

u8 *alm_slot(u8 *store, u32 slot) { return store + GPS_ASSIST_ALM_AT + slot * GPS_ASSIST_ALM_BYTES; }
u8 *eph_slot(u8 *store, u32 slot) { return store + GPS_ASSIST_EPH_AT + slot * GPS_ASSIST_EPH_BYTES; }

// ---- state ----------------------------------------------------------------------------------

enum : u32 { UPLOAD_IDLE = 0, UPLOAD_SENDING = 1, UPLOAD_WAIT_ACK = 2, UPLOAD_SENT = 3 };

struct Assist {
    PortHandle *port = nullptr;
    GpsPosition position{0, 0, GPS_ALTITUDE_NONE, GPS_ACCURACY_INVALID};  // the RAM copy
    u8 have_first = 0;  // a valid position was kept since start
    u8 store[GPS_ASSIST_STORE_BYTES] = {};  // the RAM copy of NV item 42
    // generation-1 upload
    u32 upload_phase = 4;
    s32 upload_index = -1;
    u32 budget = 0;
    // generation-2 upload (0 idle .. 6)
    u32 upload_state = 0;
    u32 upload_db_index = 0;
    // collection
    u8 collecting = 0;
    u32 collect_phase = 0;
    u32 collect_satellite = 0;
    void (*idle_callback)(void) = nullptr;
    Timer *upload_timer = nullptr;
    Timer *tick_timer = nullptr;
    Timer *period_timer = nullptr;
    Timer *save_timer = nullptr;
};
Assist g_a;

void delete_timer(Timer **t) {
    if (*t != nullptr) {
        tmr_delete(t);
    }
}

void start_timer(Timer **t, TmrFn alarm, u32 ms) {
    if (tmr_is_valid(*t) == 0) {
        *t = tmr_create_callback(alarm);
    }
    tmr_stop(*t);
    tmr_start(*t, ms);
}

// Reads NV item 42 into the RAM copy; 1 when it is present and marked valid.
u32 load_store(void) {
    const int valid = nvdefer_spaced_read(&g_store_nv, g_a.store);
    return valid != 0 && be32_get(g_a.store) == 1 ? 1 : 0;
}

void write_store(void) { spaced_put(g_store_nv, g_a.store); }

void save_position(void) {
    if (g_a.position.accuracy == GPS_ACCURACY_INVALID) {
        return;
    }
    u8 image[sizeof(GpsPosition)];
    position_encode(g_a.position, image);
    spaced_put(g_position_nv, image);
}

// ---- collection (generation 1) ------------------------------------------------------------

void collection_tick(void *);
void tick_alarm(void) { msg_post_call(TASK_PERS, collection_tick); }

void collection_done(void) {
    if (be32_get(g_a.store) != 1) {
        evlog_record(GPS_ASSIST_EVLOG_NOT_VALID, SYS_HERE(), 0, 0);
    }
    write_store();
    g_a.collecting = 0;
    g_a.collect_phase = 0;
    if (void (*callback)(void) = g_a.idle_callback) {
        g_a.idle_callback = nullptr;
        callback();
    }
}

void collection_tick(void *) {
    PortHandle *port = g_a.port;
    if (port == nullptr || g_a.collecting == 0) {
        return;
    }
    switch (g_a.collect_phase) {
    case 0:
        g_a.collect_phase = 1;
        g_a.collect_satellite = 0;
        if (load_store() == 0) {
            std::memset(g_a.store, 0, sizeof g_a.store);
            for (u32 i = 0; i < GPS_ASSIST_SATELLITES; ++i) {
                be32_put(alm_slot(g_a.store, i), i + 1);
                be32_put(eph_slot(g_a.store, i), i + 1);
            }
            be32_put(g_a.store, 1);
        }
        [[fallthrough]];
    case 1:
        if (++g_a.collect_satellite <= GPS_ASSIST_SATELLITES) {
            ubx_poll_aid_eph(port, static_cast<u8>(g_a.collect_satellite));
        } else {
            g_a.collect_satellite = 0;
            g_a.collect_phase = 2;
            ubx_poll_aid_hui(port);
        }
        break;
    case 2:
        g_a.collect_phase = 3;
        [[fallthrough]];
    case 3:
        if (++g_a.collect_satellite <= GPS_ASSIST_SATELLITES) {
            ubx_poll_aid_alm(port, static_cast<u8>(g_a.collect_satellite));
            break;
        }
        g_a.collect_phase = 4;
        [[fallthrough]];
    default:
        collection_done();
        break;
    }
}

void collection_start(void *);
void period_alarm(void) { msg_post_call(TASK_PERS, collection_start); }

// A collection, now and every 15 minutes; a stalled one goes on with its next poll.
void collection_start(void *) {
    if (g_a.port == nullptr) {
        return;
    }
    start_timer(&g_a.period_timer, period_alarm, GPS_ASSIST_PERIOD_MS);
    if (ubx_generation() == 2) {
        // The receiver's database is requested (an operation this receiver control leaves
        // empty); its MGA-DBD messages fill the table as they arrive.
        std::memset(g_a.store, 0, sizeof g_a.store);
        g_a.collecting = 1;
        return;
    }
    g_a.collecting = 1;
    collection_tick(nullptr);
}

void save_call(void *) { save_position(); }
void save_alarm(void) { msg_post_call(TASK_PERS, save_call); }

// ---- upload ---------------------------------------------------------------------------------

void upload_tick(void *);
void upload_alarm(void) { msg_post_call(TASK_PERS, upload_tick); }

void upload_tick_gen1(PortHandle *port) {
    g_a.budget = 0;
    if (g_a.upload_phase == 0) {
        g_a.upload_phase = 1;
        g_a.upload_index = -1;
        g_a.budget = 58;
    }
    while (g_a.upload_phase != 4 && g_a.budget <= GPS_ASSIST_UPLOAD_BUDGET) {
        if (g_a.upload_phase == 1 || g_a.upload_phase == 2) {
            if (++g_a.upload_index < static_cast<s32>(GPS_ASSIST_SATELLITES)) {
                const u8 *slot = eph_slot(g_a.store, static_cast<u32>(g_a.upload_index));
                u32 words[24];
                for (u32 i = 0; i < 24; ++i) {
                    words[i] = be32_get(slot + 8 + 4 * i);
                }
                const u32 how = be32_get(slot + 4);
                ubx_send_aid_eph(port, be32_get(slot), how, words);
                g_a.budget += how != 0 ? 114 : 18;
                continue;
            }
            if (g_a.upload_phase == 1) {
                ubx_send_aid_hui(port, g_a.store + GPS_ASSIST_HUI_AT);
                g_a.budget += 82;
            }
            g_a.upload_phase = 3;
            g_a.upload_index = -1;
        } else {
            if (++g_a.upload_index < static_cast<s32>(GPS_ASSIST_SATELLITES)) {
                const u8 *slot = alm_slot(g_a.store, static_cast<u32>(g_a.upload_index));
                u32 words[8];
                for (u32 i = 0; i < 8; ++i) {
                    words[i] = be32_get(slot + 8 + 4 * i);
                }
                const u32 week = be32_get(slot + 4);
                ubx_send_aid_alm(port, be32_get(slot), week, words);
                g_a.budget += week != 0 ? 50 : 18;
                continue;
            }
            g_a.upload_phase = 4;
        }
    }
    if (g_a.upload_phase == 4) {
        delete_timer(&g_a.upload_timer);
    } else {
        start_timer(&g_a.upload_timer, upload_alarm, GPS_ASSIST_UPLOAD_MS);
    }
}

void upload_tick(void *) {
    PortHandle *port = g_a.port;
    if (port == nullptr) {
        return;
    }
    if (ubx_generation() != 2) {
        upload_tick_gen1(port);
        return;
    }
    // Generation 2: one stored database message per tick, each waiting for its MGA-ACK (the
    // upload operation itself is left empty by this receiver control).
    if (g_a.upload_state != UPLOAD_SENDING) {
        return;
    }
    const u32 count = be32_get(g_a.store + GPS_ASSIST_DBD_COUNT_AT);
    if (g_a.upload_db_index >= count) {
        g_a.upload_state = UPLOAD_SENT;
        return;
    }
    ++g_a.upload_db_index;
    g_a.upload_state = UPLOAD_WAIT_ACK;
}

void store_slot(u8 *slot, u32 words, const u8 *payload) {
    for (u32 i = 0; i < words; ++i) {
        be32_put(slot + 4 * i, ubx_get_u32_le(payload + 4 * i));
    }
}

void on_mga(u8 id, u16 length, const u8 *payload) {
    if (id == UBX_ID_MGA_DBD) {
        const u32 count = be32_get(g_a.store + GPS_ASSIST_DBD_COUNT_AT);
        if (g_a.collecting == 0 || length > GPS_ASSIST_DBD_MAX || count >= GPS_ASSIST_DBD_SLOTS) {
            return;
        }
        std::memcpy(g_a.store + 4 + count * GPS_ASSIST_DBD_SLOT_BYTES, payload, length);
        be32_put(g_a.store + GPS_ASSIST_DBD_LENGTHS_AT + 4 * count, length);
        be32_put(g_a.store + GPS_ASSIST_DBD_COUNT_AT, count + 1);
        return;
    }
    // MGA-ACK: only the acknowledgement of a database message counts.
    if (length < 4 || payload[3] != UBX_ID_MGA_DBD) {
        return;
    }
    switch (g_a.upload_state) {
    case UPLOAD_WAIT_ACK:
        g_a.upload_state = UPLOAD_SENDING;
        msg_post_call(TASK_PERS, upload_tick);
        break;
    case UPLOAD_SENT:
        g_a.upload_state = 4;
        break;
    case 5:
        g_a.upload_state = 6;
        break;
    case 0:
    case 6:
        be32_put(g_a.store, 1);
        collection_done();
        break;
    default:
        break;
    }
}

}  // namespace

void gps_assist_open(PortHandle *port) { g_a.port = port; }

void gps_assist_close(void) {
    save_position();
    delete_timer(&g_a.upload_timer);
    delete_timer(&g_a.tick_timer);
    delete_timer(&g_a.period_timer);
    delete_timer(&g_a.save_timer);
    g_a.port = nullptr;
}

void gps_assist_store_position(const GpsPosition *position) {
    if (position == nullptr || position->accuracy == GPS_ACCURACY_INVALID) {
        return;
    }
    g_a.position = *position;
    if (g_a.have_first != 0) {
        return;
    }
    g_a.have_first = 1;
    save_position();
    if (tmr_is_valid(g_a.save_timer) == 0) {
        g_a.save_timer = tmr_create_callback(save_alarm);
    }
    tmr_start_periodic(g_a.save_timer, GPS_ASSIST_SAVE_MS);
    g_a.upload_state = g_a.upload_state == UPLOAD_WAIT_ACK || g_a.upload_state == UPLOAD_SENT ? 5 : 6;
    collection_start(nullptr);
}

// Time assistance on a missing RMC date: this receiver control leaves the operation empty (it would
// run only for the internal receiver without a fix while the port is held), so nothing is posted
// for it; the parser, which sees every sentence of the port, stays free of task messages.
void gps_post_clock_time(void) {}

namespace {
// The time-assistance operation: empty in this receiver control (it sends the receiver nothing).
void time_assist(const struct tm *) {}

void time_changed(void *payload) {
    if (payload == nullptr || g_a.port == nullptr || gps_port_is_internal() == 0 ||
        gps_has_valid_fix() != 0) {
        return;
    }
    time_assist(static_cast<const struct tm *>(payload));
}
}  // namespace

void loc_time_changed_post(const struct tm *tm) {
    if (tm == nullptr) {
        return;
    }
    void *payload = msg_alloc_call(TASK_PERS, time_changed, static_cast<u32>(sizeof *tm));
    std::memcpy(payload, tm, sizeof *tm);
    msg_post(TASK_PERS);
}

void gps_assist_upload_start(void) {
    PortHandle *port = g_a.port;
    if (port == nullptr || g_a.upload_state == 5 || g_a.upload_state == 6) {
        return;
    }
    UbxAidIni ini{};
    GpsPosition stored{};
    if (gps_assist_read_position(&stored) == 0) {
        stored = GpsPosition{0, 0, GPS_ALTITUDE_NONE, GPS_ACCURACY_INVALID};
    }
    ini.latitude = stored.latitude;
    ini.longitude = stored.longitude;
    ini.altitude = stored.altitude;
    ini.position_accuracy = stored.accuracy;
    ini.time_accuracy_ms = 0xFFFFFFFF;
    const u32 source = rtc_time_source();
    if (source == 1 || source == 2) {
        struct tm now {};
        u16 week = 0;
        u32 seconds = 0;
        if (rtc_get_time(&now) != -1 &&
            gps_time_to_gps_week(&now, GPS_LEAP_FROM_TABLE, &week, &seconds) != 0) {
            ini.week = week;
            ini.time_of_week_ms = seconds * 1000;
            ini.time_accuracy_ms = GPS_ASSIST_TIME_ACCURACY_MS;
        }
    } else if (source > 2) {
        evlog_record(GPS_ASSIST_EVLOG_TIME_SOURCE, SYS_HERE(), source, 0);
    }
    if (ubx_generation() != 2) {
        ubx_send_aid_ini_lla(port, &ini);
    }
    // Generation 2: the initial position and time operations are left empty.
    if (load_store() == 0) {
        std::memset(g_a.store, 0, sizeof g_a.store);
        be32_put(g_a.store, 1);
        return;  // nothing to upload
    }
    if (ubx_generation() == 2) {
        g_a.upload_state = UPLOAD_SENDING;
        g_a.upload_db_index = 0;
    } else {
        g_a.upload_phase = 0;
    }
    msg_post_call(TASK_PERS, upload_tick);
}

void gps_assist_on_answer(u8 cls, u8 id, u16 length, const u8 *payload) {
    if (cls == UBX_CLASS_MGA) {
        on_mga(id, length, payload);
        return;
    }
    if (cls != UBX_CLASS_AID) {
        return;
    }
    if ((id == UBX_ID_AID_ALM || id == UBX_ID_AID_EPH) && length >= 4) {
        const u32 satellite = ubx_get_u32_le(payload);
        if (satellite == 0 || satellite > GPS_ASSIST_SATELLITES) {
            evlog_record_input(GPS_ASSIST_EVLOG_SATELLITE, SYS_HERE(), satellite, id);
            return;
        }
        if (id == UBX_ID_AID_ALM && length == GPS_ASSIST_ALM_BYTES) {
            store_slot(alm_slot(g_a.store, satellite - 1), GPS_ASSIST_ALM_BYTES / 4, payload);
        } else if (id == UBX_ID_AID_EPH && length == GPS_ASSIST_EPH_BYTES) {
            store_slot(eph_slot(g_a.store, satellite - 1), GPS_ASSIST_EPH_BYTES / 4, payload);
        }
    } else if (id == UBX_ID_AID_HUI && length == GPS_ASSIST_HUI_BYTES) {
        std::memcpy(g_a.store + GPS_ASSIST_HUI_AT, payload, GPS_ASSIST_HUI_BYTES);
    }
    if (g_a.collecting != 0) {
        start_timer(&g_a.tick_timer, tick_alarm, GPS_ASSIST_TICK_MS);
    }
}

void gps_assist_when_idle(void (*callback)(void)) {
    if (ubx_generation() == 2 && g_a.collecting != 0) {
        g_a.idle_callback = callback;
        return;
    }
    if (callback != nullptr) {
        callback();
    }
}

u32 gps_assist_read_position(GpsPosition *out) {
    u8 image[sizeof(GpsPosition)];
    const int valid = nvdefer_spaced_read(&g_position_nv, image);
    *out = position_decode(image);
    return valid != 0 && out->accuracy != GPS_ACCURACY_INVALID ? 1 : 0;
}

void gps_assist_write_position(const GpsPosition *position) {
    g_a.position = *position;
    u8 image[sizeof(GpsPosition)];
    position_encode(*position, image);
    spaced_put(g_position_nv, image);
}

u32 gps_assist_read_store(u8 *out) {
    const int valid = nvdefer_spaced_read(&g_store_nv, out);
    return valid != 0 && be32_get(out) == 1 ? 1 : 0;
}

void gps_assist_write_store(const u8 *image) {
    std::memcpy(g_a.store, image, GPS_ASSIST_STORE_BYTES);
    write_store();
}

void gps_assist_erase_position(void) {
    g_a.position = GpsPosition{0, 0, GPS_ALTITUDE_NONE, GPS_ACCURACY_INVALID};
    spaced_put(g_position_nv, nullptr);
}

void gps_assist_erase_store(void) {
    std::memset(g_a.store, 0, sizeof g_a.store);
    spaced_put(g_store_nv, nullptr);
}

void gps_assist_reset_for_tests(void) {
    delete_timer(&g_a.upload_timer);
    delete_timer(&g_a.tick_timer);
    delete_timer(&g_a.period_timer);
    delete_timer(&g_a.save_timer);
    g_a = Assist{};
    g_store_nv = NvSpacedItem{GPS_ASSIST_NV_ITEM, GPS_ASSIST_STORE_BYTES, g_store_held, TASK_PERS};
    g_position_nv =
        NvSpacedItem{GPS_POSITION_NV_ITEM, sizeof(GpsPosition), g_position_held, TASK_PERS};
    g_flush_registered = false;
}

namespace {

// 1980-01-06 00:00:00 UTC in seconds since 1970.
constexpr s64 kGpsEpoch = 315964800;

// Seconds since the GPS epoch at which GPS − UTC rose by one second (18 from the last on).
constexpr s64 kLeapSteps[] = {46828800,  78364800,  109900800, 173059200,  252028800, 315187200,
                              346723200, 393984000, 425520000, 457056000,  504489600, 551750400,
                              599184000, 820108800, 914803200, 1025136000, 1119744000,
                              1167264000};

u32 leap_seconds_at(s64 since_epoch) {
    u32 leap = 0;
    for (s64 step : kLeapSteps) {
        if (since_epoch >= step) {
            ++leap;
        }
    }
    return leap;
}

}  // namespace

u32 gps_time_to_gps_week(const struct tm *time, u16 leap, u16 *week, u32 *seconds) {
    // The calendar is UTC (the firmware's own), so no time zone moves the result.
    struct tm t = *time;
    s64 since_1970 = 0;
    if (!civil_time_to_seconds(&t, &since_1970)) {
        return 0;
    }
    const s64 s = since_1970 - kGpsEpoch;
    if (s < 0) {
        return 0;
    }
    const s64 total = s + (leap == GPS_LEAP_FROM_TABLE ? leap_seconds_at(s) : leap);
    const s64 w = total / GPS_SECONDS_PER_WEEK;
    *week = static_cast<u16>(w);
    *seconds = static_cast<u32>(total - w * GPS_SECONDS_PER_WEEK);
    return 1;
}

u32 gps_assist_upload_phase_for_tests(void) { return g_a.upload_phase; }
u32 gps_assist_collection_phase_for_tests(void) { return g_a.collect_phase; }
