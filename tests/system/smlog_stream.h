// tests/system/smlog_stream.h: the system-management log in streaming mode, as the streaming tests
// program it: configuration field 0x10933 = 1 and the stream on port id 1 (serial port 1). TEST
// records come out as frames of the u16 length, the file's path "SMLOG/1/TEST-2/" and the 23-byte
// record.
#pragma once
#include <string>
#include <utility>

#include "platform/types.h"
#include "sim/codeplug/codeplug.h"

namespace smlogstream {

constexpr u32 L = 23;  // TEST's record length
constexpr u32 FRAME = 2 + 15 + L;
constexpr u32 RECORDS = 3;  // the records a test commits

// The default configuration with the log's output on the stream port, port id 1.
inline std::string stream_configuration() {
    std::string text = codeplug::default_text();
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"    51 = 0\n", "    51 = 1\n"},
                                   {"    52 = 12\n", "    52 = 1\n"}}) {
        const size_t at = text.find(from);
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

}  // namespace smlogstream
