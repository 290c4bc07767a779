// tests/instrumentation/instr_fs_test.cpp: the file-system commands 590 and 591 typed as console
// lines in the booted firmware: parsed, dispatched from table A in the PERS task, and answered at
// once or later by the file system, each reply through the PERS task's message 0x2400.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "instrumentation/instr.h"
#include "platform/byteorder.h"
#include "console/console.h"
#include "sim/supervisor.h"
#include "board/board_settings.h"
#include "features/signalling/txpath.h"
#include "callctl/feat_rxgate.h"
#include "instrumentation/commands/sensor_cmds.h"
#include "instrumentation/commands/fs_console.h"
#include "callctl/chan_record.h"
#include "instrumentation/instr_audtest.h"
#include "instrumentation/instr_stream.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "instrumentation/instr_gate_watch.h"
#include "instrumentation/commands/sysman_diag.h"
#include "storage/evlog.h"
#include "instrumentation/commands/sysman_ch.h"
#include "instrumentation/commands/sysman_ident.h"
#include "instrumentation/commands/sysman_lines.h"
#include "tests/support/evlog_seen.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/err_record.h"
#include "hooks/fatal.h"
#include "features/feat_power.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

struct Answer {
    u32 command;
    u32 code;
    u32 last;
    std::string text;
};

std::vector<Answer> g_answers;
ParsedCommand g_parsed;
std::string g_out;

// A continuation's call, as the console posts it to the task that armed it.
struct ContinuationCall {
    CmdargContinuation function;
    void *context;
    u32 command;
};

void run_continuation(void *payload) {
    const auto *call = static_cast<const ContinuationCall *>(payload);
    ConsoleCommandMessage *next = cmdarg_reply_create(call->command);
    call->function(&next->body, call->context);
    con_post_reply(next);
}

// The reply hook: keeps each reply and asks for the next part as the console would.
// An integer list is kept as its values joined by blanks.
std::string text_of(const CmdArg *arg) {
    if (arg->tag == CMDARG_TAG_TEXT) {
        return cmdarg_text_get(arg);
    }
    std::string out;
    if (arg->tag == CMDARG_TAG_INT) {
        for (u32 i = 0; i < cmdarg_int_count(arg); ++i) {
            out += (i != 0 ? " " : "") + std::to_string(cmdarg_int_get(arg, i));
        }
    }
    return out;
}

void capture(ConsoleCommandMessage *reply) {
    const CmdArg *arg = &reply->body.arg;
    g_answers.push_back({reply->reply_to, reply->body.code, reply->last_part, text_of(arg)});
    if (reply->cont_function != nullptr) {
        auto *call = static_cast<ContinuationCall *>(
            msg_alloc_call(reply->cont_task, run_continuation, sizeof(ContinuationCall)));
        *call = {reply->cont_function, reply->cont_context, reply->reply_to};
        msg_post(reply->cont_task);
    }
}

void install_hook(void *) { con_set_reply_hook(capture); }
void dispatch(void *) { instr_sys_dispatch(&g_parsed); }

// Types line and waits until its answer has ended (a final reply); the answers it got.
std::vector<Answer> type(const char *line) {
    g_answers.clear();
    if (con_parse_line(line, &g_parsed) != CON_PARSE_OK) {
        return {};
    }
    msg_post_call(TASK_PERS, dispatch);
    for (u32 t = 0; t < 5000 && (g_answers.empty() || g_answers.back().last == 0); t += 10) {
        kthread_delay(1);
    }
    return g_answers;
}

std::string encode(const char *line, const std::vector<Answer> &answers) {
    std::ostringstream o;
    o << "> " << line << '\n';
    for (const Answer &a : answers) {
        o << a.command << ' ' << a.code << ' ' << a.last << ' ' << a.text.size() << '\n'
          << a.text << '\n';
    }
    return o.str();
}

const char *const kLines[] = {
    "591", "591 ls ru/", "591 cat ru/note t", "591 cat ru/none t", "590", "590 bogus",
    "590 eraseOnMount",
};

int file_commands() {
    fsclient::wait_ready();
    if (fsclient::write_file("ru/note", "hello file", 10) != FS_DONE) {
        return 1;
    }
    kthread_delay(10);  // the console is attached by now; its attach resets the hook
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    evlog_test_clear();
    for (const char *line : kLines) {
        out += encode(line, type(line));
    }
    fsclient::put_host_file(g_out, out);
    return evlog_test_seen(FSCON_EVLOG_ERASE_ON_MOUNT) ? 0 : 2;  // the destructive one's event
}

// The answers per typed line, read back from the host file.
std::vector<std::vector<Answer>> decode(const std::string &s) {
    std::vector<std::vector<Answer>> out;
    std::istringstream in(s);
    std::string head;
    while (std::getline(in, head)) {
        if (head.rfind("> ", 0) == 0) {
            out.emplace_back();
            continue;
        }
        Answer a{};
        size_t n = 0;
        std::istringstream(head) >> a.command >> a.code >> a.last >> n;
        a.text.assign(n, '\0');
        in.read(a.text.data(), static_cast<std::streamsize>(n));
        in.get();
        out.back().push_back(a);
    }
    return out;
}

