// tests/location/lip_record.h: the default configuration with record 0x45 for the location
// protocol's scenarios: the GPS on the internal receiver (0x14500, 0x14518), the location server
// 10.77.0.1 port 4001 (0x14524, 0x14525), the radio's port 4002 (0x14526), the server address
// fixed (0x14527 clear), and network 0 in reporting mode 5 (the location protocol). The GPS
// fields 0x14501 to 0x14517 and 0x14519 to 0x14523 hold no element, so their readers take their
// fallbacks. The default's record 0x45 is taken out first.
#pragma once
#include <string>

#include "sim/codeplug/codeplug.h"
#include "tests/support/config_record.h"

// The default configuration with record 0x45: the GPS on the internal receiver, and the location
// server's address, port, the radio's port and the follow-the-requester bit off.
inline std::string lip_config() {
    std::string text = config_without_record(codeplug::default_text(), 1, 69);
    const std::string record =
        "record 69                       # GPS and the location protocol\n"
        "  fields 40\n"
        "  field 0 bits 32               # 0x14500: port id (2: the internal receiver)\n"
        "  fields 1-23 bits 8 count 1 length 1  # 0x14501-0x14517: unset, their fallbacks hold\n"
        "  field 24 bits 1               # 0x14518: GPS on\n"
        "  fields 25-35 bits 8 count 1 length 1  # 0x14519-0x14523: unset\n"
        "  field 36 bits 8 count 4       # 0x14524: the location server's address\n"
        "  fields 37-38 bits 16          # 0x14525, 0x14526: the server's port, the radio's port\n"
        "  field 39 bits 1               # 0x14527: the server address follows the requester\n"
        "  instance 0\n"
        "    0 = 2\n"
        "    24 = 1\n"
        "    36 = 10, 77, 0, 1\n"
        "    37 = 4001\n"
        "    38 = 4002\n"
        "    39 = 0\n\n";
    const size_t at = text.find("\ndatabase 2");
    const size_t line = text.rfind("\n# ---", at);
    text.insert(line + 1, record);
    // Network 0 reports through the location protocol (reporting mode 5).
    const std::string mode = "    84 = 1\n    85 = 85\n";
    const size_t m = text.find(mode);
    if (m != std::string::npos) text.replace(m, mode.size(), "    84 = 5\n    85 = 85\n");
    return text;
}
