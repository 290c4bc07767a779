// tests/ui/ui_panel_boot_test.cpp: the UI's start and the front panel's keys in radios booted
// with the default configuration: the start-up information the engine gets once, the keys of the
// panel reaching the PERS task as key events (through the supervisor's panel operations and its
// control endpoint), and key 23's presses spaced by its guard. The PERS task's handler and the
// engine's start-up handler are wrapped at link time to see the key events and the start-up
// information they take.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <thread>

#include "platform/hw/lcd_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/pers_task.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"
#include "tests/support/free_port.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_low.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_keys.h"

namespace {

constexpr u32 MAX_EVENTS = 32;
struct KeyEvent {
    u32 group;
    u32 code;
    u32 pressed;
    u64 at_ms;
};
// The child's findings, in memory shared with the test.
struct Shared {
    u32 events;
    KeyEvent event[MAX_EVENTS];
    u32 startup_infos;
    UiStartupInfo startup;
    bool database_started;
    char replies[512];
    u64 press_to_release_ms;  // virtual time from the press line to the release line
    // The display's file test.
    u64 changes_before;
    u64 changes_after;
    bool frame_changed;
    s64 file_current_ms;  // wall time until display.png showed the new picture; -1 never
    char display_reply[256];
    u64 changes_at_reply;
    bool reply_file_current;
    // The injector's lines.
    u32 call_state_before;
    u32 call_state_after;
    u32 waited_ms;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    if (message->id == UIMSG_KEY_EVENT && s.events < MAX_EVENTS) {
        s.event[s.events++] = {uimsg_u32(message, UIMSG_KEY_EVENT_GROUP),
                               uimsg_u16(message, UIMSG_KEY_EVENT_CODE),
                               uimsg_u8(message, UIMSG_KEY_EVENT_PRESSED), sys_time_ms()};
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

extern "C" void __real__Z18ui_on_startup_infoPK11TaskMessage(const TaskMessage *message);
extern "C" void __wrap__Z18ui_on_startup_infoPK11TaskMessage(const TaskMessage *message) {
    ++shared()->startup_infos;
    __real__Z18ui_on_startup_infoPK11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// The radio settles; the engine's start has taken the panel's keys up.
void settle() {
    delay_ms(5'000);
    std::memset(shared(), 0, sizeof(Shared));
}

Shared boot(sim::Scenario scenario, int panel_port = -1) {
    sim::BoardOptions options;
    options.panel_port = panel_port;
    sim::Board board(options);
    EXPECT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));  // the programming run's start is not counted
    const sim::Boot r = board.boot(scenario);
    EXPECT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    return *shared();
}

TEST(UiPanelBoot, TheEngineGetsTheStartUpInformationOnceAsANormalStart) {
    const Shared s = boot([] {
        // The engine has had its start-up information well before the first second is over.
        delay_ms(1'000);
        Shared &out = *shared();
        out.startup = *ui_low_startup_record();
        out.database_started = db_started();
        return 0;
    });
    EXPECT_EQ(s.startup_infos, 1u);
    EXPECT_EQ(s.startup.head.length, sizeof(UiStartupInfo));
    EXPECT_EQ(s.startup.head.id, UIENG_MSG_STARTUP_INFO);
    EXPECT_EQ(s.startup.start_mode, u32{UI_START_NORMAL});
    EXPECT_EQ(s.startup.reason, 0u);
    EXPECT_EQ(s.startup.startup_flag, 1);
    EXPECT_EQ(s.startup.flag, 1);
    EXPECT_TRUE(s.database_started);
}

TEST(UiPanelBoot, PanelKeysReachPersAsKeyEventsAndKeyTwentyThreeWaitsForItsGuard) {
    const Shared s = boot([] {
        settle();
        sim::panel::press("15");
        delay_ms(100);
        sim::panel::release("15");
        delay_ms(100);
        if (sim::panel::hold("5", 800) != sim::panel::Result::OK) {
            return 1;
        }
        delay_ms(1'000);
        // Key 23: pressed, released and pressed again within the 400 ms guard.
        sim::panel::press("23");
        delay_ms(50);
        sim::panel::release("23");
        delay_ms(50);
        sim::panel::press("23");
        delay_ms(1'000);
        sim::panel::release("23");
        delay_ms(100);
        // The PTT side key is a line, not a key of the status word: no key event.
        const bool ptt = sim::panel::press("PTT") == sim::panel::Result::OK &&
                         sim::panel::release("PTT") == sim::panel::Result::OK;
        delay_ms(100);
        return ptt && sim::panel::press("99") == sim::panel::Result::UNKNOWN_KEY
                   ? 0
                   : 2;
    });
    auto key = [](const KeyEvent &e) {
        return std::to_string(e.group) + ":" + std::to_string(e.code) + ":" +
               std::to_string(e.pressed);
    };
    ASSERT_EQ(s.events, 8u);
    EXPECT_EQ(key(s.event[0]), "0:4:1");  // key 15: group 0, code 0x004
    EXPECT_EQ(key(s.event[1]), "0:4:0");
    EXPECT_EQ(key(s.event[2]), "1:8:1");  // key 5, held
    EXPECT_EQ(key(s.event[3]), "1:8:0");
    const u64 held = s.event[3].at_ms - s.event[2].at_ms;
    EXPECT_GE(held, 800u);
    EXPECT_LT(held, 900u);
    EXPECT_EQ(key(s.event[4]), "0:16:1");
    EXPECT_EQ(key(s.event[5]), "0:16:0");
    EXPECT_EQ(key(s.event[6]), "0:16:1");  // when the guard ran out
    const u64 spaced = s.event[6].at_ms - s.event[4].at_ms;
    EXPECT_GE(spaced, UISVC_KEY23_GUARD_MS);
    EXPECT_LT(spaced, UISVC_KEY23_GUARD_MS + 100);
    EXPECT_EQ(key(s.event[7]), "0:16:0");
}

// The next line from the control endpoint, without its end.
std::string ask_more(int fd) {
    std::string reply;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        reply += c;
    }
    return reply;
}

// One line to the control endpoint and its answer, without the line end.
std::string ask(int fd, const std::string &line) {
    const std::string out = line + "\n";
    if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        return "write failed";
    }
    return ask_more(fd);
}

// The control endpoint's answers to a few lines, and the keys they pressed.
int control_scenario() {
    settle();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(sim::panel::control_port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        return 1;
    }
    const u64 pressed_at = khw_now_ns() / 1'000'000;
    std::string replies = ask(fd, "press 15") + "|";
    delay_ms(100);  // the press is taken before the release comes
    // The delay ends at the first tick after 100 ms in which the scenario runs again: a busy
    // engine task may hold it a tick longer.
    shared()->press_to_release_ms = khw_now_ns() / 1'000'000 - pressed_at;
    for (const char *line : {"release 15", "knob 0 +2", "hold 5 50", "wiggle 3", "press 99",
                             "knob 2 1", "press PTT", "release PTT", "snap home",
                             "snap ../outside"}) {
        replies += ask(fd, line) + "|";
    }
    close(fd);
    delay_ms(200);
    std::snprintf(shared()->replies, sizeof shared()->replies, "%s", replies.c_str());
    return 0;
}

TEST(UiPanelBoot, TheControlEndpointPressesKeysAndRefusesWhatIsNoOperation) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::BoardOptions options;
    options.panel_port = 0;
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(control_scenario).ended, sim::Ended::RETURNED);
    const Shared s = *shared();
    // A line that is no operation is answered with every line the port takes, the air's too.
    const std::string refused =
        "error: press K, release K, hold K MS, knob N STEPS, snap NAME, display, air LINE, "
        "play LINE or inject LINE|";
    EXPECT_EQ(std::string(s.replies), "ok|ok|ok|ok|" + refused +
                                          "error: no such key|error: knobs are 0 and 1|"
                                          "ok|ok|ok|" +
                                          refused);
    // The display follows every push; a snap is a picture beside it, a name with a path none.
    const std::string panel = board.state_dir() + "/panel/";
    EXPECT_EQ(access((panel + "display.png").c_str(), F_OK), 0);
    EXPECT_EQ(access((panel + "home.png").c_str(), F_OK), 0);
    EXPECT_NE(access((board.state_dir() + "/outside.png").c_str(), F_OK), 0);
    // Key 15 pressed, then its release and key 5's hold at one instant (the HAL reports the
    // inputs of one change in input order), key 5 released 50 ms later.
    std::string seen;
    for (u32 i = 0; i < s.events; ++i) {
        seen += std::to_string(s.event[i].code) + ":" + std::to_string(s.event[i].pressed) + " ";
    }
    ASSERT_EQ(seen, "4:1 8:1 4:0 8:0 ");
    EXPECT_GE(s.press_to_release_ms, 100u);
    EXPECT_EQ(s.event[1].at_ms - s.event[0].at_ms, s.press_to_release_ms);
    EXPECT_EQ(s.event[3].at_ms - s.event[1].at_ms, 50u);
}

int connect_to(u16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The endpoint alone (no boot: a line it only checks needs none): eight connections answered
// side by side, a ninth told why it is closed, and a line without an end that outgrows the limit
// answered with an error while its connection stays open.
TEST(UiPanelBoot, TheControlPortServesEightConnectionsAndTellsANinthWhyNot) {
    const u16 port = sim::panel::control_start(0);
    ASSERT_NE(port, 0);
    std::vector<int> fds;
    for (int i = 0; i < 8; ++i) {
        fds.push_back(connect_to(port));
        ASSERT_GE(fds.back(), 0);
        EXPECT_EQ(ask(fds.back(), "press 99"), "error: no such key") << i;
    }
    const int ninth = connect_to(port);
    ASSERT_GE(ninth, 0);
    EXPECT_EQ(ask_more(ninth), "error: the panel serves 8 connections at once; try again when one closes");
    close(ninth);
    for (size_t i = 0; i < fds.size(); ++i) {
        EXPECT_EQ(ask(fds[i], "press 99"), "error: no such key") << "still served " << i;
    }

    const std::string megabyte(1 << 20, 'x');
    size_t sent = 0;
    while (sent < megabyte.size()) {
        const ssize_t n = write(fds[0], megabyte.data() + sent, megabyte.size() - sent);
        ASSERT_GT(n, 0);
        sent += static_cast<size_t>(n);
    }
    EXPECT_EQ(ask_more(fds[0]), "error: a line is at most 4096 bytes; it is dropped");
    EXPECT_EQ(ask(fds[0], "\npress 99"), "error: no such key") << "the rest of the line dropped";
    EXPECT_EQ(ask(fds[0], "press 99"), "error: no such key");

    close(fds[7]);
    const int again = connect_to(port);
    ASSERT_GE(again, 0);
    EXPECT_EQ(ask(again, "press 99"), "error: no such key") << "a closed connection frees its place";
    close(again);
    for (size_t i = 0; i < 7; ++i) {
        close(fds[i]);
    }
    sim::panel::control_stop();
}

// The file's bytes ("" when it cannot be read).
std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of the PNG of the picture the panel keeps in memory (with its LED strip).
std::string kept_picture_bytes(const std::string &dir) {
    const std::string path = dir + "/expected.png.test";
    return sim::panel::display_write_to(path) ? file_bytes(path) : "";
}

std::string g_panel_dir;

// Presses key 16 (the screen changes), then holds the kernel still (no more pushes: only the
// panel's own thread can bring the file up to date) and reads display.png until it shows the
// picture the panel keeps in memory, for at most a second of wall time. Then asks the control
// endpoint's "display", which writes the picture before it answers.
int display_file_scenario() {
    using Clock = std::chrono::steady_clock;
    settle();
    Shared &out = *shared();
    LcdModelFrame before;
    sim::panel::display_frame(&before);
    out.changes_before = sim::panel::display_changes();
    sim::panel::press("16");
    delay_ms(100);
    sim::panel::release("16");
    delay_ms(1'000);  // the key's screen drawn
    out.changes_after = sim::panel::display_changes();
    LcdModelFrame after;
    sim::panel::display_frame(&after);
    out.frame_changed = !(after == before);
    const std::string expected = kept_picture_bytes(g_panel_dir);
    const Clock::time_point start = Clock::now();
    out.file_current_ms = -1;
    while (Clock::now() - start < std::chrono::seconds(1)) {
        if (!expected.empty() && file_bytes(g_panel_dir + "/display.png") == expected) {
            out.file_current_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      Clock::now() - start)
                                      .count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the file's next look
    }
    // The endpoint's read command: its answer comes once the file is written.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(sim::panel::control_port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        return 1;
    }
    std::remove((g_panel_dir + "/display.png").c_str());
    std::string reply = ask(fd, "display");
    reply += "|" + ask_more(fd);
    close(fd);
    std::snprintf(out.display_reply, sizeof out.display_reply, "%s", reply.c_str());
    out.changes_at_reply = sim::panel::display_changes();
    out.reply_file_current = file_bytes(g_panel_dir + "/display.png") == expected;
    return 0;
}

TEST(UiPanelBoot, TheDisplayFileShowsANewPictureWithinASecondOfWallTime) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::BoardOptions options;
    options.panel_port = 0;
    sim::Board board(options);
    g_panel_dir = board.state_dir() + "/panel";
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(display_file_scenario).ended, sim::Ended::RETURNED);
    const Shared s = *shared();
    ASSERT_GT(s.changes_after, s.changes_before);
    EXPECT_TRUE(s.frame_changed);
    EXPECT_GE(s.file_current_ms, 0) << "display.png did not show the new picture within 1 s";
    EXPECT_LT(s.file_current_ms, 1000);
    EXPECT_EQ(std::string(s.display_reply),
              g_panel_dir + "/display.png " + std::to_string(s.changes_at_reply) + "|ok");
    EXPECT_TRUE(s.reply_file_current);
}

}  // namespace