TEST(InstrFileCommands, TypedFileCommandsAnswerAtOnceOrLater) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_fs.txt";
    sim::Board board;
    const sim::Boot b = board.boot(file_commands);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    ASSERT_EQ(b.code, 0u);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), std::size(kLines));

    // 591 alone: the help, in one final reply.
    ASSERT_EQ(r[0].size(), 1u);
    EXPECT_EQ(r[0][0].command, FSCON_CMD_FILES);
    EXPECT_EQ(r[0][0].last, 1u);
    EXPECT_EQ(r[0][0].text.rfind("File related commands: ls <prefix>", 0), 0u);

    // ls and cat: an empty first reply that does not end the command, then the file system's.
    for (size_t i : {1u, 2u}) {
        SCOPED_TRACE(kLines[i]);
        ASSERT_EQ(r[i].size(), 2u);
        EXPECT_EQ(r[i][0].code, 0u);
        EXPECT_EQ(r[i][0].last, 0u);
        EXPECT_EQ(r[i][0].text, "");
        EXPECT_EQ(r[i][1].command, FSCON_CMD_FILES);
        EXPECT_EQ(r[i][1].last, 1u);
    }
    EXPECT_EQ(r[1][1].text, "      10 ru/note\r\n");
    EXPECT_EQ(r[2][1].text, "hello file");
    ASSERT_EQ(r[3].size(), 1u);
    EXPECT_EQ(r[3][0].text, "Error: file not found");

    // 590 alone: the report, whole however many parts it takes.
    ASSERT_GE(r[4].size(), 1u);
    std::string report;
    for (const Answer &a : r[4]) {
        EXPECT_EQ(a.command, FSCON_CMD_ERASE);
        report += a.text;
    }
    EXPECT_EQ(report.rfind("[DezAZ V4]", 0), 0u) << report;
    EXPECT_NE(report.find("TOTAL"), std::string::npos);
    ASSERT_EQ(r[5].size(), 1u);
    EXPECT_EQ(r[5][0].code, CMDARG_STATUS_BAD_PARAMETERS);

    // eraseOnMount: nothing claims that no file system is mounted; the answer comes later.
    ASSERT_EQ(r[6].size(), 2u);
    EXPECT_EQ(r[6][0].last, 0u);
    EXPECT_EQ(r[6][0].text, "");
    EXPECT_EQ(r[6][1].text, "will erase on reboot");
    EXPECT_EQ(r[6][1].last, 1u);
}

// "cat" shows a file in parts 50 ms apart; an "rm" of the same file typed meanwhile deletes it,
// and the part after the delete ends the "cat" with an error instead of stopping the radio.
constexpr u32 LONG_FILE = 2000;  // 25 parts

bool answered(const char *text) {
    for (const Answer &a : g_answers) {
        if (a.text == text && a.last == 1) {
            return true;
        }
    }
    return false;
}

void dispatch_line(const char *line) {
    if (con_parse_line(line, &g_parsed) == CON_PARSE_OK) {
        msg_post_call(TASK_PERS, dispatch);
    }
}

std::string body_of(u32 length) {
    std::string body;
    for (u32 i = 0; i < length; ++i) {
        body += static_cast<char>('a' + i % 26);
    }
    return body;
}

int cat_then_rm() {
    fsclient::wait_ready();
    const std::string body = body_of(LONG_FILE);
    if (fsclient::write_file("ru/long", body.data(), LONG_FILE) != FS_DONE) {
        return 1;
    }
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    g_answers.clear();
    dispatch_line("591 cat ru/long t");
    for (u32 t = 0; t < 5000 && g_answers.size() < 2; t += 1) {
        kthread_delay(1);  // the first part is out
    }
    dispatch_line("591 rm ru/long");
    for (u32 t = 0; t < 5000 && !(answered("File deleted") && answered(FSCON_CAT_GONE)); t += 10) {
        kthread_delay(10);
    }
    kthread_delay(200);  // no part follows the end
    std::string out = encode("cat then rm", g_answers);
    // The volume serves the next file as before.
    if (fsclient::write_file("ru/after", "x", 1) != FS_DONE ||
        fsclient::read_file("ru/after") != std::vector<u8>{'x'}) {
        return 2;
    }
    out += encode("591 ls ru/", type("591 ls ru/"));
    fsclient::put_host_file(g_out, out);
    return 0;
}

TEST(InstrFileCommands, RmDuringCatEndsTheCatWithAnError) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_fs_cat_rm.txt";
    sim::Board board;
    const sim::Boot b = board.boot(cat_then_rm);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "fatal code " << b.code;
    ASSERT_EQ(b.code, 0u);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), 2u);
    std::vector<std::string> parts;
    u32 deleted = 0, gone = 0;
    for (const Answer &a : r[0]) {
        if (a.text == "File deleted") {
            ++deleted;
        } else if (a.text == FSCON_CAT_GONE) {
            EXPECT_EQ(a.last, 1u);
            ++gone;
        } else if (!a.text.empty()) {
            EXPECT_EQ(gone, 0u) << "a part after the end";
            parts.push_back(a.text);
        }
    }
    EXPECT_EQ(deleted, 1u);
    EXPECT_EQ(gone, 1u);
    ASSERT_GE(parts.size(), 1u);
    EXPECT_LT(parts.size(), LONG_FILE / FSCON_CAT_BYTES) << "the cat ended early";
    EXPECT_EQ(parts[0], std::string(body_of(LONG_FILE), 0, FSCON_CAT_BYTES));
    ASSERT_EQ(r[1].size(), 2u);
    EXPECT_EQ(r[1][1].text, "       1 ru/after\r\n");
}

}  // namespace

// ---- 595: the system-management event log's console ----------------------------------------------

namespace {

const char *const kSmlogLines[] = {
    "595",
    "595 setclientautostart 7 E",
    "595 setclientautostart 1 E",
    "595 setclientautostart 5 X",
    "595 setclientautostart 5",
    "595 autostartoff",
    "595 status",
    "595 rm err/1",
    "595 bogus",
};

int smlog_commands() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    for (const char *line : kSmlogLines) {
        out += encode(line, type(line));
    }
    fsclient::put_host_file(g_out, out);
    return 0;
}

}  // namespace

