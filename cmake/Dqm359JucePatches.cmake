# Fixes to JUCE's own code, applied to a copy of the module in the build tree;
# the system's installation stays untouched. Each fix is a unified diff in
# cmake/juce-patches/, made from JUCE's modules folder (paths start with the
# module's name), and the README lists what each one changes and why.
#
#   dqm359_patch_juce_module(MODULE juce_audio_plugin_client
#                            TARGETS juce_audio_plugin_client_VST3 ...
#                            PATCHES file.patch ...)
#
# copies MODULE, applies PATCHES in order, and points the listed JUCE
# interface targets' sources at the copy. Only the module's source files
# (.cpp, and what they include by relative path) are taken from the copy: its
# main header forwards to the installed one, so every header of the module is
# still read from one place. A fix to a header needs another route.
function(dqm359_patch_juce_module)
    cmake_parse_arguments(ARG "" "MODULE" "TARGETS;PATCHES" ${ARGN})
    get_target_property(modules_dir ${ARG_MODULE} INTERFACE_JUCE_MODULE_PATH)
    set(copy_dir "${CMAKE_BINARY_DIR}/juce-patched")
    set(module_copy "${copy_dir}/${ARG_MODULE}")

    # Redo the copy only when the patches change, so a reconfigure rebuilds nothing.
    set(fingerprint "${modules_dir}")
    foreach(patch IN LISTS ARG_PATCHES)
        file(SHA256 "${patch}" hash)
        string(APPEND fingerprint ";${patch}=${hash}")
    endforeach()
    set(stamp "${module_copy}.stamp")
    set(old_fingerprint "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" old_fingerprint)
    endif()

    if(NOT old_fingerprint STREQUAL fingerprint OR NOT EXISTS "${module_copy}")
        find_program(DQM359_PATCH patch REQUIRED)
        file(REMOVE_RECURSE "${module_copy}")
        file(COPY "${modules_dir}/${ARG_MODULE}" DESTINATION "${copy_dir}")
        # The copy keeps the installed files' times (GCC's #pragma once then takes a copied
        # header and the installed one for the same file), so a file a patch no longer changes
        # would look older than its objects: date the module's compiled sources now instead.
        file(GLOB compiled_sources "${module_copy}/*.cpp" "${module_copy}/*.mm")
        file(TOUCH_NOCREATE ${compiled_sources})
        foreach(patch IN LISTS ARG_PATCHES)
            execute_process(
                COMMAND "${DQM359_PATCH}" --batch --forward --silent -p1 -d "${copy_dir}" -i "${patch}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
            if(NOT result EQUAL 0)
                file(REMOVE_RECURSE "${module_copy}")
                message(FATAL_ERROR "${patch} does not apply to ${modules_dir}/${ARG_MODULE}:\n${output}")
            endif()
        endforeach()
        file(WRITE "${module_copy}/${ARG_MODULE}.h"
            "// Forwards to the installed header: see cmake/Dqm359JucePatches.cmake.\n"
            "#include <${ARG_MODULE}/${ARG_MODULE}.h>\n")
        file(WRITE "${stamp}" "${fingerprint}")
    endif()

    foreach(target IN LISTS ARG_TARGETS)
        get_target_property(sources ${target} INTERFACE_SOURCES)
        string(REPLACE "${modules_dir}/${ARG_MODULE}/" "${module_copy}/" sources "${sources}")
        set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
    endforeach()

    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES})
endfunction()
