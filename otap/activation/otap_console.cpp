// otap/activation/otap_console.cpp
#include "otap/activation/otap_console.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "otap/activation/otap_activation.h"
#include "otap/install/otap_area.h"
#include "otap/transfer/otap_log.h"

namespace {

constexpr u32 TEXT_BYTES = 81;  // an 80-character line

// A whole token as a number of the base (10 or 16); false when anything else is in it or it
// passes 32 bits.
bool number_of(const char *text, u32 base, u32 *out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    u64 v = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        u32 d = 0;
        if (*p >= '0' && *p <= '9') {
            d = static_cast<u32>(*p - '0');
        } else if (base == 16 && *p >= 'a' && *p <= 'f') {
            d = static_cast<u32>(*p - 'a' + 10);
        } else if (base == 16 && *p >= 'A' && *p <= 'F') {
            d = static_cast<u32>(*p - 'A' + 10);
        } else {
            return false;
        }
        v = v * base + d;
        if (v > 0xFFFFFFFFull) {
            return false;
        }
    }
    *out = static_cast<u32>(v);
    return true;
}

u32 request(const CmdArg *arg, u32 tokens, bool rollback) {
    u32 sufi = 0;
    if (tokens != 2 || !number_of(cmdarg_token_get(arg, 1), 16, &sufi)) {
        return CMDARG_STATUS_BAD_PARAMETERS;
    }
    return otap_activate_or_rollback(rollback, true, sufi) ? CMDARG_STATUS_DONE
                                                           : CMDARG_STATUS_FAILED;
}

char letter(bool on, char upper) { return on ? upper : static_cast<char>(upper - 'A' + 'a'); }

}  // namespace

void otap_console_cmd(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr || command->body.code != OTAP_CONSOLE_COMMAND) {
        evlog_record(OTAP_CONSOLE_EVLOG_RECORD, SYS_HERE(),
                     command != nullptr ? command->body.code : 0, reply != nullptr ? 1 : 0);
        if (command == nullptr || reply == nullptr) {
            return;
        }
    }
    reply->body.code = CMDARG_STATUS_DONE;
    cmdarg_text_set(&reply->body.arg, "");
    const CmdArg *arg = &command->body.arg;
    const u32 tokens = cmdarg_is_tag(arg, CMDARG_TAG_LINE) != 0 ? cmdarg_token_count(arg) : 0;
    if (tokens == 0) {
        cmdarg_text_set(&reply->body.arg, OTAP_CONSOLE_USAGE);
        return;
    }
    const char *word = cmdarg_token_get(arg, 0);
    char text[TEXT_BYTES];
    if (std::strcmp(word, "activate") == 0) {
        reply->body.code = request(arg, tokens, false);
    } else if (std::strcmp(word, "rollback") == 0) {
        reply->body.code = request(arg, tokens, true);
    } else if (std::strcmp(word, "log") == 0) {
        if (tokens > 2) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        if (tokens == 2) {
            u32 level = 0;
            if (!number_of(cmdarg_token_get(arg, 1), 10, &level) || level > 3) {
                reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
                return;
            }
            otap_log_set_level(level);
        }
        std::snprintf(text, sizeof text, "Log level: %u", static_cast<unsigned>(otap_log_level()));
        cmdarg_text_append_cut(&reply->body.arg, text);
    } else if (std::strcmp(word, "overlay") == 0) {
        if (tokens != 1) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        std::snprintf(text, sizeof text, "P-Flash: %c%c%c, S-Flash: %c%c%c",
                      letter(otap_staging_state_7_or_8(0), 'B'), letter(otap_staging_state_is_1(0), 'L'),
                      letter(otap_active_state_4_to_6(0), 'P'), letter(otap_staging_state_7_or_8(1), 'B'),
                      letter(otap_staging_state_is_1(1), 'L'), letter(otap_active_state_4_to_6(1), 'P'));
        cmdarg_text_append_cut(&reply->body.arg, text);
    } else {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    }
}
