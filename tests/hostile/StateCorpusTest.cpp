// Saved states as a damaged session file or a careless host hands them back: random bytes, foreign
// headers, every truncation and every single-bit flip of a saved state, sizes that lie, huge blobs.
// No case may crash the host, and the plug-in takes values only from a whole settings text.

#include "HostAudio.h"
#include "HostedPlugin.h"
#include "SavedSettings.h"
#include "Vst2Effect.h"
#include "plugin/ParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numKnobs = ParameterIndex::count;

using Bytes = std::vector<char>;
using Values = std::vector<float>;

// Every knob differs between the two, so a case that mixes them shows.
constexpr float priorKnobs[numKnobs] = {0.7f, 0.1f, 0.0f, 0.0f, 1.0f};
constexpr float sourceKnobs[numKnobs] = {0.2f, 0.9f, 1.0f, 1.0f, 0.0f};

/** What a case may leave the plug-in running. */
enum class Outcome
{
    prior,             // nothing taken: no whole settings text in the bytes
    source,            // the settings text of the state the case was made from
    priorOrSource,     // damage that may or may not reach the settings text
    priorOrNearSource, // the text itself damaged: one value may differ, or nothing is taken
};

//==============================================================================
/** One format's route for the bytes a host keeps for the plug-in: the VST 3 component state (inside
    the state JUCE's host writes) or the VST 2 chunk. */
class StateHost
{
public:
    explicit StateHost(PluginFormatKind formatToUse)
        : format(formatToUse), plugin(HostedPlugin::instantiate(format, sampleRate, blockSize))
    {
        if (plugin != nullptr && !hostaudio::prepare(*plugin, 2, sampleRate, blockSize))
            ADD_FAILURE() << "stereo refused";
    }

    ~StateHost()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    bool isValid() const { return plugin != nullptr; }

    /** The bytes a host saves for the plug-in with these knob values. */
    Bytes saveWith(const float (&knobs)[numKnobs])
    {
        for (int i = 0; i < numKnobs; ++i)
            plugin->getParameters()[i]->setValue(knobs[i]);

        // The values reach a VST 3 processor with its next audio call.
        auto block = hostaudio::makeNoise(2, blockSize, 0.1f);
        hostaudio::process(*plugin, block, blockSize);

        return save();
    }

    Bytes save()
    {
        if (format == PluginFormatKind::vst2)
        {
            Vst2Effect effect(*plugin);
            void* chunk = nullptr;
            const auto size = effect.dispatch(Vst2::effGetChunk, 0, 0, &chunk);
            return chunk != nullptr ? Bytes(static_cast<char*>(chunk), static_cast<char*>(chunk) + size)
                                    : Bytes();
        }

        juce::MemoryBlock hostState;
        plugin->getStateInformation(hostState);
        const auto component = pluginBytesIn(hostState);
        return Bytes(static_cast<const char*>(component.getData()),
                     static_cast<const char*>(component.getData()) + component.getSize());
    }

    /** Hands the bytes back as a host opening a session does. */
    void restore(const Bytes& bytes)
    {
        if (format == PluginFormatKind::vst2)
        {
            Vst2Effect(*plugin).dispatch(Vst2::effSetChunk, 0, (juce::pointer_sized_int)bytes.size(),
                                         const_cast<char*>(bytes.data()));
            return;
        }

        // JUCE's host hands the component the bytes of its IComponent element, in a sized stream.
        juce::XmlElement state("VST3PluginState");
        state.createNewChildElement("IComponent")
            ->addTextElement(juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary(state, hostState);
        plugin->setStateInformation(hostState.getData(), (int)hostState.getSize());
    }

    /** What the host shows. */
    Values hostValues() const
    {
        Values values;

        for (int i = 0; i < numKnobs; ++i)
            values.push_back(plugin->getParameters()[i]->getValue());

        return values;
    }

    /** What the plug-in would save. */
    Values savedValues() const { return savedSettingsValues(*plugin); }

private:
    PluginFormatKind format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

bool same(const Values& a, const Values& b)
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1.0e-6f)
            return false;

    return true;
}

