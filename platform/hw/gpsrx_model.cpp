// platform/hw/gpsrx_model.cpp
#include "platform/hw/gpsrx_model.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/hw/expander_model.h"
#include "platform/hw/uart_model.h"
#include "platform/byteorder.h"
#include "platform/regs/ubx_otp.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr u8 SYNC1 = 0xB5;
constexpr u8 SYNC2 = 0x62;
constexpr u8 WAKE = 0xFF;
constexpr size_t MAX_PAYLOAD = 1024;  // longer frames are noise to the receiver

constexpr u8 CLS_RXM = 0x02, CLS_ACK = 0x05, CLS_CFG = 0x06, CLS_MON = 0x0A, CLS_AID = 0x0B,
             CLS_MGA = 0x13;
constexpr u8 ID_ACK_NAK = 0x00, ID_ACK_ACK = 0x01;
constexpr u8 ID_CFG_RST = 0x04, ID_CFG_NAV5 = 0x24, ID_CFG_GNSS = 0x3E;
constexpr u8 ID_MON_VER = 0x04, ID_MON_HW = 0x09, ID_MON_RF = 0x38;
constexpr u8 ID_AID_HUI = 0x02, ID_AID_ALM = 0x30, ID_AID_EPH = 0x31;
constexpr u8 ID_RXM_PMREQ = 0x41;
constexpr u8 ID_MGA_ACK = 0x60, ID_MGA_DBD = 0x80;
constexpr u32 SATELLITES = 32;
constexpr u32 BAUD_GEN1 = 9600, BAUD_GEN2 = 38400;

enum class Rx : u8 { HEAD1, HEAD2, CLS, ID, LEN1, LEN2, PAYLOAD, CK_A, CK_B };

struct Model {
    unsigned unit = 0;
    GpsRxOptions options;
    GpsRxStats stats{};
    bool backup = false;
    Rx state = Rx::HEAD1;
    u8 cls = 0, id = 0, ck_a = 0;
    u16 length = 0;
    std::vector<u8> payload;
    std::vector<GpsRxFrame> frames;
    std::vector<u8> capture;
    std::FILE *file = nullptr;
    UartFarDevice device{};
    KHwEvent second{};
    u32 seconds = 0;
    std::string nmea_sent;
};
std::unique_ptr<Model> g_model;

bool powered(const Model &m) {
    if (m.options.powered != nullptr) {
        return m.options.powered();
    }
    return (expander_model_port(GPSRX_POWER_PORT) & GPSRX_POWER_BIT) != 0;
}

bool at_own_rate(const Model &m) {
    const u32 baud = uart_baud(uart_model_speed(m.unit));
    return baud == (m.options.generation == 2 ? BAUD_GEN2 : BAUD_GEN1);
}

void record(Model &m, const u8 *frame, size_t len, bool from_receiver, u8 cls, u8 id,
            const u8 *payload, size_t payload_len) {
    m.frames.push_back({from_receiver, cls, id, std::vector<u8>(payload, payload + payload_len)});
    m.capture.insert(m.capture.end(), frame, frame + len);
    if (m.file != nullptr) {
        std::fwrite(frame, 1, len, m.file);
        std::fflush(m.file);
    }
}

std::vector<u8> build(u8 cls, u8 id, const std::vector<u8> &payload) {
    std::vector<u8> f;
    f.reserve(payload.size() + 8);
    for (u8 b : {SYNC1, SYNC2, cls, id, static_cast<u8>(payload.size()),
                 static_cast<u8>(payload.size() >> 8)}) {
        f.push_back(b);
    }
    for (u8 b : payload) {
        f.push_back(b);
    }
    u8 a = 0, b = 0;
    for (size_t i = 2; i < f.size(); ++i) {
        a = static_cast<u8>(a + f[i]);
        b = static_cast<u8>(b + a);
    }
    f.push_back(a);
    f.push_back(b);
    return f;
}

