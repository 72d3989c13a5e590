# Each flag once on a compile line. The build type's flags come from CMake alone
# (CMAKE_<LANG>_FLAGS_<CONFIG>: -O3 in Release, -O2 -g in RelWithDebInfo, -g in Debug):
# no target links juce::juce_recommended_config_flags, which repeats them. JUCE's modules
# define NDEBUG=1 outside Debug where CMake's flags add -DNDEBUG, so NDEBUG is defined as
# JUCE defines it, for every target, and CMake passes one definition.
#   dqm359_build_type_flags_once()
# Call from the top directory before any target is defined.
macro(dqm359_build_type_flags_once)
    foreach(lang C CXX)
        foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
            string(REGEX REPLACE "(^| )-DNDEBUG( |$)" " " CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
            string(STRIP "${CMAKE_${lang}_FLAGS_${config}}" CMAKE_${lang}_FLAGS_${config})
        endforeach()
    endforeach()
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
endmacro()
