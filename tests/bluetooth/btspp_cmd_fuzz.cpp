// tests/bluetooth/btspp_cmd_fuzz.cpp: the Bluetooth serial-port text-command matcher on any bytes a
// device may send. The input is up to four command texts, each ended by '\n', then an empty line,
// then the received bytes. The bytes are walked as the receiver walks them; every match must be
// a command that the bytes begin with, no later command may match longer and no earlier one as
// long, and a pass without a match drops one byte.
#include <cstdint>
#include <cstring>

#include "bluetooth/btspp_cmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BtTextCommand commands[4] = {};
    const BtTextCommand *list[4] = {};
    u32 count = 0;
    size_t at = 0;
    while (count < 4 && at < size) {
        const uint8_t *end = static_cast<const uint8_t *>(std::memchr(data + at, '\n', size - at));
        if (end == nullptr) {
            break;
        }
        const size_t len = static_cast<size_t>(end - (data + at));
        at += len + 1;
        if (len == 0) {
            break;  // the empty line ends the commands
        }
        const size_t n = len < BTSPP_TEXT_MAX ? len : BTSPP_TEXT_MAX;
        std::memcpy(commands[count].text, data + at - len - 1, n);
        list[count] = &commands[count];
        ++count;
    }
    const uint8_t *bytes = data + at;
    u32 left = static_cast<u32>(size - at);
    while (left > 0) {
        u32 len = 0;
        const BtTextCommand *best = btspp_best_command(list, count, bytes, left, &len);
        if (best == nullptr) {
            if (len != 0) {
                __builtin_trap();
            }
            ++bytes;
            --left;
            continue;
        }
        if (len == 0 || len > left || std::strlen(best->text) != len ||
            std::memcmp(bytes, best->text, len) != 0) {
            __builtin_trap();
        }
        for (u32 i = 0; i < count; ++i) {
            const u32 other = btspp_prefix_len(bytes, left, list[i]->text);
            if (other > len || (other == len && list[i] < best)) {
                __builtin_trap();
            }
        }
        bytes += len;
        left -= len;
    }
    return 0;
}
