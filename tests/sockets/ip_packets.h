// tests/sockets/ip_packets.h: IPv4 packets for the stack's tests, built and checked field by field
// with every checksum computed whole (never adjusted), so a checksum the radio adjusted is judged
// by an independent sum.
#pragma once
#include <cstdint>
#include <vector>

namespace ippkt {

using Bytes = std::vector<uint8_t>;

inline uint32_t get32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline uint16_t get16(const Bytes &b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
inline void put16(Bytes &b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void put32(Bytes &b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

inline uint32_t sum_words(const uint8_t *p, size_t n, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(p[i] << 8 | p[i + 1]);
    if (n & 1) sum += uint32_t(p[n - 1] << 8);
    return sum;
}
inline uint16_t fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum & 0xFFFF);
}

constexpr uint8_t ICMP = 1, TCP = 6, UDP = 17;

// An IPv4 packet around a transport body; the transport checksum (TCP, UDP, ICMP) is filled.
inline Bytes ipv4(uint8_t proto, uint32_t src, uint32_t dst, Bytes body, uint8_t ttl = 64,
                  uint16_t flags = 0) {
    Bytes b(20);
    b[0] = 0x45;
    put16(b, 2, uint32_t(20 + body.size()));
    put16(b, 4, 0x1234);
    put16(b, 6, flags);
    b[8] = ttl;
    b[9] = proto;
    put32(b, 12, src);
    put32(b, 16, dst);
    put16(b, 10, fold(sum_words(b.data(), 20)));
    size_t ck = proto == TCP ? 16 : proto == UDP ? 6 : proto == ICMP ? 2 : 0;
    if (ck != 0 && body.size() >= ck + 2) {
        uint32_t s = 0;
        if (proto != ICMP) {
            Bytes pseudo(12);
            put32(pseudo, 0, src);
            put32(pseudo, 4, dst);
            pseudo[9] = proto;
            put16(pseudo, 10, uint32_t(body.size()));
            s = sum_words(pseudo.data(), 12);
        }
        uint16_t c = fold(sum_words(body.data(), body.size(), s));
        if (proto == UDP && c == 0) c = 0xFFFF;
        put16(body, ck, c);
    }
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes udp(uint16_t sport, uint16_t dport, Bytes data) {
    Bytes b(8);
    put16(b, 0, sport);
    put16(b, 2, dport);
    put16(b, 4, uint32_t(8 + data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

inline Bytes tcp(uint16_t sport, uint16_t dport, uint8_t flags = 0x02) {
    Bytes b(20);
    put16(b, 0, sport);
    put16(b, 2, dport);
    put32(b, 4, 1000);
    b[12] = 0x50;
    b[13] = flags;
    put16(b, 14, 2144);
    return b;
}

inline Bytes icmp(uint8_t type, uint8_t code, uint16_t id, uint16_t seq, Bytes data = {}) {
    Bytes b(8);
    b[0] = type;
    b[1] = code;
    put16(b, 4, id);
    put16(b, 6, seq);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Every checksum of the packet verifies: the IP header's, the transport's over the pseudo-header
// (a UDP checksum of 0 means none), and for an ICMP error the embedded header's.
inline bool checksums_valid(const Bytes &b) {
    if (b.size() < 20) return false;
    const size_t h = size_t(b[0] & 0x0F) * 4;
    if (fold(sum_words(b.data(), h)) != 0) return false;
    const uint8_t proto = b[9];
    const size_t n = get16(b, 2) - h;
    const uint8_t *body = b.data() + h;
    if (proto == ICMP) {
        if (fold(sum_words(body, n)) != 0) return false;
        if ((body[0] == 3 || body[0] == 11) && n >= 28) {
            const size_t eh = size_t(body[8] & 0x0F) * 4;
            if (fold(sum_words(body + 8, eh)) != 0) return false;
        }
        return true;
    }
    if (proto == UDP && get16(b, h + 6) == 0) return true;
    if (proto != UDP && proto != TCP) return true;
    Bytes pseudo(12);
    put32(pseudo, 0, get32(b, 12));
    put32(pseudo, 4, get32(b, 16));
    pseudo[9] = proto;
    put16(pseudo, 10, uint32_t(n));
    return fold(sum_words(body, n, sum_words(pseudo.data(), 12))) == 0;
}

inline uint32_t src_of(const Bytes &b) { return get32(b, 12); }
inline uint32_t dst_of(const Bytes &b) { return get32(b, 16); }
inline size_t l4(const Bytes &b) { return size_t(b[0] & 0x0F) * 4; }
inline uint16_t sport_of(const Bytes &b) { return get16(b, l4(b)); }
inline uint16_t dport_of(const Bytes &b) { return get16(b, l4(b) + 2); }

}  // namespace ippkt