TEST(InstrSmlogConsole, HelpSettingsStatusAndTheFilesUnderSmlog) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_smlog.txt";
    sim::Board board;
    const sim::Boot b = board.boot(smlog_commands);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), std::size(kSmlogLines));
    auto texts = [](const std::vector<Answer> &a) {
        std::vector<std::string> t;
        for (const Answer &x : a) {
            t.push_back(x.text);
        }
        return t;
    };
    ASSERT_EQ(r[0].size(), 1u);
    EXPECT_EQ(r[0][0].text,
              "SysMan Event Logging Commands:\n   autostarton  autostartoff  status  "
              "setclientautostart  ls  rm  cat\n");
    EXPECT_EQ(texts(r[1]), (std::vector<std::string>{"Enabled DIAGNOSTICS Client", ""}));
    EXPECT_EQ(texts(r[2]), (std::vector<std::string>{"Invalid Client ID", ""}));
    EXPECT_EQ(texts(r[3]), (std::vector<std::string>{"Invalid param X", ""}));
    EXPECT_EQ(texts(r[4]), (std::vector<std::string>{"Missing parameters", ""}));
    EXPECT_EQ(texts(r[5]), std::vector<std::string>{"Logging is now Disabled"});
    const std::vector<std::string> status = texts(r[6]);
    ASSERT_EQ(status.size(), 8u);
    EXPECT_EQ(status[0], "Log Engine Auto-Start: Disabled");
    EXPECT_EQ(status[1], " 7\tE\tDIAGNOSTICS");
    EXPECT_EQ(status[6], " 3\tD\tTEST");
    EXPECT_EQ(status[7], "End of list");
    EXPECT_EQ(r[7].back().code, CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(r[8].back().code, CMDARG_STATUS_BAD_PARAMETERS);
}

// ---- 594: the over-the-air programming console --------------------------------------------------

namespace {

const char *const kOtapLines[] = {
    "594", "594 log 0", "594 log", "594 log 4", "594 log 1 2", "594 overlay", "594 overlay x",
    "594 Activate 1", "594 activate", "594 rollback 0C000001",
};

int otap_commands() {
    fsclient::wait_ready();
    // The stored rollback restarts the radio, as it should; the restart is held back so that the
    // answers are written out first, however quickly the power-down runs.
    feat_shutdown_set_test_hooks({.final_action = [](u32) {}, .storage_flush = nullptr});
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    for (const char *line : kOtapLines) {
        out += encode(line, type(line));
    }
    fsclient::put_host_file(g_out, out);
    return 0;
}

}  // namespace

TEST(InstrOtapConsole, UsageLogLevelOverlayAndRefusals) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_otap.txt";
    sim::Board board;
    const sim::Boot b = board.boot(otap_commands);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), std::size(kOtapLines));
    for (const auto &a : r) {
        ASSERT_EQ(a.size(), 1u);
    }
    EXPECT_EQ(r[0][0].text,
              "OTAP commands: \ractivate <sufi>, rollback <sufi>\rlog [0-3] (0=Verbose, 3=None)\roverlay");
    EXPECT_EQ(r[1][0].text, "Log level: 0");
    EXPECT_EQ(r[2][0].text, "Log level: 0") << "shown, unchanged";
    EXPECT_EQ(r[3][0].code, CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(r[4][0].code, CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(r[5][0].code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r[5][0].text.rfind("P-Flash: ", 0), 0u);
    EXPECT_EQ(r[5][0].text.size(), std::string("P-Flash: abc, S-Flash: abc").size());
    EXPECT_EQ(r[6][0].code, CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(r[7][0].code, CMDARG_STATUS_BAD_PARAMETERS) << "the words are case-sensitive";
    EXPECT_EQ(r[8][0].code, CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(r[9][0].code, CMDARG_STATUS_DONE) << "a forced rollback is stored for the engine";
}

// ---- board commands of table B ------------------------------------------------------------------

namespace {

const char *const kBoardLines[] = {"46", "45", "336", "334 1"};

int board_commands() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    for (const char *line : kBoardLines) {
        out += encode(line, type(line));
    }
    fsclient::put_host_file(g_out, out);
    return 0;
}

}  // namespace

TEST(InstrBoardCommands, AveragedChannelTwoAndTheGpioLines) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_board.txt";
    sim::Board board;
    const sim::Boot b = board.boot(board_commands);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), std::size(kBoardLines));
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].size(), 1u) << kBoardLines[i];
    }
    for (const auto &a : r) {
        if (a.empty()) {
            return;
        }
    }
    EXPECT_EQ(r[0][0].code, CMDARG_STATUS_DONE);
    // Two values: the scaled mean and its millivolts (a 16-bit sample x 3000 / 65535).
    u32 scaled = 0;
    u32 mv = 0;
    ASSERT_EQ(std::sscanf(r[0][0].text.c_str(), "%u %u", &scaled, &mv), 2) << r[0][0].text;
    EXPECT_LE(mv, 3000u);
    EXPECT_EQ(r[1][0].text, "Unsupported command for this platform.");
    EXPECT_TRUE(r[2][0].text == "0" || r[2][0].text == "1") << r[2][0].text;
    EXPECT_EQ(r[3][0].code, CMDARG_STATUS_DONE);
}

namespace {

const char *const kSensorLines[] = {"47",  "47 1",     "329",   "328",   "802",
                                    "318", "319", "902 AB12", "345 0"};

int sensor_commands() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    for (const char *line : kSensorLines) {
        out += encode(line, type(line));
    }
    fsclient::put_host_file(g_out, out);
    return 0;
}

}  // namespace

