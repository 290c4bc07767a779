// platform/hw/gpsrx_model.h: the internal GPS receiver at the far side of a UART unit (serial
// port 2), below the seam: its UBX side. It is powered through port-expander 2 bit 2 (read back
// at every byte; an unpowered receiver hears and sends nothing), and an attach power-cycles it.
// It answers only at its generation's rate: generation 1 at 9,600 baud, generation 2 (hardware
// version "000A0000") at 38,400 baud; bytes at any other rate are noise to it.
//
// UBX answers (every other frame is taken silently):
//   MON-VER poll          MON-VER: 30-byte software version, the 10-byte hardware version at 30
//   MON-HW poll           60 bytes (generation 1) or 68 bytes (generation 2), antenna status at 20
//   MON-RF poll           one RF block (4 + 24 bytes)
//   CFG-NAV5 poll         the 36-byte navigation settings
//   CFG-* with a payload  ACK-ACK (CFG-GNSS: ACK-NAK under the knob); CFG-RST: none (it restarts)
//   AID-EPH poll          104 bytes (or 8 without data) for every satellite 1-32 asked (all when
//                         the poll is empty); the knob answers for satellite 0 or 33 instead
//   AID-ALM poll          40 bytes (or 8) per satellite, as AID-EPH
//   AID-HUI poll          72 bytes
//   RXM-PMREQ             backup: nothing heard or sent until a 0xFF wake byte
//   MGA-* upload (gen 2)  MGA-ACK (type 1, accepted, the uploaded message id)
//   MGA-DBD poll (gen 2)  one MGA-DBD item
//
// NMEA: see GpsRxOptions below.
//
// Every UBX frame in either direction is recorded, in order, in memory and (when a path is
// given) in a raw capture file, so that gpsd's `ubxtool -f FILE` decodes it.
//
// Calls: attach and detach in the controller context (after kernel_init, before
// kernel_shutdown); the byte hook runs in the controller context.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

constexpr unsigned GPSRX_MODEL_UNIT = 1;  // serial port 2
constexpr u32 GPSRX_POWER_PORT = 2;      // port-expander 2 ...
constexpr u8 GPSRX_POWER_BIT = 0x04;     // ... bit 2

// The NMEA side: RMC, GGA and GSA once a second (while powered, out of backup and at the
// generation's rate) with the chosen talker, from scripted positions (one a second, the last
// one held), and fault knobs acting on every sentence of a span of seconds.
struct GpsRxPosition {
    double latitude;   // degrees, north positive
    double longitude;  // degrees, east positive
    double altitude_m;
    double speed_knots;
    double course_deg;
};
enum class GpsRxNmeaFault : u8 {
    NONE,
    EMPTY_FIELDS,         // every field empty
    OUT_OF_RANGE,         // latitude 95, longitude 195 degrees, hour 25
    BAD_CHECKSUM,         // the checksum off by 0x55
    LOWER_CASE_CHECKSUM,  // the checksum in lower-case hexadecimal
    LONG_LINE,            // the GGA padded to 140 bytes
    SEVERAL_DOLLARS,      // a cut sentence start before each sentence ("$GPR$GPRMC,...")
    SILENCE,              // nothing at all
};
struct GpsRxNmeaKnob {
    GpsRxNmeaFault fault = GpsRxNmeaFault::NONE;
    u32 from_second = 0;  // the knob acts on seconds from_second .. from_second + seconds - 1
    u32 seconds = 0;      // 0: to the end
};

struct GpsRxOptions {
    u8 generation = 1;               // 1 or 2
    u8 antenna_status = 2;           // MON-HW byte 20 (2: antenna OK)
    bool nak_gnss = false;           // answer CFG-GNSS with ACK-NAK
    s16 ephemeris_sv = -1;           // >= 0: AID-EPH/AID-ALM answers carry this satellite id
    bool ephemeris_short = false;    // AID-EPH/AID-ALM answers without data (8 bytes)
    bool (*powered)(void) = nullptr; // null: port-expander 2 bit 2
    std::string capture_path;        // empty: no capture file
    bool nmea = false;               // send the NMEA sentences
    std::string talker = "GP";
    std::vector<GpsRxPosition> positions;  // empty: no fix (status V, quality 0)
    GpsRxNmeaKnob nmea_knob;
};

struct GpsRxFrame {
    bool from_receiver;
    u8 cls;
    u8 id;
    std::vector<u8> payload;
};

struct GpsRxStats {
    u32 frames_heard;
    u32 bad_checksums;
    u32 wrong_rate_bytes;  // bytes sent at another rate than the generation's
    u32 backups;           // RXM-PMREQ taken
    u32 wakes;             // 0xFF bytes that ended a backup
    u32 resets;            // CFG-RST taken
    u32 otp_programmed;    // one-time settings frames taken (guard and length right)
    u32 otp_refused;       // one-time settings frames refused with ACK-NAK
};

void gpsrx_model_attach(unsigned unit, const GpsRxOptions &options);
void gpsrx_model_detach(void);

// ----------------------------------------------------------------------------------------------
// For tests.
const std::vector<GpsRxFrame> &gpsrx_model_frames(void);
const GpsRxStats &gpsrx_model_stats(void);
bool gpsrx_model_in_backup(void);
// The NMEA bytes sent so far, and the seconds the NMEA side has run.
const std::string &gpsrx_model_nmea_sent(void);
u32 gpsrx_model_seconds(void);
// The whole capture as raw bytes (what the capture file holds).
std::vector<u8> gpsrx_model_capture(void);
