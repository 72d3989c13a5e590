// An engine that runs while the program is still being set up: from this file's static
// storage, which the linker places before the engine library's, so that it runs before
// anything the library itself sets up at load time.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/HBXDeEsser.h"
#include "tests/dsp/DeEsserTestHelpers.h"

namespace
{
struct EngineRun
{
    DeEsserKernel::InstructionSet set;
    std::vector<float> output;
};

// "DS" of a sibilant tone 9 dB below the gate's opening level: the gate must stay closed, and
// the output is then exactly 0. A gate that opened would reduce the tone and let it through.
EngineRun runEngine()
{
    auto engine = dqm359test::makeDeEsser(dqm359test::rate, 1);
    engine->listenMode = 2;
    EngineRun run{engine->instructionSet,
                  dqm359test::sine(8000.0, dqm359test::amplitudeForDbu(-45.0), 8 * dqm359test::blockSize)};
    float* const channels[1] = {run.output.data()};
    engine->processSamples(channels, (int)run.output.size());
    return run;
}

const EngineRun runAtLoad = runEngine();

TEST(LoadOrder, AnEngineRunBeforeTheLibraryIsSetUpGivesWhatOneRunLaterGives)
{
    const auto now = runEngine();
    EXPECT_EQ(runAtLoad.set, DeEsserKernel::bestInstructionSet());
    EXPECT_EQ(now.output, std::vector<float>(now.output.size(), 0.0f)) << "the gate opened";
    EXPECT_EQ(runAtLoad.output, now.output);
}
} // namespace
