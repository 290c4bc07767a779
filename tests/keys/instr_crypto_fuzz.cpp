// tests/keys/instr_crypto_fuzz.cpp: console 740 lines (the input split at newlines, each a
// command's text of at most 340 characters) through the command's parser. The engine's starts
// complete at once with a small result or a failure, so the completions and the buffer releases
// run too; the replies are freed on their way to the console. Nothing may leak a buffer or
// print more than a reply holds.
#include <cstdint>
#include <cstring>
#include <string>

#include "console/cmdarg.h"
#include "hooks/heap.h"
#include "keys/crypto_test.h"
#include "keys/instr_crypto.h"
#include "tests/services/pers_sinks.h"

namespace {
u8 g_status;

void complete(const CryptoTestJob *job) {
    ByteBuffer *out = g_status == 0 ? bbuf_alloc(17) : nullptr;
    if (out != nullptr) {
        const u8 bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        bbuf_write(out, bytes, 16);
    }
    const CryptoTestResult r{out, g_status, static_cast<u16>(out != nullptr ? 16 : 0)};
    job->callback(&r);
}
}  // namespace

extern "C" void __wrap__Z24crypto_test_start_cipherPK13CryptoTestJob(const CryptoTestJob *j) { complete(j); }
extern "C" void __wrap__Z22crypto_test_start_hashPK13CryptoTestJob(const CryptoTestJob *j) { complete(j); }
extern "C" void __wrap__Z22crypto_test_cause_failPK13CryptoTestJob(const CryptoTestJob *j) { complete(j); }
// The DSP's version text and generator, and the gap between generator values, as stand-ins.
extern "C" void __wrap__Z20dsp_get_version_textPc(char *buffer) {
    std::memcpy(buffer, "DSP 1.0,R1,ABCDEFGHIJKLMNO", 27);
}
extern "C" void __wrap__Z16dsp_get_random64Pm(u64 *out) { *out = 0x0123456789ABCDEFull; }
extern "C" void __wrap__Z12sys_delay_usj(u32) {}
extern "C" void __wrap__Z14con_post_replyP21ConsoleCommandMessage(ConsoleCommandMessage *m) {
    if (m->body.arg.tag == CMDARG_TAG_TEXT && std::strlen(m->body.arg.u.text) > CMDARG_TEXT_MAX) {
        __builtin_trap();
    }
    mem_free(m);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        pers_sinks::up_once();  // the kernel and heap the buffers come from
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 4096) {
        return 0;
    }
    g_status = data[0] & 1;
    const std::string all(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t from = 0;
    while (from <= all.size()) {
        size_t end = all.find('\n', from);
        if (end == std::string::npos) {
            end = all.size();
        }
        std::string line = all.substr(from, end - from);
        from = end + 1;
        if (line.empty() || line.size() > 340 || line.find('\0') != std::string::npos) {
            continue;
        }
        ConsoleCommandMessage command{};
        ConsoleCommandMessage reply{};
        command.body.code = INSTR_CRYPTO_COMMAND;
        cmdarg_init(&command.body.arg, CMDARG_TAG_TEXT);
        cmdarg_text_set(&command.body.arg, line.c_str());
        cmdarg_reply_init(&reply.body, INSTR_CRYPTO_COMMAND);
        instr_crypto_command(&command, &reply);
        if (reply.body.code == 1) {
            __builtin_trap();  // every line sets its result
        }
    }
    instr_crypto_reset_for_tests();
    return 0;
}
