/*
 * Drives the whole processor as a host would. It checks the fixed answers to host queries, which
 * bus layouts are accepted, what preparation builds in the HBXDeEsser engine, the three programs,
 * and that every route a parameter change can take reaches the engine. The last group runs
 * processBlock on a noisy signal under several layouts and bypass settings and sorts each output
 * channel into de-essed, untouched or silent. Engine state is read straight from the deEsser
 * member, so the tests pin both the values the host sees and the engine's own copies.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

// The index-based calls are how hosts and the panel reach parameters; JUCE 7 marks them deprecated.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

namespace
{
using Set = juce::AudioChannelSet;

/** What the engine holds of the four parameters it is given. */
struct EngineValues
{
    // Resistance in ohms is a plain field; the other three are read with load() because the engine
    // keeps them atomic.
    double resistance;
    double rangeDb;
    bool hfOnly;
    int listenMode;
};

EngineValues engineValuesOf(const HBXDeEsser& engine)
{
    // Takes one snapshot, so whole states can be compared, for example before and after an ignored
    // change.
    return {engine.freqRes, engine.rangeDb.load(), engine.hfOnly.load(), engine.listenMode.load()};
}

void expectEngine(const HBXDeEsser& engine, const EngineValues& expected)
{
    const auto actual = engineValuesOf(engine);
    // Exact equality: the engine must hold precisely the converted value, such as
    // 6.9999998807907104 dB rather than 7.0.
    EXPECT_EQ(actual.resistance, expected.resistance);
    EXPECT_EQ(actual.rangeDb, expected.rangeDb);
    EXPECT_EQ(actual.hfOnly, expected.hfOnly);
    EXPECT_EQ(actual.listenMode, expected.listenMode);
}

std::vector<float> parameterValuesOf(Dqm359AudioProcessor& processor)
{
    std::vector<float> values;

    // Read through the index path in registration order: frequency, range, hf, listenMode, in.
    for (int i = 0; i < ParameterIndex::count; ++i)
        values.push_back(processor.getParameter(i));

    return values;
}

/** A processor with the given main layout, prepared at 44.1 kHz. */
struct PreparedProcessor
{
    explicit PreparedProcessor(Set input = Set::stereo(), Set output = Set::stereo())
    {
        // The layout is set before preparing, because preparing builds one engine channel per main
        // input channel.
        EXPECT_TRUE(processor.setBusesLayout({{input}, {output}}));
        processor.prepareToPlay(44100.0, 512);
    }

    Dqm359AudioProcessor processor;
};

/** Two channels of a noisy sine with sharp edges, something a de-esser has to work on. */
juce::AudioBuffer<float> makeTestSignal(int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    // The fixed seed gives every run the same signal, and the channel index shifts the sine's
    // phase so the channels differ.
    juce::Random random(7);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(
                c, i, 0.5f * std::sin(0.9f * (float)i + (float)c) + 0.2f * (random.nextFloat() - 0.5f));

    return buffer;
}

bool allZero(const juce::AudioBuffer<float>& buffer, int channel)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample(channel, i) != 0.0f)
            return false;

    return true;
}

bool sameBits(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    // Compares raw bytes, so untouched means bit for bit, and -0 and 0 count as different.
    return std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                       sizeof(float) * (size_t)a.getNumSamples()) == 0;
}

bool allFinite(const juce::AudioBuffer<float>& buffer, int channel)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (!std::isfinite(buffer.getSample(channel, i)))
            return false;

    return true;
}

//==============================================================================
TEST(Processor, AnswersTheHostsQuestions)
{
    Dqm359AudioProcessor processor;

    EXPECT_EQ(processor.getName(), "DQM359");
    // Index 0 is the default program; names outside 0..2 come back empty.
    EXPECT_EQ(processor.getNumPrograms(), 3);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "default");
    EXPECT_EQ(processor.getProgramName(1), "Soft");
    EXPECT_EQ(processor.getProgramName(2), "Strong");
    EXPECT_EQ(processor.getProgramName(3), "");
    EXPECT_EQ(processor.getProgramName(-1), "");
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(processor.hasEditor());
    // The defaults in index order; In at 1 means processing, not bypass.
    EXPECT_EQ(parameterValuesOf(processor), (std::vector<float>{0.5f, 0.35f, 0.0f, 0.0f, 1.0f}));

    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Audio Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Audio Output");
    EXPECT_EQ(processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(processor.getMainBusNumOutputChannels(), 2);
}

