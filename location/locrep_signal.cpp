// location/locrep_signal.cpp
#include "location/locrep_signal.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct LocrepSignalState {
    u32 state;
    u16 rate_mode;
    u8 with_position;
    SessPeriodicContext poll;
    u8 toggle;
    u8 block[LOCREP_SIGNAL_BLOCK];
};
LocrepSignalState g{};

u32 tenths(GpsTenths v) {
    return v.whole > 0 ? static_cast<u32>(v.whole) * 10 + v.tenths : v.whole == 0 ? v.tenths : 0;
}

const void *build(void) {
    if (g.state != LOCREP_SIGNAL_ACTIVE) {
        return nullptr;
    }
    GpsFix fix;
    (void)gps_get_current_fix(&fix);
    locrep_signal_fill(g.block, &fix, g.poll.mode, g.poll.flag, g.with_position, &g.toggle);
    return g.block;
}

}  // namespace

void locrep_signal_fill(u8 *block, const GpsFix *fix, u32 mode_word, u8 poll_flag,
                        u8 with_position, u8 *toggle) {
    if (mode_word == 1) {
        block[0] = 0x01;
        block[1] = *toggle != 0 ? 0x2C : 0x2A;
        block[2] = *toggle != 0 ? 0x2D : 0x2B;
        *toggle = *toggle != 0 ? 0 : 1;
    } else {
        block[0] = 0x03;
        block[1] = 0x2A;
    }
    block[3] = 0xA4;
    block[4] = 0x0E;
    std::memset(block + 5, 0, LOCREP_SIGNAL_BLOCK - 5);
    u32 flags = poll_flag != 0 ? 0x40u : 0u;
    if (with_position == 0) {
        flags |= 0x30u;
    } else if (fix->status == GPS_STATUS_VALID || fix->status == GPS_STATUS_STALE) {
        be16_put(block + 5, static_cast<u16>(fix->lat_fraction));
        block[7] = static_cast<u8>((fix->lat_minutes & 0x7F) | (fix->lat_hemisphere != GPS_NORTH ? 0x80 : 0));
        block[8] = static_cast<u8>(fix->lat_degrees);
        be16_put(block + 9, static_cast<u16>(fix->lon_fraction));
        block[11] = static_cast<u8>((fix->lon_minutes & 0x7F) | (fix->lon_hemisphere != GPS_EAST ? 0x80 : 0));
        block[12] = static_cast<u8>(fix->lon_degrees);
        const u32 second = u32{fix->hour} * 3600 + u32{fix->minute} * 60 + fix->second;
        be16_put(block + 13, static_cast<u16>(second));
        flags |= (second & 0x10000) != 0 ? 0x80u : 0u;
        if (fix->status == GPS_STATUS_VALID) {
            const u32 course = tenths(fix->course) & 0xFFF;
            const u32 speed = tenths(fix->speed) & 0xFFF;
            block[15] = static_cast<u8>(course);
            block[16] = static_cast<u8>(speed);
            block[17] = static_cast<u8>((course >> 8) | (speed >> 8) << 4);
            flags |= 0x10u;
            flags |= fix->satellites_seen_last > 15 ? 15u : fix->satellites_seen_last;
        }
    }
    block[18] = static_cast<u8>(flags);
}

void locrep_signal_configure(void) {
    if (g.state == LOCREP_SIGNAL_ACTIVE) {
        g.state = LOCREP_SIGNAL_IDLE;
    }
    if (chan_is_net_mode_one() == 0) {
        return;
    }
    if (!db_is_open(1)) {
        fatal(0, LOCREP_FIELD_SIGNAL_RATE, SYS_HERE());
    }
    const u16 network = chan_get_network_index();
    g.rate_mode = static_cast<u16>(db_read_field(nullptr, LOCREP_FIELD_SIGNAL_RATE, network, 0, 16, false, false));
    if (g.rate_mode == 0) {
        return;
    }
    if (g.state == LOCREP_SIGNAL_NEVER) {
        g.with_position = db_read_field(nullptr, LOCREP_FIELD_GPS_CONFIGURED, 0, 0, 8, false, false) != 0 ? 1 : 0;
        sess_register_periodic_source(2, locrep_signal_poll);
    }
    g.state = LOCREP_SIGNAL_ACTIVE;
}

u32 locrep_signal_poll(const SessPeriodicContext *poll, SessPeriodicGetter *getter) {
    if (g.state != LOCREP_SIGNAL_ACTIVE || poll == nullptr) {
        return 0;
    }
    const bool due = g.rate_mode == 1 || (g.rate_mode == 2 && poll->flag != 0);
    if (!due) {
        return 0;
    }
    g.poll = *poll;
    *getter = build;
    return 1;
}

u32 locrep_signal_state(void) { return g.state; }
void locrep_signal_reset_for_tests(void) { g = LocrepSignalState{}; }
void locrep_signal_activate_for_tests(u16 rate_mode, u8 with_position) {
    g.state = LOCREP_SIGNAL_ACTIVE;
    g.rate_mode = rate_mode;
    g.with_position = with_position;
}
