// tests/sim/first_start_kill_test.cpp: the `radio` program killed (SIGKILL) at every millisecond
// of the first 30 ms of a fresh state folder's first start, counted from the moment it takes the
// folder (its lock file appears; the program's own start before that varies with the machine's
// load), while it makes the flash images and begins to program the configuration; each is
// followed by a normal start of the folder, which
// programs the configuration when the killed start did not finish it (as the radio program does)
// and boots to the home screen. A kill leaves no image file half made: each is there whole or
// not at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/spi_nor_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/dspimage.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_engine.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_manager.h"

namespace {

namespace fs = std::filesystem;

constexpr int KILL_SPAN_MS = 30;
constexpr u32 HOME_WAIT_MS = 30'000;

struct Shared {
    u32 home;
    u32 home_ms;
};

bool home_is_up() {
    if (ui_get_mode() != UI_MODE_NORMAL) {
        return false;
    }
    return in_task(TASK_UIMMI_ENGINE, [] {
               return scr_active_screen_id() == SCR_SCREEN_HOME && home_window() != nullptr
                          ? 1u
                          : 0u;
           }) != 0;
}

// The boot's scenario: waits (in radio time) for the home screen of the normal start.
int wait_for_home() {
    Shared &s = *shared_page<Shared>();
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    for (u32 t = 0; t < HOME_WAIT_MS; t += 100) {
        kthread_delay(100 / KCLOCK_TICK_MS);
        if (home_is_up()) {
            s.home = 1;
            s.home_ms = t;
            return 0;
        }
    }
    return 0;
}

void sleep_until(std::chrono::steady_clock::time_point t) {
    const auto left = t - std::chrono::steady_clock::now();
    if (left.count() > 0) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
}

// Starts the radio program on a fresh folder and kills it ms after it took the folder; returns
// once it and its boot (which dies with it) are gone. The test process is their reaper, so the
// boot's end is waited for rather than guessed.
void start_and_kill(const std::string &state, int ms) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(RADIO_PROGRAM, RADIO_PROGRAM, "--state", state.c_str(), "--coap-port", "0",
              "--panel-port", "0", static_cast<char *>(nullptr));
        _exit(127);
    }
    const std::string lock = state + "/board.lock";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(lock.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < limit &&
           waitpid(pid, nullptr, WNOHANG) == 0) {
        sched_yield();
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(access(lock.c_str(), F_OK), 0) << "the program never took the folder";
    sleep_until(start + std::chrono::milliseconds(ms));
    kill(pid, SIGKILL);
    for (;;) {
        const pid_t gone = waitpid(-1, nullptr, 0);
        if (gone < 0 && errno == ECHILD) {
            break;  // the program and any boot it had forked
        }
    }
}

TEST(FirstStartKill, EveryMillisecondOfAFreshFirstStartLeavesAFolderThatBootsHome) {
    // Orphans of the program (its boot) come to this process, which waits for them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    char tmpl[] = "/tmp/first-start-kill-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    const codeplug::Images images = codeplug::default_images();
    for (int ms = 0; ms < KILL_SPAN_MS; ++ms) {
        SCOPED_TRACE(testing::Message() << "killed " << ms << " ms into the first start");
        const std::string state = (root / std::to_string(ms)).string();
        start_and_kill(state, ms);
        // Nothing half made: an image is there at its full size, or absent.
        const std::pair<const char *, size_t> images_made[] = {
            {"flash.img", CFI_FLASH_BACKING_BYTES},
            {"spiflash.img", spi_nor_backing_bytes(SpiNorConfig{}.bytes)}};
        for (const auto &[name, bytes] : images_made) {
            std::error_code ec;
            const auto size = fs::file_size(fs::path(state) / name, ec);
            EXPECT_TRUE(ec || size == bytes) << name << " has " << size << " bytes";
        }

        // The normal start that follows, as the radio program makes it.
        Shared &s = *shared_page<Shared>();
        s = Shared{};
        sim::BoardOptions options;
        options.state_dir = state;
        options.end_at_power_down = true;
        std::unique_ptr<sim::Board> board;
        try {
            board = std::make_unique<sim::Board>(options);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the folder is refused: " << e.what();
            continue;
        }
        EXPECT_TRUE(dspimage::region_holds_image(board->flash().image()));
        if (!codeplug::state_programmed(*board)) {
            const sim::Boot programmed = codeplug::program(*board, images);
            ASSERT_EQ(programmed.ended, sim::Ended::RETURNED)
                << "programming: " << boot_end_name(programmed.ended) << " " << programmed.code;
            ASSERT_TRUE(codeplug::mark_programmed(*board, "default"));
        }
        const sim::Boot b = board->boot(wait_for_home);
        EXPECT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended) << " " << b.code;
        EXPECT_EQ(s.home, 1u) << "no home screen";
    }
    fs::remove_all(root);
}

}  // namespace
