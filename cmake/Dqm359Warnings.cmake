# A warning in the build's output is ours to fix. JUCE's code, as installed or as patched in
# the build tree, is compiled and included as the system code it is: its folders are system
# include folders (-isystem) for every target, and its sources are compiled without warnings
# (-w), wherever a target compiles them. Our own targets keep their warning flags; with
# DQM359_WARNINGS_AS_ERRORS (scripts/test.sh turns it on) any warning they give fails the build.
#   dqm359_treat_juce_as_system_code()
# Call once from the top directory, after JUCE is found; the work is done when configuring
# ends, once every target, and every patched copy of a module, is known.
option(DQM359_WARNINGS_AS_ERRORS "Fail the build on a warning in the project's own code" OFF)

function(dqm359_treat_juce_as_system_code)
    cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _dqm359_treat_juce_as_system_code)
endfunction()

function(_dqm359_treat_juce_as_system_code)
    # JUCE's targets are those its package defined in the top directory: the modules, their
    # format wrappers and SDK headers. Their folders: the modules' own, the patched copies',
    # and the SDK folders inside them.
    get_property(juce_targets DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
    set(roots "")
    foreach(target IN LISTS juce_targets)
        get_target_property(path ${target} INTERFACE_JUCE_MODULE_PATH)
        if(path)
            list(APPEND roots "${path}")
        endif()
    endforeach()
    get_property(patched GLOBAL PROPERTY DQM359_PATCHED_JUCE_MODULES)
    if(patched)
        list(APPEND roots "${CMAKE_BINARY_DIR}/juce-patched")
    endif()
    list(REMOVE_DUPLICATES roots)
    set(root_patterns "")
    foreach(root IN LISTS roots)
        string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" quoted "${root}")
        list(APPEND root_patterns "${quoted}(/|$|>)")
    endforeach()
    list(JOIN root_patterns "|" in_juce)

    set(juce_includes ${roots})
    set(juce_sources "")
    foreach(target IN LISTS juce_targets)
        get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
        foreach(include IN LISTS includes)
            if(include MATCHES "${in_juce}")
                list(APPEND juce_includes "${include}")
            endif()
        endforeach()
        get_target_property(sources ${target} INTERFACE_SOURCES)
        foreach(source IN LISTS sources)
            if(source MATCHES "^(${in_juce})" AND NOT source MATCHES "\\$<")
                list(APPEND juce_sources "${source}")
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES juce_includes)
    list(REMOVE_DUPLICATES juce_sources)

    # Marks the folders as system ones for whoever links it, without adding any to a target's path.
    add_library(dqm359_juce_system_code INTERFACE)
    set_property(TARGET dqm359_juce_system_code PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${juce_includes})

    set(directories "${PROJECT_SOURCE_DIR}")
    set(all_directories "")
    while(directories)
        list(POP_FRONT directories dir)
        list(APPEND all_directories "${dir}")
        get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${subdirs})
        get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
                # Not target_link_libraries: JUCE defines some of these targets, with either signature.
                set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES dqm359_juce_system_code)
                get_target_property(juce_only ${target} DQM359_JUCE_CODE_ONLY)
                if(DQM359_WARNINGS_AS_ERRORS AND NOT juce_only)
                    target_compile_options(${target} PRIVATE -Werror)
                endif()
            endif()
        endforeach()
    endwhile()

    # JUCE's sources are compiled by the targets that link a module, in those targets' folders.
    if(juce_sources)
        set_property(SOURCE ${juce_sources} DIRECTORY ${all_directories} APPEND PROPERTY COMPILE_OPTIONS -w)
    endif()
endfunction()
