// tests/location/netns_gps_board.h: the board of the location tests that run the whole radio in
// real time on its host link's TUN interface (in a namespace the test makes), with a GPS receiver
// that gives the same NMEA fix every second for ten minutes.
#pragma once
#include "sim/supervisor.h"

inline sim::BoardOptions netns_gps_board_options() {
    sim::BoardOptions o;
    o.clock = KClockMode::REAL_TIME;
    o.wall_limit_ms = 0;
    o.hostlink.mode = sim::net::HostLinkMode::TUN;
    o.gps_receiver = true;
    o.gps_options.generation = 1;
    o.gps_options.powered = [] { return true; };
    o.gps_options.nmea = true;
    for (int s = 0; s < 600; ++s) {
        o.gps_options.positions.push_back({45.5, 9.2, 100.0, 12.3, 270.0});
    }
    return o;
}
