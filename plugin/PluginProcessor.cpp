#include "plugin/PluginProcessor.h"

#include "plugin/NumberText.h"
#include "ui/PluginEditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>

namespace
{
/** Programs 1 "Soft" and 2 "Strong" by parameter index; program 0 is the parameters' defaults. */
constexpr float programValues[2][ParameterIndex::count] = {
    {0.75f, 0.3f, 1.0f, 0.0f, 1.0f},
    {0.5f, 0.45f, 0.0f, 0.0f, 1.0f},
};

constexpr juce::uint32 settingsMagic = 0x21324356; // "VC2!", JUCE's envelope for XML settings
constexpr const char* settingsTag = "HBXDQM359SETTINGS";

/** The settings' attribute of each parameter index (not the parameters' own names). */
constexpr const char* settingsAttributeNames[ParameterIndex::count] = {"Frequency", "Range", "HF", "Listen",
                                                                       "In"};

/** The settings element in bytes that getStateInformation wrote, or null for anything else. */
std::unique_ptr<juce::XmlElement> readSettingsElement(const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes < headerSize + 1)
        return {};

    const auto* bytes = static_cast<const char*>(data);

    if (juce::ByteOrder::littleEndianInt(bytes) != settingsMagic)
        return {};

    // The text and the zero byte after it must both be there.
    const auto textSize = (juce::int64)juce::ByteOrder::littleEndianInt(bytes + 4);

    if (textSize > (juce::int64)sizeInBytes - headerSize - 1)
        return {};

    const auto* text = bytes + headerSize;

    if (!juce::CharPointer_UTF8::isValidString(text, (int)textSize))
        return {};

    const auto xml = juce::String::fromUTF8(text, (int)textSize);

    // JUCE's parser accepts an element whose text ends early; a whole element ends with '>'.
    if (!xml.trimEnd().endsWithChar('>'))
        return {};

    auto element = juce::parseXML(xml);

    if (element == nullptr || element->getTagName() != settingsTag) // exactly, case and all
        return {};

    // The parser also ends an element, without a word, at a value that lacks its opening quote,
    // keeping the attributes before it: every '=' in the text must have become an attribute.
    if (element->getNumAttributes() != xml.length() - xml.removeCharacters("=").length())
        return {};

    return element;
}

/** The attribute's value when it is one number, nothing else, and a finite float. */
std::optional<float> readSettingsValue(const juce::XmlElement& element, const char* attributeName)
{
    if (!element.hasAttribute(attributeName))
        return {};

    const auto text = element.getStringAttribute(attributeName);
    const auto* begin = text.toRawUTF8();
    const auto* end = begin + text.getNumBytesAsUTF8();

    auto value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value);

    if (error != std::errc() || stop != end || !(std::abs(value) <= std::numeric_limits<float>::max()))
        return {};

    return (float)value;
}
} // namespace

//==============================================================================
template <typename ParameterType>
ParameterType* Dqm359AudioProcessor::registerParameter(int index, std::unique_ptr<ParameterType> parameter)
{
    // The base numbers parameters in the order they are added.
    jassertquiet(getParameters().size() == index);
    auto* registered = parameter.get();
    addParameter(parameter.release()); // the base owns it from here on
    return registered;
}

Dqm359AudioProcessor::Dqm359AudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput(juce::translate("Audio Input"), juce::AudioChannelSet::stereo())
                         .withOutput(juce::translate("Audio Output"), juce::AudioChannelSet::stereo()))
{
    programNames[0] = "default";
    programNames[1] = "Soft";
    programNames[2] = "Strong";

    frequencyParam = registerParameter(ParameterIndex::frequency, std::make_unique<FrequencyParameter>(this));
    rangeParam = registerParameter(ParameterIndex::range, std::make_unique<RangeParameter>(this));
    hfParam = registerParameter(ParameterIndex::hf, std::make_unique<HFParameter>(this));
    listenModeParam =
        registerParameter(ParameterIndex::listenMode, std::make_unique<ListenModeParameter>(this));
    inParam = registerParameter(ParameterIndex::in, std::make_unique<InParameter>(this));
}

Dqm359AudioProcessor::~Dqm359AudioProcessor() = default;

const juce::String Dqm359AudioProcessor::getName() const
{
    return "DQM359";
}

