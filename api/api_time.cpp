// api/api_time.cpp: the time and software-version groups (api_time.h).
#include "api/api_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "api/api_core.h"
#include "api/api_encode.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "api/proto/api_system.pb.h"
#include "board/platform.h"
#include "board/platform_table.h"
#include "board/rtc.h"
#include "features/feat_time.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "otap/sys_bank.h"
#include "runtime/task.h"
#include "platform/regs/bank_ctl.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/flash.h"
#include "storage/spiflash.h"
#include "ui/engine/uimsg_clock_bt.h"

namespace {

constexpr u32 kTimeBodyMax = 66;
constexpr u32 kInfoTextMax = 101;
constexpr u32 kNumberTextMax = 12;

struct Group {
    CoapResource *time;
    CoapResource *versions;
    bool clock_enabled;
};
Group g{};

// The version entry's texts, built at each request (empty: the field is not written).
struct VersionTexts {
    char bank_version[API_VERSION_TEXT_MAX + 1];
    char flash_version[API_VERSION_TEXT_MAX + 1];
    char unit[kNumberTextMax];
    char schema1[kNumberTextMax];
    char schema0[kNumberTextMax];
    char schema3[kNumberTextMax];
    char info[kInfoTextMax + 1];
    const char *product;
    const char *host;
};
VersionTexts g_texts;

bool leap(u32 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A flash text: up to its terminator or the first byte that is not printable (erased flash).
void settle_text(char *text, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            text[i] = 0;
            return;
        }
    }
    text[length] = 0;
}

void gather_texts(void) {
    VersionTexts &t = g_texts;
    std::memset(&t, 0, sizeof t);
    const u8 type = board_platform_type();
    t.product = board_platform_product(type);
    t.host = board_platform_hostname(type);
    const u32 bank = sys_boot_bank();
    if (bank < SYS_BANK_COUNT) {
        const u32 end = sys_flash_bank_base(bank) + sys_flash_bank_size();
        spiflash_read(end - SPI_VERSION_TEXT_BACK, t.bank_version, API_VERSION_TEXT_MAX);
        settle_text(t.bank_version, API_VERSION_TEXT_MAX);
    }
    flash_read_or_fatal(API_VERSION_FLASH_REGION, 0, API_VERSION_FLASH_OFFSET,
                        API_VERSION_TEXT_MAX, t.flash_version);
    settle_text(t.flash_version, API_VERSION_TEXT_MAX);
    std::snprintf(t.unit, sizeof t.unit, "%lu",
                  static_cast<unsigned long>(db_unit_identity_word()));
    std::snprintf(t.schema1, sizeof t.schema1, "%04u", db_schema_version(1) % 10000u);
    std::snprintf(t.schema0, sizeof t.schema0, "%04u", db_schema_version(0) % 10000u);
    std::snprintf(t.schema3, sizeof t.schema3, "%04u", db_schema_version(3) % 10000u);
    db_read_info_string(1, sizeof t.info, t.info);
}

void set_text(pb_callback_t *field, const char *text) {
    field->funcs.encode = api_pb_encode_cstring_cb;
    field->arg = text != nullptr && text[0] != 0 ? const_cast<char *>(text) : nullptr;
}

bool encode_entry(pb_ostream_t *stream, const pb_field_t *field, void *const *) {
    const VersionTexts &t = g_texts;
    pb_VersionEntry e = pb_VersionEntry_init_zero;
    set_text(&e.product_code, t.product);
    set_text(&e.bank_version, t.bank_version);
    set_text(&e.host_name, t.host);
    set_text(&e.flash_version, t.flash_version);
    set_text(&e.unit_identity, t.unit);
    set_text(&e.schema_db1, t.schema1);
    set_text(&e.schema_db0, t.schema0);
    set_text(&e.schema_db3, t.schema3);
    set_text(&e.info_text, t.info);
    if (!pb_encode_tag_for_field(stream, field) ||
        !pb_encode_submessage(stream, pb_VersionEntry_fields, &e)) {
        fatal(0, 0, SYS_HERE());
    }
    return true;
}

int time_get(CoapMessage *response) {
    struct tm tm {};
    if (rtc_get_time(&tm) == -1) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "IOTS_ERROR");
        return COAP_HANDLER_ERROR;
    }
    pb_TimeInfo info = pb_TimeInfo_init_zero;
    info.has_time = true;
    api_time_from_tm(&tm, &info.time);
    info.has_gps_set = true;
    info.gps_set = rtc_time_source() == 2;
    if (info.gps_set) {
        info.has_reserved7 = true;
        info.reserved7 = 0;
    }
    u8 buffer[kTimeBodyMax];
    pb_ostream_t out = pb_ostream_from_buffer(buffer, sizeof buffer);
    if (!pb_encode(&out, pb_TimeInfo_fields, &info)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_TimeInfo encoding error");
        evlog_record(API_EVLOG_TIME_ENCODE, SYS_HERE(), 0, 0);
        return COAP_HANDLER_ERROR;
    }
    return api_respond_payload(nullptr, response, buffer, static_cast<u16>(out.bytes_written))
               ? COAP_HANDLER_OK
               : COAP_HANDLER_ERROR;
}

