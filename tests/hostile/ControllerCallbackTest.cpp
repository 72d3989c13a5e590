// A VST 3 host that holds a lock of its own while it calls the edit controller, as Ardour does when
// it selects a program: a call back into the host from inside that call (restartComponent,
// performEdit, beginEdit, endEdit) would wait for that lock for ever. This host fails such a call and
// counts it, and still expects to hear of the program's values once its own call has returned.

#include "HostedPlugin.h"
#include "SavedSettings.h"
#include "Vst3Factory.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

namespace
{
using namespace Steinberg;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numKnobs = 5;

using Knobs = std::array<float, numKnobs>;
constexpr Knobs programs[] = {{0.5f, 0.35f, 0.0f, 0.0f, 1.0f},  // "default"
                              {0.75f, 0.3f, 1.0f, 0.0f, 1.0f},  // "Soft"
                              {0.5f, 0.45f, 0.0f, 0.0f, 1.0f}}; // "Strong"

/** Objects of this host live on the stack: reference counts are not needed. */
#define DQM359_NO_REFCOUNT                                                                                   \
    uint32 PLUGIN_API addRef() override                                                                      \
    {                                                                                                        \
        return 1;                                                                                            \
    }                                                                                                        \
    uint32 PLUGIN_API release() override                                                                     \
    {                                                                                                        \
        return 1;                                                                                            \
    }

/** The host's side of the edit controller. While the host is inside a call of its own, any call
    back fails and is counted. */
class LockingHostHandler : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    DQM359_NO_REFCOUNT

    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return answer(); }
    tresult PLUGIN_API performEdit(Vst::ParamID, Vst::ParamValue) override { return answer(); }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return answer(); }

    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        if (insideOwnCall)
            return answer();

        if ((flags & Vst::kParamValuesChanged) != 0)
            ++valuesChangedRestarts;

        return kResultOk;
    }

    std::atomic<bool> insideOwnCall{false};
    std::atomic<int> callsFromInside{0}, valuesChangedRestarts{0};

private:
    tresult answer()
    {
        if (!insideOwnCall)
            return kResultOk;

        ++callsFromInside;
        return kResultFalse;
    }
};

/** A stream in memory for the component's saved state. */
class MemoryStream : public IBStream
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IBStream::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    DQM359_NO_REFCOUNT

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32)juce::jmin((size_t)juce::jmax(0, numBytes), bytes.getSize() - position);
        std::memcpy(buffer, static_cast<const char*>(bytes.getData()) + position, (size_t)n);
        position += (size_t)n;

        if (numBytesRead != nullptr)
            *numBytesRead = n;

        return kResultOk;
    }

    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (position + (size_t)numBytes > bytes.getSize())
            bytes.setSize(position + (size_t)numBytes);

        std::memcpy(static_cast<char*>(bytes.getData()) + position, buffer, (size_t)numBytes);
        position += (size_t)numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet   ? 0
                          : mode == kIBSeekCur ? (int64)position
                                               : (int64)bytes.getSize();
        position = (size_t)juce::jlimit((int64)0, (int64)bytes.getSize(), base + pos);

        if (result != nullptr)
            *result = (int64)position;

        return kResultOk;
    }

    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos != nullptr)
            *pos = (int64)position;

        return kResultOk;
    }

    juce::MemoryBlock bytes;

private:
    size_t position = 0;
};

#undef DQM359_NO_REFCOUNT

/** The plug-in's component and edit controller, created, connected and started the way a VST 3
    host does it, with the handler above. */
class RawVst3Plugin
{
public:
    RawVst3Plugin(const Vst3Factory& factory, Vst::IComponentHandler& handler)
    {
        for (const auto& info : factory.getClasses())
            if (info.category == kVstAudioEffectClass)
                component =
                    static_cast<Vst::IComponent*>(factory.createInstance(info.classId, Vst::IComponent::iid));

        if (component == nullptr || component->initialize(nullptr) != kResultOk)
            return;

        componentInitialised = true;
        TUID controllerId{};

        if (component->getControllerClassId(controllerId) != kResultTrue)
            return;

        juce::String controllerClass;

        for (auto byte : controllerId)
            controllerClass
                << juce::String::toHexString((int)(unsigned char)byte).paddedLeft('0', 2).toUpperCase();

        controller = static_cast<Vst::IEditController*>(
            factory.createInstance(controllerClass, Vst::IEditController::iid));

        if (controller == nullptr || controller->initialize(nullptr) != kResultOk)
            return;

        controllerInitialised = true;
        component->queryInterface(Vst::IConnectionPoint::iid, (void**)&componentConnection);
        controller->queryInterface(Vst::IConnectionPoint::iid, (void**)&controllerConnection);
        component->queryInterface(Vst::IAudioProcessor::iid, (void**)&processor);

        if (componentConnection == nullptr || controllerConnection == nullptr || processor == nullptr)
            return;

        componentConnection->connect(controllerConnection);
        controllerConnection->connect(componentConnection);
        controller->setComponentHandler(&handler);

        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockSize, sampleRate};

