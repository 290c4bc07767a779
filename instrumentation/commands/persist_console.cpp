// instrumentation/commands/persist_console.cpp
#include "instrumentation/commands/persist_console.h"

#include <cstring>

#include "console/cmdarg_cont.h"
#include "hooks/fatal.h"
#include "runtime/persist.h"

namespace {

// The dumps in progress: one of each kind.
struct PersistHexDump {
    const u8 *data;
    u32 position;
    u32 size;
};
PersistHexDump g_hexdump;
CmdargSendBuffer g_asciidump;

// The hexdump's parts: up to PERSIST_DUMP_BYTES data bytes each, as a byte list.
void persist_cont_hexdump(ConsoleCommandBody *body, void *context) {
    PersistHexDump *dump = static_cast<PersistHexDump *>(context);
    cmdarg_init(&body->arg, CMDARG_TAG_BYTE);
    while (dump->position < dump->size && cmdarg_byte_count(&body->arg) < PERSIST_DUMP_BYTES) {
        cmdarg_byte_append(&body->arg, dump->data[dump->position++]);
    }
    if (dump->position < dump->size) {
        cmdarg_set_continuation(body, persist_cont_hexdump, context);
    }
}

constexpr const char *PERSIST_HELP =
    "invalidate\tclientName|all - Reformat client or  on next boot.\r\n"
    "asciidump\tclientName - Raw dump of client region as a stream of ascii\r\n"
    "hexdump\tclientName - Raw dump of client region as a stream of hex\r\n"
    "\rAvailable clients are...\r";

enum : int { PERSIST_WORD_INVALIDATE = 0, PERSIST_WORD_ASCIIDUMP = 1, PERSIST_WORD_HEXDUMP = 2 };
constexpr const char *kPersistWords[] = {"invalidate", "asciidump", "hexdump", nullptr};

}  // namespace

// ---------------------------------------------------------------------------------------------
// System command 197.

void persist_console(const ConsoleCommandBody *request, ConsoleCommandBody *reply) {
    if (request == nullptr || reply == nullptr || request->code != PERSIST_CONSOLE_COMMAND ||
        request->arg.tag != CMDARG_TAG_LINE) {
        fatal(0, 0, SYS_HERE());
    }
    reply->code = CMDARG_STATUS_DONE;
    const int word = cmdarg_token_find(&request->arg, kPersistWords);
    if (word < 0) {
        cmdarg_text_set(&reply->arg, PERSIST_HELP);
        for (const PersistClient *it = persist_first_client(); !persist_iter_done(it); it = persist_next_client(it)) {
            if (cmdarg_text_appendf(&reply->arg, "%s\r", it->name) == 0) {
                break;
            }
        }
        return;
    }
    const char *name = cmdarg_token_get(&request->arg, 1);
    if (name == nullptr) {
        cmdarg_text_set(&reply->arg, "Please specify a client");
        return;
    }
    if (word == PERSIST_WORD_INVALIDATE && std::strcmp(name, "all") == 0) {
        persist_wipe_all();
        cmdarg_text_set(&reply->arg, "Marked all client data for wipe at next boot");
        return;
    }
    if (!persist_exists(name)) {
        cmdarg_text_printf(&reply->arg, "No such client '%s'", name);
        return;
    }
    if (word == PERSIST_WORD_INVALIDATE) {
        persist_invalidate(name);
        cmdarg_text_printf(&reply->arg, "Client '%s' has been invalidated, will be zeroed on next boot.",
                           name);
        return;
    }
    u32 size = 0;
    bool zeroed = false;
    const u8 *data = static_cast<const u8 *>(persist_open(name, &size, &zeroed));
    // The dump follows on lines of its own.
    cmdarg_text_printf(&reply->arg, "Client '%s' was %s on boot.\r\n", name,
                       zeroed ? "zeroed" : "preserved");
    if (word == PERSIST_WORD_ASCIIDUMP) {
        // The text ends at the data's first NUL, and at the data's end at the latest.
        const char *text = reinterpret_cast<const char *>(data);
        g_asciidump = {const_cast<char *>(text), 0, static_cast<u32>(strnlen(text, size)), 0};
        cmdarg_set_continuation(reply, cmdarg_cont_send_buffer, &g_asciidump);
        return;
    }
    g_hexdump = {data, 0, size};
    cmdarg_set_continuation(reply, persist_cont_hexdump, &g_hexdump);
}

