// tests/otap/otap_far_side.h: the programming server as a scenario plays it on the far side of
// the host link of a booted, programmed radio (10.77.0.1, port 49200 as the default configuration
// has it): datagrams built byte by byte, sent through the host link model, and what the radio
// sends captured with its virtual time.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "otap/transfer/otap_bearer.h"
#include "otap/transfer/otap_entity.h"
#include "otap/transfer/otap_log.h"
#include "platform/kernel/kernel.h"
#include "platform/net/hostlink_model.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"

namespace otapfar {

using namespace otaptest;

constexpr u32 RADIO = 0x0A4D0002;   // 10.77.0.2
constexpr u32 SERVER = 0x0A4D0001;  // 10.77.0.1
constexpr u16 PORT = 49200;         // 0x1F603 of the default configuration
constexpr u32 ENTITY = 291;         // 0x1F501 of the default configuration
constexpr u32 MIN_TIMEOUT_MS = 30000;

// ---- the far side of the link ----------------------------------------------------------------

struct Datagram {
    u64 at_ms;
    u16 source_port;
    Bytes data;
};

inline std::vector<Datagram> &captured() {
    static std::vector<Datagram> list;
    return list;
}

inline void put16(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

inline void sink(const u8 *packet, size_t len, void *) {
    if (len < 28 || (packet[0] >> 4) != 4 || packet[9] != 17) {
        return;
    }
    const size_t ihl = (packet[0] & 0x0F) * 4u;
    const u8 *udp = packet + ihl;
    const u16 sport = static_cast<u16>(udp[0] << 8 | udp[1]);
    const u16 ulen = static_cast<u16>(udp[4] << 8 | udp[5]);
    if (ulen < 8 || ihl + ulen > len) {
        return;
    }
    captured().push_back({sys_time_ms(), sport, Bytes(udp + 8, udp + ulen)});
}

// A datagram from source:sport to the radio's OTAP port.
inline void send_from(u32 source, u16 sport, const Bytes &payload) {
    std::vector<u8> p(28 + payload.size());
    p[0] = 0x45;
    put16(&p[2], static_cast<u32>(p.size()));
    p[8] = 64;
    p[9] = 17;
    const u32 addrs[2] = {source, RADIO};
    for (int i = 0; i < 2; ++i) {
        for (int b = 0; b < 4; ++b) {
            p[12 + 4 * i + b] = static_cast<u8>(addrs[i] >> (24 - 8 * b));
        }
    }
    u32 sum = 0;
    for (int i = 0; i < 20; i += 2) {
        sum += static_cast<u32>(p[i] << 8 | p[i + 1]);
    }
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    put16(&p[10], ~sum & 0xFFFF);
    put16(&p[20], sport);
    put16(&p[22], PORT);
    put16(&p[24], static_cast<u32>(8 + payload.size()));
    std::memcpy(&p[28], payload.data(), payload.size());  // UDP checksum 0: none
    hostlink_model_post(p.data(), p.size());
}
inline void send(const Bytes &payload) { send_from(SERVER, PORT, payload); }

// ---- PDUs as the server writes them ------------------------------------------------------------

inline Bytes addressed(u32 type, u32 target, u8 ns, bool reply, u32 e, const Bytes &body, bool crc) {
    Bytes d = {static_cast<u8>(0x80 | type),
               static_cast<u8>((reply ? 1 : 0) | (e << 1) | (crc ? 1 << 5 : 0)),
               static_cast<u8>(ns & 0x3F), static_cast<u8>(target >> 16),
               static_cast<u8>(target >> 8), static_cast<u8>(target)};
    d.insert(d.end(), body.begin(), body.end());
    if (crc) {
        const u16 c = crc16_gsm(d);
        d.push_back(static_cast<u8>(c >> 8));
        d.push_back(static_cast<u8>(c));
    }
    return d;
}

inline Bytes be32(u32 v) { return {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)}; }

inline Bytes register_response(bool accepted) { return addressed(2, ENTITY, 1, false, 0, {u8(accepted)}, false); }

inline Bytes put_file(u32 sufi, bool manifest, u32 size, u32 count, u8 ns, u32 e = 0, bool crc = true) {
    Bytes body = be32(sufi);
    body.push_back(static_cast<u8>((manifest ? 0x80 : 0) | ((size >> 4) & 0x7F)));
    body.push_back(static_cast<u8>(((size & 0xF) << 4) | ((count >> 16) & 0xF)));
    body.push_back(static_cast<u8>(count >> 8));
    body.push_back(static_cast<u8>(count));
    return addressed(5, ENTITY, ns, true, e, body, crc);
}

inline Bytes get_file(u32 sufi, u8 ns) {
    Bytes body = be32(sufi);
    body.push_back(0);
    body.push_back(0);
    return addressed(4, ENTITY, ns, true, 0, body, false);
}

inline Bytes data_pdu(u32 sufi, u32 block, const u8 *bytes, size_t n) {
    Bytes d = {static_cast<u8>((block >> 16) & 0x0F), static_cast<u8>(block >> 8),
               static_cast<u8>(block)};
    const Bytes s = be32(sufi);
    d.insert(d.end(), s.begin(), s.end());
    d.insert(d.end(), bytes, bytes + n);
    return d;
}

inline Bytes control(u32 type, u32 sufi, const Bytes &rest) {
    Bytes d = {static_cast<u8>(0x10 | type)};
    const Bytes s = be32(sufi);
    d.insert(d.end(), s.begin(), s.end());
    d.insert(d.end(), rest.begin(), rest.end());
    return d;
}

inline Bytes hole_list(u32 sufi, u32 first, u32 last) {
    return control(1, sufi,
                   {u8(first >> 12), u8(first >> 4), u8(((first & 0xF) << 4) | ((last >> 16) & 0xF)),
                    u8(last >> 8), u8(last)});
}

// ---- what the radio sent -------------------------------------------------------------------------

inline bool is_addressed(const Bytes &d, u32 type) { return !d.empty() && d[0] == (0x80 | type); }
inline bool is_control(const Bytes &d, u32 type, u32 sufi) {
    return d.size() >= 5 && d[0] == (0x10 | type) && be32_get(&d[1]) == sufi;
}
// Abort reasons the radio sent for sufi.
inline std::vector<u32> aborts(u32 sufi) {
    std::vector<u32> r;
    for (const Datagram &g : captured()) {
        if (is_control(g.data, 3, sufi) && g.data.size() == 9) {
            r.push_back(g.data[8]);
        }
    }
    return r;
}
// The ranges of the last HoleList for sufi; false when none came.
inline bool last_holes(u32 sufi, std::vector<std::pair<u32, u32>> *out) {
    bool found = false;
    for (const Datagram &g : captured()) {
        if (is_control(g.data, 1, sufi)) {
            found = true;
            out->clear();
            for (size_t i = 5; i + 5 <= g.data.size(); i += 5) {
                const u8 *e = &g.data[i];
                out->push_back({u32(e[0]) << 12 | u32(e[1]) << 4 | e[2] >> 4,
                                u32(e[2] & 0xF) << 16 | u32(e[3]) << 8 | e[4]});
            }
        }
    }
    return found;
}
inline size_t count_of(bool (*match)(const Bytes &)) {
    return static_cast<size_t>(std::count_if(captured().begin(), captured().end(),
                                             [&](const Datagram &g) { return match(g.data); }));
}

inline void wait_ms(u32 ms) { kthread_delay(ms / 10 + 1); }

// The radio up with its bearer connected and the capture on; level: the OTAP log's threshold.
inline int come_up(u32 level = OTAP_LOG_LEVEL_ALL) {
    fsclient::wait_ready();
    static u32 s_level;
    s_level = level;
    in_fs_client([] { otap_log_set_level(s_level); });
    hostlink_model_set_host(sink, nullptr);
    for (int i = 0; i < 3000 && otap_bearer_state() != OTAP_BEARER_CONNECTED; ++i) {
        wait_ms(10);
    }
    return otap_bearer_state() == OTAP_BEARER_CONNECTED ? 0 : __LINE__;
}

// Registered: waits for the first REGISTER_COMMAND and answers it.
inline int registered() {
    if (int line = come_up()) {
        return line;
    }
    for (int i = 0; i < 2000 && count_of([](const Bytes &d) { return is_addressed(d, 1); }) == 0; ++i) {
        wait_ms(10);
    }
    FS_REQUIRE(count_of([](const Bytes &d) { return is_addressed(d, 1); }) > 0);
    send(register_response(true));
    wait_ms(200);
    FS_REQUIRE(otap_is_registered() == 1);
    return 0;
}

// A manifest file of the given data size.
inline Bytes manifest_file(u32 sufi, size_t data_bytes) {
    FileSpec f;
    f.sufi = sufi;
    f.format = 2;
    f.tlvs = {{7, {1, 2, 3}}};
    for (size_t i = 0; i < data_bytes; ++i) {
        f.data.push_back(static_cast<u8>(i * 7 + 3));
    }
    return build_file(f);
}

inline void send_blocks(u32 sufi, const Bytes &file, u32 size, std::vector<u32> skip = {}) {
    const u32 count = static_cast<u32>((file.size() + size - 1) / size);
    for (u32 b = 0; b < count; ++b) {
        if (std::find(skip.begin(), skip.end(), b) != skip.end()) {
            continue;
        }
        const size_t n = std::min<size_t>(size, file.size() - b * size);
        send(data_pdu(sufi, b, &file[b * size], n));
        wait_ms(20);
    }
}

inline void board_programmed(sim::Board &board) {
    codeplug::Description d;
    codeplug::Images images;
    std::string error;
    ASSERT_TRUE(codeplug::parse_file(codeplug::default_path(), &d, &error) &&
                codeplug::build_all(d, &images, &error))
        << error;
    codeplug::program(board, images);
}

}  // namespace otapfar