void answer(Model &m, u8 cls, u8 id, const std::vector<u8> &payload) {
    const std::vector<u8> f = build(cls, id, payload);
    record(m, f.data(), f.size(), true, cls, id, payload.data(), payload.size());
    uart_model_device_send(m.unit, f.data(), f.size());
}

void put_le32(std::vector<u8> &p, size_t at, u32 v) {
    for (unsigned i = 0; i < 4; ++i) {
        p[at + i] = static_cast<u8>(v >> (8 * i));
    }
}
void put_le16(std::vector<u8> &p, size_t at, u16 v) {
    p[at] = static_cast<u8>(v);
    p[at + 1] = static_cast<u8>(v >> 8);
}

void answer_mon_ver(Model &m) {
    std::vector<u8> p(40, 0);
    const char *sw = m.options.generation == 2 ? "ROM CORE 3.01 (107888)" : "7.03 (45969)";
    const char *hw = m.options.generation == 2 ? "000A0000" : "00040007";
    std::memcpy(p.data(), sw, std::strlen(sw));
    std::memcpy(p.data() + 30, hw, std::strlen(hw));
    answer(m, CLS_MON, ID_MON_VER, p);
}

void answer_mon_hw(Model &m) {
    std::vector<u8> p(m.options.generation == 2 ? 68 : 60, 0);
    put_le16(p, 16, 80);    // noise per ms
    put_le16(p, 18, 4000);  // AGC count
    p[20] = m.options.antenna_status;
    p[21] = 1;  // antenna power on
    answer(m, CLS_MON, ID_MON_HW, p);
}

void answer_mon_rf(Model &m) {
    std::vector<u8> p(4 + 24, 0);
    p[1] = 1;  // one block
    p[4 + 2] = m.options.antenna_status;
    p[4 + 3] = 1;
    put_le16(p, 4 + 12, 80);
    put_le16(p, 4 + 14, 4000);
    answer(m, CLS_MON, ID_MON_RF, p);
}

void answer_cfg_nav5(Model &m) {
    std::vector<u8> p(36, 0);
    put_le16(p, 0, 0xFFFF);  // mask
    p[2] = 0;                // portable
    p[3] = 3;                // auto 2D/3D
    put_le32(p, 8, 10000);   // fixed altitude variance
    p[12] = 5;               // minimum elevation
    put_le16(p, 14, 250);    // PDOP
    put_le16(p, 16, 250);    // TDOP
    put_le16(p, 18, 100);    // position accuracy
    put_le16(p, 20, 300);    // time accuracy
    p[23] = 60;              // DGNSS time-out
    answer(m, CLS_CFG, ID_CFG_NAV5, p);
}

