# JUCE's module targets carry each module's sources along with its headers, so
# every target that links one compiles the module again. These helpers keep
# JUCE compiled once per build tree.

# A static library that compiles the given JUCE modules and hands their headers
# and definitions on to whoever links it, for tests and tools that need JUCE
# without the plug-in's shared code. It holds JUCE's code only, so warnings are
# not ours to fail on there (see Dqm359Warnings.cmake).
#   dqm359_add_juce_library(target MODULES juce::... [DEFINITIONS ...])
function(dqm359_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${target} STATIC)
    target_link_libraries(${target} PRIVATE ${ARG_MODULES})
    set_target_properties(${target} PROPERTIES DQM359_JUCE_CODE_ONLY TRUE)
    target_compile_definitions(${target} PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        ${ARG_DEFINITIONS})
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# An interface library with the headers and definitions of the given JUCE
# modules but none of their sources: for a library that calls JUCE and leaves
# compiling it to the program or plug-in that links the library.
#   dqm359_add_juce_headers(target MODULES juce_core ...)
function(dqm359_add_juce_headers target)
    cmake_parse_arguments(ARG "" "" "MODULES" ${ARGN})
    add_library(${target} INTERFACE)
    foreach(module IN LISTS ARG_MODULES)
        target_include_directories(${target} INTERFACE
            $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} INTERFACE
            $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
endfunction()
