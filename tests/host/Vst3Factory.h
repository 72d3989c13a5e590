#pragma once

#include <juce_core/juce_core.h>

namespace Steinberg
{
class FUnknown;
}

/** The plug-in factory of a VST 3 bundle, read the way a VST 3 host lists its
    classes. Open it while a JUCE host holds an instance of the bundle, so the
    module is already loaded and initialised. */
class Vst3Factory
{
public:
    /** The factory's own information. */
    struct Info
    {
        juce::String vendor, url, email;
        int flags = 0;
    };

    /** One class the factory offers (PClassInfo2 data). */
    struct ClassInfo
    {
        juce::String classId; ///< 32 upper-case hex digits
        juce::String category, name, subCategories, vendor, version, sdkVersion;
        int cardinality = 0;
        juce::uint32 classFlags = 0;
    };

    /** Opens the bundle's module (the .so inside it) and asks it for its factory. */
    explicit Vst3Factory(const juce::File& module);
    ~Vst3Factory();

    /** False when the module or its factory could not be reached. */
    bool isValid() const noexcept { return factory != nullptr; }

    Info getInfo() const;
    juce::Array<ClassInfo> getClasses() const;

    /** A new object of the class with the given ID (as getClasses gives it), asked for the
        interface interfaceId (a Steinberg::TUID), as a host that drives the plug-in's interfaces
        itself creates one. Null when the factory refuses; otherwise the caller releases it. */
    Steinberg::FUnknown* createInstance(const juce::String& classId, const char* interfaceId) const;

private:
    juce::DynamicLibrary module;
    void* factory = nullptr; // Steinberg::IPluginFactory, released in the destructor

    JUCE_DECLARE_NON_COPYABLE(Vst3Factory)
};
