// sim/supervisor.cpp
#include "sim/supervisor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/byteorder.h"
#include "platform/hw/bank_ctl_model.h"
#include "platform/hw/board_models.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/dsp/dsp_model.h"
#include "sim/air/air.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/hw/gpio_model.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/regs/bank_ctl.h"
#include "runtime/task.h"
#include "sim/dspimage.h"
#include "sim/evlog_image.h"
#include "sim/panel.h"
#include "storage/factory_block.h"
#include "system/reset.h"

namespace sim {

namespace {

// The loader's argument block at the bottom of the kept RAM (offsets from BOARD_RAM_BASE).
constexpr const char *TUNING_LOG_FILE = "rf-tuning";
constexpr const char *AIR_LOG_FILE = "air-log";

constexpr u32 ARGS_COUNT = 0x000;
constexpr u32 ARGS_VECTOR = 0x004;
constexpr u32 ARGS_SECOND_VECTOR = 0x008;
constexpr u32 ARGS_SLOTS = 0x00C;        // 11 argument pointers
constexpr u32 ARGS_EMPTY_VECTOR = 0x038;  // the second vector: one 0 entry
constexpr u32 ARGS_STRINGS = 0x03C;
constexpr u32 ARGS_STRINGS_END = 0x1FE;   // no text may end beyond this
constexpr u32 ARGS_MAX_COUNT = 10;
constexpr size_t ARGS_MARKER_INDEX = 4;   // argv[0][4]: 'B' loader, 'F' firmware
constexpr char ARGS_LOADER_PORT = 'A';

constexpr u32 END_RECORD_WRITTEN = 0x454E4452;  // "ENDR"
constexpr u32 SCENARIO_PRIORITY = 31;
constexpr size_t SCENARIO_STACK_BOARD_BYTES = 16 * 1024;
constexpr u32 HUNG_WALL_LIMIT = 0;
constexpr u32 HUNG_IDLE = 1;
constexpr u32 CRASHED_EXIT = 0x100;
constexpr const char *FLASH_FILE = "flash.img";
constexpr const char *SPI_FLASH_FILE = "spiflash.img";
constexpr const char *LOCK_FILE = "board.lock";

// The flash chip's factory unique number: the model's default for seed 0, else a mix of the
// seed (splitmix64), so boards made with different seeds tell themselves apart.
u64 flash_unique_id(u64 seed) {
    if (seed == 0) {
        return CFI_FLASH_DEFAULT_UNIQUE_ID;
    }
    u64 z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The factory identity block of this board, as the factory writes it into an erased region 0:
// the product code only ('N' at character 7: the multi-band RF variant), with a record too short
// for the serial number, so the other identity values keep their defaults.
constexpr const char *FACTORY_PRODUCT_CODE = "VRXL400N";
constexpr u32 FACTORY_REGION_BYTES = 0x2000;

void write_factory_block(std::span<u8> flash) {
    if (flash.size() < FACTORY_REGION_BYTES ||
        std::any_of(flash.begin(), flash.begin() + FACTORY_REGION_BYTES,
                    [](u8 b) { return b != 0xFF; })) {
        return;
    }
    u8 *p = flash.data() + FACTORY_BLOCK_OFFSET;
    std::copy(std::begin(FACTORY_BLOCK_MAGIC), std::end(FACTORY_BLOCK_MAGIC), p);
    const size_t length = std::strlen(FACTORY_PRODUCT_CODE);  // begins with the magic's last byte
    std::memcpy(p + FACTORY_BLOCK_TEXT_OFFSET, FACTORY_PRODUCT_CODE, length + 1);
    u8 *record = flash.data() + ((FACTORY_BLOCK_OFFSET + 18 + length) & ~size_t{3});
    record[0] = 0;
    record[1] = 1;  // one word: the length word alone
}

[[noreturn]] void fail_errno(const std::string &what) {
    throw std::system_error(errno, std::generic_category(), "sim::Board: " + what);
}

// An image file of the state folder, open and mapped shared.
struct MappedFile {
    int fd = -1;
    u8 *bytes = nullptr;
};

// The file's blocks, allocated now: a mapped image written later into a hole of a full disk would
// end its process with SIGBUS, with no word of why.
void reserve(int fd, size_t bytes, const std::string &path, bool remove_on_failure) {
    const int e = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    if (e != 0) {
        close(fd);
        if (remove_on_failure) {
            unlink(path.c_str());
        }
        errno = e;
        fail_errno("cannot reserve the " + std::to_string(bytes) + " bytes of " + path);
    }
}

MappedFile map_file(int fd, size_t bytes, const std::string &path) {
    void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        const int e = errno;
        close(fd);
        errno = e;
        fail_errno("cannot map " + path);
    }
    return {fd, static_cast<u8 *>(m)};
}

// The existing image file at path, open and mapped; fd -1 when there is none (no file, or an
// empty one).
MappedFile open_image(const std::string &path, size_t *bytes) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return {};
        }
        fail_errno("cannot open " + path);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        fail_errno("cannot stat " + path);
    }
    if (st.st_size == 0) {
        close(fd);
        return {};
    }
    *bytes = static_cast<size_t>(st.st_size);
    reserve(fd, *bytes, path, false);  // an image an older program made sparse
    return map_file(fd, *bytes, path);
}