// "inject LINE" on the control endpoint: a malformed line is refused at once; a call request is
// answered "ok" and then reaches the UI engine, whose call state is read until it moves (at most
// 3 s of radio time).
int inject_scenario() {
    settle();
    Shared &out = *shared();
    out.call_state_before = in_task(TASK_UIMMI_ENGINE, [] { return ui_call_state(); });
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(sim::panel::control_port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        return 1;
    }
    std::string replies = ask(fd, "inject call incoming=1 type=4 kind=1 ref=3 caller=1234") + "|";
    replies += ask(fd, "inject call colour=red").substr(0, 6) + "|";
    close(fd);
    std::snprintf(out.replies, sizeof out.replies, "%s", replies.c_str());
    for (out.waited_ms = 0; out.waited_ms < 3'000; out.waited_ms += 50) {
        out.call_state_after = in_task(TASK_UIMMI_ENGINE, [] { return ui_call_state(); });
        if (out.call_state_after != out.call_state_before) {
            break;
        }
        delay_ms(50);
    }
    return 0;
}

TEST(UiPanelBoot, TheControlEndpointInjectsACallRequest) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::BoardOptions options;
    options.panel_port = free_tcp_port();
    options.panel_port_or_free = true;
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(inject_scenario).ended, sim::Ended::RETURNED);
    const Shared s = *shared();
    EXPECT_EQ(std::string(s.replies), "ok|error:|");
    EXPECT_EQ(s.call_state_before, 0u);
    EXPECT_EQ(s.call_state_after, 1u);  // the offered call
    EXPECT_LT(s.waited_ms, 3'000u);
}