//==============================================================================
void Dqm359AudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The engine replaces its channel states here: never while a block runs.
    const juce::ScopedLock lock(getCallbackLock());

    deEsser.prepareToPlay(sampleRate, getMainBusNumInputChannels());
    deEsser.reserveBlockSize(maximumExpectedSamplesPerBlock);
    updateEngine();
}

void Dqm359AudioProcessor::releaseResources() {}

bool Dqm359AudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return input == output || input.isDisabled();
}

void Dqm359AudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    // No ScopedNoDenormals: flushing subnormals to zero can change an output sample (a
    // subnormal input sample that meets a noise draw of exactly 0), so the engine even turns
    // a host's flush modes off for its own blocks. Its small noise keeps its filters and
    // detectors far above the subnormal range on digital silence; only the colouring's
    // highest powers of that noise fall into it, which makes silence cost about twice what
    // programme material does (bench/DeEsserBench), still far inside real time.
    const auto numInputChannels = juce::jmin(getMainBusNumInputChannels(), buffer.getNumChannels());
    const auto numOutputChannels = juce::jmin(getMainBusNumOutputChannels(), buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    if (inParam->isOn)
    {
        // All channels in one pass. A host that changed the layout without preparing again
        // gets the channels that both the buffer and the engine have.
        if (numInputChannels == deEsser.channels.size())
            deEsser.processSamples(buffer.getArrayOfWritePointers(), numSamples);
        else
            deEsser.processChannels(buffer.getArrayOfWritePointers(), numInputChannels, numSamples);
    }

    for (int channel = numInputChannels; channel < numOutputChannels; ++channel)
        buffer.clear(channel, 0, numSamples);
}

//==============================================================================
const juce::String Dqm359AudioProcessor::getInputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

const juce::String Dqm359AudioProcessor::getOutputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

bool Dqm359AudioProcessor::isInputChannelStereoPair(int) const
{
    return true;
}

bool Dqm359AudioProcessor::isOutputChannelStereoPair(int) const
{
    return true;
}

double Dqm359AudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool Dqm359AudioProcessor::acceptsMidi() const
{
    return false;
}

bool Dqm359AudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* Dqm359AudioProcessor::createEditor()
{
    return new Dqm359AudioProcessorEditor(*this);
}

bool Dqm359AudioProcessor::hasEditor() const
{
    return true;
}

//==============================================================================
void Dqm359AudioProcessor::setParameter(int parameterIndex, float newValue)
{
    // The parameter's setValue runs the engine update itself.
    if (auto* parameter = getParameters()[parameterIndex])
        parameter->setValue(newValue);
    else
        updateEngine();
}

void Dqm359AudioProcessor::updateEngine() noexcept
{
    // Two threads changing parameters at once could each copy a value the other has already
    // replaced, leaving the engine behind the parameters. Every caller bumps the counter after
    // its store; whoever sees it move while copying copies again, so the last copy to finish
    // always holds the latest values.
    static_assert(std::atomic<unsigned>::is_always_lock_free);
    auto seen = ++engineUpdates;

    for (;;)
    {
        deEsser.setFreqRes(frequencyParam->resistance, false);
        deEsser.rangeDb = rangeParam->valueDb.load();
        deEsser.hfOnly = hfParam->isOn.load();
        deEsser.listenMode = listenModeParam->mode.load();

        const auto now = engineUpdates.load();

        if (now == seen)
            return;

        seen = now;
    }
}

//==============================================================================
int Dqm359AudioProcessor::getNumPrograms()
{
    return (int)std::size(programNames);
}

int Dqm359AudioProcessor::getCurrentProgram()
{
    return currentProgram;
}

void Dqm359AudioProcessor::setCurrentProgram(int index)
{
    if (!juce::isPositiveAndBelow(index, getNumPrograms()))
        return;

    // A VST 2 host may select programs from two threads at once, and the audio thread, where a
    // VST 3 host's selections arrive, must never wait for a lock. Each call posts its program as
    // the latest request, then writes whatever program is the latest until a whole pass ends with
    // no newer request: the last call to finish has then written the latest program whole,
    // values and index, after any other call's last write. It counts as a writer from before it
    // posts, so that a restore or a save never starts while it could still write.
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    writes.fetch_add(1);

    auto latest = programRequest.load();
    std::uint64_t posted;
    do
        posted = (((latest >> 8) + 1) << 8) | (std::uint64_t)index;
    while (!programRequest.compare_exchange_weak(latest, posted));

    const auto program = writeLatestProgram(posted);
    writes.fetch_add(oneWriteFinished);

    // The parameters' listeners (a format adapter, passing them on to its host) hear the values of
    // the program this call left, which the parameters hold now. Reading the parameters instead
    // could catch a slower call still writing an older program or a restore.
    const auto& parameters = getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->sendValueChangedMessageToListeners(programValue(program, i));
}

