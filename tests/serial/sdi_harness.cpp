// tests/serial/sdi_harness.cpp: the serial data interface's frame handler on stdin and stdout,
// in simulated time, for the terminal script. Each input line is one of:
//   a frame without its CR          handed to the frame handler
//   #advance MS                     simulated time moves on by MS
//   #event ID VALUE                 a radio event (hexadecimal id) to the interface
//   #uzc                            one unit report from the P25 receive path
// After each line the harness writes every byte the interface wrote, then one LF (the interface
// itself never writes an LF).
#include <cstdio>
#include <iostream>
#include <string>

#include "storage/config_db.h"
#include "tests/serial/sdi_rig.h"
#include "tests/support/boot_ladder.h"

int main() {
    boot_ladder_up(BootRung::TASKS);
    sdi_rig::bind_tasks();
    sdi_rig::install_band();
    sdi_rig::start();
    std::string line;
    while (std::getline(std::cin, line)) {
        sdi_rig::seen().out.clear();
        if (line.rfind("#advance ", 0) == 0) {
            kernel_advance_ms(std::stoull(line.substr(9)));
            kernel_run_until_blocked();
        } else if (line.rfind("#event ", 0) == 0) {
            const size_t sp = line.find(' ', 7);
            sdi_rig::radio_event(static_cast<MessageId>(std::stoul(line.substr(7, sp - 7), nullptr, 16)),
                                 static_cast<u32>(std::stoul(line.substr(sp + 1))));
        } else if (line == "#uzc") {
            UzcReport r{};
            r.time_ms = 1000;
            r.value1 = 0x293;
            r.value2 = 5;
            r.count = 1;
            r.data[0] = 0x7E;
            sdi_post_uzc_report(&r);
            kernel_run_until_blocked();
        } else {
            sdi_rig::feed(line);
        }
        std::fwrite(sdi_rig::seen().out.data(), 1, sdi_rig::seen().out.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return 0;
}
