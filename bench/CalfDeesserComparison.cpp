// Side-by-side throughput of our engine and Calf Deesser (LV2, hosted through lilv)
// on the same generated voice-like stereo audio at 48 kHz in 512-sample blocks.
// Two comparisons: our defaults against Calf in Wide mode, and our HF-only mode
// against Calf in Split mode with its split at our default band-split corner.
// Each second of audio is timed on both, alternating which goes first, so that
// both see the same machine load. Real-time factor = audio seconds / processing
// seconds (steady clock around the block loop); ratio = ours / Calf's.
//
//   dqm359_calf_comparison [--runs N] [--seconds S]
//
// Exits 2 when Calf Deesser cannot be found or hosted, 1 on bad arguments.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "bench/VoiceLikeAudio.h"
#include "dsp/HBXDeEsser.h"

namespace
{
using VoiceLikeAudio::Kind;
using VoiceLikeAudio::numChannels;
using VoiceLikeAudio::sampleRate;
using VoiceLikeAudio::TestAudio;

constexpr int blockSize = 512;
constexpr int framesPerSecond = 48000;
constexpr double defaultPotResistance = 1680.0; // the frequency knob's default position
constexpr const char* calfDeesserUri = "http://calf.sourceforge.net/plugins/Deesser";

//==============================================================================
/** One of the two comparisons: how our engine and Calf are set for it. */
struct Comparison
{
    /** Printed name. */
    const char* name;
    /** Our HF-only switch. */
    bool hfOnly;
    /** Calf's mode port: 0 Wide, 1 Split. */
    float calfMode;
    /** Calf's split frequency in Hz. */
    double calfSplitHz;
};

/** Our engine prepared for 48 kHz stereo at the frequency knob's default position,
    range 7 dB, listen mode Out. */
std::unique_ptr<HBXDeEsser> makeOurEngine(bool hfOnly)
{
    auto d = std::make_unique<HBXDeEsser>();
    d->prepareToPlay(sampleRate, numChannels);
    d->setFreqRes(defaultPotResistance, false);
    d->rangeDb = 7.0;
    d->listenMode = 0;
    d->hfOnly = hfOnly;
    return d;
}

//==============================================================================
/** Frees a lilv world. */
struct WorldDeleter
{
    void operator()(LilvWorld* w) const noexcept { lilv_world_free(w); }
};
/** Frees a lilv node. */
struct NodeDeleter
{
    void operator()(LilvNode* n) const noexcept { lilv_node_free(n); }
};
/** Deactivates and frees a plug-in instance. */
struct InstanceDeleter
{
    void operator()(LilvInstance* i) const noexcept
    {
        lilv_instance_deactivate(i);
        lilv_instance_free(i);
    }
};
using NodePtr = std::unique_ptr<LilvNode, NodeDeleter>;

/** A URID map as hosts provide it: each URI gets the next number, for good. */
class UridMap
{
public:
    /** An empty map. */
    UridMap() = default;

    /** The feature to hand to a plug-in; valid as long as this map. */
    const LV2_Feature* feature() const noexcept { return &uridFeature; }

    /** The URID of a URI, made on first use. */
    LV2_URID map(const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID)(i + 1);
        uris.emplace_back(uri);
        return (LV2_URID)uris.size();
    }

private:
    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridMap*>(handle)->map(uri);
    }

    std::vector<std::string> uris;
    LV2_URID_Map lv2Map{this, &UridMap::mapCallback};
    LV2_Feature uridFeature{LV2_URID__map, &lv2Map};

    JUCE_DECLARE_NON_COPYABLE(UridMap)
};

/** Calf Deesser's control inputs, each set explicitly: the plug-in's defaults but
    for the mode and the split frequency. */
struct CalfSetting
{
    /** Port symbol. */
    const char* symbol;
    /** Value written to the port. */
    float value;
};

