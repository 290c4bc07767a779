// tests/otap/otap_relay_test.cpp: the whole radio under the supervisor, in real time, with the
// project's programming server script (sim/otap/otap_server.py) on 127.0.0.1 reaching it through
// the host link's relay: the server sees REGISTER_COMMAND and answers it, then pushes a manifest
// with one block held back; the radio asks for that block in a HoleList, checks the file, renames
// it into place and answers Done. The server's port is a free one, given to the radio's bearer
// profile (0x1F603) and to the relay. The same runs over a TUN interface in a network namespace
// the test makes (as root). And the server pushes a manifest that does not verify and then a file
// it lists: the radio refuses the file with reason 5. And the script pushes a manifest and the
// database patch it lists, then activates the set: the radio powers down, the next start backs up
// the databases and plays the patch, the one after it reports result 0 once registered, and the
// status query names the set.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "otap/transfer/otap_log.h"
#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/otap/otap_board.h"
#include "tests/storage/fs_client_helpers.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "tests/support/free_port.h"

namespace {

using namespace otaptest;

// Runs a shell command with its output in a file and returns that output. No pipe: a boot the
// supervisor forks meanwhile would keep a pipe's write end open.
std::string sh(const std::string &command) {
    char path[] = "/tmp/otap_sh_XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    (void)!std::system((command + " > " + path + " 2>&1").c_str());
    std::ifstream in(path);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    return out;
}


std::string sim_dir() {
    return codeplug::default_path().substr(0, codeplug::default_path().rfind("codeplug/"));
}

// What the radio did, for a failure's message: how its boot ended and its system log's end.
std::string radio_story(sim::Board &board, const sim::Boot *ended = nullptr) {
    const std::string log = text_of(board, "ru/l/system");
    std::string story;
    if (ended != nullptr) {
        story = "boot ended " + std::to_string(static_cast<int>(ended->ended)) + " (" +
                std::to_string(ended->code) + "); ";
    }
    return story + "system log's end:\n" + log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

// The programming server script, run in the background with its output in a file. A relay test
// starts it before the radio boots, so the radio's first registration finds it listening (one that
// arrives before would wait for the radio's retry, up to 22 s later).
class ServerScript {
  public:
    explicit ServerScript(const std::string &arguments) {
        const int fd = mkstemp(path_);
        close(fd);
        const std::string command = "/usr/bin/python3 " + sim_dir() + "otap/otap_server.py " +
                                    arguments + " > " + path_ + " 2>&1";
        thread_ = std::thread([command] { (void)!std::system(command.c_str()); });
    }
    ServerScript(const ServerScript &) = delete;
    ServerScript &operator=(const ServerScript &) = delete;
    ~ServerScript() {
        if (thread_.joinable()) {
            thread_.join();
        }
        unlink(path_);
    }

    // True once the script has bound its socket and said so.
    bool listening() {
        for (int i = 0; i < 3000; ++i) {
            if (text().find("\"event\": \"listening\"") != std::string::npos) {
                return true;
            }
            usleep(10 * 1000);
        }
        return false;
    }

    // Everything the script printed, once it has ended.
    std::string output() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return text();
    }

  private:
    std::string text() const {
        std::ifstream in(path_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    char path_[32] = "/tmp/otap_server_XXXXXX";
    std::thread thread_;
};

// The radio's scenario: every OTAP log line is kept, then it runs until stopped.
int log_everything() {
    fsclient::wait_ready();
    in_fs_client([] { otap_log_set_level(OTAP_LOG_LEVEL_ALL); });
    for (;;) {
        kthread_delay(100);
    }
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

bool crcmod_missing() {
    return sh("/usr/bin/python3 -c 'import crcmod; print(1)'").find('1') == std::string::npos;
}

// The default configuration with the bearer profile's ports (the server's and the radio's own)
// on port.
void program_with_port(sim::Board &board, u16 port) {
    std::ifstream in(codeplug::default_path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    codeplug::Description d;
    codeplug::Images images;
    std::string error;
    const std::string plug = replaced(text, "= 49200\n", "= " + std::to_string(port) + "\n");
    ASSERT_NE(plug, text);
    ASSERT_TRUE(codeplug::parse(plug, &d, &error) && codeplug::build_all(d, &images, &error)) << error;
    codeplug::program(board, images);
}

// The server script on listen_address:port pushes a manifest with block 3 held back; the radio
// registers, asks for the hole, checks the file and answers Done.
void push_a_file_with_a_hole(sim::net::HostLinkMode mode, const std::string &listen_address) {
    const u16 port = free_udp_port();
    sim::BoardOptions o;
    o.clock = KClockMode::REAL_TIME;
    o.wall_limit_ms = 0;
    o.hostlink.mode = mode;
    o.hostlink.otap_radio_port = port;
    sim::Board board(o);
    ASSERT_NO_FATAL_FAILURE(program_with_port(board, port));
    char body_path[] = "/tmp/otap_relay_XXXXXX";
    const int fd = mkstemp(body_path);
    std::string body;
    for (int i = 0; i < 2000; ++i) {
        body.push_back(static_cast<char>(i * 13 + 1));
    }
    ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    close(fd);
    ServerScript server("--listen " + listen_address + ":" + std::to_string(port) + " --put " +
                        body_path + " --sufi 0x5EED0001 --wrap-sufi --manifest --block-size 256" +
                        " --drop 3 --window 1 --polls 12 --timeout 60");
    ASSERT_TRUE(server.listening()) << server.output();
    sim::Boot ended{};
    std::thread runner([&] { ended = board.boot(log_everything); });
    const std::string out = server.output();
    unlink(body_path);
    board.stop();
    runner.join();

    EXPECT_NE(out.find("\"event\": \"register\""), std::string::npos) << out << radio_story(board, &ended);
    EXPECT_NE(out.find("\"type\": \"OTAP_REGISTER_COMMAND\""), std::string::npos) << out;
    EXPECT_NE(out.find("{\"blocks\": [3], \"event\": \"holes\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"event\": \"done\""), std::string::npos) << out;
    const auto file = file_of(board, "ru/t/5EED0001.dat");
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(file->end() - static_cast<long>(body.size()), file->end()), body);
    const std::string log = text_of(board, "ru/l/system");
    for (const char *line : {"Registration response from server at 10.77.0.1:", "Receiving 5EED0001",
                             "HoleList sufi=5EED0001 (3,3)", "Received 5EED0001",
                             "Done sufi=0x5EED0001"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST(OtapRelay, TheServerScriptRegistersTheRadioAndPushesAFileWithAHole) {
    if (crcmod_missing()) {
        GTEST_SKIP() << "python3-crcmod is not installed";
    }
    push_a_file_with_a_hole(sim::net::HostLinkMode::RELAY, "127.0.0.1");
}

// Reason 5 through the script: the server pushes a manifest (whose hardware-id check no radio
// meets) and then a file it lists; the radio takes the manifest, finds the file in the
// scheduler's task list, and refuses it because the manifest does not verify.
TEST(OtapRelay, AFileListedInAManifestThatDoesNotVerifyIsRefusedWithReason5) {
    if (crcmod_missing()) {
        GTEST_SKIP() << "python3-crcmod is not installed";
    }
    const u16 port = free_udp_port();
    sim::BoardOptions o;
    o.clock = KClockMode::REAL_TIME;
    o.wall_limit_ms = 0;
    o.hostlink.mode = sim::net::HostLinkMode::RELAY;
    o.hostlink.otap_radio_port = port;
    sim::Board board(o);
    std::ifstream in(codeplug::default_path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    codeplug::Description d;
    codeplug::Images images;
    std::string error;
    const std::string plug = replaced(text, "= 49200\n", "= " + std::to_string(port) + "\n");
    ASSERT_TRUE(codeplug::parse(plug, &d, &error) && codeplug::build_all(d, &images, &error)) << error;
    codeplug::program(board, images);

    // The manifest: one hardware-id check for a product code no radio has, one listed SUFI.
    FileSpec manifest;
    manifest.sufi = 0x5EED0010;
    manifest.format = 2;
    manifest.data = {0, 1, 0, 6, 'N', 'O', 'S', 'U', 'C', 'H', 0, 0, 0, 1, 0, 0, 0, 2, 1,
                     1, 0x5E, 0xED, 0x00, 0x11, 1, 1};
    FileSpec listed;
    listed.sufi = 0x5EED0011;
    listed.format = 0;
    listed.data = {0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4};
    std::string paths[2];
    const Bytes files[2] = {build_file(manifest), build_file(listed)};
    for (int i = 0; i < 2; ++i) {
        char path[] = "/tmp/otap_relay_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_EQ(write(fd, files[i].data(), files[i].size()), static_cast<ssize_t>(files[i].size()));
        close(fd);
        paths[i] = path;
    }
    ServerScript server("--listen 127.0.0.1:" + std::to_string(port) + " --push " + paths[0] +
                        ":0x5EED0010:manifest --push " + paths[1] +
                        ":0x5EED0011 --block-size 256 --window 1 --polls 6 --timeout 60");
    ASSERT_TRUE(server.listening()) << server.output();
    sim::Boot ended{};
    std::thread runner([&] { ended = board.boot(log_everything); });
    const std::string out = server.output();
    unlink(paths[0].c_str());
    unlink(paths[1].c_str());
    board.stop();
    runner.join();

    EXPECT_NE(out.find("{\"sufi\": 1592590352, \"event\": \"done\""), std::string::npos)
        << out << radio_story(board, &ended);
    EXPECT_NE(out.find("{\"sufi\": 1592590353, \"reason\": 5, \"event\": \"abort\""),
              std::string::npos)
        << out;
    const std::string log = text_of(board, "ru/l/system");
    EXPECT_NE(log.find("Accepting 5EED0011 (in manifest 5EED0010)"), std::string::npos) << log;
    EXPECT_NE(log.find("Sched: Processing manifest 5EED0010"), std::string::npos) << log;
}

// The same over a TUN interface in a network namespace of the test's own: the server script
// listens on the tethered terminal's address, 10.77.0.1, and speaks to the radio at 10.77.0.2.
TEST(OtapRelay, OverATunInterfaceTheServerAtTheTerminalsAddressPushesTheSameFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    if (crcmod_missing()) {
        GTEST_SKIP() << "python3-crcmod is not installed";
    }
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "unshare -n";
    sh("ip link set lo up");
    push_a_file_with_a_hole(sim::net::HostLinkMode::TUN, "10.77.0.1");
}

// Activation through the script, in real time: the radio restarts twice on its own (the command
// powers it down; the engine's run powers it down again), and the script, waiting for the outcome,
// answers each new registration.
TEST(OtapRelay, TheServerScriptActivatesAPushedDatabasePatch) {
    if (crcmod_missing()) {
        GTEST_SKIP() << "python3-crcmod is not installed";
    }
    const u16 port = free_udp_port();
    sim::BoardOptions o;
    o.clock = KClockMode::REAL_TIME;
    o.wall_limit_ms = 0;
    o.end_at_power_down = true;
    o.hostlink.mode = sim::net::HostLinkMode::RELAY;
    o.hostlink.otap_radio_port = port;
    sim::Board board(o);
    ASSERT_NO_FATAL_FAILURE(program_with_port(board, port));

    FileSpec manifest;
    manifest.sufi = 0x5EED0020;
    manifest.format = 2;
    manifest.data = {0, 0, 1, 0x5E, 0xED, 0x00, 0x21, 1, 1};
    FileSpec patch;  // record 40 instance 2 field 1 := 5, 6
    patch.sufi = 0x5EED0021;
    patch.format = 1;
    patch.data = {0x00, 0x91, 0x00, 0x0D, 0x88, 0x28, 0x00, 0x02, 0x00, 0x02, 0x01, 0x01,
                  0x0D, 0x80, 0x0D, 0x8B, 0x81, 0x02, 0x05, 0x06, 0x0D, 0x81, 0x0D};
    std::string paths[2];
    const Bytes files[2] = {build_file(manifest), build_file(patch)};
    for (int i = 0; i < 2; ++i) {
        char path[] = "/tmp/otap_relay_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_EQ(write(fd, files[i].data(), files[i].size()), static_cast<ssize_t>(files[i].size()));
        close(fd);
        paths[i] = path;
    }
    ServerScript server("--listen 127.0.0.1:" + std::to_string(port) + " --push " + paths[0] +
                        ":0x5EED0020:manifest --push " + paths[1] +
                        ":0x5EED0021 --block-size 256 --window 1 --polls 6" +
                        " --activate 0x5EED0020:0 --query --timeout 120");
    ASSERT_TRUE(server.listening()) << server.output();
    std::atomic<bool> stopping{false};
    std::vector<sim::Ended> ends;
    std::thread runner([&] {
        while (!stopping) {
            ends.push_back(board.boot(log_everything).ended);
        }
    });
    const std::string out = server.output();
    unlink(paths[0].c_str());
    unlink(paths[1].c_str());
    stopping = true;
    board.stop();
    runner.join();

    EXPECT_NE(out.find("{\"type\": \"OTAP_ACTIVATE_RESPONSE\", \"sufi\": 1592590368, \"result\": 0, "
                       "\"event\": \"outcome\""),
              std::string::npos)
        << out << radio_story(board);
    EXPECT_NE(out.find("{\"current\": 1592590368, "), std::string::npos) << out;
    ASSERT_GE(ends.size(), 3u);
    // The restarts the engine asks for: the power-down sequence's restart into the boot loader.
    EXPECT_EQ(ends[0], sim::Ended::LOADER);
    EXPECT_EQ(ends[1], sim::Ended::LOADER);
    const std::string log = text_of(board, "ru/l/system");
    for (const char *line : {"Sched: Processing manifest 5EED0020", "Activating 5EED0020 (forced)",
                             "DB backup okay", "DB update okay"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_NE(text_of(board, "ru/l/dbpatch").find(">81"), std::string::npos);
}

// A radio scenario: the update area ("ru/") is filled until not one more file fits, by files of
// halving sizes; then the boot ends, the flash kept.
int fill_the_update_area() {
    fsclient::wait_ready();
    static char name[FS_NAME_BYTES];
    u32 size = 256 * 1024;
    for (u32 n = 0; n < 400; ++n) {
        std::snprintf(name, sizeof name, "ru/f/%u", n);
        ksem_init(&fsclient::g_done, 0);
        fsclient::g_request = FsRequest{};
        fsclient::g_request.name = name;
        fsclient::g_request.size = size;
        fsclient::g_request.callback.created = [](u32 result, FileHandle *file, FsRequest *, void *) {
            fsclient::g_result = result;
            if (file != nullptr) {
                fs_close(&file);
            }
            ksem_post(&fsclient::g_done);
        };
        fs_create_async(&fsclient::g_request);
        ksem_wait(&fsclient::g_done);
        if (fsclient::g_result != FS_DONE) {
            if (size == 0) {
                return 0;  // not even an empty file fits
            }
            size /= 2;
        }
    }
    return 1;
}

// A file system that cannot create the partial file refuses the offer with reason 1.
TEST(OtapRelay, AnOfferTheFileSystemCannotTakeIsRefusedWithReason1) {
    if (crcmod_missing()) {
        GTEST_SKIP() << "python3-crcmod is not installed";
    }
    const u16 port = free_udp_port();
    sim::BoardOptions o;
    o.clock = KClockMode::REAL_TIME;
    o.wall_limit_ms = 0;
    o.hostlink.mode = sim::net::HostLinkMode::RELAY;
    o.hostlink.otap_radio_port = port;
    sim::Board board(o);
    ASSERT_NO_FATAL_FAILURE(program_with_port(board, port));
    const sim::Boot filled = board.boot(fill_the_update_area);
    ASSERT_EQ(filled.ended, sim::Ended::RETURNED) << filled.code;
    char body_path[] = "/tmp/otap_relay_XXXXXX";
    const int fd = mkstemp(body_path);
    const std::string body(600, 'x');
    ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    close(fd);
    ServerScript server("--listen 127.0.0.1:" + std::to_string(port) + " --put " + body_path +
                        " --sufi 0x5EED0002 --wrap-sufi --manifest --block-size 256 --window 1" +
                        " --polls 3 --timeout 60");
    ASSERT_TRUE(server.listening()) << server.output();
    sim::Boot ended{};
    std::thread runner([&] { ended = board.boot(log_everything); });
    const std::string out = server.output();
    unlink(body_path);
    board.stop();
    runner.join();
    EXPECT_NE(out.find("\"event\": \"register\""), std::string::npos) << out << radio_story(board, &ended);
    EXPECT_NE(out.find("\"reason\": 1, \"event\": \"abort\""), std::string::npos) << out;
    EXPECT_FALSE(file_of(board, "ru/t/5EED0002.prt"));
}

}  // namespace