int numSame(const Values& a, const Values& b)
{
    int n = 0;

    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += std::abs(a[i] - b[i]) <= 1.0e-6f ? 1 : 0;

    return n;
}

std::string text(const Values& values)
{
    std::ostringstream out;

    for (auto v : values)
        out << v << ' ';

    return out.str();
}

//==============================================================================
/** Byte surgery on a saved state. */
void putBigEndian32(Bytes& bytes, size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + (size_t)i] = (char)(value >> (24 - 8 * i));
}

void putLittleEndian32(Bytes& bytes, size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + (size_t)i] = (char)(value >> (8 * i));
}

void putLittleEndian64(Bytes& bytes, size_t offset, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[offset + (size_t)i] = (char)(value >> (8 * i));
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes littleEndian32(std::uint32_t v)
{
    Bytes b(4);
    putLittleEndian32(b, 0, v);
    return b;
}

Bytes littleEndian64(std::uint64_t v)
{
    Bytes b(8);
    putLittleEndian64(b, 0, v);
    return b;
}

Bytes randomBytes(juce::Random& random, size_t size)
{
    Bytes b(size);

    for (auto& c : b)
        c = (char)random.nextInt(256);

    return b;
}

/** Where the plug-in's own settings text lies in a saved state: after its 8-byte header. */
struct SettingsText
{
    size_t header = 0, begin = 0, end = 0; // end: one past the text; a zero byte follows it
};

SettingsText findSettingsText(const Bytes& state)
{
    const std::string s(state.begin(), state.end());
    const auto header = s.find("VC2!");

    if (header == std::string::npos || header + 8 > state.size())
        return {};

    std::uint32_t length = 0;
    std::memcpy(&length, state.data() + header + 4, 4); // little-endian on every host this runs on
    return {header, header + 8, header + 8 + length};
}

//==============================================================================
// A VST 3 state: a VST 2 bank behind a 16-byte header ("VstW"), whose chunk is the plug-in's
// settings followed by JUCE's adapter data (a ValueTree, its size, "JUCEPrivateData").
constexpr size_t bankOffset = 16, chunkSizeOffset = bankOffset + 156, chunkOffset = bankOffset + 160;
const std::string adapterMagic = "JUCEPrivateData";

/** The state with its chunk replaced, both size fields following. */
Bytes withChunk(const Bytes& state, const Bytes& chunk)
{
    Bytes result(state.begin(), state.begin() + (std::ptrdiff_t)chunkOffset);
    result = result + chunk;
    putBigEndian32(result, bankOffset + 4, (std::uint32_t)(result.size() - bankOffset - 8));
    putBigEndian32(result, chunkSizeOffset, (std::uint32_t)chunk.size());
    return result;
}

/** The plug-in's own bytes in a state: its header, its settings text and the zero byte after it. */
Bytes settingsBytesOf(const Bytes& state)
{
    const auto settings = findSettingsText(state);
    return Bytes(state.begin() + (std::ptrdiff_t)settings.header,
                 state.begin() + (std::ptrdiff_t)settings.end + 1);
}

/** The plug-in's settings from a VST 3 state, followed by adapter data around the given tree bytes. */
Bytes withAdapterTree(const Bytes& state, const Bytes& tree)
{
    return withChunk(state, settingsBytesOf(state) + littleEndian64(0) + tree + littleEndian64(tree.size()) +
                                bytesOf(adapterMagic));
}

/** A tree as JUCE writes one: type, properties, children. */
Bytes tree(const Bytes& propertiesAndChildren)
{
    return bytesOf(adapterMagic) + Bytes{0} + propertiesAndChildren;
}

const Bytes hugeCount{4, char(0xff), char(0xff), char(0xff), 0x7f}; // 2^31 - 1, compressed

/** A whole .vstpreset file, as one host hands it over, with one "Comp" entry for the state. */
Bytes presetFile(const Bytes& state, std::uint32_t listOffset, std::uint32_t entryCount,
                 std::uint64_t compOffset, std::uint64_t compSize)
{
    auto file =
        bytesOf("VST3") + littleEndian32(1) + bytesOf(std::string(32, '0')) + littleEndian64(listOffset);
    return file + state + bytesOf("List") + littleEndian32(entryCount) + bytesOf("Comp") +
           littleEndian64(compOffset) + littleEndian64(compSize);
}

struct CraftedCase
{
    const char* name;
    std::function<Bytes(const Bytes& state)> make;
    Outcome outcome;
};

std::vector<CraftedCase> vst3CraftedCases()
{
    constexpr std::size_t presetHeader = 48;

    const auto field = [](size_t offset, std::uint32_t value, bool bigEndian)
    {
        return [=](const Bytes& state)
        {
            auto b = state;
            bigEndian ? putBigEndian32(b, offset, value) : putLittleEndian32(b, offset, value);
            return b;
        };
    };
    const auto adapterSize = [](std::uint64_t (*size)(const Bytes&))
    {
        return [=](const Bytes& state)
        {
            auto b = state;
            putLittleEndian64(b, b.size() - adapterMagic.size() - 8, size(b));
            return b;
        };
    };

    return {
        {"header length beyond the data", field(4, 0x7ffffff0u, true), Outcome::prior},
        {"header length negative", field(4, 0xfffffff0u, true), Outcome::prior},
        {"header alone", [](const Bytes& s) { return Bytes(s.begin(), s.begin() + 12); }, Outcome::prior},
        {"bank shorter than its fields",
         [](const Bytes& s) { return Bytes(s.begin(), s.begin() + (std::ptrdiff_t)bankOffset + 100); },
         Outcome::prior},
        {"bank chunk size beyond the data", field(chunkSizeOffset, 0x7fffffffu, true), Outcome::source},
        {"bank chunk size negative", field(chunkSizeOffset, 0xffffffffu, true), Outcome::prior},
        {"bank chunk size within the settings", field(chunkSizeOffset, 20, true), Outcome::prior},
        {"bank chunk size zero", field(chunkSizeOffset, 0, true), Outcome::prior},
        {"adapter data size beyond the state",
         adapterSize([](const Bytes&) { return std::uint64_t(1) << 62; }), Outcome::source},
        {"adapter data size wraps around", adapterSize([](const Bytes&) { return ~std::uint64_t(15); }),
         Outcome::source},
        {"adapter data size reaches the chunk's start",
         adapterSize([](const Bytes& b)
                     { return (std::uint64_t)(b.size() - chunkOffset - adapterMagic.size() - 8); }),
         Outcome::source},
        {"adapter data without settings",
         [](const Bytes& s) { return withChunk(s, littleEndian64(0) + bytesOf(adapterMagic)); },
         Outcome::prior},
        {"adapter tree with 2^31 - 1 properties",
         [](const Bytes& s) { return withAdapterTree(s, tree(hugeCount)); }, Outcome::source},
        {"adapter tree with 2^31 - 1 children",
         [](const Bytes& s) {
             return withAdapterTree(s, tree(Bytes{0} + hugeCount + Bytes{'C', 0, 0, 0}));
         },
         Outcome::source},
        {"adapter value, an array of 2^31 - 1",
         [](const Bytes& s) {
             return withAdapterTree(s, tree(Bytes{1, 1, 'B', 0, 1, 1, 7} + hugeCount + Bytes{0}));
         },
         Outcome::source},
        {"adapter value, a blob of 2^31 - 1 bytes",
         [](const Bytes& s) {
             return withAdapterTree(s, tree(Bytes{1, 1, 'B', 0} + hugeCount + Bytes{8, 0}));
         },
         Outcome::source},
        {"adapter value, a text of 2^31 - 1 bytes",
         [](const Bytes& s) {
             return withAdapterTree(s, tree(Bytes{1, 1, 'B', 0} + hugeCount + Bytes{5, 0}));
         },
         Outcome::source},
        {"preset file",
         [](const Bytes& s) { return presetFile(s, presetHeader + s.size(), 1, presetHeader, s.size()); },
         Outcome::source},
        {"preset file, 2^31 - 1 entries",
         [](const Bytes& s)
         { return presetFile(s, presetHeader + s.size(), 0x7fffffffu, presetHeader, s.size()); },
         Outcome::source},
        {"preset file, list beyond the data",
         [](const Bytes& s) { return presetFile(s, 0x7ffffff0u, 1, presetHeader, s.size()); },
         Outcome::prior},
        {"preset file, list offset negative",
         [](const Bytes& s) { return presetFile(s, 0xfffffff0u, 1, presetHeader, s.size()); },
         Outcome::prior},
        {"preset file, entry offset negative",
         [](const Bytes& s)
         { return presetFile(s, presetHeader + s.size(), 1, ~std::uint64_t(15), s.size()); },
         Outcome::prior},
        {"preset file, entry size wraps around",
         [](const Bytes& s)
         { return presetFile(s, presetHeader + s.size(), 1, presetHeader, std::uint64_t(INT64_MAX)); },
         Outcome::prior},
        {"preset file, entry size negative",
         [](const Bytes& s)
         { return presetFile(s, presetHeader + s.size(), 1, presetHeader, ~std::uint64_t(0)); },
         Outcome::prior},
        {"preset file, entry on the file's own header",
         [](const Bytes& s) { return presetFile(s, presetHeader + s.size(), 1, 0, s.size()); },
         Outcome::prior},
        {"settings followed by 16 MB",
         [](const Bytes& s) { return withChunk(s, settingsBytesOf(s) + Bytes(16 << 20, 0)); },
         Outcome::source},
    };
}

std::vector<CraftedCase> vst2CraftedCases()
{
    const auto textSize = [](std::uint32_t value)
    {
        return [=](const Bytes& state)
        {
            auto b = state;
            putLittleEndian32(b, 4, value);
            return b;
        };
    };

    return {
        {"settings size beyond the data", textSize(0x7fffffffu), Outcome::prior},
        {"settings size negative", textSize(0xffffffffu), Outcome::prior},
        {"settings followed by 16 MB", [](const Bytes& s) { return s + Bytes(16 << 20, 0); },
         Outcome::source},
    };
}

//==============================================================================
class StateCorpus : public ::testing::TestWithParam<PluginFormatKind>
{
protected:
    void SetUp() override
    {
        host = std::make_unique<StateHost>(GetParam());
        ASSERT_TRUE(host->isValid());

        source = host->saveWith(sourceKnobs);
        sourceValues = host->hostValues();
        prior = host->saveWith(priorKnobs);
        priorValues = host->hostValues();

        ASSERT_FALSE(source.empty());
        settings = findSettingsText(source);
        ASSERT_GT(settings.end, settings.begin) << "no settings text in the saved state";
        ASSERT_EQ(numSame(sourceValues, priorValues), 0) << "the two states must differ in every knob";
        ASSERT_TRUE(same(host->savedValues(), priorValues));

        // Whole states restore, each over the other.
        host->restore(source);
        ASSERT_TRUE(same(host->hostValues(), sourceValues)) << text(host->hostValues());
        host->restore(prior);
        ASSERT_TRUE(same(host->hostValues(), priorValues)) << text(host->hostValues());
    }

    /** Hands one case's bytes over; returns what went wrong, or nothing. */
    std::string check(const Bytes& bytes, Outcome outcome)
    {
        host->restore(bytes);
        const auto shown = host->hostValues();
        const auto saved = host->savedValues();

        std::string fault;

        if (!same(shown, saved))
            fault = "host shows " + text(shown) + "while the plug-in saves " + text(saved);
        else if (!isAllowed(shown, outcome))
            fault = "took " + text(shown);

        if (!same(shown, priorValues))
        {
            host->restore(prior);

            if (!same(host->hostValues(), priorValues))
                fault += "; the prior state no longer restores";
        }

        return fault;
    }

    bool isAllowed(const Values& values, Outcome outcome) const
    {
        const auto isPrior = same(values, priorValues), isSource = same(values, sourceValues);

        switch (outcome)
        {
        case Outcome::prior:
            return isPrior;
        case Outcome::source:
            return isSource;
        case Outcome::priorOrSource:
            return isPrior || isSource;
        case Outcome::priorOrNearSource:
            return isPrior || numSame(values, sourceValues) >= numKnobs - 1;
        }

        return false;
    }

    /** Runs a family of cases and reports how many failed, with the first few. */
    void runFamily(const char* family, int count,
                   const std::function<std::pair<Bytes, Outcome>(int)>& makeCase,
                   const std::function<std::string(int)>& describe)
    {
        int failures = 0;
        std::string examples;

        for (int i = 0; i < count; ++i)
        {
            const auto [bytes, outcome] = makeCase(i);
            const auto fault = check(bytes, outcome);

            if (!fault.empty() && ++failures <= 5)
                examples += "\n  " + describe(i) + ": " + fault;
        }

        EXPECT_EQ(failures, 0) << failures << " of " << count << " " << family << " cases failed" << examples;
    }

    std::unique_ptr<StateHost> host;
    Bytes source, prior;
    Values sourceValues, priorValues;
    SettingsText settings;
};

TEST_P(StateCorpus, RandomBytesChangeNothing)
{
    juce::Random random(359);
    std::vector<Bytes> cases;

    for (int i = 0; i < 200; ++i)
        cases.push_back(randomBytes(random, (size_t)random.nextInt(i < 100 ? 64 : 2048)));

    // Headers the VST 3 adapter reads, and the plug-in's own, before random bytes.
    for (const auto* magic : {"VstW", "CcnK", "VST3", "VC2!"})
        for (int i = 0; i < 64; ++i)
            cases.push_back(bytesOf(magic) + randomBytes(random, (size_t)random.nextInt(i < 32 ? 32 : 2048)));

    cases.push_back(bytesOf("VstW") + randomBytes(random, 16 << 20));

    runFamily(
        "random", (int)cases.size(), [&](int i) { return std::make_pair(cases[(size_t)i], Outcome::prior); },
        [&](int i)
        { return "case " + std::to_string(i) + " (" + std::to_string(cases[(size_t)i].size()) + " bytes)"; });
}

TEST_P(StateCorpus, TruncationsTakeOnlyAWholeSettingsText)
{
    runFamily(
        "truncation", (int)source.size(),
        [&](int length)
        {
            // The text and the zero byte after it are all the plug-in needs, unless the cut leaves
            // the bytes ending as the adapter's own data does (its tree starts with that name): then
            // the adapter takes what lies before as that data, and cuts the settings short.
            const Bytes bytes(source.begin(), source.begin() + length);
            const auto whole = (size_t)length > settings.end;
            const auto endsAsAdapterData = bytes.size() >= adapterMagic.size() &&
                                           std::equal(adapterMagic.begin(), adapterMagic.end(),
                                                      bytes.end() - (std::ptrdiff_t)adapterMagic.size());
            return std::make_pair(bytes, whole
                                             ? (endsAsAdapterData ? Outcome::priorOrSource : Outcome::source)
                                             : Outcome::prior);
        },
        [](int length) { return std::to_string(length) + " bytes"; });
}

TEST_P(StateCorpus, FlippedBitsChangeAtMostWhatTheyHit)
{
    runFamily(
        "bit flip", (int)source.size() * 8,
        [&](int bit)
        {
            auto bytes = source;
            const auto at = (size_t)bit / 8;
            bytes[at] = (char)(bytes[at] ^ (1 << (bit % 8)));
            const auto inText = at >= settings.begin && at < settings.end;
            return std::make_pair(bytes, inText ? Outcome::priorOrNearSource : Outcome::priorOrSource);
        },
        [](int bit) { return "byte " + std::to_string(bit / 8) + " bit " + std::to_string(bit % 8); });
}

TEST_P(StateCorpus, SizesThatLieAreNotBelieved)
{
    const auto cases = GetParam() == PluginFormatKind::vst3 ? vst3CraftedCases() : vst2CraftedCases();

    runFamily(
        "crafted", (int)cases.size(),
        [&](int i) { return std::make_pair(cases[(size_t)i].make(source), cases[(size_t)i].outcome); },
        [&](int i) { return std::string(cases[(size_t)i].name); });
}

INSTANTIATE_TEST_SUITE_P(Formats, StateCorpus,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2),
                         [](const auto& info)
                         { return HostedPlugin::getFormatName(info.param).toStdString(); });
} // namespace
