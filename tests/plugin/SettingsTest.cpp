/*
 * Tests the processor's saved settings, which are an 8-byte header (a four-byte magic number, then
 * the text length as a little-endian 32-bit word), an XML element with one attribute per value,
 * and one trailing zero byte. The first tests pin the exact bytes written for the defaults, for
 * each program and for single changed values. The restore tests start from ChangedProcessor and
 * compare ProcessorState snapshots taken before and after setStateInformation. badSettings builds
 * damaged or foreign blocks, and the last test requires that none of them changes any part of the
 * snapshot.
 */
#include "plugin/PluginProcessor.h"
#include "tests/support/SettingsEnvelope.h"

#include <gtest/gtest.h>

#include <limits>

// The tests drive parameters by index through setParameter and getParameter, which JUCE declares
// deprecated, so these warnings are silenced until the end of the file.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

namespace
{
// Range shows every digit of the nearest float to 0.35, so comparing the whole text also checks
// that values are written at full precision.
const juce::String defaultText = "<HBXDQM359SETTINGS Version=\"1.0.0\" Frequency=\"0.5\" "
                                 "Range=\"0.34999999403953552246\" HF=\"0\" Listen=\"0\" In=\"1\"/>";

juce::MemoryBlock settingsOf(Dqm359AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

using testsupport::settingsEnvelope;

// Skips the 8 header bytes and drops the trailing zero, so the text spans size - 9 bytes; a block
// shorter than 9 bytes would give a negative length.
juce::String textOf(const juce::MemoryBlock& settings)
{
    return juce::String::fromUTF8(static_cast<const char*>(settings.getData()) + 8,
                                  (int)settings.getSize() - 9);
}

/** Everything a restore could change. */
struct ProcessorState
{
    std::vector<float> parameters;
    int program;
    double resistance, rangeDb;
    bool hfOnly;
    int listenMode;

    // Reads the engine fields directly, so a restore that updates only the parameter objects and
    // not the engine would show up as a difference.
    explicit ProcessorState(Dqm359AudioProcessor& p)
        : program(p.getCurrentProgram()), resistance(p.deEsser.freqRes), rangeDb(p.deEsser.rangeDb),
          hfOnly(p.deEsser.hfOnly), listenMode(p.deEsser.listenMode)
    {
        for (auto* parameter : p.getParameters())
            parameters.push_back(parameter->getValue());
    }

    bool operator==(const ProcessorState& other) const
    {
        // Floats and doubles are compared exactly, because a restore of the same bytes must
        // reproduce identical values.
        return parameters == other.parameters && program == other.program && resistance == other.resistance &&
               rangeDb == other.rangeDb && hfOnly == other.hfOnly && listenMode == other.listenMode;
    }
};

/** A processor away from every default, with its engine prepared. */
struct ChangedProcessor
{
    // Program 1 sets HF to 1, and the four calls then move the other values off both the defaults
    // and program 1.
    ChangedProcessor()
    {
        processor.prepareToPlay(44100.0, 512);
        processor.setCurrentProgram(1);
        processor.setParameter(ParameterIndex::frequency, 0.3f);
        processor.setParameter(ParameterIndex::range, 0.6f);
        processor.setParameter(ParameterIndex::listenMode, 1.0f);
        processor.setParameter(ParameterIndex::in, 0.0f);
    }

    Dqm359AudioProcessor processor;
};

//==============================================================================
TEST(Settings, DefaultsGiveTheKnownBytes)
{
    Dqm359AudioProcessor processor;
    // Starts from 500 bytes of filler, so the 117-byte result proves the block is replaced, not
    // appended to.
    juce::MemoryBlock block(500, true); // earlier content must go
    block.fillWith(0xAB);

    processor.getStateInformation(block);

    // 117 = 8 header bytes + 108 text bytes + 1 zero; the length word 0x6C in the header is that
    // 108.
    ASSERT_EQ(block.getSize(), 117u);
    const juce::uint8 header[] = {0x56, 0x43, 0x32, 0x21, 0x6C, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(block.getData(), header, sizeof(header)), 0);
    EXPECT_EQ(textOf(block), defaultText);
    EXPECT_EQ(block[116], 0);
    EXPECT_EQ(block, settingsEnvelope(defaultText));
}

TEST(Settings, HoldEachProgramsValues)
{
    // Program 0 gives exactly the default text, and each program differs from the defaults only in
    // Frequency, Range or HF.
    const std::pair<int, const char*> cases[] = {
        {0,
         "<HBXDQM359SETTINGS Version=\"1.0.0\" Frequency=\"0.5\" Range=\"0.34999999403953552246\" HF=\"0\" "
         "Listen=\"0\" In=\"1\"/>"},
        {1,
         "<HBXDQM359SETTINGS Version=\"1.0.0\" Frequency=\"0.75\" Range=\"0.30000001192092895508\" HF=\"1\" "
         "Listen=\"0\" In=\"1\"/>"},
        {2,
         "<HBXDQM359SETTINGS Version=\"1.0.0\" Frequency=\"0.5\" Range=\"0.44999998807907104492\" HF=\"0\" "
         "Listen=\"0\" In=\"1\"/>"},
    };

    for (const auto& [program, text] : cases)
    {
        Dqm359AudioProcessor processor;
        processor.setCurrentProgram(program);
        EXPECT_EQ(settingsOf(processor), settingsEnvelope(text)) << "program " << program;
    }
}

// Each case changes one value on a fresh processor and reads back only that attribute after
// checking the envelope around it.
TEST(Settings, WriteEachValueInFull)
{
    const struct
    {
        int index;
        float value;
        const char* attribute;
        const char* text;
    } cases[] = {
        {ParameterIndex::listenMode, 0.5f, "Listen", "0.5"},
        {ParameterIndex::listenMode, 1.0f, "Listen", "1"},
        {ParameterIndex::range, 0.4f, "Range", "0.40000000596046447754"},
        {ParameterIndex::range, 1.5f, "Range", "1.5"}, // outside 0..1, written as it is
        {ParameterIndex::hf, 1.0f, "HF", "1"},
        {ParameterIndex::in, 0.0f, "In", "0"},
    };

    for (const auto& c : cases)
    {
        Dqm359AudioProcessor processor;
        processor.setParameter(c.index, c.value);
        const auto settings = settingsOf(processor);

        EXPECT_EQ(juce::ByteOrder::littleEndianInt(settings.getData()), 0x21324356u);
        // The stored length counts the text without its terminating zero, hence size - 9.
        EXPECT_EQ(juce::ByteOrder::littleEndianInt(static_cast<const char*>(settings.getData()) + 4),
                  settings.getSize() - 9);
        EXPECT_TRUE(textOf(settings).endsWith("/>"));
        EXPECT_EQ(settings[settings.getSize() - 1], 0);

        const auto element = juce::parseXML(textOf(settings));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->getStringAttribute(c.attribute), c.text) << c.attribute;
    }
}

//==============================================================================
TEST(Settings, RestoreBringsBackTheSavedValuesAndTheEngine)
{
    ChangedProcessor changed;
    auto& processor = changed.processor;
    const auto saved = settingsOf(processor);
    const ProcessorState before(processor);

    processor.setCurrentProgram(2);
    processor.setParameter(ParameterIndex::frequency, 0.9f);
    // Makes sure the processor really moved away from the saved state, so a restore that did
    // nothing would fail below.
    ASSERT_FALSE(ProcessorState(processor) == before);

    processor.setStateInformation(saved.getData(), (int)saved.getSize());

    ProcessorState after(processor);
    EXPECT_EQ(after.parameters, before.parameters);
    EXPECT_EQ(after.resistance, before.resistance);
    EXPECT_EQ(after.rangeDb, before.rangeDb);
    EXPECT_EQ(after.hfOnly, before.hfOnly);
    EXPECT_EQ(after.listenMode, before.listenMode);
    // The restore leaves the program at 2 even though the saved bytes came from program 1.
    EXPECT_EQ(after.program, 2); // settings hold values, not a program
    EXPECT_EQ(settingsOf(processor), saved);
}

TEST(Settings, RestoreIntoAFreshProcessor)
{
    ChangedProcessor changed;
    const auto saved = settingsOf(changed.processor);

    Dqm359AudioProcessor reopened;
    reopened.setStateInformation(saved.getData(), (int)saved.getSize());
    // Preparing at another rate after the restore must not alter the restored values or the
    // engine.
    reopened.prepareToPlay(48000.0, 256);

    EXPECT_EQ(settingsOf(reopened), saved);
    EXPECT_EQ(reopened.deEsser.freqRes, changed.processor.deEsser.freqRes);
    EXPECT_EQ(reopened.deEsser.rangeDb, changed.processor.deEsser.rangeDb);
    EXPECT_FALSE(reopened.inParam->isOn);
}

TEST(Settings, RestoreTellsTheHostNothing)
{
    struct CountingListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        int changes = 0;
    } listener;