// A new image file made whole: sized and filled (make) under a temporary name beside path, then
// renamed into place, so a process killed meanwhile leaves the old state (no file) and never a
// file of the full size that holds no image. The temporary file of an earlier kill is replaced.
// Its space is reserved first: a disk without room for it fails here, with the reason.
template <typename Make>
MappedFile create_image(const std::string &path, size_t bytes, Make make) {
    const std::string part = path + ".new";
    const int fd = open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail_errno("cannot create " + part);
    }
    reserve(fd, bytes, part, true);
    const MappedFile f = map_file(fd, bytes, part);
    make(f.bytes);
    if (rename(part.c_str(), path.c_str()) != 0) {
        const int e = errno;
        munmap(f.bytes, bytes);
        close(fd);
        unlink(part.c_str());
        errno = e;
        fail_errno("cannot rename " + part + " to " + path);
    }
    return f;
}

// The port a TCP listener on 127.0.0.1 could take now (the panel's endpoint binds as this does):
// port itself when no other socket listens there, a free one for port 0; 0 when it is taken.
u16 tcp_listen_port(u16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail_errno("cannot make a socket");
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    close(fd);
    return bound ? ntohs(a.sin_port) : 0;
}

}  // namespace

// Shared with the child: written by its end hook (and its trap handler) before it exits, read
// by the supervisor after the child is gone.
struct BoardEndRecord {
    u32 written;  // END_RECORD_WRITTEN once why and detail are set
    BootEnd why;
    u32 detail;
    KTrapInfo trap;
};

namespace {

// The child's view of the board it boots on.
BoardEndRecord *g_child_record = nullptr;
Scenario g_child_scenario = nullptr;
KThread g_scenario_thread;
alignas(16) u8 g_scenario_stack[KSTACK_BYTES(SCENARIO_STACK_BOARD_BYTES)];

}  // namespace

static void child_end_hook(BootEnd why, u32 detail) {
    BoardEndRecord *r = g_child_record;
    if (r->written == END_RECORD_WRITTEN) {
        return;  // the first end counts
    }
    r->why = why;
    r->detail = detail;
    __atomic_store_n(&r->written, END_RECORD_WRITTEN, __ATOMIC_RELEASE);
    // The display's last picture, unless a trap ends the boot (its handler may have stopped a
    // thread anywhere, the display's copy too).
    if (why != BootEnd::TRAP) {
        sim::panel::display_end();
        if (sim::remote_head::attached()) {
            sim::remote_head::detach();  // its last picture
        }
    }
}

// Until the firmware installs its crash recorder, a processor trap ends the boot.
static void child_trap(uintptr_t, u32, const KTrapInfo *info) {
    g_child_record->trap = *info;
    board_end_boot(BootEnd::TRAP, info->trap_type);
}

static void child_powered_down(u32 loader_port) { board_end_boot(BootEnd::POWER_DOWN, loader_port); }

static void child_scenario(uintptr_t) {
    const int code = g_child_scenario();
    board_end_boot(BootEnd::RETURNED, static_cast<u32>(code));
}

bool write_state_file(const std::string &path, const std::string &text) {
    const std::string part = path + ".new";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            close(fd);
            unlink(part.c_str());
            errno = e;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 || rename(part.c_str(), path.c_str()) != 0) {
        const int e = errno;
        unlink(part.c_str());
        errno = e;
        return false;
    }
    return true;
}

Board::Board() : Board(BoardOptions{}) {}

