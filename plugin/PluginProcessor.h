#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cstdint>

#include "dsp/HBXDeEsser.h"
#include "plugin/FrequencyParameter.h"
#include "plugin/HFParameter.h"
#include "plugin/InParameter.h"
#include "plugin/ListenModeParameter.h"
#include "plugin/ParameterIndex.h"
#include "plugin/RangeParameter.h"

/** The plug-in's processor: five parameters, three programs, the de-esser engine run in
    place over the main input channels, and the saved settings.

    Threads: the audio thread runs processBlock under the callback lock; parameter changes
    arrive on any thread, each ending in updateEngine; prepareToPlay holds the callback lock
    so that a preparation never overlaps a block. The engine keeps its own channel states
    safe from parameter changes and the panel's meter during a preparation.
*/
class Dqm359AudioProcessor : public juce::AudioProcessor
{
public:
    /** Mono or stereo, input and output alike; parameters registered as 0 frequency,
        1 range, 2 HF, 3 listen mode, 4 In, in the states of program 0.
    */
    Dqm359AudioProcessor();

    /** Destroys the engine; the base then deletes the parameters. */
    ~Dqm359AudioProcessor() override;

    const juce::String getName() const override;

    /** Rebuilds the engine's channel states for the main input channels, readies its
        buffers for the announced block size and copies the parameters into it, holding the
        callback lock throughout. Longer blocks than announced are processed as well.
    */
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;

    /** Does nothing: blocks that still arrive use the existing channel states. */
    void releaseResources() override;

    /** Same channel count in and out, mono or stereo; the input may also be disabled, which
        leaves the outputs silent.
    */
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** De-esses the main input channels in place while In is on (with In off they pass bit
        for bit), then clears the output channels that have no input.
    */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) noexcept override;

    using juce::AudioProcessor::processBlock; // double precision is not supported: the base's stays

    /** The channel number, counting from 1. */
    const juce::String getInputChannelName(int channelIndex) const override;

    /** The channel number, counting from 1. */
    const juce::String getOutputChannelName(int channelIndex) const override;

    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;

    /** 0: the effect rings on after nothing. */
    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** Sets parameter parameterIndex (0..4) to newValue, unclamped; the engine follows. Any
        other index only brings the engine up to date. Notifies no one itself: neither the
        parameter's listeners nor the processor's (which format adapters pass on to their host).
        Programs and the saved settings go this way; setCurrentProgram then sends the program's
        values to the parameters' listeners.
    */
    void setParameter(int parameterIndex, float newValue) override;

    int getNumPrograms() override;

    /** The last program applied. */
    int getCurrentProgram() override;

    /** Applies program 0 "default", 1 "Soft" or 2 "Strong", then sends the values of the
        program it leaves current to the parameters' listeners (format adapters pass them on to
        their host); any other index does nothing. Called on the audio thread too, where it
        neither waits, allocates nor blocks: a VST 3 host's program changes arrive with its audio
        calls. Programs and restores applied at once from different threads do not mix: the
        outcome is that of one order, each program landing whole, values and index.
    */
    void setCurrentProgram(int index) override;

    /** The program's name; empty for an index other than 0, 1, 2. */
    const juce::String getProgramName(int index) override;

    /** Does nothing: the program names are fixed. */
    void changeProgramName(int index, const juce::String& newName) override;

    /** The settings element "HBXDQM359SETTINGS" (version and the five normalised values) in
        the binary envelope for XML settings; replaces the block's content. The values are read
        while no program or restore writes (waiting for one in flight), so they never mix two.
    */
    void getStateInformation(juce::MemoryBlock& destData) override;

    /** Reads back what getStateInformation writes and applies each present, finite value to
        its parameter as a program does; the current program stays. Anything malformed changes
        nothing. Waits for a program or restore in flight on another thread to finish; a
        program that starts meanwhile lands whole, after it. Never call it on the audio thread.
    */
    void setStateInformation(const void* data, int sizeInBytes) override;

    /** Copies the parameters into the engine (resistance via setFreqRes (r, false), rangeDb,
        hfOnly, listenMode). Every parameter's setValue ends here, whichever path it came by.
    */
    void updateEngine() noexcept;

    /** Parameter 0; not owned (the base owns the parameters). */
    FrequencyParameter* frequencyParam = nullptr;

    /** Parameter 1; not owned. */
    RangeParameter* rangeParam = nullptr;

    /** Parameter 4; not owned. */
    InParameter* inParam = nullptr;

    /** Parameter 2; not owned. */
    HFParameter* hfParam = nullptr;

    /** Parameter 3; not owned. */
    ListenModeParameter* listenModeParam = nullptr;

    /** "default", "Soft", "Strong". */
    juce::String programNames[3];

    /** Index of the last program applied; switched from host threads and the message thread. */
    std::atomic<int> currentProgram{0};

    /** The engine, run in place over the main input channels; the panel reads its gain reduction. */
    HBXDeEsser deEsser;

private:
    template <typename ParameterType>
    ParameterType* registerParameter(int index, std::unique_ptr<ParameterType> parameter);

    std::atomic<unsigned> engineUpdates{0}; // bumped by every updateEngine call, see there

    // Writes the latest program until no newer one is asked for; returns the one it wrote last.
    int writeLatestProgram(std::uint64_t latestRequest) noexcept;

    // The normalised value program (0..2) gives parameter parameterIndex (0..4).
    float programValue(int program, int parameterIndex) const noexcept;

    // The five values, read while no program or restore writes; see there.
    void readValuesWhole(float (&values)[ParameterIndex::count]);

    // The latest program asked for: (request number << 8) | program index, see setCurrentProgram.
    std::atomic<std::uint64_t> programRequest{0};

    // How many programs and restores are writing the parameters now (low half) and how many have
    // finished (high half), in one word so that a writer leaves and counts as finished in one step;
    // see readValuesWhole.
    std::atomic<std::uint64_t> writes{0};
    static constexpr std::uint64_t writersInFlight = 0xffffffffu;                   // the low half
    static constexpr std::uint64_t oneWriteFinished = (std::uint64_t(1) << 32) - 1; // one in flight fewer

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Dqm359AudioProcessor)
};