    ChangedProcessor changed;
    const auto saved = settingsOf(changed.processor);
    Dqm359AudioProcessor processor;
    processor.addListener(&listener);

    processor.setStateInformation(saved.getData(), (int)saved.getSize());

    EXPECT_EQ(listener.changes, 0);
    // The In value is still applied; the restore only skips notifying listeners.
    EXPECT_EQ(processor.getParameter(ParameterIndex::in), 0.0f);
    processor.removeListener(&listener);
}

TEST(Settings, RestoreAppliesOnlyTheUsableValues)
{
    // Attributes that are missing or not finite numbers leave their parameters alone.
    ChangedProcessor changed;
    auto& processor = changed.processor;
    const auto settings =
        settingsEnvelope("<HBXDQM359SETTINGS Version=\"0.9\" Range=\"0.25\" HF=\"nan\" Listen=\"0.5\" "
                         "In=\"inf\"/>");

    processor.setStateInformation(settings.getData(), (int)settings.getSize());

    EXPECT_EQ(processor.getParameter(ParameterIndex::frequency), 0.3f);
    EXPECT_EQ(processor.getParameter(ParameterIndex::range), 0.25f);
    EXPECT_EQ(processor.getParameter(ParameterIndex::hf), 1.0f);
    EXPECT_EQ(processor.getParameter(ParameterIndex::listenMode), 0.5f);
    EXPECT_EQ(processor.getParameter(ParameterIndex::in), 0.0f);
    // The engine follows the parameter that changed: Range 0.25 gives the expected 5 dB, and
    // Listen 0.5 gives listen mode 1.
    EXPECT_EQ(processor.deEsser.rangeDb, 5.0);
    EXPECT_EQ(processor.deEsser.listenMode, 1);
}

