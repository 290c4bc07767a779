// tests/net/dial_handshake_fuzz.cpp: bytes from a terminal on a data port before PPP (outside
// input) through the AT dial emulation and the CLIENT handshake, cut into pieces at the first
// byte's choice. Properties: the line cursor never passes the buffer, the only answers are the
// three texts, and nothing is answered after CONNECT.
#include <cstdint>
#include <cstring>
#include <string>

#include "net/dial_handshake.h"
#include "ports/port.h"

namespace {

std::string g_out;

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

const PortOps kOps = {
    .get_config = nullptr, .set_config = nullptr, .rx_available = nullptr, .tx_space = nullptr,
    .discard_rx = nullptr, .read = nullptr,
    .write =
        [](PortHandle *, const void *data, u16 len) -> u16 {
            g_out.append(static_cast<const char *>(data), len);
            return len;
        },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    PortHandle port{};
    port_handle_init(&port, 1, &kOps);
    AtDialEmulation at{};
    at.cursor = ATDIAL_LINE_BYTES;
    at.port = &port;
    at.rate = ATDIAL_CONNECT_RATE;
    ClientHandshake ch{};
    ch.cursor = CLIENTHS_BYTES;
    ch.port = &port;
    const size_t piece = data[0] % 16 + 1;
    g_out.clear();
    for (size_t i = 1; i < size; i += piece) {
        const u32 n = static_cast<u32>(size - i < piece ? size - i : piece);
        const size_t before = g_out.size();
        const bool connected = at.connected != 0;
        clienths_feed(&ch, data + i, n);
        const size_t after_client = g_out.size();
        atdial_feed(&at, data + i, n);
        check(at.cursor <= ATDIAL_LINE_BYTES && ch.cursor <= CLIENTHS_BYTES);
        check(!connected || g_out.size() == after_client);
        check((after_client - before) % 12 == 0);
    }
    for (size_t at_pos = 0; at_pos < g_out.size();) {
        const std::string rest = g_out.substr(at_pos);
        size_t n = 0;
        for (const char *t : {"CLIENTSERVER", "CONNECT 4800\r", "OK\r"}) {
            if (rest.rfind(t, 0) == 0) {
                n = std::strlen(t);
                break;
            }
        }
        check(n != 0);
        at_pos += n;
    }
    return 0;
}
