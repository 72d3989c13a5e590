# Which plug-in formats this machine can build, and the per-format settings
# that juce_add_plugin has no argument for.

include(Dqm359Vst2)

set(DQM359_AAX_SDK_PATH "" CACHE PATH "Avid's AAX SDK; with it a macOS build adds the AAX format")

# Sets <out_var> to the formats to hand to juce_add_plugin: VST 3 and VST 2
# everywhere, AU on macOS, AAX on macOS when DQM359_AAX_SDK_PATH is set.
# Sets up the SDK paths the chosen formats need; call it before juce_add_plugin.
function(dqm359_plugin_formats out_var)
    set(formats VST3 VST)
    dqm359_vst2_plugin_headers(vst2_dir)
    juce_set_vst2_sdk_path("${vst2_dir}")
    if(APPLE)
        list(APPEND formats AU)
        if(DQM359_AAX_SDK_PATH)
            juce_set_aax_sdk_path("${DQM359_AAX_SDK_PATH}")
            list(APPEND formats AAX)
        endif()
    endif()
    set(${out_var} ${formats} PARENT_SCOPE)
endfunction()

# Settings of the format targets of <target> (<target>_VST, _AU, _AAX).
#   CHANNEL_CONFIGS   braced {in, out} pairs, e.g. "{1, 1}, {2, 2}": the AU
#                     channel list, the AAX stem formats, and the VST 2 maximum
#   AAX_PAGE_TABLE    the AAX page-table resource name
# The VST 3 target keeps the processor's own buses (one stereo bus each way by
# default), so it gets no fixed list.
function(dqm359_configure_format_targets target)
    cmake_parse_arguments(ARG "" "CHANNEL_CONFIGS;AAX_PAGE_TABLE" "" ${ARGN})
    if(TARGET ${target}_VST)
        # Linux hosts look for <name>.so, not lib<name>.so.
        set_target_properties(${target}_VST PROPERTIES PREFIX "")
        # fst marks the opcodes it has only inferred as deprecated, and notes
        # its open questions with #warning; JUCE's wrapper uses those opcodes.
        target_compile_definitions(${target}_VST PRIVATE FST_DONT_DEPRECATE_UNKNOWN=1)
        target_compile_options(${target}_VST PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wno-cpp>)
    endif()
    foreach(kind VST AU AAX)
        if(TARGET ${target}_${kind})
            target_compile_definitions(${target}_${kind} PRIVATE
                "JucePlugin_PreferredChannelConfigurations=${ARG_CHANNEL_CONFIGS}")
        endif()
    endforeach()
    if(TARGET ${target}_AAX AND ARG_AAX_PAGE_TABLE)
        target_compile_definitions(${target}_AAX PRIVATE
            "JucePlugin_AAXPageTableFile=\"${ARG_AAX_PAGE_TABLE}\"")
    endif()
endfunction()