TEST(InstrSensorCommands, TemperatureChannelSensorsLocationTestAndUnsupported) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_sensor.txt";
    sim::Board board;
    const sim::Boot b = board.boot(sensor_commands);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), std::size(kSensorLines));
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_FALSE(r[i].empty()) << kSensorLines[i];
        EXPECT_EQ(r[i].back().last, 1u) << kSensorLines[i];
    }
    // 47: [degrees, millivolts], or the invalid mean told before an empty final reply.
    if (r[0].size() == 2) {
        EXPECT_EQ(r[0][0].text, SENSOR_CMD_INVALID_AVERAGE);
        EXPECT_EQ(r[0][0].command, SENSOR_CMD_TEMPERATURE);
        EXPECT_EQ(r[0][1].text, "");
    } else {
        s32 celsius = 0;
        u32 mv = 0;
        ASSERT_EQ(std::sscanf(r[0][0].text.c_str(), "%d %u", &celsius, &mv), 2) << r[0][0].text;
        EXPECT_LE(mv, 3000u);
    }
    EXPECT_EQ(r[0].back().code, CMDARG_STATUS_DONE);
    u32 scaled = 0;
    u32 mv = 0;
    ASSERT_EQ(std::sscanf(r[2][0].text.c_str(), "%u %u", &scaled, &mv), 2) << r[2][0].text;
    EXPECT_LE(mv, 3000u);
    EXPECT_EQ(r[3][0].text, SENSOR_CMD_NO_CURRENT_SENSE);
    EXPECT_EQ(r[3][0].code, CMDARG_STATUS_DONE);
    // 802: the reading as an intermediate reply, or result 4 when the sensor does not answer.
    if (r[4].size() == 2) {
        EXPECT_EQ(r[4][0].text.rfind("X: ", 0), 0u) << r[4][0].text;
        EXPECT_EQ(r[4][0].text.back(), '\r');
        EXPECT_EQ(r[4][1].code, CMDARG_STATUS_DONE);
    } else {
        EXPECT_EQ(r[4][0].code, CMDARG_STATUS_FAILED);
    }
    struct Code {
        size_t line;
        u32 code;
    };
    // 345 0 without a location report test wired in (or with reporting off) fails with 4.
    for (const Code c : {Code{1, 3}, Code{5, 2}, Code{6, 2}, Code{7, 2}, Code{8, 4}}) {
        EXPECT_EQ(r[c.line].back().code, c.code) << kSensorLines[c.line];
    }
}

namespace {

const char *const kSettingLines[] = {
    "40", "40 1", "44", "44 -1000", "44", "44 1001", "44", "306 7",
    "711 0", "711 1", "711 5", "712 1", "712 3", "712 2", "712 4",
};

int setting_commands() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    for (const char *line : kSettingLines) {
        out += encode(line, type(line));
    }
    kthread_delay(5);  // the override's flag is IO_HI's
    const TxPathView v = board_txpath_view_for_tests();
    const std::string flags = std::to_string(v.frame_forward) + " " +
                              std::to_string(v.burst_forward) + " " +
                              std::to_string(power_lowvolt_shutdown_overridden());
    out += encode("flags", {Answer{0, 0, 1, flags}});
    fsclient::put_host_file(g_out, out);
    return 0;
}

}  // namespace

// 40's help, 44's offset kept within -1000..1000, 711's processing unit and 712's logging switches.
TEST(InstrBoardCommands, OverrideOffsetProcessorAndLoggingSwitches) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_settings.txt";
    sim::Board board;
    const sim::Boot b = board.boot(setting_commands);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), std::size(kSettingLines) + 1);
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_FALSE(r[i].empty()) << (i < std::size(kSettingLines) ? kSettingLines[i] : "flags");
    }
    // 40: four lines, the last one ends the answer.
    ASSERT_EQ(r[0].size(), 4u);
    EXPECT_EQ(r[0][0].text, "RAVERA_CMD_ID_LOW_VOLTAGE_SHUTDOWN_OVERRIDE\r");
    EXPECT_EQ(r[0][1].text, "0 - Enable low voltage Shutdown\r");
    EXPECT_EQ(r[0][2].text, "1 - Override low voltage Shutdown\r");
    EXPECT_EQ(r[0][3].text, " \r");
    EXPECT_EQ(r[0][3].last, 1u);
    EXPECT_EQ(r[0][0].code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r[1].back().code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r[2].back().text, "0");
    EXPECT_EQ(r[4].back().text, "-1000");
    EXPECT_EQ(r[6].back().text, "0") << "a value outside -1000..1000 stores 0";
    EXPECT_EQ(r[7].back().code, CMDARG_STATUS_DONE);
    const struct {
        size_t line;
        u32 code;
        const char *text;
    } texts[] = {
        {8, CMDARG_STATUS_DONE, "Selected MPU"},
        {9, CMDARG_STATUS_DONE, "No DMR support in this build"},
        {10, CMDARG_STATUS_BAD_PARAMETERS, "Unsupported Input"},
        {11, CMDARG_STATUS_DONE, "Enabled Rx Modem Data Logging"},
        {12, CMDARG_STATUS_DONE, "Enabled DSP Data Logging"},
        {13, CMDARG_STATUS_DONE, "Disabled DSP Data Logging"},
        {14, CMDARG_STATUS_BAD_PARAMETERS, "Unsupported Input"},
    };
    for (const auto &t : texts) {
        EXPECT_EQ(r[t.line].back().code, t.code) << kSettingLines[t.line];
        EXPECT_EQ(r[t.line].back().text, t.text) << kSettingLines[t.line];
    }
    // Frame forwarding on, burst forwarding off again, the override set.
    EXPECT_EQ(r[15][0].text, "1 0 1");
}

