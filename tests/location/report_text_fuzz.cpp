// tests/location/report_text_fuzz.cpp: any received report text ("$PP25" and NMEA sentences of
// another unit) and any report server datagram ("$PP," commands), as the sentence routes read
// them. Reading never leaves the text, a name stays terminated within its room, a found sentence
// lies inside the text, and a sentence built from what was read (a plain name) fits and reads back.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "location/locrep_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const LocrepCommand c = locrep_read_command(data, static_cast<u32>(size));
    if (c.command != LOCREP_COMMAND_NONE && c.command != LOCREP_COMMAND_LOOKUP &&
        c.command != LOCREP_COMMAND_REPORT) {
        std::abort();
    }
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const size_t length = std::strlen(text.data());
    const LocrepReadText r = locrep_read_text(text.data());
    if (std::strlen(text.data()) != length || std::memchr(r.name, 0, sizeof r.name) == nullptr) {
        std::abort();
    }
    for (const char *s : {r.rmc, r.gga}) {
        if (s != nullptr && (s < text.data() || s >= text.data() + length)) {
            std::abort();
        }
    }
    std::vector<char> copy(text);
    locrep_apply_format0(copy.data());
    if (std::strlen(copy.data()) != length) {
        std::abort();
    }
    LocrepSentenceContext context{};
    context.own_unit_id = r.identity;
    context.format_digit = 1;
    char out[96] = "";
    bool plain = true;
    for (const char *p = r.name; *p != '\0'; ++p) {
        plain = plain && std::isalnum(static_cast<unsigned char>(*p)) != 0;
    }
    const LocrepSentence again{r.kind, r.mode, r.identity, r.sequence, plain ? r.name : nullptr};
    const u32 n = locrep_sentence_append(again, context, out, 0, sizeof out);
    if (n == 0 || n >= sizeof out || locrep_read_text(out).verdict != LOCREP_READ_OK) {
        std::abort();
    }
    return 0;
}
