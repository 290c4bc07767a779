// tests/board/board_tasks_fixture.h: the board layer with some of the system's tasks running, in
// simulated time: the converter, the serial bus and the databases' layer (all closed) as the
// start routine leaves them, then the chosen tasks brought up as the start-up thread does (each
// init hook in turn, then one common release). The PERS task's messages are kept for the test.
// The parallel flash holds the DSP's image in region 8, so IO_HI's start downloads and starts it.
#pragma once
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "board/adc.h"
#include "board/iohi.h"
#include "board/iolo.h"
#include "board/spi.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/board/thread_runner.h"
#include "callctl/cp_task.h"
#include "platform/hw/adc_model.h"
#include "system/startup.h"
#include "storage/config_db.h"
#include "runtime/identity.h"

class BoardTasksTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        attach_flash_with_dsp_image();
        pers_messages().clear();
        board_supply_init();
        db_init(true);
        board_set_product_code("VRXL400N");  // the factory's: the RF start-up needs the variant
        in_thread([] { spi_init(); });
    }

    // What the PERS task received: every message but deferred calls, whole.
    static std::vector<std::vector<u8>> &pers_messages() {
        static std::vector<std::vector<u8>> messages;
        return messages;
    }
    static void pers_keep(TaskMessage *m) {
        const u8 *bytes = reinterpret_cast<const u8 *>(m);
        pers_messages().emplace_back(bytes, bytes + m->length);
    }
    static std::vector<std::vector<u8>> pers_messages_with(MessageId id) {
        std::vector<std::vector<u8>> out;
        for (const auto &m : pers_messages()) {
            u16 mid = 0;
            std::memcpy(&mid, m.data() + 2, sizeof mid);
            if (mid == id) {
                out.push_back(m);
            }
        }
        return out;
    }

    // Brings the tasks up in index order: IO_HI and PERIODIC_INDICATOR with their own handler and
    // body, IO_LO_HP with its body, PERS keeping its messages, CP with its handler; then releases
    // them together.
    void start_tasks(std::initializer_list<u32> tasks) {
        std::vector<u32> list(tasks);
        in_thread([list] {
            for (u32 task : list) {
                switch (task) {
                case TASK_IO_HI:
                    task_create(task, iohi_message_handler);
                    break;
                case TASK_IO_LO_HP:
                    task_create_plain(task, iolo_poll_thread);
                    break;
                case TASK_PERIODIC_INDICATOR:
                    task_create_plain(task, iohi_periodic_thread);
                    break;
                case TASK_PERS:
                    task_create(task, pers_keep);
                    break;
                default:
                    task_create(task, cp_task_handle_message);
                    break;
                }
            }
            for (u32 task : list) {
                task_resume(task);
                task_wait_started();
            }
            KSchedGuard guard;
            for (u32 task : list) {
                task_release(task);
            }
        });
    }

    // The supply voltage: the converter code whose scaled reading is the first at or above mv,
    // taken into the converter's cache (as the RF power sensing does every 10 ms). Returns the
    // reading.
    u32 set_supply_mv(u32 mv) {
        u32 code = 0;
        while (code < 4095 && adc_scale(ADC_CH_SUPPLY, code << 4) < mv) {
            ++code;
        }
        adc_model_set_code(ADC_CH_SUPPLY, static_cast<u16>(code));
        sample_cache();
        return adc_scale(ADC_CH_SUPPLY, code << 4);
    }
    // The board temperature: a converter code that reads degrees, taken 10 times into the mean.
    void set_temperature_c(s32 degrees) {
        u32 code = 0;
        while (code < 4095 && adc_temperature_c(code << 4) > degrees) {
            ++code;
        }
        ASSERT_EQ(adc_temperature_c(code << 4), degrees) << "no converter code reads it";
        adc_model_set_code(ADC_CH_TEMPERATURE, static_cast<u16>(code));
        sample_cache();
        in_thread([] {
            for (u32 i = 0; i < ADC_TEMPERATURE_SAMPLES; ++i) {
                adc_temperature_sample();
            }
        });
    }
    ThreadRunner runner_;  // threads of the test, alive until the kernel is shut down

    void sample_cache() {
        in_thread([] { adc_sample_cached(0); });
    }
    // Runs body in a thread to its end (the serial bus moves virtual time while it polls).
    void in_thread(std::function<void()> body) {
        bool done = false;
        run_in_thread([&done, body] {
            body();
            done = true;
        });
        for (u32 ms = 0; !done && ms < 1000; ++ms) {
            advance_ms(1);
        }
        ASSERT_TRUE(done);
    }
};