/** Every control input of Calf Deesser for a comparison. */
std::vector<CalfSetting> calfSettings(const Comparison& c)
{
    return {
        {"bypass", 0.0f},     {"detection", 0.0f}, {"mode", c.calfMode}, {"threshold", 0.125f},
        {"ratio", 3.0f},      {"laxity", 15.0f},   {"makeup", 1.0f},     {"f1_freq", (float)c.calfSplitHz},
        {"f2_freq", 4500.0f}, {"f1_level", 1.0f},  {"f2_level", 4.0f},   {"f2_q", 1.0f},
        {"sc_listen", 0.0f}};
}

/** Calf Deesser found through lilv, and its port layout. */
class CalfHost
{
public:
    /** Loads the LV2 world and finds the plug-in; error says why when it returns
        nullptr. */
    static std::unique_ptr<CalfHost> find(std::string& error)
    {
        auto host = std::make_unique<CalfHost>();
        lilv_world_load_all(host->world.get());
        const NodePtr uri(lilv_new_uri(host->world.get(), calfDeesserUri));
        host->plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(host->world.get()), uri.get());
        if (host->plugin == nullptr)
        {
            error = std::string("Calf Deesser (") + calfDeesserUri +
                    ") is not installed: install Debian's calf-plugins, or set LV2_PATH";
            return nullptr;
        }
        return host->readPorts(error) ? std::move(host) : nullptr;
    }

    /** Where the plug-in's binary was found. */
    std::string libraryPath() const
    {
        const auto* uri = lilv_plugin_get_library_uri(plugin);
        char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
        std::string result = path != nullptr ? path : lilv_node_as_uri(uri);
        lilv_free(path);
        return result;
    }

    /** A running instance at 48 kHz with every port connected. */
    class Instance
    {
    public:
        /** Runs the plug-in over one block from in to out (per channel). */
        void run(const float* const* in, float* const* out, int numSamples) noexcept
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                lilv_instance_connect_port(instance.get(), host.audioIn[(size_t)ch],
                                           const_cast<float*>(in[ch]));
                lilv_instance_connect_port(instance.get(), host.audioOut[(size_t)ch], out[ch]);
            }
            // A host hands every run an empty output sequence of the full capacity.
            for (auto& buffer : atomOutputs)
            {
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
                seq->atom.type = chunkUrid;
                seq->atom.size = (std::uint32_t)(buffer.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
            }
            lilv_instance_run(instance.get(), (std::uint32_t)numSamples);
        }

        /** The gain-reduction meter (1 = none, smaller = more reduction). */
        float gainReductionMeter() const noexcept
        {
            return host.gainReductionPort >= 0 ? controls[(size_t)host.gainReductionPort] : 1.0f;
        }

        /** An instance of the host's plug-in; CalfHost::instantiate makes it run. */
        explicit Instance(CalfHost& h) : host(h) {}

    private:
        friend class CalfHost;

        CalfHost& host;
        std::vector<float> controls; // indexed by port; inputs and meters
        std::vector<std::vector<std::uint64_t>> atomInputs, atomOutputs;
        LV2_URID chunkUrid = 0;
        // Last, so that it goes before the buffers it is connected to.
        std::unique_ptr<LilvInstance, InstanceDeleter> instance;
    };

    /** A fresh, activated instance with its control inputs set; error says why when
        it returns nullptr. */
    std::unique_ptr<Instance> instantiate(const std::vector<CalfSetting>& settings, std::string& error)
    {
        auto result = std::make_unique<Instance>(*this);
        const LV2_Feature* features[] = {uridMap.feature(), nullptr};
        result->instance.reset(lilv_plugin_instantiate(plugin, sampleRate, features));
        if (result->instance == nullptr)
        {
            error = "lilv could not instantiate Calf Deesser";
            return nullptr;
        }
        auto* inst = result->instance.get();

        const auto numPorts = lilv_plugin_get_num_ports(plugin);
        result->controls.assign(numPorts, 0.0f);
        for (const auto port : controlInputs)
        {
            const auto* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, portAt(port)));
            const auto it =
                std::find_if(settings.begin(), settings.end(),
                             [&](const CalfSetting& s) { return std::strcmp(s.symbol, symbol) == 0; });
            if (it == settings.end())
            {
                error =
                    std::string("Calf Deesser has a control input this benchmark does not set: ") + symbol;
                return nullptr;
            }
            result->controls[port] = it->value;
        }
        for (std::uint32_t port = 0; port < numPorts; ++port)
            if (isControl[port])
                lilv_instance_connect_port(inst, port, &result->controls[port]);

        // Empty event sequences in; room for whatever the plug-in sends out.
        result->chunkUrid = uridMap.map(LV2_ATOM__Chunk);
        const auto sequenceUrid = uridMap.map(LV2_ATOM__Sequence);
        for (const auto port : atomIn)
        {
            auto& buffer = result->atomInputs.emplace_back(64, 0);
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
            seq->atom.type = sequenceUrid;
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            lilv_instance_connect_port(inst, port, buffer.data());
        }
        for (const auto port : atomOut)
        {
            auto& buffer = result->atomOutputs.emplace_back(8192, 0);
            lilv_instance_connect_port(inst, port, buffer.data());
        }

        lilv_instance_activate(inst);
        return result;
    }

    /** An empty LV2 world; find() loads it. */
    CalfHost() : world(lilv_world_new()) {}

