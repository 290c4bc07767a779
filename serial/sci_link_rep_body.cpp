// serial/sci_link_rep_body.cpp
#include "serial/sci_link_rep_body.h"

#include <cstdio>
#include <cstring>

#include "serial/sdi.h"

struct SciPortContext {
    void (*sink)(const u8 *bytes, u32 count);
};

namespace {
SciPortContext g_context{};
SciPortContext *g_open = nullptr;
u32 g_monitor = 0;
}  // namespace

// MINIMAL BODY until the frame layer is built: open only as a test makes it.
SciPortContext *sci_get_context(void) { return g_open; }

// MINIMAL BODY until the frame layer is built: the frame, checksum and CR go to the sink.
void sci_send_frame(SciPortContext *context, char ident, u16 length, const char *parameters) {
    if (context == nullptr || sdi_is_active() != 0 || length > 255) {
        return;
    }
    u8 frame[255 + 6];
    char head[4];
    std::snprintf(head, sizeof head, "%c%02X", ident, length);
    std::memcpy(frame, head, 3);
    std::memcpy(frame + 3, parameters, length);
    u8 sum = 0;
    for (u32 i = 0; i < 3u + length; ++i) {
        sum = static_cast<u8>(sum + frame[i]);
    }
    char check[3];
    std::snprintf(check, sizeof check, "%02X", static_cast<u8>(-sum) & 0xFF);
    std::memcpy(frame + 3 + length, check, 2);
    frame[5 + length] = '\r';
    sci_write_raw(context, frame, static_cast<u16>(length + 6));
}

// MINIMAL BODY until the frame layer is built: "." unless the data interface is active.
void sci_send_prompt(SciPortContext *context) {
    if (sdi_is_active() == 0) {
        const u8 prompt = '.';
        sci_write_raw(context, &prompt, 1);
    }
}

// MINIMAL BODY until the frame layer is built: the 'e' frame.
void sci_send_error_reply(SciPortContext *context, u8 digit, u8 code) {
    char p[4];
    std::snprintf(p, sizeof p, "%u%02u", digit % 10u, code % 100u);
    sci_send_frame(context, 'e', 3, p);
}

// MINIMAL BODY until the frame layer is built: the bytes go to the sink.
void sci_write_raw(SciPortContext *context, const u8 *bytes, u16 count) {
    if (context != nullptr && context->sink != nullptr) {
        context->sink(bytes, count);
    }
}

// MINIMAL BODY until the frame layer is built: no transparent mode holds reports back.
u32 sci_reports_enabled(void) { return g_open != nullptr && sdi_is_active() == 0 ? 1 : 0; }

// MINIMAL BODY until the extended commands are built: the switch as a test sets it.
u32 sci_monitor_on(void) { return g_monitor; }

// MINIMAL BODY until the frame layer is built: no port stands behind the test context.
PortHandle *sci_context_port(SciPortContext *) { return nullptr; }

void sci_link_rep_open_for_tests(void (*sink)(const u8 *bytes, u32 count)) {
    g_context.sink = sink;
    g_open = sink != nullptr ? &g_context : nullptr;
}
void sci_link_rep_set_monitor_for_tests(u32 on) { g_monitor = on; }
