# Fixes to JUCE's own code, applied to a copy of the module in the build tree;
# the system's installation stays untouched. Each fix is a unified diff in
# cmake/juce-patches/, made from JUCE's modules folder (paths start with the
# module's name); cmake/juce-patches/README.md says what each one fixes, which
# test shows it, and what a newer JUCE still needs.
#
#   dqm359_patch_juce_module(MODULE juce_audio_plugin_client PATCHES file.patch ...)
#
# copies MODULE whole into <build>/juce-patched, applies PATCHES in order as they
# are (no fuzz, no backup files left in the copy), and makes the copy the only
# MODULE the build sees: every JUCE target's sources and include paths are
# pointed at it, and <build>/juce-patched comes first on the include path of
# every target defined from here on, so that headers and sources alike are read
# from the copy and no header is reached twice. The copy is made again when JUCE,
# a patch or any file of the installed module changes. Call it before the
# targets that use JUCE are defined. When configuring ends, a check fails the
# configure if any target still names a file of the installed module.
function(dqm359_patch_juce_module)
    cmake_parse_arguments(ARG "" "MODULE" "PATCHES" ${ARGN})
    get_target_property(modules_dir ${ARG_MODULE} INTERFACE_JUCE_MODULE_PATH)
    set(installed "${modules_dir}/${ARG_MODULE}")
    set(copy_dir "${CMAKE_BINARY_DIR}/juce-patched")
    set(module_copy "${copy_dir}/${ARG_MODULE}")

    # The copy is redone when JUCE, a patch, or any file of the installed module changes (a
    # package update may change a file no patch touches, and keep JUCE's version); otherwise a
    # reconfigure leaves it (and everything compiled from it) alone.
    set(fingerprint "JUCE ${JUCE_VERSION} in ${modules_dir}")
    foreach(patch IN LISTS ARG_PATCHES)
        file(SHA256 "${patch}" hash)
        string(APPEND fingerprint "\n${patch} ${hash}")
    endforeach()
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${installed}/*")
    list(SORT entries)
    set(module_files "")
    set(module_folders "${installed}")
    foreach(entry IN LISTS entries)
        if(IS_DIRECTORY "${entry}")
            list(APPEND module_folders "${entry}")
        else()
            list(APPEND module_files "${entry}")
            file(SHA256 "${entry}" hash)
            file(RELATIVE_PATH name "${modules_dir}" "${entry}")
            string(APPEND fingerprint "\n  ${name} ${hash}")
        endif()
    endforeach()
    set(stamp "${module_copy}.stamp")
    set(old_fingerprint "")
    if(EXISTS "${stamp}" AND EXISTS "${module_copy}")
        file(READ "${stamp}" old_fingerprint)
    endif()

    if(NOT old_fingerprint STREQUAL fingerprint)
        find_program(DQM359_PATCH patch REQUIRED)
        # Patched in a staging folder, so that a failed patch leaves its rejects there to read
        # and no half-patched copy is ever built.
        set(staging_dir "${copy_dir}/staging")
        file(REMOVE "${stamp}")
        file(REMOVE_RECURSE "${staging_dir}/${ARG_MODULE}")
        file(COPY "${installed}" DESTINATION "${staging_dir}")
        foreach(patch IN LISTS ARG_PATCHES)
            execute_process(
                COMMAND "${DQM359_PATCH}" --batch --forward --fuzz=0 --no-backup-if-mismatch -p1
                    -d "${staging_dir}" -i "${patch}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
            if(NOT result EQUAL 0)
                file(GLOB_RECURSE rejects "${staging_dir}/${ARG_MODULE}/*.rej")
                foreach(reject IN LISTS rejects)
                    file(READ "${reject}" text)
                    string(APPEND output "\n${reject}:\n${text}")
                endforeach()
                message(FATAL_ERROR
                    "${patch} does not apply to ${installed} (JUCE ${JUCE_VERSION}) without fuzz.\n"
                    "patch said:\n${output}\n"
                    "The partly patched copy stays in ${staging_dir}/${ARG_MODULE}.")
            endif()
        endforeach()
        # file(COPY) keeps the installed files' times, which may be older than objects built from
        # the last copy: date the whole copy now, so everything built from it is rebuilt.
        file(GLOB_RECURSE copied "${staging_dir}/${ARG_MODULE}/*")
        file(TOUCH_NOCREATE ${copied})
        file(REMOVE_RECURSE "${module_copy}")
        file(RENAME "${staging_dir}/${ARG_MODULE}" "${module_copy}")
        file(REMOVE_RECURSE "${staging_dir}")
        file(WRITE "${stamp}" "${fingerprint}")
    endif()

    # Every JUCE target that compiles or includes the module, whichever formats and platform
    # JUCE set up: the wrapper targets of the client module differ by platform (on macOS its
    # sources are .mm files, and the AU wrapper adds an include path of its own).
    _dqm359_regex_quote(pattern "${installed}")
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        foreach(property INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES)
            get_target_property(values ${target} ${property})
            if(values AND values MATCHES "${pattern}(/|;|$)")
                string(REGEX REPLACE "${pattern}(/|;|$)" "${module_copy}\\1" values "${values}")
                set_property(TARGET ${target} PROPERTY ${property} "${values}")
            endif()
        endforeach()
    endforeach()

    include_directories(BEFORE "${copy_dir}")
    # A build re-runs the configure, and so this step, when a patch or a file of the module
    # changes: a file edited in place is newer than the build, and one a package manager puts in
    # place, however old its date, renames it into its folder, which makes the folder newer.
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${ARG_PATCHES} ${module_files} ${module_folders})

    set_property(GLOBAL APPEND PROPERTY DQM359_PATCHED_JUCE_MODULES "${installed}")
    get_property(check_deferred GLOBAL PROPERTY DQM359_PATCHED_JUCE_CHECK_DEFERRED)
    if(NOT check_deferred)
        set_property(GLOBAL PROPERTY DQM359_PATCHED_JUCE_CHECK_DEFERRED TRUE)
        cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _dqm359_check_patched_juce_modules)
    endif()
endfunction()

# Fails the configure when a target of the whole build still compiles or includes a file of
# an installed module that was patched, or compiles without the copy first on its include
# path: either would build JUCE's unfixed code, or reach one header twice.
function(_dqm359_check_patched_juce_modules)
    set(copy_dir "${CMAKE_BINARY_DIR}/juce-patched")
    get_property(modules GLOBAL PROPERTY DQM359_PATCHED_JUCE_MODULES)
    set(directories "${PROJECT_SOURCE_DIR}")
    set(problems "")
    while(directories)
        list(POP_FRONT directories dir)
        get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${subdirs})
        get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            set(properties INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES)
            if(NOT type STREQUAL "INTERFACE_LIBRARY")
                list(APPEND properties SOURCES INCLUDE_DIRECTORIES)
                get_target_property(includes ${target} INCLUDE_DIRECTORIES)
                list(FIND includes "${copy_dir}" at)
                if(NOT type STREQUAL "UTILITY" AND NOT at EQUAL 0)
                    string(APPEND problems "\n  ${target}: ${copy_dir} is not first on its include path")
                endif()
            endif()
            foreach(property IN LISTS properties)
                get_target_property(values ${target} ${property})
                foreach(installed IN LISTS modules)
                    _dqm359_regex_quote(pattern "${installed}")
                    foreach(value IN LISTS values)
                        if(value MATCHES "^${pattern}(/|$)")
                            string(APPEND problems "\n  ${target} ${property}: ${value}")
                        endif()
                    endforeach()
                endforeach()
            endforeach()
        endforeach()
    endwhile()
    if(problems)
        message(FATAL_ERROR "Installed JUCE code that a patch fixes would be built:${problems}\n"
            "See cmake/Dqm359JucePatches.cmake.")
    endif()
endfunction()

function(_dqm359_regex_quote out_var text)
    string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" quoted "${text}")
    set(${out_var} "${quoted}" PARENT_SCOPE)
endfunction()
