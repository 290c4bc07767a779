// net/dial_handshake.cpp: the AT dial emulation and the direct-cable handshake.
#include "net/dial_handshake.h"

#include <cstdio>
#include <cstring>

#include "hooks/heap.h"
#include "ports/port.h"

namespace {

u32 write_text(PortHandle *port, const char *text, u32 length) {
    return port_write(port, text, static_cast<u16>(length));
}

void examine_line(AtDialEmulation *e) {
    const char *line = reinterpret_cast<const char *>(e->line);
    if (line[0] != 'A' || line[1] != 'T') {
        return;
    }
    for (const char *c = line + 2; *c != '\0'; ++c) {
        if (*c != 'D') {
            continue;
        }
        char answer[24];
        const int n = e->rate != 0 ? std::snprintf(answer, sizeof answer, "CONNECT %hu\r", e->rate)
                                   : std::snprintf(answer, sizeof answer, "CONNECT\r");
        if (write_text(e->port, answer, static_cast<u32>(n)) == static_cast<u32>(n)) {
            e->connected = 1;
            return;
        }
    }
    write_text(e->port, "OK\r", 3);
}

}  // namespace

AtDialEmulation *atdial_create(PortHandle *port, u16 rate) {
    auto *e = static_cast<AtDialEmulation *>(mem_alloc(sizeof(AtDialEmulation)));
    std::memset(e, 0, sizeof *e);
    e->cursor = ATDIAL_LINE_BYTES;
    e->port = port;
    e->rate = rate;
    return e;
}

void atdial_destroy(AtDialEmulation **object) {
    if (*object != nullptr) {
        mem_free(*object);
        *object = nullptr;
    }
}

void atdial_feed(AtDialEmulation *e, const u8 *bytes, u32 count) {
    if (e->connected != 0) {
        return;
    }
    for (u32 i = 0; i < count && e->connected == 0; ++i) {
        const u8 b = bytes[i];
        if (b == 'A') {
            e->cursor = 0;
        }
        if (e->cursor >= ATDIAL_LINE_BYTES) {
            continue;  // no line, or a line past the buffer: dropped
        }
        e->line[e->cursor] = b;
        if (b == '\r' || b == '\n') {
            e->line[e->cursor] = '\0';
            examine_line(e);
        }
        ++e->cursor;
    }
}

ClientHandshake *clienths_create(PortHandle *port) {
    auto *h = static_cast<ClientHandshake *>(mem_alloc(sizeof(ClientHandshake)));
    std::memset(h, 0, sizeof *h);
    h->cursor = CLIENTHS_BYTES;
    h->port = port;
    return h;
}

void clienths_destroy(ClientHandshake **object) {
    if (*object != nullptr) {
        mem_free(*object);
        *object = nullptr;
    }
}

void clienths_feed(ClientHandshake *h, const u8 *bytes, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (bytes[i] == 'C') {
            h->cursor = 0;
        }
        if (h->cursor >= CLIENTHS_BYTES) {
            continue;
        }
        h->buffer[h->cursor++] = bytes[i];
        if (h->cursor == CLIENTHS_BYTES && std::memcmp(h->buffer, "CLIENT", 6) == 0) {
            write_text(h->port, "CLIENTSERVER", 12);
        }
    }
}
