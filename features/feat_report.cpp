// features/feat_report.cpp
#include "features/feat_report.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_strings.h"

namespace {
FeatReportOps g_ops{};
}  // namespace

void feat_report_set_ops(const FeatReportOps &ops) { g_ops = ops; }

void feat_report_result(u32, u8, u8) {}
void feat_report_typed_id_error(u8, u8, u32, u32) {}

void feat_report_received(u32 kind, u32 value, const char *, const char *hex_id, const char *text,
                          u32 group) {
    if (kind != FEAT_REPORT_KIND_MESSAGE || g_ops.message_received == nullptr) {
        return;
    }
    char number[12];
    u32 length = text != nullptr ? static_cast<u32>(std::strlen(text)) : 0;
    if (length == 0) {
        // A message number without a programmed text is still shown: by its number.
        length = static_cast<u32>(std::snprintf(number, sizeof number, "%u", value));
        text = number;
    }
    if (length > FEAT_REPORT_TEXT_MAX) {
        length = FEAT_REPORT_TEXT_MAX;
    }
    // The sender's id as hex digits ("%06X"); the digits up to the first other character count.
    u32 source = 0;
    for (const char *c = hex_id; c != nullptr && *c != 0 && str_hex_value(*c) <= 15; ++c) {
        source = source << 4 | str_hex_value(*c);
    }
    source &= 0xFFFFFF;
    g_ops.message_received(text, length, source, group != 0 ? 1 : 0);
}