TEST(Processor, NamesChannelsByNumber)
{
    Dqm359AudioProcessor processor;
    EXPECT_EQ(processor.getInputChannelName(0), "1");
    EXPECT_EQ(processor.getOutputChannelName(1), "2");
    // Names are the index plus one, even for negative indices, and every index is reported as part
    // of a stereo pair.
    EXPECT_EQ(processor.getInputChannelName(-3), "-2");
    EXPECT_TRUE(processor.isInputChannelStereoPair(5));
    EXPECT_TRUE(processor.isOutputChannelStereoPair(0));
}

TEST(Processor, KeepsItsProgramNames)
{
    Dqm359AudioProcessor processor;
    processor.changeProgramName(1, "Mine");
    // Renaming a program is ignored; the names are fixed.
    EXPECT_EQ(processor.getProgramName(1), "Soft");
}

TEST(Processor, AcceptsMonoAndStereoThrough)
{
    Dqm359AudioProcessor processor;
    // The output must be mono or stereo, and the input must match it or be disabled. A disabled
    // input is accepted and gives silence.
    const struct
    {
        Set input, output;
        bool supported;
    } cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::disabled(), Set::stereo(), true}, // silent, not refused
        {Set::disabled(), Set::mono(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::stereo(), Set::disabled(), false},
        {Set::disabled(), Set::disabled(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ(processor.checkBusesLayoutSupported({{c.input}, {c.output}}), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
}

//==============================================================================
TEST(Processor, PreparationBuildsOneChannelPerInputAndCopiesTheParameters)
{
    for (auto layout : {Set::mono(), Set::stereo()})
    {
        Dqm359AudioProcessor processor;
        ASSERT_TRUE(processor.setBusesLayout({{layout}, {layout}}));
        processor.prepareToPlay(48000.0, 512);

        // Releasing resources keeps the engine channels built by preparation.
        EXPECT_EQ(processor.deEsser.channels.size(), layout.size());
        EXPECT_EQ(processor.deEsser.sampleRate, 48000.0);
        // Preparing copies the current parameter state, here the defaults, into the engine.
        expectEngine(processor.deEsser, {1680.0, 7.0, false, 0}); // range exactly 7.0

        processor.releaseResources();
        EXPECT_EQ(processor.deEsser.channels.size(), layout.size());
    }
}

TEST(Processor, PreparationWithoutInputBuildsNoChannels)
{
    PreparedProcessor prepared(Set::disabled(), Set::stereo());
    // With the input disabled, no engine channel is built.
    EXPECT_EQ(prepared.processor.deEsser.channels.size(), 0);
}

//==============================================================================
struct ProgramCase
{
    int index;
    std::vector<float> parameterValues;
    EngineValues engine;
};

class Programs : public ::testing::TestWithParam<ProgramCase>
{
};

TEST_P(Programs, SetTheirValuesAndTheEngine)
{
    const auto& c = GetParam();
    PreparedProcessor prepared;
    auto& processor = prepared.processor;

    // Start away from every program so each value has to move.
    for (int i = 0; i < ParameterIndex::count; ++i)
        processor.setParameter(i, i == ParameterIndex::in ? 0.0f : 0.2f);

    processor.setCurrentProgram(c.index);

    EXPECT_EQ(parameterValuesOf(processor), c.parameterValues);
    EXPECT_EQ(processor.getCurrentProgram(), c.index);
    expectEngine(processor.deEsser, c.engine);
    // Every program switches In back on, even though the loop above left it at 0.
    EXPECT_TRUE(processor.inParam->isOn);
}

INSTANTIATE_TEST_SUITE_P(
    ThreePrograms, Programs,
    ::testing::Values(ProgramCase{0, {0.5f, 0.35f, 0.0f, 0.0f, 1.0f}, {1680.0, 6.9999998807907104, false, 0}},
                      ProgramCase{1, {0.75f, 0.3f, 1.0f, 0.0f, 1.0f}, {630.0, 6.000000238418579, true, 0}},
                      ProgramCase{
                          2, {0.5f, 0.45f, 0.0f, 0.0f, 1.0f}, {1680.0, 8.999999761581421, false, 0}}));

TEST(Processor, ProgramsTellTheHostTheirValues)
{
    // Hosts that keep their own copy of the values (VST 3) learn a program's values only this way.
    struct RecordingListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            last[(size_t)index] = value;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        // Starts at -1, which no parameter is set to here, so an untouched slot shows that no call
        // came for it.
        std::vector<float> last = std::vector<float>(ParameterIndex::count, -1.0f);
    } listener;

    PreparedProcessor prepared;
    auto& processor = prepared.processor;
    processor.addListener(&listener);

    processor.setCurrentProgram(1);
    EXPECT_EQ(listener.last, (std::vector<float>{0.75f, 0.3f, 1.0f, 0.0f, 1.0f}));

    listener.last.assign(ParameterIndex::count, -1.0f);
    // Only programs 0 to 2 exist, so 7 must send no change at all.
    processor.setCurrentProgram(7);
    EXPECT_EQ(listener.last, std::vector<float>(ParameterIndex::count, -1.0f));
    processor.removeListener(&listener);
}

TEST(Processor, IgnoresUnknownPrograms)
{
    PreparedProcessor prepared;
    auto& processor = prepared.processor;
    processor.setCurrentProgram(1);
    // An edit made after choosing program 1; ignored program changes must keep it and keep program
    // 1 current.
    processor.setParameter(ParameterIndex::range, 0.6f);

    for (auto index : {3, -1, 100})
    {
        processor.setCurrentProgram(index);
        EXPECT_EQ(processor.getCurrentProgram(), 1);
        EXPECT_EQ(parameterValuesOf(processor), (std::vector<float>{0.75f, 0.6f, 1.0f, 0.0f, 1.0f}));
    }
}

TEST(Processor, IgnoresUnknownParameterIndices)
{
    PreparedProcessor prepared;
    auto& processor = prepared.processor;
    processor.setCurrentProgram(1);
    const auto before = engineValuesOf(processor.deEsser);

    // No parameter has these.
    processor.setParameter(7, 1.0f);
    processor.setParameter(-1, 0.5f);
    // Index 5 equals ParameterIndex::count, one past the last parameter.
    processor.setParameter(5, 0.0f);

    EXPECT_EQ(parameterValuesOf(processor), (std::vector<float>{0.75f, 0.3f, 1.0f, 0.0f, 1.0f}));
    // Neither the values nor the engine state may change.
    expectEngine(processor.deEsser, before);
}

//==============================================================================
/** Every way a parameter change reaches the processor in JUCE 7. */
enum class ChangePath
{
    processorSetParameter,          // programs, settings, the index path
    parameterSetValue,              // a format adapter setting the parameter object
    parameterSetValueNotifyingHost, // adapters and the framework's own forwarding
    setParameterNotifyingHost,      // the panel
};

struct ChangeCase
{
    int index;
    float value;
    EngineValues engine; // after the change, from the initial state
};

class EngineUpdate : public ::testing::TestWithParam<std::tuple<ChangePath, ChangeCase>>
{
};

TEST_P(EngineUpdate, FollowsEveryParameterOnEveryPath)
{
    // Each path is crossed with each change, so any route that skips the engine update fails.
    const auto [path, c] = GetParam();
    PreparedProcessor prepared;
    auto& processor = prepared.processor;
    auto* parameter = processor.getParameters()[c.index];

    switch (path)
    {
    case ChangePath::processorSetParameter:
        processor.setParameter(c.index, c.value);
        break;
    case ChangePath::parameterSetValue:
        parameter->setValue(c.value);
        break;
    case ChangePath::parameterSetValueNotifyingHost:
        parameter->setValueNotifyingHost(c.value);
        break;
    case ChangePath::setParameterNotifyingHost:
        processor.setParameterNotifyingHost(c.index, c.value);
        break;
    }

    // EXPECT_EQ demands exact read-back, so the cases use values that fall on taper points and
    // listen steps.
    EXPECT_EQ(parameter->getValue(), c.value);
    expectEngine(processor.deEsser, c.engine);
}

// Only the changed field moves away from the defaults, so an untouched range stays at exactly 7.0,
// while a range set to 0.45f gives 0.45f * 20.
INSTANTIATE_TEST_SUITE_P(
    AllPaths, EngineUpdate,
    ::testing::Combine(
        ::testing::Values(ChangePath::processorSetParameter, ChangePath::parameterSetValue,
                          ChangePath::parameterSetValueNotifyingHost, ChangePath::setParameterNotifyingHost),
        ::testing::Values(ChangeCase{ParameterIndex::frequency, 0.75f, {630.0, 7.0, false, 0}},
                          ChangeCase{ParameterIndex::frequency, 1.0f, {10.0, 7.0, false, 0}},
                          ChangeCase{ParameterIndex::range, 0.45f, {1680.0, 8.999999761581421, false, 0}},
                          ChangeCase{ParameterIndex::hf, 1.0f, {1680.0, 7.0, true, 0}},
                          ChangeCase{ParameterIndex::listenMode, 0.5f, {1680.0, 7.0, false, 1}},
                          ChangeCase{ParameterIndex::listenMode, 1.0f, {1680.0, 7.0, false, 2}})));

TEST(EngineUpdate, ReachesTheEngineBeforeAnyPreparation)
{
    Dqm359AudioProcessor processor;
    processor.setParameter(ParameterIndex::frequency, 0.75f);
    // Changes reach the engine before any sample rate or channels exist, and prepareToPlay then
    // keeps them rather than resetting them.
    EXPECT_EQ(processor.deEsser.freqRes, 630.0);

    processor.prepareToPlay(44100.0, 256);
    expectEngine(processor.deEsser, {630.0, 7.0, false, 0});
}

//==============================================================================
/** What a block does to one output channel. */
enum class ChannelOutcome
{
    deEssed,   // changed, and every sample finite
    untouched, // bit for bit the input
    silent,    // all zero
};

struct BlockCase
{
    const char* name;
    Set input, output;                       // as prepared
    // When present, applied to both input and output after prepareToPlay, leaving the engine's
    // channels as they were prepared.
    std::optional<Set> layoutAfterPreparing; // both ways, set without preparing again
    float in;
    std::vector<ChannelOutcome> outcomes;
};

void PrintTo(const BlockCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProcessBlockChannels : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(ProcessBlockChannels, FollowTheLayoutAndIn)
{
    const auto& c = GetParam();
    PreparedProcessor prepared(c.input, c.output);
    auto& processor = prepared.processor;

    if (c.layoutAfterPreparing)
    {
        ASSERT_TRUE(processor.setBusesLayout({{*c.layoutAfterPreparing}, {*c.layoutAfterPreparing}}));
    }

    processor.setParameter(ParameterIndex::in, c.in);
    // The signal has as many channels as outcomes are listed, which matches the output channel
    // count.
    const auto input = makeTestSignal((int)c.outcomes.size(), 512);
    auto buffer = input;
    juce::MidiBuffer midi;

    processor.processBlock(buffer, midi);

    for (int channel = 0; channel < (int)c.outcomes.size(); ++channel)
    {
        SCOPED_TRACE("channel " + std::to_string(channel));

        // Each channel is judged on its own, and SCOPED_TRACE names the channel in any failure.
        switch (c.outcomes[(size_t)channel])
        {
        case ChannelOutcome::deEssed:
            EXPECT_FALSE(sameBits(buffer, input, channel));
            EXPECT_TRUE(allFinite(buffer, channel));
            break;
        case ChannelOutcome::untouched:
            EXPECT_TRUE(sameBits(buffer, input, channel));
            break;
        case ChannelOutcome::silent:
            EXPECT_TRUE(allZero(buffer, channel));
            break;
        }
    }
}

constexpr auto deEssed = ChannelOutcome::deEssed, untouched = ChannelOutcome::untouched,
               silent = ChannelOutcome::silent;

// With no input bus, the outputs are cleared whether or not In is on. A bypassed stereo block
// leaves both channels bit for bit. In the widened case the engine's one prepared channel is
// de-essed, and the extra channel passes through unchanged. Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ProcessBlockChannels,
    ::testing::Values(
        BlockCase{"MonoIn", Set::mono(), Set::mono(), {}, 1.0f, {deEssed}},
        BlockCase{"StereoIn", Set::stereo(), Set::stereo(), {}, 1.0f, {deEssed, deEssed}},
        BlockCase{"StereoBypassed", Set::stereo(), Set::stereo(), {}, 0.0f, {untouched, untouched}},
        BlockCase{"NoInput", Set::disabled(), Set::stereo(), {}, 1.0f, {silent, silent}},
        BlockCase{"NoInputBypassed", Set::disabled(), Set::stereo(), {}, 0.0f, {silent, silent}},
        // A host that widens the layout without preparing again: the new channel has no state.
        BlockCase{
            "WidenedWithoutPreparing", Set::mono(), Set::mono(), Set::stereo(), 1.0f, {deEssed, untouched}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProcessBlock, LeavesTheMidiBufferAlone)
{
    PreparedProcessor prepared;
    auto buffer = makeTestSignal(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 3);

    prepared.processor.processBlock(buffer, midi);

    // The single note event is still there after processing.
    EXPECT_EQ(midi.getNumEvents(), 1);
}
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