namespace {

const char *const kLineLines[] = {
    "374", "374 1", "374 1 1", "374 1", "374 1 0", "374 5", "374 21", "374 21 1", "513 12",
};
u32 g_line_1 = 0;
void line_1_on(void) { g_line_1 = 1; }
void line_1_off(void) { g_line_1 = 0; }
u32 line_1_read(void) { return g_line_1; }
const SysmanPowerLineOps kLine1 = {line_1_on, line_1_off, line_1_read};
const SysmanPowerLineOps kNoOps = {nullptr, nullptr, nullptr};

int line_commands() {
    fsclient::wait_ready();
    // In place of the board's own: line 1 a test latch, line 21 without operations.
    sysman_set_power_line_ops(1, &kLine1);
    sysman_set_power_line_ops(21, &kNoOps);
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    for (const char *line : kLineLines) {
        out += encode(line, type(line));
    }
    out += encode("line 1", {Answer{0, 0, 1, std::to_string(g_line_1)}});
    fsclient::put_host_file(g_out, out);
    return 0;
}

}  // namespace

// 374's help and a registered line switched on and off and read; a line without operations and a
// code that is no line; 513 starts its query.
TEST(InstrPowerLineCommands, HelpReadAndSwitch) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_lines.txt";
    sim::Board board;
    const sim::Boot b = board.boot(line_commands);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), std::size(kLineLines) + 1);
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_FALSE(r[i].empty()) << i;
    }
    ASSERT_EQ(r[0].size(), 18u);
    EXPECT_EQ(r[0][0].text, "374 [control_line] [state]\r");
    EXPECT_EQ(r[0][4].text, "01   DIG_3V0_AN_EN\r");
    EXPECT_EQ(r[0][13].text, "82   BT_WIFI_CLK_EN\r");
    EXPECT_EQ(r[0][17].text, "0    Subsystem off.\r");
    EXPECT_EQ(r[0][17].last, 1u);
    EXPECT_EQ(r[1].back().text, "0");
    EXPECT_EQ(r[2].back().code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r[3].back().text, "1");
    EXPECT_EQ(r[4].back().code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r[5].back().code, CMDARG_STATUS_BAD_PARAMETERS) << "no line 5";
    ASSERT_EQ(r[6].size(), 2u);
    EXPECT_EQ(r[6][0].text, "Read State Not Available.");
    EXPECT_EQ(r[6][0].last, 0u);
    EXPECT_EQ(r[6][1].code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r[7].back().code, CMDARG_STATUS_BAD_PARAMETERS) << "line 21 has no switch";
    EXPECT_EQ(r[8].back().code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r[9][0].text, "0") << "switched off again";
}

// ---- a control head's error dump, text lines and value --------------------------------------------

namespace {

std::vector<u8> g_head_message;
void (*g_head_handler)(const TaskMessage *) = nullptr;
void head_call(void *) { g_head_handler(reinterpret_cast<const TaskMessage *>(g_head_message.data())); }

std::vector<u8> head_message(MessageId id, u32 length) {
    std::vector<u8> m(length, 0);
    auto *head = reinterpret_cast<TaskMessage *>(m.data());
    head->length = static_cast<u16>(length);
    head->id = id;
    return m;
}

// Hands the message to the handler in the PERS task; the replies it sent.
std::vector<Answer> deliver(void (*handler)(const TaskMessage *), std::vector<u8> message) {
    g_answers.clear();
    g_head_message = std::move(message);
    g_head_handler = handler;
    msg_post_call(TASK_PERS, head_call);
    kthread_delay(5);
    return g_answers;
}

int head_messages() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    out += encode("dump 0", deliver(sysman_error_dump, head_message(SYSMAN_MSG_CH_ERROR_DUMP, 84)));
    std::vector<u8> dump = head_message(SYSMAN_MSG_CH_ERROR_DUMP, 86);
    be32_put(&dump[ch_dump::CODE], 0xDEAD0001);
    std::memset(&dump[ch_dump::FILE], 'f', ch_dump::FILE_END - ch_dump::FILE);  // no terminator
    be32_put(&dump[ch_dump::AUX1], 0x11);
    be32_put(&dump[ch_dump::AUX2], 0x22);
    be16_put(&dump[ch_dump::LINE], 321);
    dump[ch_dump::TASK] = 11;
    std::memcpy(&dump[ch_dump::TASK_NAME], "PERSxx", 6);  // runs to the message's end
    out += encode("dump", deliver(sysman_error_dump, dump));
    out += encode("dump short", deliver(sysman_error_dump, head_message(SYSMAN_MSG_CH_ERROR_DUMP, 79)));
    std::vector<u8> text = head_message(SYSMAN_MSG_CH_TEXT, 16 + 400);
    std::memset(&text[SYSMAN_CH_TEXT_AT], 'x', 400);  // longer than a reply's text
    out += encode("text", deliver(sysman_ch_text, text));
    text[SYSMAN_CH_TEXT_LAST] = 1;
    std::memcpy(&text[SYSMAN_CH_TEXT_AT], "last line", 10);
    out += encode("text last", deliver(sysman_ch_text, text));
    std::vector<u8> value = head_message(SYSMAN_MSG_CH_VALUE, 20);
    value[SYSMAN_CH_VALUE_AT] = 0xC8;
    out += encode("value", deliver(sysman_ch_value, value));
    fsclient::put_host_file(g_out, out);
    return evlog_test_seen(SYSMAN_EVLOG_CH_SHORT) ? 0 : 1;
}

}  // namespace

