// sim/supervisor.h: the board supervisor. It owns what survives a reset of the board and runs
// each boot of the firmware in a child process, so a restart starts every module's state afresh
// while the kept RAM and the flash carry over.
//
// What lives where:
// - the flash image: a file in the board's state folder, shared with every boot (MAP_SHARED),
//   so it also lasts from one run of the `radio` program to the next;
// - the SPI flash image: a second file beside it, kept the same way;
// - the kept RAM (BOARD_RAM_KEPT_BYTES): shared memory, kept across restarts, cleared by a
//   power cycle;
// - the end record: how the last boot ended, written by the child before it exits.
//
// The supervisor also plays the boot loader. It chooses the boot bank, the application bank and
// the parallel-flash image from the status words before every boot (sim/boot_loader.h) and
// sets the bank controller's answer and the board input to match. Before each boot, a restart through the reset entry
// included, it writes the loader's argument vector at the bottom of the kept RAM: start mode 'H'
// (cold start) on the first boot after power-up, 'm' after the firmware restarted into the loader
// asking for maintenance, else 'n'. After a boot that ended in the loader it reads the vector the
// firmware left there, and passes its 'N' flag (no loader check) on to the next boot.
//
// A boot, in the child: kept RAM and both flashes attached, the kernel in the options' clock
// mode with the timer-1 model as its tick, the processor's registers, traps ending the boot as
// TRAP until the firmware installs its own handlers, the UARTs' far sides, then the firmware's
// start routine sys_user_start() (unless BoardOptions::firmware is false); a scenario, when given,
// runs in a kernel thread of priority 31 and its result ends the boot as RETURNED.
//
// Calls: one host thread drives a Board; stop() may also come from a signal handler. The
// process that owns a Board does not run the kernel itself: every boot forks it as it is.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <sys/types.h>

#include "platform/hw/board.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/hw/btctl_model.h"
#include "platform/hw/gpsrx_model.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "platform/types.h"
#include "sim/boot_loader.h"
#include "sim/net/hostlink_host.h"
#include "sim/remote_head.h"

