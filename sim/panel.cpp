// sim/panel.cpp
#include "sim/panel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "board/gpio.h"
#include "board/hal.h"
#include "board/panel_keys.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/expander_model.h"
#include "platform/hw/frontpanel_model.h"
#include "platform/hw/gpio_model.h"
#include "platform/hw/lcd_model.h"
#include "platform/kernel/kernel.h"
#include "sim/air/air.h"
#include "sim/inject.h"

namespace sim::panel {

namespace {

constexpr u32 PENDING_RELEASES = 16;

struct PendingRelease {
    KHwEvent event;
    const BoardPanelKey *key;
    bool initialised;
};
std::array<PendingRelease, PENDING_RELEASES> g_releases;

const BoardPanelKey *find(std::string_view name) {
    for (const BoardPanelKey &k : board_panel_keys()) {
        if (name == k.name) {
            return &k;
        }
    }
    return nullptr;
}

Result fitted(const BoardPanelKey *k) {
    if (k == nullptr) {
        return Result::UNKNOWN_KEY;
    }
    if (k->input != BOARD_KEY_NO_INPUT) {
        const u32 bit = hal_input_bit(k->input);
        return bit != 0 && (bit & FRONTPANEL_MODEL_STATUS_SIGNALS) == bit ? Result::OK
                                                                          : Result::NOT_FITTED;
    }
    if (k->line != BOARD_KEY_NO_LINE && k->line < BOARD_LINES &&
        board_description()->lines[k->line].input_gpio < GPIO_NONE) {
        return Result::OK;
    }
    return Result::NOT_FITTED;
}

void drive(const BoardPanelKey *k, bool pressed) {
    if (k->input != BOARD_KEY_NO_INPUT) {
        const u32 bit = hal_input_bit(k->input);
        frontpanel_model_set_bits(bit, pressed ? bit : 0);
        return;
    }
    const bool high = pressed == (k->active_high != 0);
    gpio_model_set_input(board_description()->lines[k->line].input_gpio, high);
}

Result act(std::string_view name, bool pressed) {
    const BoardPanelKey *k = find(name);
    const Result r = fitted(k);
    if (r == Result::OK) {
        drive(k, pressed);
    }
    return r;
}

void release_due(uintptr_t index) {
    PendingRelease &p = g_releases[index];
    if (p.key != nullptr) {
        drive(p.key, false);
        p.key = nullptr;
    }
}

// The words of a control line.
struct Words {
    std::array<std::string_view, 4> w;
    u32 n = 0;
};
Words split(std::string_view line) {
    Words out;
    size_t i = 0;
    while (i < line.size() && out.n < out.w.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            out.w[out.n++] = line.substr(start, i - start);
        }
    }
    return out;
}

template <typename T>
bool number(std::string_view text, T *value) {
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Checks line; with run, does it.
// ---- the display's pictures ------------------------------------------------------------------
//
// Every push of the firmware copies the model's frame into g_display.frame and counts a change
// when it differs from the copy before. The writer thread draws display.png from the copy, only
// after a change and at most once every DISPLAY_WRITE_GAP of wall time, so the file is never more
// than that behind the glass and the kernel's thread never draws or compresses a picture. A
// reader who needs the picture now (snap, the control endpoint's "display", display_write, the
// boot's end) writes the copy at once.

constexpr u32 PNG_SCALE = 4;
constexpr auto DISPLAY_WRITE_GAP = std::chrono::milliseconds(100);

// ---- the LED strip below the glass -----------------------------------------------------------
//
// The picture carries a strip under the screen: the LEDs 0..9 as round dots, then the lamps of
// the programmable keys 0..3 as small squares, each bright while lit and dim while dark (a
// blinking LED shows the phase it is in; the LED timeline shows its pattern). The state is one
// word: bit n for LED n, bit 10 + k for key lamp k.

// The LEDs the board drives: expander port 0's outputs. No key lamp has an output on this
// board, so the key lamps stay dark.
struct LedOutput {
    u32 led;
    u8 port;
    u8 bit;
};
constexpr LedOutput kLedOutputs[] = {{7, 0, 2}, {8, 0, 1}};
constexpr u32 STRIP_LEDS = 10;
constexpr u32 STRIP_KEY_LAMPS = 4;
constexpr u32 STRIP_ROWS = 12 * PNG_SCALE;  // image rows under the glass
constexpr u32 STRIP_WIDTH = LCD_MODEL_WIDTH * PNG_SCALE;

u16 strip_now(void) {
    u16 strip = 0;
    for (const LedOutput &o : kLedOutputs) {
        if (((expander_model_port(o.port) >> o.bit) & 1u) != 0) {
            strip = static_cast<u16>(strip | (1u << o.led));
        }
    }
    return strip;
}

struct Rgb {
    u8 r, g, b;
};

Rgb led_colour(u32 led, bool lit) {
    const Rgb c = led == 7   ? Rgb{230, 40, 40}    // red
                  : led == 8 ? Rgb{40, 210, 60}    // green
                             : Rgb{240, 170, 30};  // amber
    return lit ? c : Rgb{static_cast<u8>(c.r / 5), static_cast<u8>(c.g / 5), static_cast<u8>(c.b / 5)};
}

// The strip's image rows, RGB, STRIP_WIDTH pixels each.
std::vector<u8> strip_rows(u16 strip) {
    std::vector<u8> rows(size_t{STRIP_ROWS} * STRIP_WIDTH * 3);
    const auto put = [&rows](u32 x, u32 y, Rgb c) {
        u8 *p = &rows[(size_t{y} * STRIP_WIDTH + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    };
    for (u32 y = 0; y < STRIP_ROWS; ++y) {
        for (u32 x = 0; x < STRIP_WIDTH; ++x) {
            put(x, y, Rgb{48, 48, 52});  // the panel's face
        }
    }
    const int cy = static_cast<int>(STRIP_ROWS / 2);
    constexpr int R = 10;  // a dot's radius
    for (u32 led = 0; led < STRIP_LEDS; ++led) {
        const int cx = 24 + static_cast<int>(led) * 32;
        const Rgb c = led_colour(led, ((strip >> led) & 1u) != 0);
        for (int dy = -R; dy <= R; ++dy) {
            for (int dx = -R; dx <= R; ++dx) {
                if (dx * dx + dy * dy <= R * R) {
                    put(static_cast<u32>(cx + dx), static_cast<u32>(cy + dy), c);
                }
            }
        }
    }
    for (u32 k = 0; k < STRIP_KEY_LAMPS; ++k) {
        const u32 x0 = 356 + k * 40;
        const bool lit = ((strip >> (STRIP_LEDS + k)) & 1u) != 0;
        const Rgb c = lit ? Rgb{250, 240, 180} : Rgb{70, 70, 64};
        for (u32 y = STRIP_ROWS / 2 - 7; y < STRIP_ROWS / 2 + 7; ++y) {
            for (u32 x = x0; x < x0 + 28; ++x) {
                put(x, y, c);
            }
        }
    }
    return rows;
}

struct Display {
    std::mutex file;               // one picture written at a time; taken before mutex
    std::mutex mutex;              // everything below
    std::condition_variable wake;  // the writer: a change, or the stop
    LcdModelFrame frame{};
    u16 strip = 0;    // the LED strip's state (above)
    u8 light = 0;     // the panel's light: the keypad backlight's duty, 0 dark .. 255 full
    u64 changes = 0;  // changes of the picture since the display was followed
    u64 written = 0;  // the change display.png shows
    std::string dir;
    bool stop = false;
    std::thread writer;
};
Display g_display;

// Writes the kept frame as dir/name.png, into a file beside it that is then renamed, so a reader
// never sees half a picture; for display.png, notes the change it shows. The caller holds
// g_display.file. *change: the change written.
bool write_kept_locked(const std::string &name, u64 *change) {
    std::unique_lock<std::mutex> lock(g_display.mutex);
    const LcdModelFrame frame = g_display.frame;
    const u16 strip = g_display.strip;
    const u8 light = g_display.light;
    const u64 changes = g_display.changes;
    const std::string dir = g_display.dir;
    lock.unlock();
    if (dir.empty()) {
        return false;
    }
    const std::string path = dir + "/" + name + ".png";
    const std::string part = path + ".part";
    const bool ok = lcd_model_frame_write_png_below(frame, part, PNG_SCALE, strip_rows(strip), light) &&
                    std::rename(part.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(part.c_str());  // nothing half written stays behind
    }
    if (name == "display") {
        lock.lock();
        g_display.written = changes;  // a full disk: tried again at the next change
    }
    if (change != nullptr) {
        *change = changes;
    }
    return ok;
}

bool write_kept(const std::string &name, u64 *change = nullptr) {
    std::lock_guard<std::mutex> file(g_display.file);
    return write_kept_locked(name, change);
}

void display_pushed(void) {
    LcdModelFrame frame;
    lcd_model_frame(&frame);
    const u16 strip = strip_now();
    const u8 light = board_regs_model_keypad_level();
    std::lock_guard<std::mutex> lock(g_display.mutex);
    if (frame == g_display.frame && strip == g_display.strip && light == g_display.light) {
        return;
    }
    g_display.frame = frame;
    g_display.strip = strip;
    g_display.light = light;
    ++g_display.changes;
    g_display.wake.notify_one();
}

void writer_main() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now() - DISPLAY_WRITE_GAP;
    const auto stopping = [] { return g_display.stop; };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(g_display.mutex);
            g_display.wake.wait(lock, [] {
                return g_display.stop || g_display.changes != g_display.written;
            });
            // At most one picture a gap: the changes within it are taken with this one.
            if (g_display.stop ||
                g_display.wake.wait_until(lock, last + DISPLAY_WRITE_GAP, stopping)) {
                return;
            }
        }
        std::lock_guard<std::mutex> file(g_display.file);
        write_kept_locked("display", nullptr);
        last = Clock::now();
    }
}

// A picture's name stays inside the panel folder: letters, digits, '-' and '_' only.
bool snap_name_ok(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

Result snap(std::string_view name) {
    return write_kept(std::string(name)) ? Result::OK : Result::NOT_WRITTEN;
}

Result command(std::string_view line, bool run) {
    const Words words = split(line);
    if (words.n == 0) {
        return Result::BAD_COMMAND;
    }
    const std::string_view op = words.w[0];
    if ((op == "press" || op == "release") && words.n == 2) {
        const Result r = fitted(find(words.w[1]));
        return r != Result::OK || !run ? r : act(words.w[1], op == "press");
    }
    if (op == "hold" && words.n == 3) {
        u32 ms = 0;
        if (!number(words.w[2], &ms)) {
            return Result::BAD_COMMAND;
        }
        const Result r = fitted(find(words.w[1]));
        return r != Result::OK || !run ? r : hold(words.w[1], ms);
    }
    if (op == "knob" && words.n == 3) {
        u32 n = 0;
        int steps = 0;
        if (!number(words.w[1], &n) || !number(words.w[2], &steps)) {
            return Result::BAD_COMMAND;
        }
        if (n > 1) {
            return Result::BAD_KNOB;
        }
        return run ? knob(n, steps) : Result::OK;
    }
    if (op == "display" && words.n == 1) {
        return !run || display_write(nullptr) ? Result::OK : Result::NOT_WRITTEN;
    }
    if (op == "snap" && words.n == 2) {
        if (!snap_name_ok(words.w[1])) {
            return Result::BAD_COMMAND;
        }
        return run ? snap(words.w[1]) : Result::OK;
    }
    return Result::BAD_COMMAND;
}

// ---- the endpoint -----------------------------------------------------------------------------

// The control port serves this many connections at once; one more is told so and closed. A
// line longer than the limit is answered with an error and dropped; its connection stays open.
constexpr size_t kControlClientsMax = 8;
constexpr size_t kControlLineMax = 4096;
const std::string kTooMany =
    "error: the panel serves 8 connections at once; try again when one closes\n";
const std::string kOverlong = "error: a line is at most 4096 bytes; it is dropped\n";

struct Endpoint {
    int listen_fd = -1;
    int wake[2] = {-1, -1};
    u16 port = 0;
    std::thread thread;
};
Endpoint g_endpoint;

void run_posted(uintptr_t text) {
    std::string *line = reinterpret_cast<std::string *>(text);
    run_command(*line);
    delete line;
}

// The air's line in a control line: "air COMMAND", or a "play ..." line as it stands; empty
// when the line is the panel's.
std::string_view air_line(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    if (line.starts_with("air ")) {
        return line.substr(4);
    }
    return line.starts_with("play ") ? line : std::string_view();
}

void run_air_posted(uintptr_t text) {
    std::string *line = reinterpret_cast<std::string *>(text);
    std::string reply;
    if (!sim::air::command(*line, &reply)) {
        std::fprintf(stderr, "air: %s: %s\n", line->c_str(), reply.c_str());
    }
    delete line;
}

// An air line: a read command answers at once with its lines; any other is checked here and run
// in the kernel's context.
std::string serve_air(std::string_view line) {
    std::string reply;
    if (sim::air::is_read_command(line)) {
        return sim::air::command(line, &reply) ? reply + "ok\n" : "error: " + reply + "\n";
    }
    const std::string error = sim::air::check_command(line);
    if (!error.empty()) {
        return "error: " + error + "\n";
    }
    khost_post(run_air_posted, reinterpret_cast<uintptr_t>(new std::string(line)));
    return "ok\n";
}

void run_inject_posted(uintptr_t text) {
    std::string *line = reinterpret_cast<std::string *>(text);
    const std::string error = sim::inject::run_command(*line);
    if (!error.empty()) {
        std::fprintf(stderr, "inject: %s: %s\n", line->c_str(), error.c_str());
    }
    delete line;
}

// "inject LINE": the traffic injector's line (sim/inject.h), checked here and run in the
// kernel's context.
std::string serve_inject(std::string_view line) {
    const std::string error = sim::inject::check_command(line);
    if (!error.empty()) {
        return "error: " + error + "\n";
    }
    khost_post(run_inject_posted, reinterpret_cast<uintptr_t>(new std::string(line)));
    return "ok\n";
}

// "display": the picture as the firmware last pushed it, written into display.png before the
// answer (its path and the number of the change it shows, then "ok").
std::string serve_display() {
    u64 change = 0;
    if (!display_write(&change)) {
        return "error: the display is not followed or its picture cannot be written\n";
    }
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(g_display.mutex);
        dir = g_display.dir;
    }
    return dir + "/display.png " + std::to_string(change) + "\nok\n";
}

// The answer to one control line.
std::string answer(const std::string &line) {
    if (const std::string_view air = air_line(line); !air.empty()) {
        return serve_air(air);
    }
    if (std::string_view(line).starts_with("inject ")) {
        return serve_inject(std::string_view(line).substr(7));
    }
    if (split(line).n == 1 && split(line).w[0] == "display") {
        return serve_display();
    }
    // A snap is written here, before the answer, so the answer says whether it was (the kept
    // picture needs nothing of the kernel's context); the rest runs there.
    const Words words = split(line);
    const bool snapping = words.n == 2 && words.w[0] == "snap" && snap_name_ok(words.w[1]);
    const Result r = snapping ? snap(words.w[1]) : check_command(line);
    if (r == Result::OK && !snapping) {
        khost_post(run_posted, reinterpret_cast<uintptr_t>(new std::string(line)));
    }
    return r == Result::OK ? std::string("ok\n") : "error: " + std::string(result_text(r)) + "\n";
}

// A connection's answers go out without waiting: one that does not read them is closed rather
// than holding up the others.
bool send_all(int fd, const std::string &text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(text.size());
}

struct Client {
    int fd = -1;
    std::string pending;
    bool skipping = false;  // the rest of an overlong line is dropped up to its end
};

// One read of a connection; false when it is to be closed.
bool serve_input(Client &c) {
    char buffer[4096];
    const ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    c.pending.append(buffer, static_cast<size_t>(n));
    for (;;) {
        const size_t eol = c.pending.find('\n');
        if (eol == std::string::npos) {
            if (c.pending.size() > kControlLineMax) {
                c.pending.clear();
                if (!c.skipping) {
                    c.skipping = true;
                    if (!send_all(c.fd, kOverlong)) {
                        return false;
                    }
                }
            }
            return true;
        }
        const std::string line = c.pending.substr(0, eol);
        c.pending.erase(0, eol + 1);
        if (c.skipping || line.size() > kControlLineMax) {
            const bool told = c.skipping;
            c.skipping = false;
            if (!told && !send_all(c.fd, kOverlong)) {
                return false;
            }
            continue;
        }
        if (!send_all(c.fd, answer(line))) {
            return false;
        }
    }
}

void endpoint_main() {
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds = {{g_endpoint.wake[0], POLLIN, 0}, {g_endpoint.listen_fd, POLLIN, 0}};
        for (const Client &c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            break;
        }
        // Connections first, so a closed one frees its place before a new one asks.
        for (size_t i = clients.size(); i-- > 0;) {
            if (fds[2 + i].revents != 0 && !serve_input(clients[i])) {
                close(clients[i].fd);
                clients.erase(clients.begin() + static_cast<long>(i));
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const int fd = accept4(g_endpoint.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            if (clients.size() >= kControlClientsMax) {
                (void)send_all(fd, kTooMany);
                close(fd);
                continue;
            }
            clients.push_back({fd, {}, false});
        }
    }
    for (const Client &c : clients) {
        close(c.fd);
    }
}

}  // namespace

const char *result_text(Result r) {
    switch (r) {
    case Result::OK:
        return "ok";
    case Result::UNKNOWN_KEY:
        return "no such key";
    case Result::NOT_FITTED:
        return "the key has no input on this board";
    case Result::BAD_KNOB:
        return "knobs are 0 and 1";
    case Result::BAD_COMMAND:
        return "press K, release K, hold K MS, knob N STEPS, snap NAME, display, air LINE, "
               "play LINE or inject LINE";
    case Result::NOT_WRITTEN:
        return "the picture could not be written (is the disk full?)";
    }
    return "?";
}

Result press(std::string_view key) { return act(key, true); }

Result release(std::string_view key) { return act(key, false); }

Result hold(std::string_view key, u32 ms) {
    const BoardPanelKey *k = find(key);
    const Result r = fitted(k);
    if (r != Result::OK) {
        return r;
    }
    for (u32 i = 0; i < PENDING_RELEASES; ++i) {
        PendingRelease &p = g_releases[i];
        if (!p.initialised) {
            khw_event_init(&p.event, "panel key release", release_due, i);
            p.initialised = true;
        }
        if (p.key == nullptr) {
            drive(k, true);
            p.key = k;
            khw_event_at(&p.event, khw_now_ns() + u64{ms} * 1'000'000);
            return Result::OK;
        }
    }
    std::fprintf(stderr, "front panel: more than %u keys held at once\n", PENDING_RELEASES);
    std::abort();
}

Result knob(u32 n, int steps) {
    if (n > 1) {
        return Result::BAD_KNOB;
    }
    frontpanel_model_turn_knob(n, steps);
    return Result::OK;
}

Result check_command(std::string_view line) { return command(line, false); }

Result run_command(std::string_view line) { return command(line, true); }

u16 control_start(u16 port) {
    Endpoint &e = g_endpoint;
    e.listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(e.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (e.listen_fd < 0 || bind(e.listen_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(e.listen_fd, 16) != 0 || pipe2(e.wake, O_CLOEXEC) != 0) {
        // Another program holds the port (a second radio): this boot's panel takes no commands.
        if (e.listen_fd >= 0) {
            close(e.listen_fd);
        }
        e = Endpoint{};
        return 0;
    }
    socklen_t len = sizeof a;
    getsockname(e.listen_fd, reinterpret_cast<sockaddr *>(&a), &len);
    e.port = ntohs(a.sin_port);
    e.thread = std::thread(endpoint_main);
    return e.port;
}

void control_stop(void) {
    Endpoint &e = g_endpoint;
    if (e.listen_fd < 0) {
        return;
    }
    const char byte = 0;
    (void)!write(e.wake[1], &byte, 1);
    e.thread.join();
    close(e.listen_fd);
    close(e.wake[0]);
    close(e.wake[1]);
    e = Endpoint{};
}

u16 control_port(void) { return g_endpoint.port; }

void display_follow(const std::string &dir) {
    lcd_model_set_push_observer(nullptr);
    expander_model_set_observer(nullptr);
    board_regs_model_set_level_observer(nullptr);
    if (g_display.writer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(g_display.mutex);
            g_display.stop = true;
        }
        g_display.wake.notify_one();
        g_display.writer.join();
        write_kept("display");  // the last picture
    }
    {
        std::lock_guard<std::mutex> lock(g_display.mutex);
        g_display.dir = dir;
        g_display.stop = false;
    }
    if (dir.empty()) {
        return;
    }
    display_pushed();  // the glass as it is before the first push
    write_kept("display");
    g_display.writer = std::thread(writer_main);
    lcd_model_set_push_observer(display_pushed);
    expander_model_set_observer(display_pushed);          // an LED of the strip changed
    board_regs_model_set_level_observer(display_pushed);  // the panel's light changed
}

bool display_write(u64 *change) { return write_kept("display", change); }

bool display_write_to(const std::string &path) {
    std::unique_lock<std::mutex> lock(g_display.mutex);
    const LcdModelFrame frame = g_display.frame;
    const u16 strip = g_display.strip;
    const u8 light = g_display.light;
    const bool followed = !g_display.dir.empty();
    lock.unlock();
    return followed &&
           lcd_model_frame_write_png_below(frame, path, PNG_SCALE, strip_rows(strip), light);
}

u16 display_strip(void) {
    std::lock_guard<std::mutex> lock(g_display.mutex);
    return g_display.strip;
}

u8 display_light(void) {
    std::lock_guard<std::mutex> lock(g_display.mutex);
    return g_display.light;
}

void display_end(void) {
    std::lock_guard<std::mutex> file(g_display.file);  // after a picture under way
    bool behind = false;
    {
        std::lock_guard<std::mutex> lock(g_display.mutex);
        behind = !g_display.dir.empty() && g_display.changes != g_display.written;
    }
    if (behind) {
        write_kept_locked("display", nullptr);
    }
}

u64 display_changes(void) {
    std::lock_guard<std::mutex> lock(g_display.mutex);
    return g_display.changes;
}

bool display_frame(LcdModelFrame *out) {
    std::lock_guard<std::mutex> lock(g_display.mutex);
    if (g_display.dir.empty()) {
        return false;
    }
    *out = g_display.frame;
    return true;
}

std::vector<LedChange> led_timeline(void) {
    std::vector<ExpanderTransition> t(EXPANDER_MODEL_LOG);
    t.resize(expander_model_transitions(t.data(), static_cast<u32>(t.size())));
    std::vector<LedChange> out;
    for (const ExpanderTransition &e : t) {
        for (const LedOutput &o : kLedOutputs) {
            if (o.port == e.port && o.bit == e.bit) {
                out.push_back(LedChange{e.at_ns / 1'000'000, o.led, e.on != 0});
            }
        }
    }
    return out;
}

bool led_lit(u32 led) {
    for (const LedOutput &o : kLedOutputs) {
        if (o.led == led) {
            return ((expander_model_port(o.port) >> o.bit) & 1u) != 0;
        }
    }
    return false;
}

}  // namespace sim::panel
