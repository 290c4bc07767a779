// net/hexep.cpp: hex-text framed port endpoints.
#include "net/hexep.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "ports/port.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

struct TxItem {
    u8 *buffer;
    u32 length;
    u32 written;
};

struct HexEndpoint {
    PortHandle *port;  // null: a free entry
    HexFrameFn on_frame;
    HexSendResultFn on_send_result;
    u8 *rx;            // HEXEP_RX_DIGITS digits (heap)
    u32 collected;
    bool collecting;
    TxItem queue[HEXEP_TX_QUEUE];
    u32 head;
    u32 count;
};

HexEndpoint g_endpoints[HEXEP_MAX];

HexEndpoint *find(const PortHandle *port) {
    for (HexEndpoint &e : g_endpoints) {
        if (e.port != nullptr && e.port == port) {
            return &e;
        }
    }
    return nullptr;
}

HexEndpoint *find_by_word(u32 device_word) {
    for (HexEndpoint &e : g_endpoints) {
        if (e.port != nullptr && e.port->device_word == device_word) {
            return &e;
        }
    }
    return nullptr;
}

int digit_value(u8 c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void end_frame(HexEndpoint &e) {
    const u32 n = e.collected;
    e.collected = 0;
    e.collecting = false;
    if ((n & 1) != 0) {
        evlog_record_input(HEXEP_EVLOG_ODD_FRAME, SYS_HERE(), n, 0);
        return;
    }
    HexFrame f{static_cast<u8 *>(mem_alloc(n / 2 == 0 ? 1 : n / 2)), n / 2};
    for (u32 i = 0; i < n / 2; ++i) {
        f.bytes[i] = static_cast<u8>(digit_value(e.rx[2 * i]) << 4 | digit_value(e.rx[2 * i + 1]));
    }
    if (e.on_frame != nullptr) {
        e.on_frame(&f);
    } else {
        mem_free(f.bytes);
    }
}

void take_char(HexEndpoint &e, u8 c) {
    const bool terminator = c == '\r' || c == '#';
    const bool digit = digit_value(c) >= 0;
    if (!terminator && !digit) {
        return;  // skipped
    }
    if (!e.collecting) {
        if (digit) {
            e.collecting = true;
            e.collected = 0;
            e.rx[e.collected++] = c;
        }
        return;
    }
    if (terminator || e.collected >= HEXEP_RX_DIGITS) {
        end_frame(e);
        return;
    }
    e.rx[e.collected++] = c;
}

// ---- Transmission --------------------------------------------------------------------------
void transmit(HexEndpoint &e);

void tx_ready_in_pers(void *payload) {
    u32 word;
    std::memcpy(&word, payload, sizeof word);
    HexEndpoint *e = find_by_word(word);
    if (e != nullptr) {
        transmit(*e);
    }
}

void tx_ready(u32 device_word) {
    void *payload = msg_alloc_call(TASK_PERS, tx_ready_in_pers, sizeof device_word);
    std::memcpy(payload, &device_word, sizeof device_word);
    msg_post(TASK_PERS);
}

void transmit(HexEndpoint &e) {
    while (e.count != 0) {
        const u16 space = port_tx_space(e.port);
        if (space == 0) {
            break;
        }
        TxItem &item = e.queue[e.head];
        const u32 left = item.length - item.written;
        const u16 ask = static_cast<u16>(left < space ? left : space);
        const u16 took = port_write(e.port, item.buffer + item.written, ask);
        item.written += took;
        if (took < ask) {
            // The rest waits at the front for the port's next room.
            evlog_record_input(HEXEP_EVLOG_SHORT_WRITE, SYS_HERE(), took, ask);
        }
        if (item.written == item.length) {
            mem_free(item.buffer);
            item = TxItem{};
            e.head = (e.head + 1) % HEXEP_TX_QUEUE;
            --e.count;
        } else if (took < ask) {
            break;
        }
    }
    if (e.count != 0) {
        port_notify_tx(e.port, 1, tx_ready);
    }
}

// ---- Reception -----------------------------------------------------------------------------
void rx_notified(u32 device_word);

void receive_in_pers(void *payload) {
    u32 word;
    std::memcpy(&word, payload, sizeof word);
    HexEndpoint *e = find_by_word(word);
    if (e == nullptr) {
        return;
    }
    const u16 reported = port_rx_available(e->port);
    u16 total = 0;
    u8 chunk[HEXEP_READ_CHUNK];
    while (total < reported) {
        const u32 left = static_cast<u32>(reported - total);
        const u16 want = static_cast<u16>(left < HEXEP_READ_CHUNK ? left : HEXEP_READ_CHUNK);
        const u16 got = port_read(e->port, chunk, want);
        hexep_feed(e->port, chunk, got);
        total = static_cast<u16>(total + got);
        if (got < want) {
            // Less than the port reported: what came is taken; the rest comes with a later
            // notification.
            evlog_record_input(HEXEP_EVLOG_SHORT_READ, SYS_HERE(), total, reported);
            break;
        }
    }
    // The frame callback may have ended things for this port meanwhile.
    e = find_by_word(word);
    if (e != nullptr) {
        port_notify_rx(e->port, 1, 0, rx_notified);
    }
}

void rx_notified(u32 device_word) {
    void *payload = msg_alloc_call(TASK_PERS, receive_in_pers, sizeof device_word);
    std::memcpy(payload, &device_word, sizeof device_word);
    msg_post(TASK_PERS);
}

void create_posted(void *payload) {
    HexEndpointDesc d;
    std::memcpy(&d, payload, sizeof d);
    hexep_create(&d);
}

void send_posted(void *payload) {
    HexSendRequest r;
    std::memcpy(&r, payload, sizeof r);
    hexep_send(&r);
}

void remove_posted(void *payload) {
    PortHandle *port;
    std::memcpy(&port, payload, sizeof port);
    hexep_remove(port);
}

void release(HexEndpoint &e) {
    for (u32 i = 0; i < e.count; ++i) {
        mem_free(e.queue[(e.head + i) % HEXEP_TX_QUEUE].buffer);
    }
    mem_free(e.rx);
    e = HexEndpoint{};
}

}  // namespace

