// Hosts that break their side of the format contract in ways real hosts do: audio after the
// plug-in was switched off, blocks longer than announced (with or without outputs of their own),
// structures declared shorter than the SDK's.

#include "HostAudio.h"
#include "HostedPlugin.h"
#include "Vst2Effect.h"
#include "Vst3Factory.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;

// Each instance adds its own faint noise (seeded at random) to the input, so two instances agree to
// about 1e-4, not bit for bit; a block processed wrongly in any part is off by far more.
constexpr float noiseTolerance = 1.0e-3f;

/** Expects every channel of output to stay within noiseTolerance of expected, and says by how much
    it does not. */
void expectClose(const float* const* output, const float* const* expected, int channels, int numSamples)
{
    for (int c = 0; c < channels; ++c)
    {
        int differing = 0;
        float worst = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto d = std::abs(output[c][i] - expected[c][i]);
            worst = std::max(worst, d);
            differing += d > noiseTolerance ? 1 : 0;
        }

        EXPECT_EQ(differing, 0) << "of " << numSamples << " samples on channel " << c << " differ, by up to "
                                << worst;
    }
}

//==============================================================================
// VST 2: processReplacing or processDoubleReplacing after effMainsChanged (0).

/** Channels of one sample type, with the pointer table a VST 2 host hands over. */
template <typename Sample> struct Vst2Channels
{
    Vst2Channels(int channels, int samples, Sample fill)
        : data((size_t)channels, std::vector<Sample>((size_t)samples, fill))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }

    explicit Vst2Channels(const juce::AudioBuffer<float>& source)
        : Vst2Channels(source.getNumChannels(), source.getNumSamples(), Sample())
    {
        for (size_t c = 0; c < data.size(); ++c)
            std::copy_n(source.getReadPointer((int)c), source.getNumSamples(), data[c].begin());
    }

    std::vector<std::vector<Sample>> data;
    std::vector<Sample*> pointers;
};

struct AfterSuspendCase
{
    const char* name;
    bool doublePrecision;
    bool inPlace;
};

std::ostream& operator<<(std::ostream& out, const AfterSuspendCase& c)
{
    return out << c.name;
}

class Vst2AudioAfterSuspend : public ::testing::TestWithParam<AfterSuspendCase>
{
protected:
    /** One block through the raw effect; returns the output. */
    template <typename Sample>
    std::vector<std::vector<Sample>> run(const Vst2::AEffect& effect, const juce::AudioBuffer<float>& input)
    {
        Vst2Channels<Sample> in(input);
        Vst2Channels<Sample> separateOut(numChannels, input.getNumSamples(), Sample(7)); // no path writes 7
        auto& out = GetParam().inPlace ? in : separateOut;

        auto* fx = const_cast<Vst2::AEffect*>(&effect);

        if constexpr (std::is_same_v<Sample, double>)
            effect.processDoubleReplacing(fx, in.pointers.data(), out.pointers.data(), input.getNumSamples());
        else
            effect.processReplacing(fx, in.pointers.data(), out.pointers.data(), input.getNumSamples());

        return out.data;
    }

