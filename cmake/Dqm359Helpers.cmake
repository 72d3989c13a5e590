# Small helpers shared by the project's CMake files.

# Compiler cache where available: CI and 2-core machines rebuild JUCE often.
function(dqm359_use_ccache)
    find_program(DQM359_CCACHE ccache)
    if(DQM359_CCACHE)
        set(CMAKE_C_COMPILER_LAUNCHER "${DQM359_CCACHE}" PARENT_SCOPE)
        set(CMAKE_CXX_COMPILER_LAUNCHER "${DQM359_CCACHE}" PARENT_SCOPE)
    endif()
endfunction()

# One sanitizer per build tree, applied to everything in it (JUCE included) so
# that reports cover the framework code our callbacks run inside.
function(dqm359_apply_sanitizer kind)
    if(kind STREQUAL "")
        return()
    elseif(kind STREQUAL "address")
        set(flags -fsanitize=address -fno-omit-frame-pointer)
    elseif(kind STREQUAL "thread")
        set(flags -fsanitize=thread)
    else()
        message(FATAL_ERROR "DQM359_SANITIZER must be empty, address or thread, not '${kind}'")
    endif()
    add_compile_options(${flags} -g)
    add_link_options(${flags})
endfunction()

# A static library that compiles the given JUCE modules once and hands their
# headers and definitions on to whoever links it. Used where a test or tool
# needs JUCE without the plug-in's shared code.
function(dqm359_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${target} STATIC)
    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags)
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

# A GoogleTest executable registered with CTest. In a sanitizer build tree only
# tests that name that sanitizer under SANITIZERS are built and registered.
#   dqm359_add_gtest(NAME n SOURCES ... LIBRARIES ... [SANITIZERS address thread] [LABELS ...] [TIMEOUT s])
function(dqm359_add_gtest)
    cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBRARIES;SANITIZERS;LABELS;ENVIRONMENT" ${ARGN})
    if(DQM359_SANITIZER AND NOT DQM359_SANITIZER IN_LIST ARG_SANITIZERS)
        return()
    endif()
    find_package(GTest REQUIRED)
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
    if(ARG_ENVIRONMENT)
        set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
endfunction()