private:
    const LilvPort* portAt(std::uint32_t index) const { return lilv_plugin_get_port_by_index(plugin, index); }

    bool readPorts(std::string& error)
    {
        auto* w = world.get();
        const NodePtr audioClass(lilv_new_uri(w, LILV_URI_AUDIO_PORT));
        const NodePtr controlClass(lilv_new_uri(w, LILV_URI_CONTROL_PORT));
        const NodePtr atomClass(lilv_new_uri(w, LV2_ATOM__AtomPort));
        const NodePtr inputClass(lilv_new_uri(w, LILV_URI_INPUT_PORT));

        const auto numPorts = lilv_plugin_get_num_ports(plugin);
        isControl.assign(numPorts, false);
        for (std::uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = portAt(i);
            const bool input = lilv_port_is_a(plugin, port, inputClass.get());
            const auto* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, audioClass.get()))
                (input ? audioIn : audioOut).push_back(i);
            else if (lilv_port_is_a(plugin, port, controlClass.get()))
            {
                isControl[i] = true;
                if (input)
                    controlInputs.push_back(i);
                else if (std::strcmp(symbol, "compression") == 0)
                    gainReductionPort = (int)i;
            }
            else if (lilv_port_is_a(plugin, port, atomClass.get()))
                (input ? atomIn : atomOut).push_back(i);
            else
            {
                error =
                    std::string("Calf Deesser has a port of a kind this benchmark cannot connect: ") + symbol;
                return false;
            }
        }
        if (audioIn.size() != numChannels || audioOut.size() != numChannels)
        {
            error = "Calf Deesser is not a stereo in, stereo out plug-in here";
            return false;
        }
        return true;
    }

    std::unique_ptr<LilvWorld, WorldDeleter> world;
    const LilvPlugin* plugin = nullptr;
    UridMap uridMap;
    std::vector<std::uint32_t> audioIn, audioOut, controlInputs, atomIn, atomOut;
    std::vector<bool> isControl;
    int gainReductionPort = -1;

    JUCE_DECLARE_NON_COPYABLE(CalfHost)
};

//==============================================================================
/** Summed input and output power over the frames of one kind. */
struct LevelChange
{
    /** Summed squares per kind, indexed by Kind. */
    double inPower[3] = {}, outPower[3] = {};

    /** Output level over input level in dB for a kind. */
    double db(Kind k) const
    {
        const auto i = (size_t)k;
        return inPower[i] > 0.0 && outPower[i] > 0.0 ? 10.0 * std::log10(outPower[i] / inPower[i]) : 0.0;
    }

    /** Adds one block's frames. */
    void add(const TestAudio& audio, int start, const float* const* out, int n)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto at = (size_t)(start + i);
                const auto k = (size_t)audio.kinds[at];
                inPower[k] += (double)audio.channels[ch][at] * audio.channels[ch][at];
                outPower[k] += (double)out[ch][i] * out[ch][i];
            }
    }
};