// A head's error dump as six lines and an empty end (a field that runs to the message's end is
// cut there), "no error" as one line, a text line cut to 340 characters that leaves the answer
// open and one that ends it, a value as an integer list; a message too short for its fields is
// recorded and answered with nothing.
TEST(InstrControlHead, ErrorDumpTextLinesAndValue) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_head.txt";
    sim::Board board;
    const sim::Boot b = board.boot(head_messages);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0u) << "the short message was not recorded";
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), 6u);
    ASSERT_EQ(r[0].size(), 2u);
    EXPECT_EQ(r[0][0].text, "CH: No System Errors Dumped");
    EXPECT_EQ(r[0][0].command, SYSMAN_CH_REPLY);
    EXPECT_EQ(r[0][1].last, 1u);
    EXPECT_EQ(r[0][1].text, "");
    ASSERT_EQ(r[1].size(), 7u);
    const std::vector<std::string> dump = {
        "CH: System Error Dump",
        "System Error:  0xDEAD0001",
        " - in File:    " + std::string(ch_dump::FILE_END - ch_dump::FILE, 'f'),
        " - in Line:    321",
        " - aux. Info:  0x00000011 0x00000022",
        "ActiveTask Id: 11 PERSxx",
    };
    for (size_t i = 0; i < dump.size(); ++i) {
        EXPECT_EQ(r[1][i].text, dump[i]);
        EXPECT_EQ(r[1][i].last, 0u);
    }
    EXPECT_EQ(r[1][6].last, 1u);
    EXPECT_TRUE(r[2].empty());
    ASSERT_EQ(r[3].size(), 1u);
    EXPECT_EQ(r[3][0].text, std::string(340, 'x'));
    EXPECT_EQ(r[3][0].last, 0u);
    ASSERT_EQ(r[4].size(), 1u);
    EXPECT_EQ(r[4][0].text, "last line");
    EXPECT_EQ(r[4][0].last, 1u);
    ASSERT_EQ(r[5].size(), 1u);
    EXPECT_EQ(r[5][0].command, SYSMAN_CH_VALUE_REPLY);
    EXPECT_EQ(r[5][0].text, "200");
}

// ---- the receive-audio gate watch ---------------------------------------------------------------

namespace {

void force_open(void *) { feat_rxgate_force(RXGATE_FORCE_OPEN); }
void force_closed(void *) { feat_rxgate_force(RXGATE_FORCE_CLOSED); }
void force_none(void *) { feat_rxgate_force(RXGATE_FORCE_NONE); }

int gate_watch() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    g_answers.clear();
    instr_gate_watch_set(1);
    kthread_delay(2);
    for (MsgCallFn step : {force_open, force_closed}) {
        msg_post_call(TASK_CP, step);
        kthread_delay(5);
    }
    instr_gate_watch_set(0);
    kthread_delay(2);
    msg_post_call(TASK_CP, force_open);  // not watched any more
    kthread_delay(5);
    msg_post_call(TASK_CP, force_none);
    kthread_delay(5);
    fsclient::put_host_file(g_out, encode("gate", g_answers));
    return 0;
}

}  // namespace

// While the watch is on, each change of the gate comes as an intermediate reply for 146: 1 when
// it opened, 0 when it closed; once off, nothing.
TEST(InstrGateWatch, EachChangeOfTheGateWhileWatched) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_gate.txt";
    sim::Board board;
    const sim::Boot b = board.boot(gate_watch);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 2u);
    EXPECT_EQ(r[0][0].command, INSTR_GATE_WATCH_REPLY);
    EXPECT_EQ(r[0][0].text, "1");
    EXPECT_EQ(r[0][0].last, 0u);
    EXPECT_EQ(r[0][1].text, "0");
}

namespace {

void subaud_match(void *) { feat_rxgate_subaud_report(1); }
void subaud_other(void *) { feat_rxgate_subaud_report(2); }
void subaud_none(void *) { feat_rxgate_subaud_report(0); }

int subaud_watch() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    g_answers.clear();
    instr_subaud_report_enable(1);
    for (MsgCallFn step : {subaud_match, subaud_other, subaud_match, subaud_none}) {
        msg_post_call(TASK_CP, step);
        kthread_delay(5);
    }
    instr_subaud_report_enable(0);
    msg_post_call(TASK_CP, subaud_match);  // not reported any more
    kthread_delay(5);
    fsclient::put_host_file(g_out, encode("subaud", g_answers));
    return 0;
}

}  // namespace

// While the subaudible report is on, each report of the decoder comes as an intermediate reply
// for 135: 1 for a match, 0 for another tone or none; once off, nothing.
TEST(InstrSubaudReport, EachDecoderReportWhileOn) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_subaud.txt";
    sim::Board board;
    const sim::Boot b = board.boot(subaud_watch);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 4u);
    const char *const expected[] = {"1", "0", "1", "0"};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(r[0][i].command, INSTR_SUBAUD_REPLY);
        EXPECT_EQ(r[0][i].text, expected[i]) << i;
        EXPECT_EQ(r[0][i].last, 0u);
    }
}

