// tests/api/coap_fixture.h: the CoAP layer in one process, in simulated time, with a fake
// interface that captures every datagram the layer sends, and a small encoder of the requests a
// peer would send.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "tests/support/boot_ladder.h"

namespace coaptest {

constexpr u8 SOCKET = 3;
constexpr u32 RADIO = 0x0A4D0002;  // 10.77.0.2
constexpr u32 PEER = 0x0A4D0001;   // 10.77.0.1

struct Opt {
    u16 number;
    std::vector<u8> value;
};

// A request or reply as a peer sees it on the wire.
struct Wire {
    u32 type = COAP_TYPE_CON;
    u32 code = COAP_GET;
    u16 mid = 0x1234;
    std::vector<u8> token = {0xA1, 0xB2};
    std::vector<Opt> options;  // ascending numbers
    std::vector<u8> payload;
};

inline std::vector<u8> path_opts_bytes(const std::string &s) { return {s.begin(), s.end()}; }

inline void put_ext(std::vector<u8> &out, u32 v) {
    if (v >= 269) {
        out.push_back(static_cast<u8>((v - 269) >> 8));
        out.push_back(static_cast<u8>(v - 269));
    } else if (v >= 13) {
        out.push_back(static_cast<u8>(v - 13));
    }
}
inline u32 nib(u32 v) { return v < 13 ? v : (v < 269 ? 13 : 14); }

inline std::vector<u8> encode(const Wire &w) {
    std::vector<u8> out;
    out.push_back(static_cast<u8>(0x40 | w.type << 4 | w.token.size()));
    out.push_back(static_cast<u8>(w.code));
    out.push_back(static_cast<u8>(w.mid >> 8));
    out.push_back(static_cast<u8>(w.mid));
    out.insert(out.end(), w.token.begin(), w.token.end());
    u32 last = 0;
    for (const Opt &o : w.options) {
        const u32 delta = o.number - last;
        const u32 len = static_cast<u32>(o.value.size());
        out.push_back(static_cast<u8>(nib(delta) << 4 | nib(len)));
        put_ext(out, delta);
        put_ext(out, len);
        out.insert(out.end(), o.value.begin(), o.value.end());
        last = o.number;
    }
    if (!w.payload.empty()) {
        out.push_back(0xFF);
        out.insert(out.end(), w.payload.begin(), w.payload.end());
    }
    return out;
}

// Uri-Path options of a path text.
inline std::vector<Opt> path(const std::string &p) {
    std::vector<Opt> out;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) {
            end = p.size();
        }
        if (end > start) {
            out.push_back({COAP_OPT_URI_PATH, path_opts_bytes(p.substr(start, end - start))});
        }
        start = end + 1;
    }
    return out;
}

// One datagram the layer sent.
struct Sent {
    std::vector<u8> bytes;
    CoapEndpoint to;
};

inline std::vector<Sent> &sent() {
    static std::vector<Sent> s;
    return s;
}
inline bool &send_fails() {
    static bool f;
    return f;
}

inline bool fake_send(u8, const CoapPacket *p) {
    if (send_fails()) {
        return false;
    }
    sent().push_back({std::vector<u8>(p->data, p->data + p->size), p->receiver});
    return true;
}

// A parsed reply (through the layer's own parser, tested against fixed bytes separately).
struct Reply {
    u32 type = 0;
    u32 code = 0;
    u16 mid = 0;
    std::vector<u8> token;
    std::vector<Opt> options;
    std::string payload;
    bool has(u16 n) const {
        for (const Opt &o : options) {
            if (o.number == n) {
                return true;
            }
        }
        return false;
    }
    std::vector<u8> opt(u16 n) const {
        for (const Opt &o : options) {
            if (o.number == n) {
                return o.value;
            }
        }
        return {};
    }
};

inline Reply parse(const std::vector<u8> &bytes) {
    CoapMessage *m = nullptr;
    EXPECT_EQ(coap_parse(bytes.data(), static_cast<u16>(bytes.size()), &m), COAP_PARSE_SUCCESS);
    Reply r;
    if (m == nullptr) {
        return r;
    }
    r.type = m->type;
    r.code = m->code;
    r.mid = m->message_id;
    r.token.assign(m->token, m->token + m->token_length);
    for (const CoapOption *o = m->options; o != nullptr; o = o->next) {
        r.options.push_back({o->number, std::vector<u8>(o->value, o->value + o->length)});
    }
    r.payload.assign(reinterpret_cast<const char *>(m->payload), m->payload_length);
    coap_free_message(m);
    return r;
}

class CoapTest : public testing::Test {
  protected:
    void SetUp() override {
        boot_ladder_up(BootRung::TASKS);
        sent().clear();
        send_fails() = false;
        coap_test_reset();
        CoapInterface *itf = coap_interface_alloc();
        ASSERT_NE(itf, nullptr);
        itf->in_use = true;
        itf->socket_id = SOCKET;
        itf->local = coap_endpoint_ipv4(RADIO, 5683);
        itf->send = fake_send;
        ASSERT_EQ(coap_set_observer_limits(30, 100), COAP_OK);
        heap_at_start_ = live_blocks();
    }
    void TearDown() override {
        coap_test_reset();
        boot_ladder_down();
    }
    static u32 live_blocks() {
        MemHeapStats s{};
        mem_heap_stats(&s);
        return s.live_blocks;
    }

    static CoapEndpoint peer(u16 port = 40000) { return coap_endpoint_ipv4(PEER, port); }

    // A datagram from the peer, then processing until nothing is due.
    static void deliver(const std::vector<u8> &bytes, const CoapEndpoint &from = peer()) {
        CoapPacket p{};
        p.data = bytes.data();
        p.size = static_cast<u16>(bytes.size());
        p.sender = from;
        p.receiver = coap_endpoint_ipv4(RADIO, 5683);
        coap_receive(SOCKET, &p);
        work();
    }
    static void deliver(const Wire &w, const CoapEndpoint &from = peer()) {
        deliver(encode(w), from);
    }
    static void work() {
        for (int i = 0; i < 1000 && coap_has_pending(); ++i) {
            coap_work();
        }
    }
    // Time passes; the one-second tick of the core is played by a sweep of every exchange.
    static void advance(u64 ms) {
        for (u64 done = 0; done < ms; done += 100) {
            kernel_advance_ms(100);
            for (u32 n = coap_test_interaction_count() + 1; n > 0; --n) {
                coap_work();
            }
            work();
        }
    }
    static std::vector<Reply> take() {
        std::vector<Reply> out;
        for (const Sent &s : sent()) {
            out.push_back(parse(s.bytes));
        }
        sent().clear();
        return out;
    }

    u32 heap_at_start_ = 0;
};

}  // namespace coaptest