// Gate and gain reduction of our engine at defaults, sample by sample, over all
// channels' samples; printed so the audio can be seen to load the engine as meant.
void printOurGateAndReduction(const TestAudio& audio)
{
    auto d = makeOurEngine(false);
    std::vector<float> x[numChannels] = {audio.channels[0], audio.channels[1]};

    const DeEsserChannel* states[numChannels] = {d->channels[0], d->channels[1]};
    if (states[0] == nullptr || states[1] == nullptr)
        return;

    long long open = 0, reducing = 0, burstSamples = 0, burstReducing = 0, voiceSamples = 0,
              voiceReducing = 0;
    for (int i = 0; i < audio.numFrames(); ++i)
    {
        const auto kind = audio.kinds[(size_t)i];
        for (int ch = 0; ch < numChannels; ++ch)
        {
            d->processSamples(&x[ch][(size_t)i], 1, ch);
            const auto& state = *states[ch];
            const bool gr = state.gainReductionDb.load() > 0.0;
            open += state.active ? 1 : 0;
            reducing += gr ? 1 : 0;
            if (kind == Kind::burst)
            {
                ++burstSamples;
                burstReducing += gr ? 1 : 0;
            }
            else if (kind == Kind::voice)
            {
                ++voiceSamples;
                voiceReducing += gr ? 1 : 0;
            }
        }
    }

    const double total = (double)audio.numFrames() * numChannels;
    std::printf("Our engine at defaults, sample by sample: gate open on %.1f %% of samples, gain reduction "
                "on %.1f %%\n  (reducing on %.1f %% of sibilant samples and %.1f %% of voiced ones)\n",
                100.0 * open / total, 100.0 * reducing / total,
                burstSamples > 0 ? 100.0 * burstReducing / burstSamples : 0.0,
                voiceSamples > 0 ? 100.0 * voiceReducing / voiceSamples : 0.0);
}

// One untimed pass of both over the whole audio: shows that each reduces the
// sibilants, and warms up code and data before the timed runs. Calf's reduction is
// read from its meter: in Split mode its band split alone already takes about 4 dB
// off this noise, so its output level would overstate it.
bool printReduction(const TestAudio& audio, const Comparison& c, CalfHost& calfHost, std::string& error)
{
    auto ours = makeOurEngine(c.hfOnly);
    auto calf = calfHost.instantiate(calfSettings(c), error);
    if (calf == nullptr)
        return false;

    std::vector<float> work[numChannels], calfOut[numChannels];
    for (int ch = 0; ch < numChannels; ++ch)
    {
        work[ch].resize(blockSize);
        calfOut[ch].resize(blockSize);
    }
    float* workPtrs[numChannels] = {work[0].data(), work[1].data()};
    float* calfOutPtrs[numChannels] = {calfOut[0].data(), calfOut[1].data()};

    LevelChange ourLevels;
    int burstBlocks = 0, burstBlocksReducing = 0, otherBlocks = 0, otherBlocksReducing = 0;
    double burstMeterDb = 0.0;
    float lowestMeter = 1.0f;
    for (int start = 0; start + blockSize <= audio.numFrames(); start += blockSize)
    {
        const float* in[numChannels] = {audio.channels[0].data() + start, audio.channels[1].data() + start};

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n(in[ch], blockSize, work[ch].begin());
        ours->processSamples(workPtrs, blockSize);
        ourLevels.add(audio, start, workPtrs, blockSize);

        calf->run(in, calfOutPtrs, blockSize);

        const float meter = calf->gainReductionMeter();
        lowestMeter = std::min(lowestMeter, meter);
        const bool hasBurst =
            std::any_of(audio.kinds.begin() + start, audio.kinds.begin() + start + blockSize,
                        [](Kind k) { return k == Kind::burst; });
        (hasBurst ? burstBlocks : otherBlocks) += 1;
        (hasBurst ? burstBlocksReducing : otherBlocksReducing) += meter < 1.0f ? 1 : 0;
        if (hasBurst)
            burstMeterDb += 20.0 * std::log10(std::max(meter, 1e-6f));
    }

    std::printf("  ours: output over input level %+.1f dB on sibilants, %+.1f dB on voice\n",
                ourLevels.db(Kind::burst), ourLevels.db(Kind::voice));
    std::printf("  Calf: gain-reduction meter below 1 after %.1f %% of blocks with sibilants (mean %+.1f dB "
                "there, lowest %+.1f dB) and %.1f %% of the others\n",
                burstBlocks > 0 ? 100.0 * burstBlocksReducing / burstBlocks : 0.0,
                burstBlocks > 0 ? burstMeterDb / burstBlocks : 0.0,
                20.0 * std::log10(std::max(lowestMeter, 1e-6f)),
                otherBlocks > 0 ? 100.0 * otherBlocksReducing / otherBlocks : 0.0);
    return true;
}