int Dqm359AudioProcessor::writeLatestProgram(std::uint64_t latest) noexcept
{
    for (;;)
    {
        const auto program = (int)(latest & 0xff);

        for (int i = 0; i < getParameters().size(); ++i)
            setParameter(i, programValue(program, i));

        currentProgram = program;

        const auto now = programRequest.load();

        if (now == latest)
            return program;

        latest = now;
    }
}

float Dqm359AudioProcessor::programValue(int program, int parameterIndex) const noexcept
{
    return program == 0 ? getParameters()[parameterIndex]->getDefaultValue()
                        : programValues[program - 1][parameterIndex];
}

const juce::String Dqm359AudioProcessor::getProgramName(int index)
{
    return juce::isPositiveAndBelow(index, getNumPrograms()) ? programNames[index] : juce::String();
}

void Dqm359AudioProcessor::changeProgramName(int, const juce::String&) {}

//==============================================================================
void Dqm359AudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::XmlElement settings(settingsTag);
    settings.setAttribute("Version", JucePlugin_VersionString);

    float values[ParameterIndex::count];
    readValuesWhole(values);

    for (int i = 0; i < ParameterIndex::count; ++i)
        settings.setAttribute(settingsAttributeNames[i], NumberText::toGeneral20((double)values[i]));

    juce::MemoryOutputStream text;
    settings.writeTo(text, juce::XmlElement::TextFormat().singleLine().withoutHeader());

    destData.reset();
    juce::MemoryOutputStream out(destData, false);
    out.writeInt((int)settingsMagic);
    out.writeInt((int)text.getDataSize());
    out.write(text.getData(), text.getDataSize());
    out.writeByte(0);
}

void Dqm359AudioProcessor::readValuesWhole(float (&values)[ParameterIndex::count])
{
    // Read one by one while a program or a restore writes, the values could come from both. A
    // writer counts itself from before its first write until after its last, and its finishing
    // moves the generation: values read with no writer counted at the start and the same count
    // and generation at the end were read while none wrote. Only a program's or a restore's
    // writes are kept apart so; a host moving a knob during a save is not.
    const auto& parameters = getParameters();

    for (;;)
    {
        const auto before = writes.load();

        if ((before & writersInFlight) == 0)
        {
            for (int i = 0; i < ParameterIndex::count; ++i)
                values[i] = parameters[i]->getValue();

            if (writes.load() == before)
                return;
        }

        std::this_thread::yield();
    }
}

void Dqm359AudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto settings = readSettingsElement(data, sizeInBytes);

    if (settings == nullptr)
        return;

    std::optional<float> values[ParameterIndex::count];

    for (int i = 0; i < ParameterIndex::count; ++i)
        values[i] = readSettingsValue(*settings, settingsAttributeNames[i]);

    if (std::none_of(std::begin(values), std::end(values),
                     [](const auto& value) { return value.has_value(); }))
        return;

    // A restore has to land before or after any program, whole, and leave the parameters the
    // settings do not hold as the program before it left them. So it starts only when no other
    // writer (a program or another restore) is in flight, becoming the only one: every program
    // posted before has then been written whole. A program that starts after it may have written
    // before some of its values; then the restore, done with its own, writes the latest program
    // again, whole, as that program's own call does. The restore waits only for writers already in
    // flight, and never on the audio thread (hosts restore on their other threads); a program
    // never waits for a restore.
    auto alone = writes.load();

    for (;;)
    {
        if ((alone & writersInFlight) != 0)
        {
            std::this_thread::yield();
            alone = writes.load();
        }
        else if (writes.compare_exchange_weak(alone, alone + 1))
        {
            ++alone;
            break;
        }
    }

    for (int i = 0; i < ParameterIndex::count; ++i)
        if (values[i])
            setParameter(i, *values[i]);

    if (writes.load() != alone)
        writeLatestProgram(programRequest.load());

    writes.fetch_add(oneWriteFinished);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Dqm359AudioProcessor();
}