namespace {

// The location report test's answers for four fixes: new, old with its error flag, none, and
// old; each report is released and given its job event 0; then both completions.
u32 g_gps_ends;
void gps_reports(void *) {
    static const InstrGpsReportOps ops = {
        [](void *context) { *static_cast<u32 *>(context) += 1; },
        [](void *context, u32 event) { *static_cast<u32 *>(context) += event == 0 ? 100 : 1000; },
        &g_gps_ends};
    for (const InstrGpsFix &fix : {InstrGpsFix{1, 0, 45, 30, 5000}, InstrGpsFix{2, 1, 45, 30, 5000},
                                   InstrGpsFix{3, 0, 0, 0, 0}, InstrGpsFix{2, 0, 89, 59, 9999}}) {
        instr_gps_report(fix, ops);
    }
    instr_gps_report_done(1);
    instr_gps_report_done(0);
}

int gps_report() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    g_answers.clear();
    g_gps_ends = 0;
    msg_post_call(TASK_CP, gps_reports);
    kthread_delay(20);
    fsclient::put_host_file(g_out, encode("gps", g_answers));
    return static_cast<int>(g_gps_ends);
}

}  // namespace

TEST(InstrGpsReport, AnswersByTheFixStatusAndTheCompletion) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_gps.txt";
    sim::Board board;
    const sim::Boot b = board.boot(gps_report);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 4u * 101u) << "each report released and sent once";
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), 1u);
    const char *const texts[] = {
        "GPS data valid (new)", "latitude: degrees, minutes, decimal", "45", "30", "5000",
        "GPS data valid (old)", "GPS data was corrupt",
        "no GPS data available",
        "GPS data valid (old)", "latitude: degrees, minutes, decimal", "89", "59", "9999",
    };
    constexpr u32 N = sizeof texts / sizeof texts[0];
    ASSERT_EQ(r[0].size(), N + 2);
    for (u32 i = 0; i < N; ++i) {
        EXPECT_EQ(r[0][i].command, INSTR_GPS_REPLY);
        EXPECT_EQ(r[0][i].text, texts[i]) << i;
        EXPECT_EQ(r[0][i].last, 0u) << i;
    }
    EXPECT_EQ(r[0][N].code, 0u);
    EXPECT_EQ(r[0][N].last, 1u);
    EXPECT_EQ(r[0][N + 1].code, 4u);
    EXPECT_EQ(r[0][N + 1].last, 1u);
}

// ---- the test personality ---------------------------------------------------------------------

namespace {

// 1 once the test personality flag is set with call control's test-mode channel flag, no channel
// selected and both audio test paths at rest (point 50, modes A and D), 0 when it is not set
// within 5 s of radio time.
int test_personality_entered() {
    for (u32 ms = 0; ms < 5000 && instr_test_personality_active() == 0; ms += 10) {
        kthread_delay(1);
    }
    kthread_delay(10);  // the entry's channel step has reached call control
    return instr_test_personality_active() != 0 && chan_test_mode_flag() == 1 &&
                   chan_get_requested_channel() == CHAN_NONE && instr_audtest_path_a.point == 50 &&
                   instr_audtest_path_a.mode == 0 && instr_audtest_path_b.point == 50 &&
                   instr_audtest_path_b.mode == 3
               ? 1
               : 0;
}

}  // namespace

// The CP task takes the test personality's entry (0x1834) in the test start only (a programmed
// radio: without its databases the start halts).
TEST(InstrTestPersonality, SetInTheTestStartWithTheAudioTestPathsAtRest) {
    sim::BoardOptions options;
    options.boot_mode = '%';
    sim::Board test(options);
    ASSERT_EQ(codeplug::program(test, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot t = test.boot(test_personality_entered);
    ASSERT_EQ(t.ended, sim::Ended::RETURNED);
    EXPECT_EQ(t.code, 1u);
    sim::Board normal;
    ASSERT_EQ(codeplug::program(normal, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot n = normal.boot(test_personality_entered);
    ASSERT_EQ(n.ended, sim::Ended::RETURNED);
    EXPECT_EQ(n.code, 0u);
}

// ---- 203 to 207: service diagnostics ----------------------------------------------------------------

namespace {

const char *const kDiagLines[] = {"203 2", "205", "204 11", "204 16", "204 51", "206", "204 6"};
u32 g_diag_events[4];

int diag_commands() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    evlog_test_clear();
    for (const char *line : kDiagLines) {
        out += encode(line, type(line));
        if (std::strcmp(line, "203 2") == 0) {
            g_diag_events[0] = evlog_test_seen(SYSMAN_EVLOG_EVLOG_ERASED) ? 1 : 0;
        }
        if (std::strcmp(line, "205") == 0) {
            g_diag_events[1] = evlog_test_seen(SYSMAN_EVLOG_NV_RESET) ? 1 : 0;
        }
    }
    g_diag_events[2] = evlog_test_seen(FSCON_EVLOG_ERASE_ON_MOUNT) ? 1 : 0;
    g_diag_events[3] = evlog_test_seen(EVLOG_EVLOG_PAGE_SIZE) ? 1 : 0;
    fsclient::put_host_file(g_out, out);
    return static_cast<int>(g_diag_events[0] | g_diag_events[1] << 1 | g_diag_events[2] << 2);
}

}  // namespace

TEST(InstrDiagCommands, ErrorDumpNvResetDebugMenuAndStacks) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_diag.txt";
    sim::Board board;
    const sim::Boot b = board.boot(diag_commands);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 7u) << "each destructive command left its event";
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), std::size(kDiagLines));
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_GE(r[i].size(), 1u) << kDiagLines[i];
    }
    // 203 2: the log erased; a deferred final reply with "err/1" (absent on a new radio).
    ASSERT_EQ(r[0].size(), 2u);
    EXPECT_EQ(r[0][0].last, 0u);
    EXPECT_EQ(r[0][1].text, "\"No error dump found\"");
    // 205: "Erasing", then "Erase done" once the store is saved.
    ASSERT_EQ(r[1].size(), 2u);
    EXPECT_EQ(r[1][0].text, "Erasing");
    EXPECT_EQ(r[1][1].text, "Erase done");
    // 204 with a value of no test: the 723-character help in pieces of at most 340.
    std::string help;
    for (const Answer &a : r[2]) {
        EXPECT_LE(a.text.size(), 340u);
        help += a.text;
    }
    EXPECT_EQ(help.size(), SYSMAN_DEBUG_HELP_BYTES);
    EXPECT_EQ(help.rfind("\r204 args...\r6 - Dump assert event journal\r", 0), 0u);
    EXPECT_NE(r[3][0].text.find("Average Time per Assert log(us): "), std::string::npos);
    ASSERT_EQ(r[4].size(), 2u);
    EXPECT_EQ(r[4][1].text, "will erase on reboot");
    EXPECT_EQ(r[4][1].command, SYSMAN_CMD_DEBUG);
    EXPECT_GE(r[5].size(), 2u) << "a line a thread, then the final reply";
    // 204 6: the whole log as one JSON array, formatted a page at a time and handed out in
    // pieces of at most 340 characters; the load test's records make it span several pages.
    std::string json;
    for (const Answer &a : r[6]) {
        EXPECT_LE(a.text.size(), 340u);
        json += a.text;
    }
    EXPECT_EQ(g_diag_events[3], 0u) << "the export asked for a page below the minimum";
    EXPECT_GT(json.size(), 2048u) << json;
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json.front(), '[');
    EXPECT_EQ(json.substr(json.size() - 2), "]\n");
    EXPECT_EQ(json.find("}{"), std::string::npos) << "records are separated by commas";
}

