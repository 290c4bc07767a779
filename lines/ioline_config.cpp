// lines/ioline_config.cpp: reading the accessory lines' configuration from database 1.
#include "lines/ioline_config.h"

#include <cstring>

#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

u32 rd(u32 record, u32 field, u16 instance) {
    return db_read_field(nullptr, db_field_id(1, record, field), instance, 0, 32, false, false);
}

u32 count_of(u32 record, u32 max) {
    const u32 n = db_record_count(nullptr, db_field_id(1, record, 0xFF));
    return n < max ? n : max;
}

}  // namespace

void ioline_config_read(IolineConfig *out) {
    std::memset(out, 0, sizeof *out);
    if (!db_is_open(1)) {
        return;
    }
    out->line_count = count_of(IOLINE_CFG_LINES_RECORD, IOLINE_CFG_MAX_LINES);
    for (u32 i = 0; i < out->line_count; ++i) {
        const u16 n = static_cast<u16>(i);
        IolineLineConfig &l = out->lines[i];
        l.id = rd(IOLINE_CFG_LINES_RECORD, 0, n);
        l.function = rd(IOLINE_CFG_LINES_RECORD, 1, n);
        l.p1 = static_cast<u16>(rd(IOLINE_CFG_LINES_RECORD, 2, n));
        l.p2 = static_cast<u16>(rd(IOLINE_CFG_LINES_RECORD, 3, n));
        l.mirror = rd(IOLINE_CFG_LINES_RECORD, 4, n);
        l.polarity = rd(IOLINE_CFG_LINES_RECORD, 5, n);
        l.debounce_ms = static_cast<u8>(rd(IOLINE_CFG_LINES_RECORD, 6, n));
    }
    out->output_line_count = count_of(IOLINE_CFG_OUTPUT_LINES_RECORD, IOLINE_CFG_MAX_OUTPUT_LINES);
    for (u32 i = 0; i < out->output_line_count; ++i) {
        const u16 n = static_cast<u16>(i);
        IolineOutputLineConfig &o = out->output_lines[i];
        o.id = rd(IOLINE_CFG_OUTPUT_LINES_RECORD, 0x00, n);
        o.kind = rd(IOLINE_CFG_OUTPUT_LINES_RECORD, 0x02, n);
        o.owner = rd(IOLINE_CFG_OUTPUT_LINES_RECORD, 0x03, n);
        o.second_line = rd(IOLINE_CFG_OUTPUT_LINES_RECORD, 0x07, n);
        o.kept = rd(IOLINE_CFG_OUTPUT_LINES_RECORD, 0x09, n);
    }
    out->output_count = count_of(IOLINE_CFG_OUTPUTS_RECORD, IOLINE_CFG_MAX_OUTPUTS);
    for (u32 i = 0; i < out->output_count; ++i) {
        const u16 n = static_cast<u16>(i);
        IolineOutputConfig &o = out->outputs[i];
        o.function = rd(IOLINE_CFG_OUTPUTS_RECORD, 0, n);
        o.id = rd(IOLINE_CFG_OUTPUTS_RECORD, 1, n);
        o.mode = rd(IOLINE_CFG_OUTPUTS_RECORD, 2, n);
        db_read_string(nullptr, db_field_id(1, IOLINE_CFG_OUTPUTS_RECORD, 3), n,
                       IOLINE_CFG_NAME_BYTES - 1, 0, o.name, false);
    }
}