void hexep_post_create(const HexEndpointDesc *desc) {
    void *payload = msg_alloc_call(TASK_PERS, create_posted, sizeof *desc);
    std::memcpy(payload, desc, sizeof *desc);
    msg_post(TASK_PERS);
}

void hexep_post_send(const HexSendRequest *request) {
    void *payload = msg_alloc_call(TASK_PERS, send_posted, sizeof *request);
    std::memcpy(payload, request, sizeof *request);
    msg_post(TASK_PERS);
}

void hexep_post_remove(PortHandle *port) {
    void *payload = msg_alloc_call(TASK_PERS, remove_posted, sizeof port);
    std::memcpy(payload, &port, sizeof port);
    msg_post(TASK_PERS);
}

void hexep_remove(PortHandle *port) {
    // The port's notifications that are still on their way find no endpoint and end there.
    HexEndpoint *e = find(port);
    if (e != nullptr) {
        release(*e);
    }
}

void hexep_create(const HexEndpointDesc *desc) {
    if (desc == nullptr || desc->port == nullptr || find(desc->port) != nullptr) {
        fatal(0, 0, SYS_HERE());  // our own misuse: a second endpoint on the port
    }
    HexEndpoint *slot = nullptr;
    for (HexEndpoint &e : g_endpoints) {
        if (e.port == nullptr) {
            slot = &e;
            break;
        }
    }
    if (slot == nullptr) {
        fatal(HEXEP_MAX + 1, 0, SYS_HERE());
    }
    *slot = HexEndpoint{};
    slot->port = desc->port;
    slot->on_frame = desc->on_frame;
    slot->on_send_result = desc->on_send_result;
    slot->rx = static_cast<u8 *>(mem_alloc(HEXEP_RX_DIGITS));
    port_notify_rx(slot->port, 1, 0, rx_notified);
}

void hexep_send(const HexSendRequest *request) {
    if (request == nullptr || request->buffer == nullptr || request->length == 0) {
        fatal(0, 0, SYS_HERE());
    }
    HexEndpoint *e = find(request->port);
    if (e == nullptr) {
        // The port was detached after the send was posted: the frame has nowhere to go.
        evlog_record(HEXEP_EVLOG_NO_ENDPOINT, SYS_HERE(), request->length, 0);
        mem_free(request->buffer);
        return;
    }
    u8 *buffer = request->buffer;
    u32 length = request->length;
    if (request->raw == 0) {
        static const char kDigits[] = "0123456789abcdef";
        u8 *text = static_cast<u8 *>(mem_alloc(2 * length + 1));
        for (u32 i = 0; i < length; ++i) {
            text[2 * i] = static_cast<u8>(kDigits[buffer[i] >> 4]);
            text[2 * i + 1] = static_cast<u8>(kDigits[buffer[i] & 0x0F]);
        }
        text[2 * length] = '\r';
        mem_free(buffer);
        buffer = text;
        length = 2 * length + 1;
    }
    u8 queued = 0;
    if (e->count >= HEXEP_TX_QUEUE) {
        mem_free(buffer);
    } else {
        e->queue[(e->head + e->count) % HEXEP_TX_QUEUE] = TxItem{buffer, length, 0};
        ++e->count;
        queued = 1;
    }
    if (e->on_send_result != nullptr) {
        e->on_send_result(&queued);
    }
    if (queued != 0 && e->count == 1) {
        transmit(*e);
    }
}

void hexep_feed(PortHandle *port, const u8 *bytes, u32 count) {
    HexEndpoint *e = find(port);
    if (e == nullptr) {
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        take_char(*e, bytes[i]);
    }
}

u32 hexep_queued(PortHandle *port) {
    const HexEndpoint *e = find(port);
    return e != nullptr ? e->count : 0;
}

void hexep_reset_for_tests(void) {
    for (HexEndpoint &e : g_endpoints) {
        if (e.port != nullptr) {
            release(e);
        }
        e = HexEndpoint{};
    }
}