//==============================================================================
struct BadSettings
{
    const char* name;
    juce::MemoryBlock bytes;
    // "negative size", for example, hands over size + (-size - 5) = -5 bytes.
    int sizeAdjustment = 0; // added to the block's size when handed over
};

std::vector<BadSettings> badSettings()
{
    // Program 2 gives a valid block whose Range text is long, and the offsets used below depend on
    // that layout.
    const auto good = []
    {
        Dqm359AudioProcessor processor;
        processor.setCurrentProgram(2);
        return settingsOf(processor);
    }();

    auto withByte = [&](size_t offset, juce::uint8 value)
    {
        auto bytes = good;
        bytes[offset] = (char)value;
        return bytes;
    };

    // Overwrites only the length word at offset 4, leaving the magic, the text and the trailing
    // zero as they were.
    auto withLength = [&](juce::uint32 length)
    {
        auto bytes = good;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian(length);
        bytes.copyFrom(&littleEndian, 4, 4);
        return bytes;
    };

    // The fixed seed makes the foreign bytes the same on every run.
    juce::MemoryBlock random(200);
    juce::Random generator(3);

    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char)generator.nextInt(256);

    // Puts the same text into all five attributes, so no value parses and nothing can be applied.
    const auto value = [](const char* text)
    {
        return settingsEnvelope(juce::String("<HBXDQM359SETTINGS Version=\"1.0.0\" Frequency=\"") + text +
                                "\" Range=\"" + text + "\" HF=\"" + text + "\" Listen=\"" + text +
                                "\" In=\"" + text + "\"/>");
    };

    return {
        {"empty", {}},
        {"header only", juce::MemoryBlock(good.getData(), 8)},
        {"truncated by one byte", good, -1},
        {"truncated into the text", good, -40},
        {"negative size", good, -(int)good.getSize() - 5},
        {"wrong magic", withByte(0, 0x57)},
        {"length beyond the data", withLength((juce::uint32)good.getSize())},
        {"huge length", withLength(0xFFFFFFFFu)},
        {"length cutting the element", withLength(50)}, // ends right after an attribute
        {"length cutting a value", withLength(47)},
        {"invalid UTF-8", withByte(20, 0xFF)},
        {"foreign bytes", random},
        {"foreign tag",
         settingsEnvelope("<OTHERSETTINGS Version=\"1.0.0\" Frequency=\"0.1\" Range=\"0.1\" HF=\"1\" "
                          "Listen=\"1\" In=\"0\"/>")},
        {"tag with other case", settingsEnvelope("<hbxdqm359settings Frequency=\"0.1\"/>")},
        {"malformed XML", settingsEnvelope("<HBXDQM359SETTINGS Frequency=\"0.1\" Range=")},
        {"value without its opening quote",
         settingsEnvelope("<HBXDQM359SETTINGS Version=\"1.0.0\" Frequency=\"0.1\" Range=#0.2\" HF=\"1\"/>")},
        {"not XML", settingsEnvelope("Frequency=0.1")},
        {"empty text", settingsEnvelope("")},
        {"missing attributes", settingsEnvelope("<HBXDQM359SETTINGS Version=\"1.0.0\"/>")},
        {"NaN values", value("nan")},
        {"infinite values", value("inf")},
        {"beyond float range", value("1e300")},
        {"trailing text", value("0.1dB")},
        {"empty values", value("")},
        {"words", value("high")},
        {"padded numbers", value(" 0.1")},
        {"XML inside the envelope of other settings",
         [&]
         {
             // Breaks the magic number while the XML inside stays well formed, so the header alone
             // must cause the rejection.
             auto bytes = settingsEnvelope("<HBXDQM359SETTINGS Frequency=\"0.1\"/>");
             bytes[0] = 'X';
             return bytes;
         }()},
    };
}

TEST(Settings, MalformedInputChangesNothing)
{
    // Each case gets its own freshly changed processor, so one case cannot hide another's effect.
    for (const auto& bad : badSettings())
    {
        ChangedProcessor changed;
        const ProcessorState before(changed.processor);

        changed.processor.setStateInformation(bad.bytes.getData(),
                                              (int)bad.bytes.getSize() + bad.sizeAdjustment);

        EXPECT_TRUE(ProcessorState(changed.processor) == before) << bad.name;
    }

    ChangedProcessor changed;
    const ProcessorState before(changed.processor);
    // A null pointer must be rejected whatever size comes with it, both nonzero and zero.
    changed.processor.setStateInformation(nullptr, 117);
    changed.processor.setStateInformation(nullptr, 0);
    EXPECT_TRUE(ProcessorState(changed.processor) == before) << "null data";
}
} // namespace

// Restores the warning settings changed at the top of the file.
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
