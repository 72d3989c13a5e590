/*
 * Loads a VST 3 module, calls its exported GetPluginFactory, and reads the factory the way a host
 * lists classes. The factory pointer is kept as void* and cast back by asFactory. getInfo and
 * getClasses read from the factory. createInstance turns a hex ID from getClasses back into a
 * TUID. The destructor releases the factory before the module member is closed.
 */
#include "Vst3Factory.h"

#include <pluginterfaces/base/ipluginbase.h>

namespace
{
Steinberg::IPluginFactory* asFactory(void* p)
{
    return static_cast<Steinberg::IPluginFactory*>(p);
}

// Writes each of the 16 TUID bytes as two hex digits with no separator, giving the 32-digit form
// createInstance parses back.
juce::String hexOf(const Steinberg::TUID cid)
{
    return juce::String::toHexString(cid, (int)sizeof(Steinberg::TUID), 0).toUpperCase();
}
} // namespace

Vst3Factory::Vst3Factory(const juce::File& moduleFile)
{
    // On failure factory stays null, so isValid is false and every query returns empty or null.
    if (!module.open(moduleFile.getFullPathName()))
        return;

    using GetFactory = Steinberg::IPluginFactory* (*)();

    if (auto getFactory = reinterpret_cast<GetFactory>(module.getFunction("GetPluginFactory")))
        factory = getFactory();
}

Vst3Factory::~Vst3Factory()
{
    if (factory != nullptr)
        asFactory(factory)->release();
}

Vst3Factory::Info Vst3Factory::getInfo() const
{
    Steinberg::PFactoryInfo info;

    if (factory == nullptr || asFactory(factory)->getFactoryInfo(&info) != Steinberg::kResultOk)
        return {};

    return {info.vendor, info.url, info.email, (int)info.flags};
}

juce::Array<Vst3Factory::ClassInfo> Vst3Factory::getClasses() const
{
    juce::Array<ClassInfo> classes;

    if (factory == nullptr)
        return classes;

    Steinberg::IPluginFactory2* factory2 = nullptr;

    // Only IPluginFactory2 gives PClassInfo2. A factory without it yields an empty list. The
    // reference queryInterface adds is released after the loop.
    if (asFactory(factory)->queryInterface(Steinberg::IPluginFactory2::iid, (void**)&factory2) !=
        Steinberg::kResultOk)
        return classes;

    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 info;

        // A class the factory fails to describe is skipped, so result positions can differ from
        // factory indices.
        if (factory2->getClassInfo2(i, &info) == Steinberg::kResultOk)
            classes.add({hexOf(info.cid), info.category, info.name, info.subCategories, info.vendor,
                         info.version, info.sdkVersion, (int)info.cardinality,
                         (juce::uint32)info.classFlags});
    }

    factory2->release();
    return classes;
}

Steinberg::FUnknown* Vst3Factory::createInstance(const juce::String& classId, const char* interfaceId) const
{
    Steinberg::TUID cid{};

    // Only the 32-digit form is accepted, two hex digits per TUID byte.
    if (factory == nullptr || classId.length() != 2 * (int)sizeof(cid))
        return nullptr;

    for (int i = 0; i < (int)sizeof(cid); ++i)
        cid[i] = (char)classId.substring(2 * i, 2 * i + 2).getHexValue32();

    void* object = nullptr;

    if (asFactory(factory)->createInstance(cid, interfaceId, &object) != Steinberg::kResultOk)
        return nullptr;

    return static_cast<Steinberg::FUnknown*>(object);
}
