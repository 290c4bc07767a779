// tests/location/gps_record.h: the default configuration with a GPS record (database 1, record
// 0x45) for the booted scenarios with the internal receiver: the GPS on (0x14518) on the internal
// receiver's port id 2 (0x14500). Fields 0x14501 to 0x14517 are present but hold no element, so
// every reader takes its own fallback for them (the location-report timing 500 ms, the trigger
// modes 2, ...), as without the record.
#pragma once
#include <string>

#include "sim/codeplug/codeplug.h"
#include "tests/support/config_record.h"

inline std::string gps_record_config() {
    std::string text = config_without_record(codeplug::default_text(), 1, 69);
    const std::string record =
        "record 69                       # GPS\n"
        "  fields 25\n"
        "  field 0 bits 32               # 0x14500: port id (2: the internal receiver)\n"
        "  fields 1-23 bits 8 count 1 length 1  # 0x14501-0x14517: unset, their fallbacks hold\n"
        "  field 24 bits 1               # 0x14518: GPS on\n"
        "  instance 0\n"
        "    0 = 2\n"
        "    24 = 1\n\n";
    const size_t at = text.find("\ndatabase 2");
    const size_t line = text.rfind("\n# ---", at);  // before the separator of database 2
    text.insert(line + 1, record);
    return text;
}