Board::Board(BoardOptions options) : options_(std::move(options)) {
    try {
        acquire();
    } catch (...) {
        release();
        throw;
    }
}

void Board::acquire() {
    namespace fs = std::filesystem;
    if (options_.hostlink.mode != net::HostLinkMode::OFF) {
        hostlink_ = std::make_unique<net::HostLink>(options_.hostlink);
    }
    if (options_.panel_port > 0 && tcp_listen_port(static_cast<u16>(options_.panel_port)) == 0) {
        if (!options_.panel_port_or_free) {
            throw std::runtime_error("front panel control: 127.0.0.1:" +
                                     std::to_string(options_.panel_port) +
                                     " is in use by another program");
        }
        options_.panel_port = tcp_listen_port(0);
    }
    if (options_.state_dir.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "radio-board-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            fail_errno("cannot make a state folder");
        }
        state_dir_ = tmpl;
        own_state_dir_ = true;
    } else {
        state_dir_ = options_.state_dir;
        fs::create_directories(state_dir_);
    }

    // One Board at a time on a state folder. The lock sits on a file of its own that no boot
    // keeps open: a boot's process holds the flash file through its mapping, and the last
    // reference of a process that has ended may go some time after its exit status is in.
    const std::string lock_path = (fs::path(state_dir_) / LOCK_FILE).string();
    lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd_ < 0) {
        fail_errno("cannot open " + lock_path);
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        fail_errno(state_dir_ + " is in use by another board");
    }

    // The flash image: created erased (with the factory's DSP image and identity block), kept as
    // it is when it exists.
    const std::string path = (fs::path(state_dir_) / FLASH_FILE).string();
    const size_t bytes = CFI_FLASH_BACKING_BYTES;
    size_t found = 0;
    MappedFile f = open_image(path, &found);
    const bool fresh = f.fd < 0;
    if (fresh) {
        const u64 unique = flash_unique_id(options_.flash_seed);
        f = create_image(path, bytes, [unique](u8 *p) {
            cfi_flash_model_format(p, CFI_FLASH_BACKING_BYTES, unique);
            dspimage::write({p, CFI_FLASH_BYTES}, dspimage::Variant::LARGE);
            write_factory_block({p, CFI_FLASH_BYTES});
        });
    } else if (found != bytes) {
        munmap(f.bytes, found);
        close(f.fd);
        throw std::runtime_error("sim::Board: " + path + " has " + std::to_string(found) +
                                 " bytes, not the flash's " + std::to_string(bytes) +
                                 "; move it away to start with an erased flash");
    }
    flash_fd_ = f.fd;
    flash_.bytes_ = f.bytes;
    flash_.size_ = bytes;
    flash_made_new_ = fresh;
    if (!dspimage::region_holds_image(flash_.image())) {
        // Missing or erased (a cut while the factory wrote it): written again, as the factory
        // programs it, rather than leaving every start to stop at the DSP's download.
        dspimage::write(flash_.image(), dspimage::Variant::LARGE);
    }
    write_factory_block(flash_.image());

    acquire_spi_flash();

    void *ram = mmap(nullptr, BOARD_RAM_KEPT_BYTES, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (ram == MAP_FAILED) {
        fail_errno("cannot map the kept RAM");
    }
    ram_ = static_cast<u8 *>(ram);
    void *rec = mmap(nullptr, sizeof(BoardEndRecord), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (rec == MAP_FAILED) {
        fail_errno("cannot map the end record");
    }
    record_ = static_cast<BoardEndRecord *>(rec);

    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) {
        fail_errno("cannot make the stop event");
    }
}