    /** Whether every output channel holds the input exactly. */
    template <typename Sample>
    static bool isInput(const std::vector<std::vector<Sample>>& output, const juce::AudioBuffer<float>& input)
    {
        for (int c = 0; c < input.getNumChannels(); ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                if (output[(size_t)c][(size_t)i] != (Sample)input.getSample(c, i))
                    return false;

        return true;
    }

    template <typename Sample> void check()
    {
        auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst2, sampleRate, blockSize);
        ASSERT_NE(plugin, nullptr);
        Vst2Effect effect(*plugin);
        ASSERT_NE(effect.get(), nullptr);
        ASSERT_EQ(effect.get()->numInputs, numChannels);
        ASSERT_EQ(effect.get()->numOutputs, numChannels);

        if constexpr (std::is_same_v<Sample, double>)
            ASSERT_NE(effect.get()->processDoubleReplacing, nullptr);

        effect.dispatch(Vst2::effSetSampleRate, 0, 0, nullptr, (float)sampleRate);
        effect.dispatch(Vst2::effSetBlockSize, 0, blockSize);

        // A sibilant tone, which the engine changes audibly while it runs.
        const auto input = hostaudio::makeSine(numChannels, blockSize, 8000.0, sampleRate, 0.5f);

        effect.dispatch(Vst2::effMainsChanged, 0, 1);
        const auto whileOn = run<Sample>(*effect.get(), input);
        effect.dispatch(Vst2::effMainsChanged, 0, 0);

        // Switched off, then called again: some hosts do, on stopping or between songs.
        for (int block = 0; block < 3; ++block)
            EXPECT_TRUE(isInput(run<Sample>(*effect.get(), input), input))
                << "block " << block << " after off";

        effect.dispatch(Vst2::effMainsChanged, 0, 1);
        const auto onAgain = run<Sample>(*effect.get(), input);
        effect.dispatch(Vst2::effMainsChanged, 0, 0);

        if constexpr (std::is_same_v<Sample, float>)
        {
            // The plug-in works on single precision only; on again, it processes as before.
            EXPECT_FALSE(isInput(whileOn, input));
            EXPECT_FALSE(isInput(onAgain, input));
        }
    }
};

TEST_P(Vst2AudioAfterSuspend, PassesTheInputUntilSwitchedOnAgain)
{
    if (GetParam().doublePrecision)
        check<double>();
    else
        check<float>();
}

