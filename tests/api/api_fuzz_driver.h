// tests/api/api_fuzz_driver.h: what the fuzz targets of the application interface's resource
// groups share. The interface is started once per process in the PERS task over the socket layer
// (the radio's address on the link, a peer beside it); each input is a list of records, a kind
// byte, a length byte and that many bytes, which the target's own function turns into requests,
// raw datagrams, radio messages or time. After every record the tasks run until blocked and the
// radio's answers are thrown away.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/api_core.h"
#include "api/coap/coap.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"

namespace apifuzz {

constexpr u32 RADIO = 0x0A4D0002;
constexpr u32 PEER = 0x0A4D0001;
constexpr u16 PEER_PORT = 40000;

inline void bind(u32 task, TaskHandler handler) {
    task_create(task, handler);
    task_resume(task);
    kernel_run_until_blocked();
    task_release(task);
    kernel_run_until_blocked();
}

// The board, the tasks the groups talk to, the configuration, the socket layer and the
// interface, started in the PERS task. Call from LLVMFuzzerInitialize; below, when given, runs
// on the board before the tasks (a flash model the target needs under the interface).
inline void start_interface(void (*below)(void) = nullptr) {
    boot_ladder_up(BootRung::BOARD);
    if (below != nullptr) {
        below();
    }
    bind(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
    bind(TASK_PERS, [](TaskMessage *m) { api_dispatch_event(m); });
    bind(TASK_BUSY_BEE, [](TaskMessage *) {});
    bind(TASK_CP, [](TaskMessage *) {});
    msg_post_call(TASK_PERS, [](void *) {
        db_init(true);
        net_service_init(0, 0);
        net_test_add_address(RADIO);
        api_start();
    });
    kernel_run_until_blocked();
}

inline void datagram(const u8 *bytes, size_t n) {
    (void)net_test_datagram(API_PORT, PEER, PEER_PORT, bytes, static_cast<u16>(n));
}

// A confirmable request from the peer: options in ascending number (Observe, then the path's
// segments, then the queries), then the payload.
class Request {
  public:
    Request(u8 code, bool observe) {
        static u16 mid = 0;
        out_ = {0x41, code, static_cast<u8>(mid >> 8), static_cast<u8>(mid), 0x5A};
        ++mid;
        if (observe) {
            option(COAP_OPT_OBSERVE, nullptr, 0);
        }
    }
    // A path of segments split at '/'.
    Request &path(const char *path) {
        const char *from = path;
        while (*from != '\0') {
            const char *to = std::strchr(from, '/');
            const size_t n = to != nullptr ? static_cast<size_t>(to - from) : std::strlen(from);
            option(COAP_OPT_URI_PATH, reinterpret_cast<const u8 *>(from), n);
            from += n;
            if (*from == '/') {
                ++from;
            }
        }
        return *this;
    }
    Request &query(const u8 *value, size_t n) {
        option(COAP_OPT_URI_QUERY, value, n);
        return *this;
    }
    // The queries of bytes split at '&' (empty pieces are left out).
    Request &queries(const u8 *bytes, size_t n) {
        size_t start = 0;
        for (size_t i = 0; i <= n; ++i) {
            if (i == n || bytes[i] == '&') {
                if (i > start) {
                    query(bytes + start, i - start);
                }
                start = i + 1;
            }
        }
        return *this;
    }
    Request &payload(const u8 *bytes, size_t n) {
        if (n != 0) {
            out_.push_back(0xFF);
            out_.insert(out_.end(), bytes, bytes + n);
        }
        return *this;
    }
    void send() { datagram(out_.data(), out_.size()); }

  private:
    // One option: delta and length, extended by one byte from 13 and by two from 269.
    void option(u32 number, const u8 *value, size_t length) {
        const u32 delta = number - last_;
        last_ = number;
        const auto nib = [](u32 v) { return v < 13 ? v : (v < 269 ? 13u : 14u); };
        const u32 len = static_cast<u32>(length);
        out_.push_back(static_cast<u8>(nib(delta) << 4 | nib(len)));
        for (u32 v : {delta, len}) {
            if (v >= 13 && v < 269) {
                out_.push_back(static_cast<u8>(v - 13));
            } else if (v >= 269) {
                out_.push_back(static_cast<u8>((v - 269) >> 8));
                out_.push_back(static_cast<u8>(v - 269));
            }
        }
        if (length != 0) {
            out_.insert(out_.end(), value, value + length);
        }
    }
    std::vector<u8> out_;
    u32 last_ = 0;
};

// A radio message to the PERS task: bytes[0] picks its id from ids, the rest is its body from
// byte 8. Its length is the record's, or max when bytes[1] has its top bit set (a layout longer
// than a record).
template <u32 Max, size_t N>
void message(const MessageId (&ids)[N], const u8 *bytes, size_t n) {
    if (n == 0) {
        return;
    }
    alignas(8) static u8 m[Max];
    std::memset(m, 0, sizeof m);
    const size_t body = n - 1 < Max - 8 ? n - 1 : Max - 8;
    const u32 length = n > 1 && (bytes[1] & 0x80) != 0 ? Max : static_cast<u32>(8 + body);
    std::memcpy(m + 8, bytes + 1, body);
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(length);
    head->id = ids[bytes[0] % N];
    head->kind = MSG_KIND_INLINE;
    msg_send_copy(TASK_PERS, head);
}

// Virtual time: bytes[0] tenths of a second, or one second without a byte.
inline void advance(const u8 *bytes, size_t n) {
    kernel_advance_ms(n != 0 ? u64{bytes[0]} * 100 : 1000);
}

inline void drain(void) {
    NetTestDatagram d{};
    static u8 data[2048];
    while (net_test_take_datagram(&d, data, sizeof data)) {
    }
}

// Runs each record of data through on_record(kind % 4, bytes, n), then the tasks until blocked.
template <class OnRecord>
int run_records(const u8 *data, size_t size, OnRecord on_record) {
    size_t at = 0;
    while (at + 2 <= size) {
        const u8 kind = data[at];
        size_t n = data[at + 1];
        at += 2;
        if (n > size - at) {
            n = size - at;
        }
        const u8 *bytes = data + at;
        at += n;
        on_record(static_cast<u8>(kind % 4), bytes, n);
        kernel_run_until_blocked();
        drain();
    }
    return 0;
}

}  // namespace apifuzz