// The SPI flash image: created erased with the options' chip, kept as it is when it exists (its
// size then follows the chip recorded in it).
void Board::acquire_spi_flash() {
    namespace fs = std::filesystem;
    const std::string path = (fs::path(state_dir_) / SPI_FLASH_FILE).string();
    size_t bytes = 0;
    MappedFile f = open_image(path, &bytes);
    if (f.fd < 0) {
        bytes = spi_nor_backing_bytes(options_.spi_flash.bytes);
        const SpiNorConfig chip = options_.spi_flash;
        f = create_image(path, bytes,
                         [bytes, chip](u8 *p) { spi_nor_model_format(p, bytes, chip, true); });
    } else if (bytes < SPI_NOR_STATE_BYTES) {
        munmap(f.bytes, bytes);
        close(f.fd);
        throw std::runtime_error("sim::Board: " + path + " is too short to hold an SPI flash; " +
                                 "move it away to start with an erased one");
    }
    spi_flash_fd_ = f.fd;
    spi_flash_.bytes_ = f.bytes;
    spi_flash_.size_ = bytes;
    if (spi_nor_model_device_bytes(f.bytes) == 0 &&
        bytes == spi_nor_backing_bytes(options_.spi_flash.bytes)) {
        // Never formatted (all zero, as a new file left by an older program): the stored form
        // makes that an erased chip, which needs its state written.
        spi_nor_model_format(f.bytes, bytes, options_.spi_flash);
    }
    const u32 device = spi_nor_model_device_bytes(spi_flash_.bytes_);
    if (device == 0 || spi_nor_backing_bytes(device) != bytes) {
        throw std::runtime_error("sim::Board: " + path + " does not hold an SPI flash of its " +
                                 "size; move it away to start with an erased one");
    }
    spi_flash_.device_bytes_ = device;
    prepare_stacks();
}

// The stacks of the fifteen tasks and the scenario are filled with the watermark pattern here,
// once per process (again only after a thread of this process ran on one), rather than in every
// boot: a boot's threads then touch only the pages they use, and those pages are the boot's own
// copies.
void Board::prepare_stacks() {
    for (const TaskTableEntry &e : kTaskTable) {
        kstack_prepare(e.stack_base, e.stack_bytes);
    }
    kstack_prepare(g_scenario_stack, sizeof g_scenario_stack);
}

Board::~Board() { release(); }

void Board::release() {
    if (stop_fd_ >= 0) {
        close(stop_fd_);
    }
    if (record_ != nullptr) {
        munmap(record_, sizeof(BoardEndRecord));
    }
    if (ram_ != nullptr) {
        munmap(ram_, BOARD_RAM_KEPT_BYTES);
    }
    if (flash_.bytes_ != nullptr) {
        munmap(flash_.bytes_, flash_.size_);
    }
    if (flash_fd_ >= 0) {
        close(flash_fd_);
    }
    if (spi_flash_.bytes_ != nullptr) {
        munmap(spi_flash_.bytes_, spi_flash_.size_);
    }
    if (spi_flash_fd_ >= 0) {
        close(spi_flash_fd_);
    }
    if (lock_fd_ >= 0) {
        close(lock_fd_);
    }
    if (own_state_dir_) {
        std::error_code ec;
        std::filesystem::remove_all(state_dir_, ec);
    }
}

Boot Board::service_boot(Scenario scenario) {
    const BoardOptions kept = options_;
    options_.clock = KClockMode::SIMULATED;
    options_.announce_boots = false;
    options_.uarts = {};
    options_.hostlink.mode = net::HostLinkMode::OFF;  // nothing leaves the board
    options_.panel_port = -1;
    const Boot b = boot(scenario);
    options_ = kept;
    return b;
}

void Board::power_cycle() {
    std::memset(ram_, 0, BOARD_RAM_KEPT_BYTES);
    power_up_ = true;
}

void Board::stop() {
    stop_requested_ = 1;
    const u64 one = 1;
    ssize_t n = write(stop_fd_, &one, sizeof one);
    (void)n;
}

// The loader's vector: "QxxxB", start mode with the loader-check flag and no command, boot mode
// '-', no maintenance request, port 'A'. Pointers are board addresses, words big-endian.
void Board::write_loader_vector(char mode) {
    const char args1[] = {mode, loader_flag_, '-', '\0'};
    const char port[] = {'-', ARGS_LOADER_PORT, '\0'};
    const char boot_mode[] = {options_.boot_mode, '\0'};
    const char *const argv[] = {"QxxxB", args1, boot_mode, "-", port};
    static_assert(std::size(argv) <= ARGS_MAX_COUNT);

    std::memset(ram_, 0, ARGS_STRINGS_END);  // count, both vectors, the string area
    be32_put(ram_ + ARGS_VECTOR, BOARD_RAM_BASE + ARGS_SLOTS);
    be32_put(ram_ + ARGS_SECOND_VECTOR, BOARD_RAM_BASE + ARGS_EMPTY_VECTOR);
    u32 at = ARGS_STRINGS;
    u32 count = 0;
    for (const char *text : argv) {
        const size_t len = std::strlen(text) + 1;
        std::memcpy(ram_ + at, text, len);
        be32_put(ram_ + ARGS_SLOTS + 4 * count, BOARD_RAM_BASE + at);
        at += static_cast<u32>(len);
        ++count;
    }
    be32_put(ram_ + ARGS_COUNT, count);
}

