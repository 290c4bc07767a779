// instrumentation/commands/instr_tables.cpp: the two command tables, in the order in which they
// are searched.
//
// A table-A row without a handler sends its command on to the CP task, where table B has no row
// for it, so it is answered with table B's default answer; so is every table-B row whose handler
// is instr_not_implemented. Those rows get their handlers as their command families are built.
// A table-B row without a handler takes the one the wiring registered for it from above the
// instrumentation (instr_register_handler), else the default answer.
#include "instrumentation/commands/board_cmds.h"
#include "instrumentation/commands/board_log_cmds.h"
#include "instrumentation/commands/net_selftest.h"
#include "instrumentation/commands/rtc_console.h"
#include "instrumentation/commands/sensor_cmds.h"
#include "instrumentation/commands/sysman_cmds.h"
#include "instrumentation/commands/sysman_diag.h"
#include "instrumentation/commands/sysman_ident.h"
#include "instrumentation/commands/sysman_lines.h"
#include "instrumentation/instr.h"

// Table A, the system commands, run in the PERS task.
const InstrCommandEntry kInstrTableA[INSTR_TABLE_A_ROWS] = {
    // id, handler                        console number: command
    {0, instr_sys_not_implemented},       // -: default answer of table A
    {2, sysman_cmd_port_speed},           // 11: serial port speed
    {40, sysman_cmd_serial_number},       // 93: serial number
    {41, sysman_cmd_unit_identity},       // 94: unit identity word
    {42, sysman_cmd_build_date},          // 95: radio build date
    {43, sysman_cmd_build_name},          // 96: firmware build name
    {52, sysman_cmd_protocol_name},       // 130: protocol name ("P25")
    {53, sysman_cmd_word_zero},           // 131: word list with the value 0
    {54, sysman_cmd_refuse},              // 132: always result 4
    {55, sysman_cmd_product_code},        // 133: board product code
    {56, sysman_cmd_unique_id},           // 134: flash unique number
    {67, sysman_cmd_stack_reset},         // 207: task stack reset
    {66, sysman_cmd_stack_report},        // 206: task stack report
    {69, instr_sys_not_implemented},      // 209: default answer of table A
    {68, instr_sys_not_implemented},      // 208: default answer of table A
    {63, sysman_cmd_save_error_dump},     // 203: save an error dump
    {64, sysman_cmd_debug},               // 204: debug and fault test menu
    {270, sysman_cmd_device_table},       // -: device table (same handler as id 198)
    {65, sysman_cmd_erase_nv},            // 205: erase the NV items
    {81, instr_sys_not_implemented},      // -: default answer of table A
    {139, sysman_cmd_power_line},         // 374: power line control
    {173, sysman_status_record_report},   // 503: status record report
    {188, sysman_cmd_stun_status},        // 519: stun status
    {189, sysman_cmd_stun},               // 520: stun control
    {183, sysman_cmd_p25_query},          // 513: P25 query
    {184, nullptr},                       // 515: voice announcement (not supported)
    {185, nullptr},                       // 516: voice announcement playback
    {186, nullptr},                       // 517: voice announcement slot
    {187, nullptr},                       // 518: recording control
    {190, net_selftest_command},          // 550: network self-test
    {192, nullptr},                       // 553: Bluetooth console (the Bluetooth layer's)
    {193, sysman_cmd_fs_status},          // 590: file-system status
    {194, sysman_cmd_file_console},       // 591: file console
    {195, nullptr},                       // 594: over-the-air programming console
    {196, sysman_eventlog_console},       // 595: system-management event log console
    {197, sysman_cmd_client_store},       // 596: RAM client store console
    {198, sysman_cmd_device_table},       // 600: device table
    {218, nullptr},                       // 722: manufacturer-specific test message (registered)
    {228, nullptr},                       // 752: packet-data test message (registered)
    {230, nullptr},                       // 755: key slot listing (registered)
    {235, nullptr},                       // 764: network feature switch (registered)
    {250, expander_console_bit0},         // -: board input and output command, as table B id 93
    {251, display_console_contrast},      // -: board input and output command
    {252, nullptr},                       // -: display test patterns, as table B id 28
};

