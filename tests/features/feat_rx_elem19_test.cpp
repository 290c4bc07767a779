// tests/features/feat_rx_elem19_test.cpp: the SIBT decoder's receive element switched on against
// the DSP's model: with the decoder's participant in the path the DSP gets call 70.
#include "features/feat_rxmode.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

class FeatRxElem19Test : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        start_dsp();
        audio_routes_reset_for_test();
        audio_path_reset_for_test();
        threads.run([] { audio_routes_init(); });
    }
};

}  // namespace

TEST_F(FeatRxElem19Test, WithItsParticipantInThePathTheDspIsTold) {
    threads.run([] {
        audio_participant_set_active(AUDIO_PART_SIBT_RX);
        audio_prepare_rx_parts();
    });
    ASSERT_EQ(audio_participant_is_ready(AUDIO_PART_SIBT_RX), 1u);
    threads.run([] { feat_rx_elem19_on(); });
    EXPECT_EQ(dsp_model_count_of(70), 1u);
}