// The vector the firmware left on its way into the loader: "QxxxF", then the wanted mode ('n'
// or 'm') and its flag character ('E', or 'N' to clear the loader check). Anything else, or a
// vector that does not hold together, makes the next start a normal one.
void Board::read_system_vector() {
    next_mode_ = 'n';
    loader_flag_ = '-';
    auto text = [this](u32 index) -> const char * {
        const u32 vector = be32_get(ram_ + ARGS_VECTOR) - BOARD_RAM_BASE;
        if (vector < ARGS_SLOTS || vector + 4 * index + 4 > ARGS_EMPTY_VECTOR) {
            return nullptr;
        }
        const u32 at = be32_get(ram_ + vector + 4 * index) - BOARD_RAM_BASE;
        if (at < ARGS_STRINGS || at >= ARGS_STRINGS_END ||
            std::memchr(ram_ + at, '\0', ARGS_STRINGS_END - at) == nullptr) {
            return nullptr;
        }
        return reinterpret_cast<const char *>(ram_ + at);
    };
    if (be32_get(ram_ + ARGS_COUNT) < 2) {
        return;
    }
    const char *argv0 = text(0);
    const char *argv1 = text(1);
    if (argv0 == nullptr || argv1 == nullptr || std::strlen(argv0) <= ARGS_MARKER_INDEX ||
        argv0[ARGS_MARKER_INDEX] != 'F') {
        return;
    }
    if (argv1[0] == 'm') {
        next_mode_ = 'm';
    }
    if (argv1[0] != '\0' && argv1[1] == 'N') {
        loader_flag_ = 'N';
    }
}

namespace {

// Boards booted side by side from several threads fork one at a time, and only while no other
// booting thread can be inside the allocator: a child starts with the parent's allocator locks as
// they stood at the fork, and a sanitizer's allocator takes no care of that. Waiting for a child
// holds nothing.
std::mutex g_fork_lock;

}  // namespace

Boot Board::boot(Scenario scenario) {
    std::unique_lock<std::mutex> fork_lock(g_fork_lock);
    if (stopped()) {
        power_up_ = true;
        return Boot{Ended::POWER_CUT, 0, 0};
    }
    const bool power_up = power_up_;
    if (power_up) {
        std::memset(ram_, 0, BOARD_RAM_KEPT_BYTES);  // also the RAM-initialised byte
        next_mode_ = 'n';
        loader_flag_ = '-';
    }
    const char start_mode = power_up ? 'H' : next_mode_;
    write_loader_vector(start_mode);
    next_mode_ = 'n';
    std::memset(record_, 0, sizeof(BoardEndRecord));
    const u32 cut_step = flash_.cut_step_;
    flash_.cut_step_ = 0;
    const u32 spi_cut_step = spi_flash_.cut_step_;
    spi_flash_.cut_step_ = 0;
    power_up_ = false;
    ++boots_;
    // The boot loader reads the flashes as the power-up leaves them: an operation a cut left
    // running ends partly done first (the child's power-up finds nothing left to end).
    if (power_up) {
        cfi_flash_model_power_up(flash_.bytes_);
        spi_nor_model_power_up(spi_flash_.bytes_);
    }
    bool app_bank_b = loader_app_bank_load(state_dir_);
    loader_ = loader_run(spi_flash_.bytes_, flash_.image(), &app_bank_b);
    if (loader_.swapped) {
        loader_app_bank_store(state_dir_, app_bank_b);
    }
    if (options_.announce_boots) {
        std::fprintf(stderr, "radio: boot %u, start mode '%c'\n", boots_, start_mode);
        if (evlog_image_read(flash_.image()).full()) {
            std::fprintf(stderr,
                         "radio: the event log is full: new events are dropped until it is "
                         "erased (radio --erase-event-log; read it first with fsinspect %s/%s "
                         "evlog)\n",
                         state_dir_.c_str(), FLASH_FILE);
        }
    }

    std::fflush(nullptr);  // nothing buffered gets written twice
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        fail_errno("cannot fork a boot");
    }
    if (pid == 0) {
        close(lock_fd_);
        // The child dies with the supervisor, however the supervisor ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        child_main(scenario, power_up, cut_step, spi_cut_step);
    }
    fork_lock.unlock();
    const Boot b = wait_child(pid);
    fork_lock.lock();
    switch (b.ended) {
    case Ended::LOADER:
        read_system_vector();
        break;
    case Ended::POWER_CUT:
    case Ended::POWER_DOWN:
        power_up_ = true;
        break;
    case Ended::TRAP:
        last_trap_ = record_->trap;
        break;
    default:
        break;
    }
    return b;
}

