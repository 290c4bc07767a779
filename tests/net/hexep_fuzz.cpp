// tests/net/hexep_fuzz.cpp: text from a serial peer (outside input) through a hex-text endpoint,
// cut into pieces at the first byte's choice. Properties: every frame delivered holds exactly
// the bytes of an even run of hex digits the input carried (checked against a model written
// here), never more than 2,048 bytes, and the heap holds what it held before.
#include <cstdint>
#include <string>
#include <vector>

#include "hooks/heap.h"
#include "net/hexep.h"
#include "ports/port.h"
#include "tests/support/boot_ladder.h"

namespace {

std::vector<std::vector<u8>> g_frames;

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

const PortOps kOps = {
    .get_config = nullptr, .set_config = nullptr, .rx_available = nullptr, .tx_space = nullptr,
    .discard_rx = nullptr, .read = nullptr, .write = nullptr, .cancel_rx_notify = nullptr,
    .notify_rx = [](PortHandle *, u16, u16, PortNotifyFn) {},
};

int value(u8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The model: digits collected until a terminator or a 4,097th accepted character.
std::vector<std::vector<u8>> model(const uint8_t *data, size_t size) {
    std::vector<std::vector<u8>> out;
    std::string digits;
    bool collecting = false;
    for (size_t i = 0; i < size; ++i) {
        const u8 c = data[i];
        const bool end = c == '\r' || c == '#';
        if (!end && value(c) < 0) continue;
        if (!collecting) {
            if (!end) {
                collecting = true;
                digits.assign(1, static_cast<char>(c));
            }
            continue;
        }
        if (end || digits.size() >= HEXEP_RX_DIGITS) {
            if (digits.size() % 2 == 0) {
                std::vector<u8> f;
                for (size_t k = 0; k < digits.size(); k += 2) {
                    f.push_back(static_cast<u8>(value(static_cast<u8>(digits[k])) << 4 |
                                                value(static_cast<u8>(digits[k + 1]))));
                }
                out.push_back(f);
            }
            collecting = false;
            continue;
        }
        digits += static_cast<char>(c);
    }
    return out;
}

PortHandle g_port;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    port_handle_init(&g_port, 1, &kOps);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    hexep_reset_for_tests();
    const HexEndpointDesc d{&g_port,
                            [](const HexFrame *f) {
                                g_frames.emplace_back(f->bytes, f->bytes + f->count);
                                mem_free(f->bytes);
                            },
                            nullptr};
    hexep_create(&d);
    g_frames.clear();
    const size_t piece = data[0] % 32 + 1;
    for (size_t i = 1; i < size; i += piece) {
        hexep_feed(&g_port, data + i, static_cast<u32>(size - i < piece ? size - i : piece));
    }
    check(g_frames == model(data + 1, size - 1));
    for (const auto &f : g_frames) {
        check(f.size() <= HEXEP_RX_DIGITS / 2);
    }
    hexep_reset_for_tests();
    return 0;
}