namespace {

int crash() {
    fsclient::wait_ready();
    fatal(0x1234, 0x5678, SYS_HERE());
}

int dump_after_a_failure() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    fsclient::put_host_file(g_out, encode("203 2", type("203 2")));
    return 0;
}

}  // namespace

// After a failure the next start saves its dump as "err/1"; 203 2 answers with that file, in
// pieces of at most 340 characters, the last one ending the answer.
TEST(InstrDiagCommands, TheDumpOfTheLastFailureInPieces) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_dump.txt";
    sim::Board board;
    ASSERT_EQ(board.boot(crash).ended, sim::Ended::FATAL);
    const sim::Boot b = board.boot(dump_after_a_failure);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    const std::string err = g_out + ".err";
    ASSERT_TRUE(copy_err_file(board, err));
    const std::string saved = fsclient::get_host_file(err);
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_GE(r[0].size(), 3u) << "the erase's reply and a dump longer than one piece";
    std::string dump;
    for (size_t i = 1; i < r[0].size(); ++i) {
        EXPECT_LE(r[0][i].text.size(), 340u);
        EXPECT_EQ(r[0][i].last, i + 1 == r[0].size() ? 1u : 0u) << i;
        dump += r[0][i].text;
    }
    EXPECT_EQ(dump, saved.substr(0, saved.find('\0')));
}

// ---- identity and stun commands ------------------------------------------------------------------

namespace {

const char *const kIdentLines[] = {"130", "132", "134",  "600", "519",      "520 STUN",
                                   "520 KILL", "503", "11 3", "520 ERASE"};
u32 g_kill_event;

int ident_commands() {
    fsclient::wait_ready();
    kthread_delay(10);
    msg_post_call(TASK_PERS, install_hook);
    kthread_delay(1);
    std::string out;
    for (const char *line : kIdentLines) {
        evlog_test_clear();
        out += encode(line, type(line));
        if (std::strncmp(line, "520 ", 4) == 0 && evlog_test_seen(SYSMAN_EVLOG_STUN)) {
            g_kill_event |= std::strcmp(line, "520 KILL") == 0    ? 1
                            : std::strcmp(line, "520 ERASE") == 0 ? 2
                                                                  : 4;
        }
    }
    fsclient::put_host_file(g_out, out);
    return static_cast<int>(g_kill_event);
}

}  // namespace

TEST(InstrIdentCommands, ProtocolUniqueNumberDeviceTableAndStun) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_instr_ident.txt";
    sim::Board board;
    const sim::Boot b = board.boot(ident_commands);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 3u) << "520 KILL and 520 ERASE left their event, STUN none";
    const std::vector<std::vector<Answer>> r = decode(fsclient::get_host_file(g_out));
    ASSERT_EQ(r.size(), std::size(kIdentLines));
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_GE(r[i].size(), 1u) << kIdentLines[i];
    }
    EXPECT_EQ(r[0][0].text, "P25");
    EXPECT_EQ(r[1][0].code, CMDARG_STATUS_FAILED);
    EXPECT_EQ(r[2][0].code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r[3][0].text, "Device Mac Type  Present\r     0   1 Zazed Y");
    EXPECT_EQ(r[4][0].text.rfind("Stun/Kill Status\nSupported: n\nStunned:   n\n", 0), 0u);
    EXPECT_EQ(r[5][0].text, "Operation failed");
    EXPECT_EQ(r[6][0].text, "Operation failed");
    EXPECT_EQ(r[7][0].text, " 0 0 0 0 0");
    // 11: this boot's console is on a network port, which has no speed.
    ASSERT_EQ(r[8].size(), 1u);
    EXPECT_EQ(r[8][0].code, CMDARG_STATUS_FAILED);
    EXPECT_EQ(r[9][0].text, "Operation failed");
}

TEST(InstrIdentCommands, UniqueNumberWordsGoLowByteFirst) {
    u8 out[8];
    sysman_unique_id_bytes(0x0102030405060708ull, out);
    EXPECT_EQ(std::vector<u8>(out, out + 8), (std::vector<u8>{2, 1, 4, 3, 6, 5, 8, 7}));
}