namespace sim {

using Ended = BootEnd;

// The GPIO line of the radio's on/off switch (logical line 0): high while switched on.
constexpr u32 ONOFF_SWITCH_GPIO = 2;

// How one boot ended. code: RETURNED the scenario's result; RESET and LOADER the jump address;
// TRAP the trap type; CRASHED the host signal that killed the child, or 0x100 + its exit status
// when it exited without ending through board_end_boot; POWER_DOWN the boot loader's port
// character (BoardOptions::end_at_power_down); HUNG 0 when the wall-clock limit ran
// out, 1 when the kernel had nothing left to run (no thread ready, no hardware event armed);
// otherwise the detail word the firmware gave.
struct Boot {
    Ended ended = Ended::RETURNED;
    u32 code = 0;
    u32 trap_type = 0;  // TRAP: KTRAP_..., else 0
};

using Scenario = int (*)(void);

struct BoardOptions {
    std::string state_dir;      // empty: a fresh temporary folder, removed by ~Board
    KClockMode clock = KClockMode::SIMULATED;
    u32 wall_limit_ms = 300'000; // a boot still running after this is killed (HUNG); 0: none
    u64 flash_seed = 0;         // the unique number of a flash made new (no file yet)
    SpiNorConfig spi_flash{};   // the SPI flash chip made new (no file yet)
    // false: the firmware's start routine is not called and a scenario runs alone on the bare
    // board (tests of the board and the supervisor). Nothing kicks the watchdog then: a bare boot
    // that lasts 1.6 s of virtual time ends WATCHDOG.
    bool firmware = true;
    // true: a line on standard error before every boot says its number and start mode, as the
    // boot loader announces each start (the radio program), and a second one says so when the
    // event log in flash is full and drops every new event.
    bool announce_boots = false;
    // The boot mode character the boot loader hands over at every start ('-': none; '%': the
    // test mode, whose console is on the boot port).
    char boot_mode = '-';
    // true: a boot whose firmware switches the radio off (its power-down loop) ends there as
    // POWER_DOWN, its code the boot loader's port character (0 for none): nobody presses this
    // board's power key (the radio program). false: the loop runs on until its inputs end it.
    bool end_at_power_down = false;
    // true: the radio's on/off switch (GPIO ONOFF_SWITCH_GPIO, logical line 0) reads on at every
    // power-up, as on a radio someone switched on; PERS and IO_LO_HP wait at start while it reads
    // off.
    bool switched_on = true;
    // The UARTs' far sides, attached afresh at every boot: a pseudo-terminal gets a new name
    // each time (the model prints it), a TCP port is listened on again.
    std::array<UartFarSide, UART_UNITS> uarts{};  // default: test buffers
    // true: the Bluetooth controller's model (platform/hw/btctl_model.h) is the far side of UART
    // unit 0 (serial port 1) in place of uarts[0], with these options; an empty capture path
    // records "hci.btsnoop" in the state folder.
    bool bt_controller = false;
    BtCtlOptions bt_options{};
    // true: the GPS receiver's model (platform/hw/gpsrx_model.h) is the far side of UART unit 1
    // (serial port 2) in place of uarts[1], with these options; an empty capture path records
    // "gps.ubx" in the state folder.
    bool gps_receiver = false;
    GpsRxOptions gps_options{};
    // The front panel's control endpoint (sim/panel.h) on this TCP port of 127.0.0.1 at every
    // boot, announced on standard error: 0 takes a free one, -1 (the default) has none. A port
    // another program holds fails the Board's construction, unless panel_port_or_free: then a
    // free port, chosen once, serves every boot (Board::panel_port() says which).
    int panel_port = -1;
    bool panel_port_or_free = false;
    // true: a remote colour control head (sim/remote_head.h) of this size is on the radio's head
    // link at every boot; its picture goes to remote-head.png in the panel folder ("panel" in the
    // state folder), beside display.png.
    bool remote_head = false;
    sim::remote_head::Options remote_head_options{};
    // Called in the child once the board's models are attached, before the firmware starts: a
    // test sets the models' knobs as the board should power up (a flat battery, say).
    void (*models_ready)(void) = nullptr;
    // The host link's far side (sim/net/hostlink_host.h): off, the relay on 127.0.0.1 or a TUN
    // interface. Its sockets are opened once, with the Board, so their ports last across boots.
    net::HostLinkOptions hostlink{};
    // The air around the radio (sim/air/air.h), built afresh at every boot from this scenario
    // file and installed into the DSP and RF models; its log goes to "air-log" in the state
    // folder. Empty: no air (the DSP model's scripted receive source serves).
    std::string air_scenario;
};

class Board;
struct BoardEndRecord;  // shared with the child: how its boot ended

// Writes a small file of the state folder whole: under a temporary name beside it, then renamed
// into place, so a process killed meanwhile leaves the old file or the new one. False (errno
// set) when it could not be written.
bool write_state_file(const std::string &path, const std::string &text);

// The board's parallel flash as the supervisor holds it.
class BoardFlash {
  public:
    // The 4 MB array as the board sees it from address 0, in board byte order. The chip's own
    // state (lock bits, operations in progress) follows it in the file and is the model's.
    std::span<u8> image() { return {bytes_, CFI_FLASH_BYTES}; }
    // Cuts the power at the n-th program or erase step of the next boot only (1 = the first);
    // that boot ends POWER_CUT and the one after it is a power-up. 0 cancels.
    void cut_power_at_step(u32 n) { cut_step_ = n; }

  private:
    friend class Board;
    u8 *bytes_ = nullptr;
    size_t size_ = 0;
    u32 cut_step_ = 0;
};

// The board's SPI flash as the supervisor holds it.
class BoardSpiFlash {
  public:
    u32 device_bytes() const { return device_bytes_; }
    // The array as the chip holds it, read and set directly between boots (a write sets the
    // bytes as given). The file keeps it in the model's own form.
    std::vector<u8> read(u32 address, u32 length) const {
        std::vector<u8> out(length);
        spi_nor_model_read_array(bytes_, address, out.data(), length);
        return out;
    }
    void write(u32 address, std::span<const u8> data) {
        spi_nor_model_write_array(bytes_, address, data.data(), data.size());
    }
    // Cuts the power at the n-th page program or block erase of the next boot only (1 = the
    // first); that boot ends POWER_CUT and the one after it is a power-up. 0 cancels.
    void cut_power_at_step(u32 n) { cut_step_ = n; }