//==============================================================================
/** Processing time of one run of a comparison, in seconds. */
struct Timing
{
    double ours = 0.0, calf = 0.0;
};

int firstBlockOfSecond(int second)
{
    return (second * framesPerSecond + blockSize - 1) / blockSize;
}

bool timeComparison(const TestAudio& audio, const Comparison& c, CalfHost& calfHost, Timing& timing,
                    std::string& error)
{
    auto ours = makeOurEngine(c.hfOnly);
    auto calf = calfHost.instantiate(calfSettings(c), error);
    if (calf == nullptr)
        return false;

    const int numBlocks = audio.numFrames() / blockSize;
    const int numSeconds = (numBlocks * blockSize + framesPerSecond - 1) / framesPerSecond;
    const size_t capacity = (size_t)(framesPerSecond / blockSize + 1) * blockSize;

    std::vector<float> ourWork[numChannels], calfIn[numChannels], calfOut[numChannels];
    for (int ch = 0; ch < numChannels; ++ch)
    {
        ourWork[ch].resize(capacity);
        calfIn[ch].resize(capacity);
        calfOut[ch].resize(capacity);
    }

    using Clock = std::chrono::steady_clock;
    Clock::duration ourTime{}, calfTime{};

    for (int second = 0; second < numSeconds; ++second)
    {
        const int first = firstBlockOfSecond(second);
        const int end = std::min(firstBlockOfSecond(second + 1), numBlocks);
        const auto frames = (size_t)(end - first) * blockSize;
        const auto offset = (size_t)first * blockSize;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            std::copy_n(audio.channels[ch].begin() + (std::ptrdiff_t)offset, frames, ourWork[ch].begin());
            std::copy_n(audio.channels[ch].begin() + (std::ptrdiff_t)offset, frames, calfIn[ch].begin());
        }

        const auto runOurs = [&]
        {
            const auto t0 = Clock::now();
            for (size_t at = 0; at < frames; at += blockSize)
            {
                float* block[numChannels] = {ourWork[0].data() + at, ourWork[1].data() + at};
                ours->processSamples(block, blockSize);
            }
            ourTime += Clock::now() - t0;
        };
        const auto runCalf = [&]
        {
            const auto t0 = Clock::now();
            for (size_t at = 0; at < frames; at += blockSize)
            {
                const float* in[numChannels] = {calfIn[0].data() + at, calfIn[1].data() + at};
                float* out[numChannels] = {calfOut[0].data() + at, calfOut[1].data() + at};
                calf->run(in, out, blockSize);
            }
            calfTime += Clock::now() - t0;
        };

        if (second % 2 == 0)
        {
            runOurs();
            runCalf();
        }
        else
        {
            runCalf();
            runOurs();
        }
    }

    timing.ours = std::chrono::duration<double>(ourTime).count();
    timing.calf = std::chrono::duration<double>(calfTime).count();
    return true;
}

std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0)
        {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    return "unknown";
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int fail(const std::string& error)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
}

bool parseArguments(int argc, char** argv, int& runs, int& seconds)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        int* target = arg == "--runs" ? &runs : arg == "--seconds" ? &seconds : nullptr;
        if (target == nullptr || i + 1 >= argc)
            return false;
        char* endOfNumber = nullptr;
        const long value = std::strtol(argv[++i], &endOfNumber, 10);
        if (*endOfNumber != '\0' || value < 1 || value > 100000)
            return false;
        *target = (int)value;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    int seconds = 100;
    if (!parseArguments(argc, argv, runs, seconds))
    {
        std::fprintf(stderr, "usage: %s [--runs N (default 5)] [--seconds S (default 100)]\n", argv[0]);
        return 1;
    }

    std::printf("CPU: %s (%u logical CPUs)\n", cpuModel().c_str(), std::thread::hardware_concurrency());