INSTANTIATE_TEST_SUITE_P(Cases, Vst2AudioAfterSuspend,
                         ::testing::Values(AfterSuspendCase{"Float", false, false},
                                           AfterSuspendCase{"FloatInPlace", false, true},
                                           AfterSuspendCase{"Double", true, false},
                                           AfterSuspendCase{"DoubleInPlace", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
// VST 2: a block longer than the size announced with effSetBlockSize, with the host's outputs
// separate from its inputs, the same buffers, or null (the plug-in is to write into its own).

enum class Vst2Outputs
{
    separate,
    inPlace,
    none
};

struct Vst2LongBlockCase
{
    const char* name;
    Vst2Outputs outputs;
};

std::ostream& operator<<(std::ostream& out, const Vst2LongBlockCase& c)
{
    return out << c.name;
}

class Vst2LongBlock : public ::testing::TestWithParam<Vst2LongBlockCase>
{
protected:
    static constexpr int announced = 64, longBlock = 4096;

    /** An effect switched on for blocks of the given size. */
    static std::unique_ptr<juce::AudioPluginInstance> switchedOn(int blockSizeToAnnounce)
    {
        auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst2, sampleRate, blockSizeToAnnounce);

        if (plugin != nullptr)
        {
            Vst2Effect effect(*plugin);
            effect.dispatch(Vst2::effSetSampleRate, 0, 0, nullptr, (float)sampleRate);
            effect.dispatch(Vst2::effSetBlockSize, 0, blockSizeToAnnounce);
            effect.dispatch(Vst2::effMainsChanged, 0, 1);
        }

        return plugin;
    }

    /** One processReplacing call with the whole of input and separate outputs; returns them. */
    static std::vector<std::vector<float>> processSeparately(juce::AudioPluginInstance& plugin,
                                                             const juce::AudioBuffer<float>& input)
    {
        Vst2Channels<float> in(input), out(numChannels, input.getNumSamples(), 0.0f);
        auto* effect = static_cast<Vst2::AEffect*>(HostedPlugin::getVst2Effect(plugin));
        effect->processReplacing(effect, in.pointers.data(), out.pointers.data(), input.getNumSamples());
        return out.data;
    }

    static void expectClose(const std::vector<std::vector<float>>& output,
                            const std::vector<std::vector<float>>& expected)
    {
        std::vector<const float*> out, exp;

        for (size_t c = 0; c < expected.size(); ++c)
        {
            out.push_back(output[c].data());
            exp.push_back(expected[c].data());
        }

        ::expectClose(out.data(), exp.data(), (int)expected.size(), (int)expected[0].size());
    }
};

// In the long blocks and the block after them the output is what a host that announced enough gets.
TEST_P(Vst2LongBlock, GivesWhatAHostThatAnnouncedItGets)
{
    const auto c = GetParam();
    auto careless = switchedOn(announced), reference = switchedOn(longBlock);
    ASSERT_NE(careless, nullptr);
    ASSERT_NE(reference, nullptr);

    auto input = hostaudio::makeSine(numChannels, longBlock, 7000.0, sampleRate, 0.4f);
    const auto noise = hostaudio::makeNoise(numChannels, longBlock, 0.1f);

    for (int channel = 0; channel < numChannels; ++channel)
        input.addFrom(channel, 0, noise, channel, 0, longBlock);

    // Twice: the second block starts from the state the first left.
    for (int call = 0; call < 2; ++call)
    {
        SCOPED_TRACE("call " + std::to_string(call + 1));
        const auto expected = processSeparately(*reference, input);

        Vst2Channels<float> in(input), separateOut(numChannels, longBlock, 0.0f);
        std::vector<float*> noOutputs((size_t)numChannels, nullptr);
        auto* effect = static_cast<Vst2::AEffect*>(HostedPlugin::getVst2Effect(*careless));

        auto** outputs = c.outputs == Vst2Outputs::separate  ? separateOut.pointers.data()
                         : c.outputs == Vst2Outputs::inPlace ? in.pointers.data()
                                                             : noOutputs.data();
        effect->processReplacing(effect, in.pointers.data(), outputs, longBlock);

        if (c.outputs == Vst2Outputs::separate)
            expectClose(separateOut.data, expected);
        else if (c.outputs == Vst2Outputs::inPlace)
            expectClose(in.data, expected);
    }

    // A block of the announced size shows the state the long ones left, where they had no outputs.
    juce::AudioBuffer<float> next(numChannels, announced);

    for (int channel = 0; channel < numChannels; ++channel)
        next.copyFrom(channel, 0, input, channel, 0, announced);

    SCOPED_TRACE("the block after");
    expectClose(processSeparately(*careless, next), processSeparately(*reference, next));

    for (auto* plugin : {careless.get(), reference.get()})
        Vst2Effect(*plugin).dispatch(Vst2::effMainsChanged, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Vst2LongBlock,
                         ::testing::Values(Vst2LongBlockCase{"Separate", Vst2Outputs::separate},
                                           Vst2LongBlockCase{"InPlace", Vst2Outputs::inPlace},
                                           Vst2LongBlockCase{"NoOutputs", Vst2Outputs::none}),
                         [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
// VST 2: two host threads select programs at the same moment (a host may send effSetProgram from
// any of its threads). Each time the plug-in is left with one program's values, whole.

TEST(Vst2ProgramsFromTwoThreads, LeaveOneProgramWhole)
{
    constexpr int numKnobs = 5, rounds = 2000;
    // "Soft" and "Strong", which differ in three knobs.
    constexpr int programs[2] = {1, 2};
    constexpr float values[2][numKnobs] = {{0.75f, 0.3f, 1.0f, 0.0f, 1.0f}, {0.5f, 0.45f, 0.0f, 0.0f, 1.0f}};

    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst2);
    ASSERT_NE(plugin, nullptr);
    Vst2Effect effect(*plugin);
    ASSERT_NE(effect.get(), nullptr);
    auto* fx = const_cast<Vst2::AEffect*>(effect.get());

    // Both threads wait for each round to open, then select at once.
    std::atomic<int> open{-1}, finished{0};
    std::vector<std::thread> hosts;

    for (const auto program : programs)
        hosts.emplace_back(
            [&, program]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    while (open.load() < round)
                        std::this_thread::yield();

                    effect.dispatch(Vst2::effSetProgram, 0, program);
                    ++finished;
                }
            });

    std::string firstMix;

    for (int round = 0; round < rounds; ++round)
    {
        finished = 0;
        open = round;

        while (finished.load() < 2)
            std::this_thread::yield();

        // The values of the program the plug-in calls its current one.
        const auto current = (int)effect.dispatch(Vst2::effGetProgram);
        const auto* expected = current == programs[0] ? values[0] : values[1];
        float knobs[numKnobs];

        for (int i = 0; i < numKnobs; ++i)
            knobs[i] = fx->getParameter(fx, i);

        if (!std::equal(std::begin(knobs), std::end(knobs), expected) && firstMix.empty())
        {
            firstMix = "round " + std::to_string(round) + ": program " + std::to_string(current) + " with";

            for (const auto knob : knobs)
                firstMix += " " + std::to_string(knob);
        }
    }

    for (auto& host : hosts)
        host.join();

    EXPECT_TRUE(firstMix.empty()) << firstMix;
}

//==============================================================================
// VST 2: pin properties into a host's declaration that ends at shortLabel.

TEST(Vst2PinProperties, StayWithinAStructureEndingAtShortLabel)
{
    struct Guarded
    {
        Vst2::VstPinProperties properties;
        unsigned char guard[16];
    };

    static_assert(offsetof(Guarded, guard) == offsetof(Vst2::VstPinProperties, shortLabel) +
                                                  sizeof(Vst2::VstPinProperties::shortLabel),
                  "the guard must follow shortLabel directly");

    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst2);
    ASSERT_NE(plugin, nullptr);
    Vst2Effect effect(*plugin);
    ASSERT_NE(effect.get(), nullptr);

    constexpr unsigned char fill = 0xa5;
    int pinsFound = 0;

    for (const auto opcode : {Vst2::effGetInputProperties, Vst2::effGetOutputProperties})
    {
        for (int pin = 0; pin <= numChannels; ++pin)
        {
            SCOPED_TRACE((opcode == Vst2::effGetInputProperties ? "input " : "output ") +
                         std::to_string(pin));

            Guarded pinData;
            std::memset(&pinData, fill, sizeof(pinData));
            const auto found = effect.dispatch(opcode, pin, 0, &pinData.properties);

            for (size_t i = 0; i < sizeof(pinData.guard); ++i)
                EXPECT_EQ(pinData.guard[i], fill) << "byte " << i << " past shortLabel";

            if (pin == numChannels)
            {
                EXPECT_EQ(found, 0) << "no such pin";
                continue;
            }

            ASSERT_EQ(found, 1);
            ++pinsFound;

            const auto& p = pinData.properties;
            const auto* labelEnd = std::memchr(p.label, 0, sizeof(p.label));
            const auto* shortEnd = std::memchr(p.shortLabel, 0, sizeof(p.shortLabel));
            ASSERT_NE(labelEnd, nullptr) << "label not terminated within its field";
            ASSERT_NE(shortEnd, nullptr) << "shortLabel not terminated within its field";

            // The short label is as much of the label as fits.
            const juce::String label(p.label), shortLabel(p.shortLabel);
            EXPECT_TRUE(label.isNotEmpty());
            EXPECT_EQ(shortLabel, label.substring(0, (int)sizeof(p.shortLabel) - 1));
        }
    }

    EXPECT_EQ(pinsFound, 2 * numChannels);
}

//==============================================================================
// VST 3: a block longer than the maxSamplesPerBlock announced in setupProcessing.

/** The plug-in's audio processor class driven through its raw interfaces, as a host does. */
class RawVst3Processor
{
public:
    RawVst3Processor(const Vst3Factory& factory, int maxSamplesPerBlock)
    {
        for (const auto& info : factory.getClasses())
            if (info.category == kVstAudioEffectClass)
                component = static_cast<Steinberg::Vst::IComponent*>(
                    factory.createInstance(info.classId, Steinberg::Vst::IComponent::iid));

        if (component == nullptr || component->initialize(nullptr) != Steinberg::kResultOk)
            return;

        initialised = true;
        component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, (void**)&processor);

        if (processor == nullptr)
            return;

        Steinberg::Vst::SpeakerArrangement stereo = Steinberg::Vst::SpeakerArr::kStereo;
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32,
                                           maxSamplesPerBlock, sampleRate};

        ready = processor->setBusArrangements(&stereo, 1, &stereo, 1) == Steinberg::kResultTrue &&
                component->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true) ==
                    Steinberg::kResultTrue &&
                component->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true) ==
                    Steinberg::kResultTrue &&
                processor->setupProcessing(setup) == Steinberg::kResultTrue &&
                component->setActive(true) == Steinberg::kResultTrue;

        if (ready)
            processor->setProcessing(true);
    }

    ~RawVst3Processor()
    {
        if (ready)
        {
            processor->setProcessing(false);
            component->setActive(false);
        }

        if (processor != nullptr)
            processor->release();

        if (initialised)
            component->terminate();

        if (component != nullptr)
            component->release();
    }

    bool isReady() const noexcept { return ready; }

    /** One call to process with the whole of input; the output goes to output, which may be
        the input itself. */
    Steinberg::tresult process(juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
    {
        Steinberg::Vst::AudioBusBuffers in{}, out{};
        in.numChannels = input.getNumChannels();
        in.channelBuffers32 = const_cast<float**>(input.getArrayOfWritePointers());
        out.numChannels = output.getNumChannels();
        out.channelBuffers32 = const_cast<float**>(output.getArrayOfWritePointers());

        Steinberg::Vst::ProcessData data;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = input.getNumSamples();
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;

        return processor->process(data);
    }

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    bool initialised = false, ready = false;

    JUCE_DECLARE_NON_COPYABLE(RawVst3Processor)
};