int refuse(CoapMessage *response, const char *text) {
    api_respond_error(response, COAP_BAD_REQUEST, "%s", text);
    return COAP_HANDLER_ERROR;
}

int time_put(const CoapMessage *request, CoapMessage *response) {
    if (request->payload == nullptr || request->payload_length == 0) {
        return refuse(response, "Required parameters not supplied");
    }
    pb_Time t = pb_Time_init_zero;
    pb_istream_t in = pb_istream_from_buffer(request->payload, request->payload_length);
    if (!pb_decode(&in, pb_Time_fields, &t)) {
        return refuse(response, "pb_Time decoding error");
    }
    if (!t.has_year || !t.has_month || !t.has_day || !t.has_hour || !t.has_minute ||
        !t.has_second) {
        return refuse(response, "Required parameters not supplied");
    }
    if (t.year < static_cast<s32>(API_TIME_YEAR_MIN) ||
        t.year > static_cast<s32>(API_TIME_YEAR_MAX)) {
        return refuse(response, "Year outside allowed range of 2000-2037");
    }
    const u32 year = static_cast<u32>(t.year);
    if (t.month == 2 && t.day == 29 && !leap(year)) {
        return refuse(response, "Feb 29 is only valid on leap years");
    }
    if (!api_time_day_valid(year, t.month, t.day) || t.hour > 23 || t.minute > 59 ||
        t.second > 59) {
        return refuse(response, "Parameters out of allowed range");
    }
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = static_cast<int>(t.month) - 1;
    tm.tm_mday = static_cast<int>(t.day);
    tm.tm_hour = static_cast<int>(t.hour);
    tm.tm_min = static_cast<int>(t.minute);
    tm.tm_sec = static_cast<int>(t.second);
    tm.tm_isdst = -1;
    if (rtc_set_time(&tm) == -1) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "IOTS_ERROR");
        return COAP_HANDLER_ERROR;
    }
    rtc_set_time_source(0);  // set by hand
    feat_time_report(&tm, rtc_time_source(), 1);
    response->code = COAP_CHANGED;
    return COAP_HANDLER_OK;
}

void on_clock_report_call(void *payload) {
    api_time_on_clock_report(static_cast<const u8 *>(payload));
}

}  // namespace

bool api_time_day_valid(u32 year, u32 month, u32 day) {
    static constexpr u8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    const u32 last = month == 2 && leap(year) ? 29u : kDays[month - 1];
    return day <= last;
}

void api_time_create(void) {
    if (g.time != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g.clock_enabled = false;
    g.time = api_create_pb_resource("time/v0", COAP_METHOD_GET | COAP_METHOD_PUT, false,
                                    api_time_handler, nullptr);
}

void api_swver_create(void) {
    if (g.versions != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g.versions = api_create_pb_resource("system/v0/versions", COAP_METHOD_GET, false,
                                        api_versions_handler, nullptr);
}

void api_time_event(const TaskMessage *message) {
    if (message->id != uimsg_1d07::ID) {
        return;
    }
    void *payload = msg_alloc_call(TASK_PERS, on_clock_report_call, uimsg_1d07::BYTES);
    std::memset(payload, 0, uimsg_1d07::BYTES);
    std::memcpy(payload, message,
                message->length < uimsg_1d07::BYTES ? message->length : uimsg_1d07::BYTES);
    msg_post(TASK_PERS);
}

void api_time_on_clock_report(const u8 *message) {
    g.clock_enabled = message[uimsg_1d07::PRESENT] != 0;
}

bool api_time_clock_enabled(void) { return g.clock_enabled; }

int api_time_handler(CoapMessage *request, CoapMessage *response) {
    if (!api_is_started() || g.time == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (request->code != COAP_GET && request->code != COAP_PUT) {
        fatal(request->code, 0, SYS_HERE());
    }
    if (!g.clock_enabled) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Clock disabled");
        return COAP_HANDLER_ERROR;
    }
    return request->code == COAP_GET ? time_get(response) : time_put(request, response);
}

int api_versions_handler(CoapMessage *request, CoapMessage *response) {
    if (!api_is_started() || g.versions == nullptr || request->code != COAP_GET) {
        fatal(request->code, 0, SYS_HERE());
    }
    if (board_platforms_ready() == 0) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE, "Device information incomplete");
        return COAP_HANDLER_ERROR;
    }
    gather_texts();
    pb_SystemVersions body = pb_SystemVersions_init_zero;
    body.versions.funcs.encode = encode_entry;
    return api_respond_encoded(nullptr, response, "pb_SystemVersions", &body,
                               pb_SystemVersions_fields, API_EVLOG_TIME_ENCODE);
}

void api_time_test_reset(void) { g = Group{}; }