#ifdef DQM359_BENCH_BUILD_TYPE
    std::printf("Build type: %s%s\n", DQM359_BENCH_BUILD_TYPE,
                std::strcmp(DQM359_BENCH_BUILD_TYPE, "Release") == 0
                    ? ""
                    : " (figures only mean something in Release)");
#endif

    std::string error;
    auto calfHost = CalfHost::find(error);
    if (calfHost == nullptr)
        return fail(error);
    std::printf("Calf Deesser: %s from %s\n", calfDeesserUri, calfHost->libraryPath().c_str());

    constexpr juce::int64 seed = 20240611;
    const int numFrames = seconds * framesPerSecond / blockSize * blockSize;
    const TestAudio audio = VoiceLikeAudio::make(numFrames, seed);
    const double audioSeconds = numFrames / sampleRate;
    double kindShare[3] = {};
    for (const auto k : audio.kinds)
        kindShare[(size_t)k] += 100.0 / numFrames;
    std::printf("Audio: %.2f s of generated voice-like stereo at 48 kHz (seed %lld): %.1f %% voiced, %.1f %% "
                "sibilant, %.1f %% pauses; %d-sample blocks, interleaved second by second\n",
                audioSeconds, (long long)seed, kindShare[(size_t)Kind::voice], kindShare[(size_t)Kind::burst],
                kindShare[(size_t)Kind::pause], blockSize);
    printOurGateAndReduction(audio);

    const double corner = HBXDeEsser::modelBandSplit(defaultPotResistance).cornerHz;
    const Comparison comparisons[] = {
        {"our defaults vs Calf Wide", false, 0.0f, 6000.0},
        {"our HF on vs Calf Split", true, 1.0f, corner},
    };
    const size_t numComparisons = std::size(comparisons);

    for (const auto& c : comparisons)
    {
        std::printf("\n%s\n  ours: %.0f ohm pot (band split at %.1f Hz), range 7 dB, listen Out, HF %s; "
                    "multi-channel processSamples in place\n  Calf:",
                    c.name, defaultPotResistance, corner, c.hfOnly ? "on" : "off");
        for (const auto& s : calfSettings(c))
            std::printf(" %s=%g", s.symbol, (double)s.value);
        std::printf("\n");
        if (!printReduction(audio, c, *calfHost, error))
            return fail(error);
    }

    std::vector<Timing> timings[std::size(comparisons)];
    for (int run = 0; run < runs; ++run)
        for (size_t i = 0; i < numComparisons; ++i)
        {
            Timing t;
            if (!timeComparison(audio, comparisons[i], *calfHost, t, error))
                return fail(error);
            timings[i].push_back(t);
        }

    std::printf("\nReal-time factor = audio seconds / processing seconds; ratio = ours / Calf's "
                "(the goal is 2.0 or more)\n");
    for (size_t i = 0; i < numComparisons; ++i)
    {
        std::printf("\n%s\n", comparisons[i].name);
        std::vector<double> ratios;
        for (size_t r = 0; r < timings[i].size(); ++r)
        {
            const double ourRtf = audioSeconds / timings[i][r].ours;
            const double calfRtf = audioSeconds / timings[i][r].calf;
            ratios.push_back(ourRtf / calfRtf);
            std::printf("  run %zu: ours %8.1fx real time, Calf %8.1fx real time, ratio %.3f\n", r + 1,
                        ourRtf, calfRtf, ratios.back());
        }
        std::printf("  ratio min / median / max: %.3f / %.3f / %.3f\n",
                    *std::min_element(ratios.begin(), ratios.end()), median(ratios),
                    *std::max_element(ratios.begin(), ratios.end()));
    }
    return 0;
}