struct LongBlockCase
{
    const char* name;
    int numSamples; // in one call, against an announced maximum of blockSize
    bool inPlace;
};

std::ostream& operator<<(std::ostream& out, const LongBlockCase& c)
{
    return out << c.name;
}

class Vst3LongBlock : public ::testing::TestWithParam<LongBlockCase>
{
};

// In pieces of the announced size the output is what a host that announced enough gets.
TEST_P(Vst3LongBlock, GivesWhatAHostThatAnnouncedItGets)
{
    const auto c = GetParam();
    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst3); // loads and initialises the module
    ASSERT_NE(plugin, nullptr);
    Vst3Factory factory(juce::File(DQM359_VST3_MODULE));
    ASSERT_TRUE(factory.isValid());

    RawVst3Processor careless(factory, blockSize), reference(factory, c.numSamples);
    ASSERT_TRUE(careless.isReady());
    ASSERT_TRUE(reference.isReady());

    // Sibilance and noise: the detectors move all the way through.
    auto input = hostaudio::makeSine(numChannels, c.numSamples, 7000.0, sampleRate, 0.4f);
    const auto noise = hostaudio::makeNoise(numChannels, c.numSamples, 0.1f);

    for (int channel = 0; channel < numChannels; ++channel)
        input.addFrom(channel, 0, noise, channel, 0, c.numSamples);

    // Twice: the second block starts from the state the pieces of the first left.
    for (int call = 0; call < 2; ++call)
    {
        SCOPED_TRACE("call " + std::to_string(call + 1));

        auto expected = input;
        ASSERT_EQ(reference.process(expected, expected), Steinberg::kResultTrue);

        auto carelessIn = input;
        juce::AudioBuffer<float> separateOut(numChannels, c.numSamples);
        separateOut.clear();
        auto& output = c.inPlace ? carelessIn : separateOut;
        ASSERT_EQ(careless.process(carelessIn, output), Steinberg::kResultTrue);

        expectClose(output.getArrayOfReadPointers(), expected.getArrayOfReadPointers(), numChannels,
                    c.numSamples);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Vst3LongBlock,
                         ::testing::Values(LongBlockCase{"OneOver", blockSize + 1, false},
                                           LongBlockCase{"FourAndABit", 4 * blockSize + 100, false},
                                           LongBlockCase{"FourAndABitInPlace", 4 * blockSize + 100, true}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