        active = processor->setBusArrangements(&stereo, 1, &stereo, 1) == kResultTrue &&
                 component->activateBus(Vst::kAudio, Vst::kInput, 0, true) == kResultTrue &&
                 component->activateBus(Vst::kAudio, Vst::kOutput, 0, true) == kResultTrue &&
                 processor->setupProcessing(setup) == kResultTrue &&
                 component->setActive(true) == kResultTrue;

        if (active)
            processor->setProcessing(true);
    }

    ~RawVst3Plugin()
    {
        if (active)
        {
            processor->setProcessing(false);
            component->setActive(false);
        }

        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->disconnect(controllerConnection);
            controllerConnection->disconnect(componentConnection);
        }

        for (FUnknown* object :
             std::initializer_list<FUnknown*>{processor, componentConnection, controllerConnection})
            if (object != nullptr)
                object->release();

        if (controllerInitialised)
            controller->terminate();

        if (componentInitialised)
            component->terminate();

        if (controller != nullptr)
            controller->release();

        if (component != nullptr)
            component->release();
    }

    bool isReady() const noexcept { return active; }

    Vst::IEditController& getController() const noexcept { return *controller; }

    /** The ID of the parameter with the given title, or of the program parameter for "". */
    Vst::ParamID findParameter(const juce::String& title) const
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info{};
            controller->getParameterInfo(i, info);
            const auto isProgram = (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0;

            if (title.isEmpty()
                    ? isProgram
                    : juce::String(juce::CharPointer_UTF16(
                          reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.title))) == title)
                return info.id;
        }

        ADD_FAILURE() << "no parameter " << title;
        return Vst::kNoParamId;
    }

    /** One block of silence, with no parameter changes. */
    void processBlock()
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        buffer.clear();
        Vst::AudioBusBuffers bus{};
        bus.numChannels = 2;
        bus.channelBuffers32 = const_cast<float**>(buffer.getArrayOfWritePointers());

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = data.outputs = &bus;
        EXPECT_EQ(processor->process(data), kResultTrue);
    }

    /** The parameter values in the component's saved state: what the plug-in runs. */
    std::vector<float> savedValues() const
    {
        MemoryStream stream;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return settingsValuesIn(stream.bytes);
    }

private:
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint *componentConnection = nullptr, *controllerConnection = nullptr;
    bool componentInitialised = false, controllerInitialised = false, active = false;

    JUCE_DECLARE_NON_COPYABLE(RawVst3Plugin)
};

// Each program in turn, as the host's preset menu selects them, with audio running in between.
TEST(ControllerCallbacks, AProgramSelectedThroughTheControllerNeverCallsTheHostBackFromInsideItsCall)
{
    auto loaded = HostedPlugin::instantiate(PluginFormatKind::vst3); // loads and initialises the module
    ASSERT_NE(loaded, nullptr);
    Vst3Factory factory(juce::File(DQM359_VST3_MODULE));
    ASSERT_TRUE(factory.isValid());

    LockingHostHandler handler;
    RawVst3Plugin plugin(factory, handler);
    ASSERT_TRUE(plugin.isReady());
    plugin.processBlock();

    const auto programId = plugin.findParameter({});
    const Vst::ParamID knobIds[numKnobs] = {plugin.findParameter("Frequency"), plugin.findParameter("Range"),
                                            plugin.findParameter("HF"), plugin.findParameter("ListenMode"),
                                            plugin.findParameter("In")};
    auto& controller = plugin.getController();

    for (const int program : {1, 2, 0, 2})
    {
        SCOPED_TRACE("program " + std::to_string(program));
        const auto restartsBefore = handler.valuesChangedRestarts.load();

        handler.insideOwnCall = true;
        controller.setParamNormalized(programId, program / 2.0);
        handler.insideOwnCall = false;

        EXPECT_EQ(handler.callsFromInside.load(), 0) << "calls back into the host from inside its own call";

        // What the host reads straight after its call: the program's values.
        for (int i = 0; i < numKnobs; ++i)
            EXPECT_EQ((float)controller.getParamNormalized(knobIds[i]), programs[program][(size_t)i])
                << "knob " << i;

        // What the plug-in runs.
        const auto saved = plugin.savedValues();
        ASSERT_EQ(saved.size(), (size_t)numKnobs);

        for (int i = 0; i < numKnobs; ++i)
            EXPECT_NEAR(saved[(size_t)i], programs[program][(size_t)i], 1.0e-6) << "knob " << i;

        // The host is asked to read the values back, once its call has returned: from the plug-in's
        // message loop, which runs on a thread of its own while no editor is open.
        for (int wait = 0; wait < 200 && handler.valuesChangedRestarts == restartsBefore; ++wait)
            juce::Thread::sleep(10);

        EXPECT_GT(handler.valuesChangedRestarts.load(), restartsBefore)
            << "the host never hears of the values";

        plugin.processBlock();
    }
}
} // namespace
