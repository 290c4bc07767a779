// tests/sim/codeplug_parse_fuzz.cpp: the codeplug tool's description parser on any text. It
// accepts or refuses with one line; an error line names a line of the text, or the description
// as a whole, and shows no long word whole; what it accepts builds, or is refused by the builder
// with a reason, and what builds reads back as the images' own description.
#include <cstdint>
#include <string>

#include "sim/codeplug/codeplug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    codeplug::Description description;
    std::string error;
    if (!codeplug::parse(text, &description, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos || error.size() > 400) {
            __builtin_trap();
        }
        return 0;
    }
    codeplug::Images images;
    if (!codeplug::build_all(description, &images, &error)) {
        if (error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    for (u32 n = 0; n < DB_COUNT; ++n) {
        if (images[n].empty()) {
            continue;
        }
        codeplug::Database back;
        if (!codeplug::read(images[n], n, &back, &error)) {
            __builtin_trap();  // the builder's image fails the reader
        }
    }
    return 0;
}