// Table B, the instrumentation commands, run in the CP task.
const InstrCommandEntry kInstrTableB[INSTR_TABLE_B_ROWS] = {
    // id, handler                        console number: command
    {0, instr_not_implemented},           // -: default answer of table B
    {1, nullptr},                         // 10: test pattern generator and receive echo (call control)
    {3, nullptr},                         // 15: start the transmit subaudible test
    {4, nullptr},                         // 16: end the subaudible test
    {5, nullptr},                         // 17: subaudible decode match
    {6, nullptr},                         // 18: audio test route on
    {7, nullptr},                         // 19: audio test route off
    {8, nullptr},                         // 20: receive audio forced closed
    {9, nullptr},                         // 21: receive audio forced open
    {10, nullptr},                        // 22: add an audio route request
    {11, nullptr},                        // 23: remove the audio route request
    {12, nullptr},                        // 24: receive audio reset
    {13, nullptr},                        // 25: squelch open state
    {14, nullptr},                        // 26: audio activity sources reset
    {15, nullptr},                        // 30: FPGA register 1 bits 30-31 := 1
    {16, nullptr},                        // 31: FPGA register 1 bits 30-31 := 2
    {17, nullptr},                       // 32: test mode request (registered above)
    {18, nullptr},                        // 33: test transmission ("Already in Tx Mode")
    {21, instr_not_implemented},          // -: default answer of table B (no console number)
    {22, board_cmd_cal_offset},           // 44: board calibration offset
    {23, board_cmd_45},                   // 45: answers "Unsupported command for this platform."
    {24, board_cmd_adc2_mean},            // 46: averaged analogue channel 2
    {25, sensor_cmd_temperature},         // 47: board temperature
    {94, sensor_cmd_current_sense},       // 328: current sense ("No current sense installed.")
    {95, sensor_cmd_channel1},            // 329: analogue channel 1 reading
    {26, nullptr},                        // 49: DSP peak levels and stack use
    {29, nullptr},                        // 63: received signal strength
    {30, nullptr},                        // 64: received signal strength (same as 63)
    {31, nullptr},                        // 70: receiver option A
    {32, nullptr},                        // 72: lock-detect state
    {33, nullptr},                        // 73: lock event reporting
    {34, nullptr},                        // 74: audio output configuration
    {35, nullptr},                        // 84: receiver retune (mode 2)
    {36, nullptr},                        // 85: receiver retune (mode 1)
    {37, nullptr},                        // 86: receiver retune (mode 0)
    {38, nullptr},                        // 87: squelch mode
    {39, nullptr},                        // 88: squelch level
    {44, nullptr},                        // 101: transmit and receive frequencies
    {45, nullptr},                        // 110: audio level
    {46, nullptr},                        // 111: board level read
    {47, nullptr},                        // 114: transmit level power value
    {48, nullptr},                        // 115: transmit level adjustment byte
    {49, nullptr},                        // 117: receive tuning sweep
    {50, nullptr},                        // 118: squelch threshold
    {51, nullptr},                        // 119: squelch band pair
    {57, nullptr},                        // 137: DSP response test
    {58, nullptr},                        // 138: audio send mode
    {61, nullptr},                        // 150: DSP message statistics
    {62, rtc_console_command},            // 151: real-time clock console
    {70, nullptr},                        // 296: transmit power adjustment with deferred answer
    {71, nullptr},                        // 297: reference calibration read
    {72, nullptr},                        // 298: transmit VCO deviation calibration
    {73, nullptr},                        // 299: "Unsupported command for this platform."
    {74, nullptr},                        // 300: reference calibration verify
    {75, nullptr},                        // 301: calibration values (four)
    {76, nullptr},                        // 302: calibration values (eight)
    {77, nullptr},                        // 303: receiver retune by value
    {78, nullptr},                        // 304: transmitter adjustment byte 1
    {79, board_cmd_adc3},                 // 305: analogue channel 3 reading
    {80, board_cmd_test_value},           // 306: board test value
    {82, nullptr},                        // 308: audio route element switches
    {83, nullptr},                        // 309: audio side switches
    {84, nullptr},                        // 313: averaged level check
    {85, sensor_cmd_unsupported},         // 318: not supported on this build
    {86, sensor_cmd_unsupported},         // 319: not supported on this build
    {87, nullptr},                        // 321: DSP audio route
    {88, nullptr},                        // 322: DSP audio tap test generator
    {89, nullptr},                        // 323: audio test path A
    {90, nullptr},                        // 324: audio test path B
    {91, expander_console_bits12},        // 325: board input and output command
    {92, nullptr},                        // 326: transmit power level
    {96, nullptr},                        // 330: transmit and receive hardware timers
    {97, nullptr},                        // 331: transmit adjustment value A
    {98, nullptr},                        // 332: transmit adjustment value B
    {99, nullptr},                        // 333: RF parameter table
    {100, board_cmd_gpio2},               // 334: GPIO line 2 set or clear
    {101, nullptr},                       // 335: FPGA register 0 bit
    {102, board_cmd_gpio1},               // 336: GPIO line 1 read
    {103, nullptr},                       // 337: transmit level adjustment byte
    {104, nullptr},                       // 338: synthesizer register read and write
    {105, nullptr},                       // 340: RF band table operation
    {106, nullptr},                       // 341: RF band table operation
    {110, sensor_cmd_location_test},      // 345: location report test
    {107, nullptr},                       // 342: GPS navigation parameter (registered above)
    {108, nullptr},                       // 343: GPS forwarding ("FWD GPS ", registered above)
    {109, nullptr},                       // 344: GPS receiver command (registered above)
    {111, nullptr},                       // 346: external audio route on
    {112, nullptr},                       // 347: external audio route off
    {113, nullptr},                       // 348: audio route on
    {114, nullptr},                       // 349: audio route off
    {115, instr_not_implemented},         // -: default answer of table B (no console number)
    {116, instr_not_implemented},         // -: default answer of table B (no console number)
    {117, instr_not_implemented},         // -: default answer of table B (no console number)
    {118, instr_not_implemented},         // -: default answer of table B (no console number)
    {119, instr_not_implemented},         // -: default answer of table B (no console number)
    {120, instr_not_implemented},         // -: default answer of table B (no console number)
    {121, instr_not_implemented},         // -: default answer of table B (no console number)
    {122, nullptr},                       // 357: tone signalling test mode
    {125, nullptr},                       // 360: SIBT test transmission
    {126, nullptr},                       // 361: SIBT encoder configuration
    {127, nullptr},                       // 362: SIBT decoder configuration
    {128, instr_not_implemented},         // -: default answer of table B (no console number)
    {129, instr_not_implemented},         // -: default answer of table B (no console number)
    {130, instr_not_implemented},         // -: default answer of table B (no console number)
    {131, nullptr},                       // 366: transmit subaudible tone test
    {132, nullptr},                       // 367: transmit subaudible code test
    {133, nullptr},                       // 368: receive subaudible tone test
    {134, nullptr},                       // 369: receive subaudible code test
    {135, nullptr},                       // 370: subaudible match reporting on or off
    {136, nullptr},                       // 371: band frequency offsets
    {137, nullptr},                       // 372: FPGA register 13 settings
    {138, nullptr},                       // 373: transmit ramp coefficients
    {140, nullptr},                       // 375: FPGA register 4 bit 24
    {141, nullptr},                       // 376: RF level setting
    {142, nullptr},                       // 377: stored RF level
    {143, nullptr},                       // 378: averaged reading
    {144, nullptr},                       // 379: RF units setting
    {145, nullptr},                       // 380: DSP query and DSP command 9
    {146, nullptr},                       // 381: receive gate watch
    {147, nullptr},                       // 382: FPGA register 4 bit 15 cleared
    {148, nullptr},                       // 386: receiver option B
    {149, nullptr},                       // 387: averaged DSP level
    {150, nullptr},                       // 388: RF band table write
    {151, nullptr},                       // 390: FPGA register 4 bits 28 and 29
    {152, nullptr},                       // 391: DSP value 77
    {153, nullptr},                       // 392: DSP query and DSP command 8
    {154, nullptr},                       // 393: board register write
    {155, nullptr},                       // 394: board register 37
    {156, nullptr},                       // 395: board register read
    {157, nullptr},                       // 396: digital line claim
    {158, nullptr},                       // 397: digital line release
    {159, nullptr},                       // 398: digital input change reporting
    {160, nullptr},                       // 399: digital line read and write
    {161, nullptr},                       // 400: select a test channel (registered above)
    {162, nullptr},                       // 402: front-end AGC configuration
    {163, nullptr},                       // 404: test channel list number (registered above)
    {164, nullptr},                       // 405: scan and vote lists (registered above)
    {165, nullptr},                       // 406: RF registers 12 and 13
    {166, nullptr},                       // 407: transmit synthesizer reference offset
    {167, nullptr},                       // 409: stored position and clock (registered above)
    {168, nullptr},                       // 410: DSP identification
    {169, nullptr},                       // 411: DSP value 146
    {170, nullptr},                       // 500: FPGA register read
    {171, nullptr},                       // 501: FPGA register write
    {172, nullptr},                       // 502: tone sequence
    {174, nullptr},                       // 504: signalling pattern of R, C, S and -
    {176, panel_console_176},             // 506: digital line states
    {177, nullptr},                       // 507: FPGA register 11 low byte
    {178, nullptr},                       // 508: VCO and VCXO values
    {180, nullptr},                       // 510: tone sequence timing
    {19, nullptr},                        // 39: audio path action
    {20, board_cmd_lowvolt},              // 40: low-voltage shutdown override
    {203, nullptr},                       // 704: receive modem data logging
    {205, nullptr},                       // 706: DSP data logging
    {201, nullptr},                       // 702: P25 monitor mode (registered)
    {202, nullptr},                       // 703: air-interface logging filter (registered)
    {209, nullptr},                       // 710: P25 test transmission setup (registered)
    {212, nullptr},                       // 713: Phase 2 layer-2 debug command (registered)
    {215, nullptr},                       // 716: channel measurement logger (registered)
    {200, nullptr},                       // 701: DSP debug command
    {204, nullptr},                       // 705: DSP P25 switch (registered)
    {206, nullptr},                       // 707: P25 receive counters (registered)
    {207, nullptr},                       // 708: DSP P25 setting (registered)
    {208, nullptr},                       // 709: P25 channel metric (registered)
    {213, nullptr},                       // 714: DSP test selection
    {214, nullptr},                       // 715: P25 receive mode test (registered)
    {199, nullptr},                       // 700: P25 operating mode (registered)
    {216, nullptr},                       // 720: current call parameters (registered)
    {217, nullptr},                       // 721: call parameter override (registered)
    {219, nullptr},                       // 731: DSP symbol window (registered)
    {220, nullptr},                       // 732: default P25 mode (registered)
    {221, nullptr},                       // 733: transmit limit (registered)
    {222, nullptr},                       // 734: hold option (registered)
    {223, nullptr},                       // 735: mode 3 option (registered)
    {224, nullptr},                       // 740: crypto algorithm test (keys/instr_crypto.h)
    {225, nullptr},                       // 741: crypto self-test (keys/instr_crypto.h)
    {226, nullptr},                       // 750: channel status report (registered)
    {227, nullptr},                       // 751: call parameter report (registered)
    {229, nullptr},                       // 753: transmit-test block (registered)
    {231, nullptr},                       // 760: trunked site table (registered above)
    {232, nullptr},                       // 761: link override (registered above)
    {233, nullptr},                       // 762: outbound trunking signalling logging (registered)
    {234, nullptr},                       // 763: inbound trunking signalling logging (registered)
    {244, sensor_cmd_hex_text},            // 902: not supported on this build
    {245, nullptr},                       // 903: DSP instrumentation streams
    {210, board_cmd_processor},           // 711: processor selection
    {211, board_cmd_data_logging},        // 712: data logging switches
    {237, sensor_cmd_motion},             // 802: motion sensor reading ("X: %d Y: %d Z: %d")
    {238, nullptr},                       // 805: accessory sense record (registered above)
    {27, iohi_console_input_report},      // 50: the input test report
    {240, display_console_raw},           // 856: board input and output command
    {28, nullptr},                        // 52: display test patterns (registered above)
    {93, expander_console_bit0},          // 327: board input and output command
    {191, panel_console_revision},        // 551: digital line states
};
