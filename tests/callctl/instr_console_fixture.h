// tests/callctl/instr_console_fixture.h: the call-control fixture with a console line typed at the
// CP task's instrumentation commands and the replies it gave, in order, read from what reached
// the PERS task.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "tests/callctl/cp_fixture.h"

class InstrConsoleTest : public CpTest {
  protected:
    struct Reply {
        u32 id;
        u32 code;
        u8 last;
        std::string text;
        std::vector<s32> ints;
    };

    // A line typed on the console; the replies it gave within wait_ms, in order.
    std::vector<Reply> type(const char *text, u32 wait_ms = 100) {
        pers().clear();
        ParsedCommand c{};
        EXPECT_EQ(con_parse_line(text, &c), CON_PARSE_OK) << text;
        threads.run([&] { instr_post_to_cp(&c); });
        kernel_advance_ms(wait_ms);
        return replies();
    }

    static std::vector<Reply> replies() {
        std::vector<Reply> out;
        for (const auto &m : pers()) {
            u16 mid;
            std::memcpy(&mid, m.data() + 2, 2);
            if (mid != CON_MSG_REPLY || m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
            Reply x{r->reply_to, r->body.code, r->last_part, {}, {}};
            if (cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT)) {
                x.text = cmdarg_text_get(&r->body.arg);
            }
            if (cmdarg_is_tag(&r->body.arg, CMDARG_TAG_INT)) {
                for (u32 i = 0; i < cmdarg_int_count(&r->body.arg); ++i) {
                    x.ints.push_back(cmdarg_int_get(&r->body.arg, i));
                }
            }
            out.push_back(x);
        }
        return out;
    }
};