void Board::child_main(Scenario scenario, bool power_up, u32 cut_step, u32 spi_cut_step) {
    signal(SIGINT, SIG_IGN);  // the terminal's Ctrl-C is the supervisor's to handle
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    close(stop_fd_);

    g_child_record = record_;
    board_set_end_hook(child_end_hook);
    if (options_.end_at_power_down) {
        board_set_power_down_hook(child_powered_down);
    }
    board_ram_attach(ram_, BOARD_RAM_KEPT_BYTES);

    KConfig cfg;
    cfg.mode = options_.clock;
    cfg.builtin_tick = false;  // timer 1 of the processor's model raises the tick
    kernel_init(cfg);
    leon2_model_attach();
    if (power_up) {
        cfi_flash_model_power_up(flash_.bytes_);
    }
    cfi_flash_model_attach(flash_.bytes_, flash_.size_);
    if (cut_step != 0) {
        cfi_flash_model_cut_power_at_step(cut_step);
    }
    if (power_up) {
        spi_nor_model_power_up(spi_flash_.bytes_);
    }
    spi_nor_model_attach(spi_flash_.bytes_, spi_flash_.size_);
    if (spi_cut_step != 0) {
        spi_nor_model_cut_power_at_step(spi_cut_step);
    }
    for (u32 v = KEXC_VECTOR_FIRST; v <= KEXC_VECTOR_LAST; ++v) {
        kexc_set_handler(v, child_trap, 0);
    }
    for (unsigned unit = 0; unit < UART_UNITS; ++unit) {
        if (unit == 0 && options_.bt_controller) {
            BtCtlOptions bt = options_.bt_options;
            if (bt.btsnoop_path.empty()) {
                bt.btsnoop_path = state_dir_ + "/hci.btsnoop";
            }
            btctl_model_attach(unit, bt);
            continue;
        }
        if (unit == GPSRX_MODEL_UNIT && options_.gps_receiver) {
            GpsRxOptions gps = options_.gps_options;
            if (gps.capture_path.empty()) {
                gps.capture_path = state_dir_ + "/gps.ubx";
            }
            gpsrx_model_attach(unit, gps);
            continue;
        }
        uart_model_attach(unit, options_.uarts[unit]);
    }
    board_models_attach();  // GPIO, interrupt controller, board registers, serial bus devices
    // What the boot loader started: the bank the controller reports, the application bank input.
    bank_ctl_model_configure({.probe_result = 1,
                              .start_address = spi_boot_bank_base(loader_.boot_bank)});
    if (loader_.app_bank_b) {
        board_regs_model_set_ctrl(board_regs_model_ctrl() | BOARD_BOOT_BANK_INPUT_BIT);
    }
    if (options_.switched_on) {
        gpio_model_set_input(ONOFF_SWITCH_GPIO, true);
    }
    dsp_model_set_trace_file(state_dir_ + "/dsp-trace");
    fpga_rf_model_set_log_file(state_dir_ + "/" + TUNING_LOG_FILE);
    std::ofstream(state_dir_ + "/" + TUNING_LOG_FILE, std::ios::app) << "boot " << boots_ << '\n';
    if (hostlink_ != nullptr && options_.hostlink.mode != net::HostLinkMode::OFF) {
        hostlink_->attach();
    }
    if (!options_.air_scenario.empty()) {
        air::set_log_file(state_dir_ + "/" + AIR_LOG_FILE);
        air::set_read_files(state_dir_ + "/dsp-trace", state_dir_ + "/" + TUNING_LOG_FILE);
        std::string error;
        if (!air::load_file(options_.air_scenario, &error)) {
            std::fprintf(stderr, "air scenario %s: %s\n", options_.air_scenario.c_str(),
                         error.c_str());
        }
        air::attach();
    }
    if (options_.panel_port >= 0) {
        u16 port = sim::panel::control_start(static_cast<u16>(options_.panel_port));
        if (port == 0 && options_.panel_port_or_free) {
            port = sim::panel::control_start(0);  // taken since the Board chose it
        }
        std::filesystem::create_directories(state_dir_ + "/panel");
        sim::panel::display_follow(state_dir_ + "/panel");
        if (port != 0) {
            std::fprintf(stderr, "front panel control: 127.0.0.1:%u (the display: %s/panel/)\n",
                         port, state_dir_.c_str());
        } else {
            std::fprintf(stderr, "front panel control: 127.0.0.1:%d is taken; no panel commands\n",
                         options_.panel_port);
        }
    }
    if (options_.remote_head) {
        std::filesystem::create_directories(state_dir_ + "/panel");
        sim::remote_head::attach(options_.remote_head_options, state_dir_ + "/panel");
    }
    if (options_.models_ready != nullptr) {
        options_.models_ready();
    }

    if (options_.firmware) {
        sys_reset_entry();
    }
    if (scenario != nullptr) {
        g_child_scenario = scenario;
        kthread_create(&g_scenario_thread, SCENARIO_PRIORITY, child_scenario, 0, "scenario",
                       g_scenario_stack, sizeof g_scenario_stack);
        kthread_resume(&g_scenario_thread);
    }
    kernel_run();
    // Nothing left to run and nothing armed: the board would sit idle for ever.
    board_end_boot(BootEnd::HUNG, HUNG_IDLE);
}

