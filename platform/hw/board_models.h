// platform/hw/board_models.h: every model of the board's I/O in one call, in dependency order:
// the secondary interrupt controller, GPIO, the control registers, the DSP's host port, the serial peripheral
// controller with its devices (converter, front-panel link: status and revision, expander,
// display; clock chip, accelerometer), and the RF section's FPGA.
//
// Calls: board bring-up and tests, after kernel_init and before the firmware runs. Detach
// leaves the registers only (after kernel_shutdown too): the models' hardware events belong to
// the kernel, which drops them at its next kernel_init.
#pragma once

void board_models_attach(void);
void board_models_detach(void);
