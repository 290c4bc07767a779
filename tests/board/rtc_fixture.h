// tests/board/rtc_fixture.h: the time of day against the clock chip model on the board layer:
// the serial bus up, the IO_HI start's rtc_start and the IO_LO_HP poll's rtc_service run in a
// thread as those tasks run them.
#pragma once
#include <string>

#include "board/rtc.h"
#include "board/spi.h"
#include "platform/hw/rtc_model.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/board/thread_runner.h"

// Names parameterised cases by their row.
struct RtcCaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &row) const {
        return row.param.name;
    }
};

class RtcFixture : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        spi_init();
    }
    // rtc_start in a thread, as the IO_HI start runs it.
    void start() {
        threads.run([] { rtc_start(); });
    }
    // One poll of the IO_LO_HP thread.
    void service() {
        threads.run([] { rtc_service(); });
    }
    ThreadRunner threads;
};
