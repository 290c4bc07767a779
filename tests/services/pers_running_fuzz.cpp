// tests/services/pers_running_fuzz.cpp: the PERS task's message handler on any UI message, in the
// personalities of a radio that runs: the default configuration programmed, every task up, the
// databases open (the normal, packet-data and test operation the closed-database target cannot
// reach).
//
// Once per process the board is programmed with the repository's default configuration (a
// supervisor boot in a child process), then the whole firmware boots in this process on the
// simulated kernel, as the supervisor's child does, until PERS has entered its packet-data
// personality. Each input then names the personality PERS handles its message in (first byte:
// normal, packet data or test), the message id (next two bytes, host order) and its body from
// byte 8 (at most 200 bytes); the message goes to PERS as the task layer hands it over, every task
// runs until it blocks, and virtual time moves on by 50 ms so the timers it started can fire.
// Everything after that one message meets the radio's own (packet-data) personality. The radio
// keeps its state from one input to the next, as a radio in service does.
//
// Left out: what turns the radio off or restarts it by design from its own node (0x1C00 halt,
// whose halt restarts the radio 4 s later, 0x1C02 into the boot loader, 0x1C64 restart,
// 0x1C66/0x1C67 power-down, 0x1CBE), and the radio's own 0x2C2D.
//
// Since the radio keeps its state, an input alone may not reproduce what it ends in: the inputs
// since the radio's start, which every target saves when its boot ends, replay it. A file in the
// older form of this target's own ("PERSSEQ1", then each input as a u16 length, little-endian, and
// its bytes) still runs its inputs in order, as one input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/hw/bank_ctl_model.h"
#include "platform/hw/board.h"
#include "platform/hw/board_models.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/gpio_model.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/bank_ctl.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "system/reset.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr size_t BODY_MAX = 200;
constexpr u64 START_LIMIT_MS = 120'000;

std::vector<u8> g_flash;
std::vector<u8> g_spi;
alignas(16) u8 g_ram[BOARD_RAM_KEPT_BYTES];

// The whole contents of a file of the board's state folder (its flash images, with each chip's
// own state after the array).
std::vector<u8> state_file(const sim::Board &board, const char *name) {
    std::ifstream in(board.state_dir() + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The flashes of a board programmed with the default configuration, from a supervisor boot.
void program_default_configuration() {
    sim::Board board;
    const sim::Boot b = codeplug::program(board, codeplug::default_images());
    if (b.ended != sim::Ended::RETURNED || (b.code & 0x8000'0000u) != 0) {
        std::abort();  // the default configuration did not go on the flash
    }
    g_flash = state_file(board, "flash.img");
    g_spi = state_file(board, "spiflash.img");
    if (g_flash.size() != CFI_FLASH_BACKING_BYTES || g_spi.empty()) {
        std::abort();
    }
}

// The board as the supervisor's child attaches it, then the firmware's start.
void boot_in_process() {
    boot_ladder_up(BootRung::KERNEL);
    board_ram_attach(g_ram, BOARD_RAM_KEPT_BYTES);
    cfi_flash_model_power_up(g_flash.data());
    cfi_flash_model_attach(g_flash.data(), g_flash.size());
    spi_nor_model_power_up(g_spi.data());
    spi_nor_model_attach(g_spi.data(), g_spi.size());
    for (unsigned unit = 0; unit < UART_UNITS; ++unit) {
        uart_model_attach(unit, {});
    }
    board_models_attach();
    bank_ctl_model_configure({.probe_result = 1, .start_address = spi_boot_bank_base(0)});
    gpio_model_set_input(sim::ONOFF_SWITCH_GPIO, true);
    sys_reset_entry();
    for (u64 ms = 0; ms < START_LIMIT_MS && pers_get_personality() != PERS_P25; ms += 10) {
        kernel_advance_ms(10);
    }
    if (pers_get_personality() != PERS_P25) {
        std::abort();  // the default radio did not reach its working personality
    }
    kernel_advance_ms(2'000);  // the home screen and the radio side settle
}

// The older form of a saved sequence.
constexpr char kSequenceMagic[8] = {'P', 'E', 'R', 'S', 'S', 'E', 'Q', '1'};

bool left_out(u16 id) {
    switch (id) {
        case 0x1C00:
        case 0x1C02:
        case 0x1C64:
        case 0x1C66:
        case 0x1C67:
        case 0x1CBE:
        case 0x2C2D:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    program_default_configuration();
    boot_in_process();
    return 0;
}

namespace {

// One message to PERS in the personality the input names.
void run_one(const uint8_t *data, size_t size) {
    if (size < 3) {
        return;
    }
    static constexpr u32 kPersonalities[] = {PERS_NORMAL, PERS_P25, PERS_TEST};
    const u32 personality = kPersonalities[data[0] % std::size(kPersonalities)];
    u16 id = 0;
    std::memcpy(&id, data + 1, sizeof id);
    // Only the UI blocks come from outside the radio (control heads, accessories and the
    // application interface speak them); the other blocks are the radio's own tasks' messages.
    const u32 block = id >> 10;
    if ((block != 7 && block != 11) || left_out(id)) {
        return;
    }
    const size_t body = size - 3 < BODY_MAX ? size - 3 : BODY_MAX;
    alignas(8) u8 m[8 + BODY_MAX] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(8 + body);
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    std::memcpy(m + 8, data + 3, body);
    // The named personality holds for this one message only. A radio keeps its personality while
    // it runs (it is chosen at the start), so call control's answers to the operations the
    // message starts, and everything else PERS handles while time moves on, meet the personality
    // the radio runs in: the call behind the message in PERS's mailbox puts it back first. (Left
    // in place, the test personality, which takes none of call control's answers, dropped the
    // answer to an operation a message had started, and the operation registry's watchdog ended
    // the radio 3.5 s later.)
    pers_set_personality_for_tests(personality);
    msg_send_copy(TASK_PERS, head);
    msg_post_call(TASK_PERS, [](void *) { pers_set_personality_for_tests(PERS_P25); });
    kernel_run_until_blocked();
    kernel_advance_ms(50);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= sizeof kSequenceMagic &&
        std::memcmp(data, kSequenceMagic, sizeof kSequenceMagic) == 0) {
        // A saved sequence: its inputs in order.
        size_t at = sizeof kSequenceMagic;
        while (at + 2 <= size) {
            const size_t n = data[at] | size_t{data[at + 1]} << 8;
            at += 2;
            if (n > size - at) {
                break;
            }
            run_one(data + at, n);
            at += n;
        }
        return 0;
    }
    run_one(data, size);
    return 0;
}