  private:
    friend class Board;
    u8 *bytes_ = nullptr;
    size_t size_ = 0;
    u32 device_bytes_ = 0;
    u32 cut_step_ = 0;
};

class Board {
  public:
    Board();
    explicit Board(BoardOptions options);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // One boot of the firmware, to its end. After POWER_CUT or POWER_DOWN the next boot is a
    // power-up; after anything else the kept RAM carries over.
    Boot boot(Scenario scenario = nullptr);
    // A boot for the host's own work on the board (programming its configuration): in simulated
    // time, with test buffers on every UART (nobody sees a console), without the boot
    // announcement and without the panel's control endpoint, whatever the options say; otherwise
    // as boot().
    Boot service_boot(Scenario scenario);
    // Power off and on: the kept RAM is cleared now, and the next boot is a cold start.
    void power_cycle();
    // Whether this Board made the flash image new (the state folder had none).
    bool flash_made_new() const { return flash_made_new_; }
    // The `radio` program's loop: boots again after RESET, LOADER, WATCHDOG, FATAL and TRAP;
    // returns the boot that ended any other way, or the one stop() cut short (as POWER_CUT).
    // after_each, when given, sees every boot's end; scenario, when given, runs in every boot.
    Boot run(const std::function<void(const Boot &)> &after_each = {},
             Scenario scenario = nullptr);
    // Ends run(), or the boot in progress, as if the power were cut. Async-signal-safe; it
    // stays in force: later boots end at once.
    void stop();
    bool stopped() const { return stop_requested_ != 0; }

    std::span<u8> kept_ram() { return {ram_, BOARD_RAM_KEPT_BYTES}; }
    BoardFlash &flash() { return flash_; }
    BoardSpiFlash &spi_flash() { return spi_flash_; }
    u32 boots() const { return boots_; }
    const std::string &state_dir() const { return state_dir_; }
    const KTrapInfo &last_trap() const { return last_trap_; }  // of the last boot ended TRAP
    // The RF tuning log of every boot of this board, oldest first (the FPGA model's lines,
    // platform/hw/fpga_rf/fpga_rf_model.h); each boot starts with a line "boot N".
    std::vector<std::string> tuning_log() const;
    // The host link's far side; null when the options leave it off.
    net::HostLink *hostlink() { return hostlink_.get(); }
    // The front panel's control port the boots listen on (-1: none; 0: a free one each boot).
    int panel_port() const { return options_.panel_port; }
    // What the boot loader chose for the last boot (sim/boot_loader.h).
    const LoaderChoice &loader_choice() const { return loader_; }

  private:
    void acquire();
    void release();
    void acquire_spi_flash();
    void prepare_stacks();
    [[noreturn]] void child_main(Scenario scenario, bool power_up, u32 cut_step, u32 spi_cut_step);
    Boot wait_child(pid_t pid);
    void write_loader_vector(char mode);
    void read_system_vector();

    BoardOptions options_;
    std::string state_dir_;
    bool own_state_dir_ = false;
    bool flash_made_new_ = false;
    int lock_fd_ = -1;
    int flash_fd_ = -1;
    BoardFlash flash_;
    int spi_flash_fd_ = -1;
    BoardSpiFlash spi_flash_;
    u8 *ram_ = nullptr;
    BoardEndRecord *record_ = nullptr;
    int stop_fd_ = -1;
    volatile int stop_requested_ = 0;
    bool power_up_ = true;   // the next boot is the first after power-up
    char next_mode_ = 'n';   // start mode of the next boot that is not a power-up
    char loader_flag_ = '-'; // 'N' when the firmware's last loader vector asked for it
    u32 boots_ = 0;
    LoaderChoice loader_{};
    KTrapInfo last_trap_{};
    std::unique_ptr<net::HostLink> hostlink_;
};

}  // namespace sim