Boot Board::wait_child(pid_t pid) {
    using Clock = std::chrono::steady_clock;
    // A host without pidfd_open (an old kernel, or the boot run under valgrind) is watched by
    // polling the child every 10 ms instead.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno != ENOSYS) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        fail_errno("cannot watch the boot's process");
    }
    int status = 0;
    bool reaped = false;
    const bool limited = options_.wall_limit_ms != 0;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(options_.wall_limit_ms);
    Boot cut{};  // set when the supervisor ends the child itself
    bool killed = false;
    for (;;) {
        int timeout_ms = -1;
        if (limited) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            timeout_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        if (pidfd < 0) {
            timeout_ms = timeout_ms < 0 || timeout_ms > 10 ? 10 : timeout_ms;
        }
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        const int n = poll(fds, 2, timeout_ms);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n > 0 && (fds[0].revents & POLLIN) != 0) {
            break;  // the child is gone
        }
        if (pidfd < 0 && n >= 0 && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            break;
        }
        if (pidfd < 0 && n == 0 && !stopped() && (!limited || Clock::now() < deadline)) {
            continue;
        }
        if (n == 0 || stopped()) {
            cut = stopped() ? Boot{Ended::POWER_CUT, 0, 0} : Boot{Ended::HUNG, HUNG_WALL_LIMIT, 0};
            killed = true;
            kill(pid, SIGKILL);
            break;
        }
        if (n < 0) {
            const int e = errno;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            if (pidfd >= 0) {
                close(pidfd);
            }
            errno = e;
            fail_errno("cannot wait for the boot");
        }
    }
    while (!reaped && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) {
        close(pidfd);
    }

    if (__atomic_load_n(&record_->written, __ATOMIC_ACQUIRE) == END_RECORD_WRITTEN) {
        const u32 trap = record_->why == Ended::TRAP ? record_->detail : 0;
        return Boot{record_->why, record_->detail, trap};
    }
    if (killed) {
        return cut;
    }
    if (WIFSIGNALED(status)) {
        return Boot{Ended::CRASHED, static_cast<u32>(WTERMSIG(status)), 0};
    }
    return Boot{Ended::CRASHED, CRASHED_EXIT + static_cast<u32>(WEXITSTATUS(status)), 0};
}

Boot Board::run(const std::function<void(const Boot &)> &after_each, Scenario scenario) {
    for (;;) {
        const Boot b = boot(scenario);
        if (after_each) {
            after_each(b);
        }
        switch (b.ended) {
        case Ended::RESET:
        case Ended::LOADER:
        case Ended::WATCHDOG:
        case Ended::FATAL:
        case Ended::TRAP:
            continue;  // after stop() the next boot ends at once, as POWER_CUT
        default:
            return b;
        }
    }
}

std::vector<std::string> Board::tuning_log() const {
    std::vector<std::string> lines;
    std::ifstream in(state_dir_ + "/" + TUNING_LOG_FILE);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace sim
