// instrumentation/instr_stream.cpp
#include "instrumentation/instr_stream.h"

#include "console/cmdarg.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "ports/port.h"
#include "runtime/message.h"
#include "runtime/task.h"

u32 instr_stream_mode = INSTR_STREAM_RAW;
u16 instr_stream_word = 0;

namespace {

PortHandle *g_port = nullptr;
bool g_started = false;

constexpr char HEX[] = "0123456789ABCDEF";

u32 put_byte(u8 b, u32 mode, u8 *out) {
    u32 n = 0;
    if (mode == INSTR_STREAM_HEX) {
        out[n++] = static_cast<u8>(HEX[b >> 4]);
        out[n++] = static_cast<u8>(HEX[b & 0x0F]);
        out[n++] = ' ';
    } else if (mode == INSTR_STREAM_PRINTABLE && !((b >= 0x20 && b <= 0x7E) || b <= 0x0D)) {
        out[n++] = '<';
        out[n++] = static_cast<u8>(HEX[b >> 4]);
        out[n++] = static_cast<u8>(HEX[b & 0x0F]);
        out[n++] = '>';
    } else {
        out[n++] = b;
    }
    return n;
}

}  // namespace

u32 instr_is_one(u32 value) { return value == 1 ? 1 : 0; }

u32 instr_stream_format(u16 word, u32 mode, bool first, u8 out[12]) {
    u32 n = 0;
    if (first && mode != INSTR_STREAM_RAW) {
        out[n++] = '\n';
        out[n++] = '\r';
    }
    n += put_byte(static_cast<u8>(word >> 8), mode, out + n);
    n += put_byte(static_cast<u8>(word & 0xFF), mode, out + n);
    return n;
}

void instr_stream_put_word(void) {
    const u32 mode = instr_stream_mode;
    const u16 word = instr_stream_word;
    if (g_port == nullptr) {
        g_port = con_get_port();
        if (g_port == nullptr) {
            evlog_record(INSTR_STREAM_EVLOG_NO_PORT, __builtin_return_address(0), word, mode);
            return;
        }
    }
    u8 out[12];
    const u32 n = instr_stream_format(word, mode, !g_started, out);
    g_started = true;
    port_write(g_port, out, static_cast<u16>(n));
}

void instr_stream_reset(void) {
    g_port = nullptr;
    g_started = false;
}

void instr_post_cp_102c(void) { msg_send_byte(TASK_CP, INSTR_MSG_CP_102C, 0); }

void instr_gps_report(const InstrGpsFix &fix, const InstrGpsReportOps &ops) {
    const char *state = fix.status == 1   ? "GPS data valid (new)"
                        : fix.status == 2 ? "GPS data valid (old)"
                                          : "no GPS data available";
    cmdarg_reply_text(INSTR_GPS_REPLY, state);
    if (fix.error != 0) {
        cmdarg_reply_text(INSTR_GPS_REPLY, "GPS data was corrupt");
    } else if (fix.status == 1 || fix.status == 2) {
        cmdarg_reply_text(INSTR_GPS_REPLY, "latitude: degrees, minutes, decimal");
        const u16 values[] = {fix.lat_degrees, fix.lat_minutes, fix.lat_fraction};
        for (const u16 value : values) {
            cmdarg_reply_int(INSTR_GPS_REPLY, value);
        }
    }
    if (ops.release != nullptr) {
        ops.release(ops.context);
    }
    if (ops.result != nullptr) {
        ops.result(ops.context, 0);
    }
}

void instr_gps_report_done(u32 ok) {
    ConsoleCommandMessage *end = cmdarg_reply_create(INSTR_GPS_REPLY);
    end->body.code = ok != 0 ? CMDARG_STATUS_DONE : CMDARG_STATUS_FAILED;
    end->last_part = 1;
    con_post_reply(end);
}