// AID-EPH (104 or 8 bytes) or AID-ALM (40 or 8 bytes) for one satellite.
void answer_aid(Model &m, u8 id, u32 sv) {
    const bool eph = id == ID_AID_EPH;
    std::vector<u8> p(m.options.ephemeris_short ? 8 : (eph ? 104 : 40), 0);
    put_le32(p, 0, m.options.ephemeris_sv >= 0 ? static_cast<u32>(m.options.ephemeris_sv) : sv);
    if (p.size() > 8) {
        put_le32(p, 4, eph ? 0x0001'2345u + sv : 2295);  // hand-over word / week
        for (size_t at = 8; at < p.size(); at += 4) {
            put_le32(p, at, 0x00AB'CD00u | static_cast<u32>(at) | (sv << 24));
        }
    }
    answer(m, CLS_AID, id, p);
}

void answer_aid_poll(Model &m, u8 id, const std::vector<u8> &poll) {
    if (m.options.ephemeris_sv >= 0) {
        answer_aid(m, id, static_cast<u32>(m.options.ephemeris_sv));
        return;
    }
    if (poll.size() == 1) {
        if (poll[0] >= 1 && poll[0] <= SATELLITES) {
            answer_aid(m, id, poll[0]);
        }
        return;
    }
    for (u32 sv = 1; sv <= SATELLITES; ++sv) {
        answer_aid(m, id, sv);
    }
}

void answer_aid_hui(Model &m) {
    std::vector<u8> p(72, 0);
    put_le32(p, 0, 0xFFFF'FFFFu);  // all healthy
    put_le16(p, 26, 18);           // leap seconds
    put_le32(p, 68, 0x07);         // health, UTC and Klobuchar valid
    answer(m, CLS_AID, ID_AID_HUI, p);
}

void take_frame(Model &m) {
    ++m.stats.frames_heard;
    const std::vector<u8> frame = build(m.cls, m.id, m.payload);
    record(m, frame.data(), frame.size(), false, m.cls, m.id, m.payload.data(), m.payload.size());
    const bool poll = m.payload.empty();
    switch (m.cls) {
    case CLS_MON:
        if (m.id == ID_MON_VER) {
            answer_mon_ver(m);
        } else if (m.id == ID_MON_HW) {
            answer_mon_hw(m);
        } else if (m.id == ID_MON_RF) {
            answer_mon_rf(m);
        }
        return;
    case CLS_CFG:
        if (m.id == ID_CFG_RST) {
            ++m.stats.resets;
            return;
        }
        if (m.id == UBX_OTP_ID) {
            // The one-time settings: programmed only with the guard and the generation's length.
            const size_t want = m.options.generation == 2 ? UBX_OTP_GEN2_BYTES : UBX_OTP_GEN1_BYTES;
            const bool ok = m.payload.size() == want &&
                            le32_get(m.payload.data() + UBX_OTP_GUARD_AT) == UBX_OTP_GUARD;
            ++(ok ? m.stats.otp_programmed : m.stats.otp_refused);
            answer(m, CLS_ACK, ok ? ID_ACK_ACK : ID_ACK_NAK, {m.cls, m.id});
            return;
        }
        if (poll) {
            if (m.id == ID_CFG_NAV5) {
                answer_cfg_nav5(m);
            }
            return;
        }
        answer(m, CLS_ACK, m.id == ID_CFG_GNSS && m.options.nak_gnss ? ID_ACK_NAK : ID_ACK_ACK,
               {m.cls, m.id});
        return;
    case CLS_AID:
        if ((m.id == ID_AID_EPH || m.id == ID_AID_ALM) && m.payload.size() <= 1) {
            answer_aid_poll(m, m.id, m.payload);
        } else if (m.id == ID_AID_HUI && poll) {
            answer_aid_hui(m);
        }
        return;
    case CLS_RXM:
        if (m.id == ID_RXM_PMREQ) {
            ++m.stats.backups;
            m.backup = true;
        }
        return;
    case CLS_MGA:
        if (m.options.generation != 2) {
            return;
        }
        if (m.id == ID_MGA_DBD) {
            if (poll) {
                std::vector<u8> p(12 + 16, 0);
                for (size_t i = 12; i < p.size(); ++i) {
                    p[i] = static_cast<u8>(i);
                }
                answer(m, CLS_MGA, ID_MGA_DBD, p);
            }
            return;
        }
        if (m.id != ID_MGA_ACK && !poll) {
            std::vector<u8> p = {1, 0, 0, m.id, 0, 0, 0, 0};
            for (size_t i = 0; i < 4 && i < m.payload.size(); ++i) {
                p[4 + i] = m.payload[i];
            }
            answer(m, CLS_MGA, ID_MGA_ACK, p);
        }
        return;
    default:
        return;
    }
}

void on_byte(void *ctx, u8 byte) {
    Model &m = *static_cast<Model *>(ctx);
    if (!powered(m)) {
        m.state = Rx::HEAD1;
        return;
    }
    if (!at_own_rate(m)) {
        ++m.stats.wrong_rate_bytes;
        m.state = Rx::HEAD1;
        return;
    }
    if (m.backup) {
        if (byte == WAKE) {
            m.backup = false;
            ++m.stats.wakes;
        }
        return;
    }
    switch (m.state) {
    case Rx::HEAD1:
        m.state = byte == SYNC1 ? Rx::HEAD2 : Rx::HEAD1;
        return;
    case Rx::HEAD2:
        m.state = byte == SYNC2 ? Rx::CLS : (byte == SYNC1 ? Rx::HEAD2 : Rx::HEAD1);
        return;
    case Rx::CLS:
        m.cls = byte;
        m.state = Rx::ID;
        return;
    case Rx::ID:
        m.id = byte;
        m.state = Rx::LEN1;
        return;
    case Rx::LEN1:
        m.length = byte;
        m.state = Rx::LEN2;
        return;
    case Rx::LEN2:
        m.length = static_cast<u16>(m.length | (byte << 8));
        m.payload.clear();
        m.state = m.length > MAX_PAYLOAD ? Rx::HEAD1 : (m.length == 0 ? Rx::CK_A : Rx::PAYLOAD);
        return;
    case Rx::PAYLOAD:
        m.payload.push_back(byte);
        if (m.payload.size() == m.length) {
            m.state = Rx::CK_A;
        }
        return;
    case Rx::CK_A:
        m.ck_a = byte;
        m.state = Rx::CK_B;
        return;
    case Rx::CK_B: {
        m.state = Rx::HEAD1;
        const std::vector<u8> f = build(m.cls, m.id, m.payload);
        if (f[f.size() - 2] != m.ck_a || f[f.size() - 1] != byte) {
            ++m.stats.bad_checksums;
            return;
        }
        take_frame(m);
        return;
    }
    }
}

// ---- NMEA ----------------------------------------------------------------------------------

constexpr u64 SECOND_NS = 1'000'000'000;
constexpr size_t LONG_LINE_BYTES = 140;

std::string angle(double degrees, int degree_digits) {
    const double a = degrees < 0 ? -degrees : degrees;
    const int whole = static_cast<int>(a);
    const double minutes = (a - whole) * 60.0;
    char out[32];
    std::snprintf(out, sizeof out, "%0*d%07.4f", degree_digits, whole, minutes);
    return out;
}

std::string finish(const std::string &body, GpsRxNmeaFault fault) {
    u8 x = 0;
    for (char c : body) {
        x = static_cast<u8>(x ^ static_cast<u8>(c));
    }
    if (fault == GpsRxNmeaFault::BAD_CHECKSUM) {
        x ^= 0x55;
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, fault == GpsRxNmeaFault::LOWER_CASE_CHECKSUM ? "*%02x\r\n"
                                                                                : "*%02X\r\n",
                  x);
    std::string line = "$" + body + tail;
    if (fault == GpsRxNmeaFault::SEVERAL_DOLLARS) {
        line = "$" + body.substr(0, 3) + line;
    }
    return line;
}

std::string sentences(const Model &m, u32 second, GpsRxNmeaFault fault) {
    const std::string &t = m.options.talker;
    if (fault == GpsRxNmeaFault::EMPTY_FIELDS) {
        return finish(t + "RMC,,,,,,,,,,,", fault) + finish(t + "GGA,,,,,,,,,,,,,,", fault) +
               finish(t + "GSA,,,,,,,,,,,,,,,,,", fault);
    }
    const bool fix = !m.options.positions.empty();
    GpsRxPosition p{};
    if (fix) {
        p = m.options.positions[second < m.options.positions.size() ? second
                                                                    : m.options.positions.size() - 1];
    }
    const bool wild = fault == GpsRxNmeaFault::OUT_OF_RANGE;
    const u32 clock = 12 * 3600 + second;
    char hms[16];
    std::snprintf(hms, sizeof hms, "%02u%02u%02u", wild ? 25u : (clock / 3600) % 24,
                  (clock / 60) % 60, clock % 60);
    const std::string lat = wild ? "9500.0000" : angle(p.latitude, 2);
    const std::string lon = wild ? "19500.0000" : angle(p.longitude, 3);
    const char *ns = p.latitude < 0 ? "S" : "N";
    const char *ew = p.longitude < 0 ? "W" : "E";
    char rmc[160];
    char gga[160];
    if (fix) {
        std::snprintf(rmc, sizeof rmc, "%sRMC,%s,A,%s,%s,%s,%s,%05.1f,%05.1f,090324,,", t.c_str(),
                      hms, lat.c_str(), ns, lon.c_str(), ew, p.speed_knots, p.course_deg);
        std::snprintf(gga, sizeof gga, "%sGGA,%s,%s,%s,%s,%s,1,08,0.9,%.1f,M,46.9,M,,", t.c_str(),
                      hms, lat.c_str(), ns, lon.c_str(), ew, p.altitude_m);
    } else {
        std::snprintf(rmc, sizeof rmc, "%sRMC,%s,V,,,,,,,090324,,", t.c_str(), hms);
        std::snprintf(gga, sizeof gga, "%sGGA,%s,,,,,0,00,99.9,,M,,M,,", t.c_str(), hms);
    }
    std::string gga_body = gga;
    if (fault == GpsRxNmeaFault::LONG_LINE) {
        gga_body += std::string(LONG_LINE_BYTES - gga_body.size(), '0');
    }
    const std::string gsa = t + (fix ? "GSA,A,3,01,02,03,04,05,06,07,08,,,,,1.8,0.9,1.5"
                                     : "GSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9");
    return finish(rmc, fault) + finish(gga_body, fault) + finish(gsa, fault);
}

GpsRxNmeaFault fault_at(const Model &m, u32 second) {
    const GpsRxNmeaKnob &k = m.options.nmea_knob;
    if (second < k.from_second || (k.seconds != 0 && second >= k.from_second + k.seconds)) {
        return GpsRxNmeaFault::NONE;
    }
    return k.fault;
}

void on_second(uintptr_t) {
    Model &m = *g_model;
    const u32 second = m.seconds++;
    khw_event_at(&m.second, khw_now_ns() + SECOND_NS);
    if (!powered(m) || m.backup || !at_own_rate(m)) {
        return;
    }
    const GpsRxNmeaFault fault = fault_at(m, second);
    if (fault == GpsRxNmeaFault::SILENCE) {
        return;
    }
    const std::string out = sentences(m, second, fault);
    m.nmea_sent += out;
    uart_model_device_send(m.unit, out.data(), out.size());
}

}  // namespace

void gpsrx_model_attach(unsigned unit, const GpsRxOptions &options) {
    gpsrx_model_detach();
    g_model = std::make_unique<Model>();
    Model &m = *g_model;
    m.unit = unit;
    m.options = options;
    m.device = {on_byte, &m};
    if (!options.capture_path.empty()) {
        m.file = std::fopen(options.capture_path.c_str(), "wb");
    }
    UartFarSide far;
    far.kind = UartFarKind::DEVICE;
    far.device = &m.device;
    uart_model_attach(unit, far);
    if (options.nmea) {
        khw_event_init(&m.second, "gps receiver second", on_second, 0);
        khw_event_at(&m.second, khw_now_ns() + SECOND_NS);
    }
}

void gpsrx_model_detach(void) {
    if (g_model != nullptr && g_model->options.nmea) {
        khw_event_cancel(&g_model->second);
    }
    if (g_model != nullptr && g_model->file != nullptr) {
        std::fclose(g_model->file);
    }
    g_model.reset();
}

const std::vector<GpsRxFrame> &gpsrx_model_frames(void) { return g_model->frames; }
const GpsRxStats &gpsrx_model_stats(void) { return g_model->stats; }
bool gpsrx_model_in_backup(void) { return g_model->backup; }
const std::string &gpsrx_model_nmea_sent(void) { return g_model->nmea_sent; }
u32 gpsrx_model_seconds(void) { return g_model->seconds; }
std::vector<u8> gpsrx_model_capture(void) { return g_model->capture; }
