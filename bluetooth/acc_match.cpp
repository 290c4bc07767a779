// bluetooth/acc_match.cpp
#include "bluetooth/acc_match.h"

#include <cstring>

#include "bluetooth/btapp.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

struct Peer {
    u64 address;
    bool used;
    bool overlong;  // the current line ran over: dropped up to its end
    u32 length;
    char line[ACC_LINE_MAX + 1];
};
Peer g_peers[ACC_MATCH_PEERS];
u32 g_busy;

Peer *find(u64 address) {
    for (Peer &p : g_peers) {
        if (p.used && p.address == address) {
            return &p;
        }
    }
    return nullptr;
}

// The decimal value after prefix, 0..255; false when the text is anything else.
bool value_after(const char *line, const char *prefix, u32 *value) {
    const u32 n = static_cast<u32>(std::strlen(prefix));
    if (std::strncmp(line, prefix, n) != 0 || line[n] == '\0') {
        return false;
    }
    u32 v = 0;
    for (const char *c = line + n; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || v > 255) {
            return false;
        }
        v = v * 10 + static_cast<u32>(*c - '0');
    }
    if (v > 255) {
        return false;
    }
    *value = v;
    return true;
}

void run_line(const Peer &p) {
    u32 value = 0;
    g_busy = 1;
    if (std::strcmp(p.line, "AT+CKPD=200") == 0) {
        (void)btapp_request_headset_audio();
    } else if (value_after(p.line, "AT+VGS=", &value)) {
        btapp_post_accessory_command(value, ACC_COMMAND_SPEAKER_GAIN);
    } else if (value_after(p.line, "AT+VGM=", &value)) {
        btapp_post_accessory_command(value, ACC_COMMAND_MIC_GAIN);
    } else {
        evlog_record_input(ACC_EVLOG_UNKNOWN, SYS_HERE(), p.length, 0);
    }
    g_busy = 0;
}

void take(Peer &p, u8 byte) {
    if (byte == '\r' || byte == '\n') {
        if (!p.overlong && p.length != 0) {
            p.line[p.length] = '\0';
            run_line(p);
        }
        p.overlong = false;
        p.length = 0;
        return;
    }
    if (p.overlong) {
        return;
    }
    if (p.length == ACC_LINE_MAX) {
        evlog_record_input(ACC_EVLOG_TOO_LONG, SYS_HERE(), 0, 0);
        p.overlong = true;
        return;
    }
    p.line[p.length++] = static_cast<char>(byte);
}

}  // namespace

void acc_match_start(u64 address) {
    if (find(address) != nullptr) {
        return;
    }
    for (Peer &p : g_peers) {
        if (!p.used) {
            p = Peer{};
            p.address = address;
            p.used = true;
            return;
        }
    }
    // Every slot taken: the oldest peer gives way to the one connected now.
    g_peers[0] = Peer{};
    g_peers[0].address = address;
    g_peers[0].used = true;
}

void acc_match_end(u64 address) {
    if (Peer *p = find(address)) {
        *p = Peer{};
    }
}

u32 acc_match_busy(void) { return g_busy; }

u32 acc_match_active(u64 address) { return find(address) != nullptr ? 1 : 0; }

void acc_feed(u64 address, BytePipe *pipe) {
    (void)kmutex_lock(&pipe->consumer_lock);
    const u32 n = pipe->write_index - pipe->read_index;
    Peer *p = find(address);
    for (u32 i = 0; p != nullptr && i < n; ++i) {
        take(*p, pipe->storage[pipe->read_index + i]);
    }
    rbuf_pipe_consume(pipe, n);
}

void acc_match_reset_for_tests(void) {
    for (Peer &p : g_peers) {
        p = Peer{};
    }
    g_busy = 0;
}
