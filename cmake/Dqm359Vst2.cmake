# VST 2 headers for the plug-in and the test host, laid out where JUCE includes
# them (pluginterfaces/vst2.x/...) and generated into the build tree from
# Debian's fst-dev, so that nothing outside the build is copied or edited.

find_path(DQM359_FST_DIR fst.h PATH_SUFFIXES pluginterfaces/fst
    DOC "Directory of fst.h (Debian package fst-dev)")
if(NOT DQM359_FST_DIR)
    message(FATAL_ERROR "fst.h not found: install Debian's fst-dev (scripts/deps.sh)")
endif()

# Writes <content> to <path>, leaving the file (and its time stamp) alone when
# it already holds that text, so reconfiguring rebuilds nothing.
function(_dqm359_write_if_changed path content)
    file(WRITE "${path}.tmp" "${content}")
    configure_file("${path}.tmp" "${path}" COPYONLY)
    file(REMOVE "${path}.tmp")
endfunction()

# Headers for building the plug-in: forwards to fst's own, plus the bank record
# the VST 3 adapter writes in front of its state (VST3_CAN_REPLACE_VST2).
# Sets <out_var> to the directory to hand to juce_set_vst2_sdk_path.
function(dqm359_vst2_plugin_headers out_var)
    set(dir "${CMAKE_BINARY_DIR}/vst2-headers/plugin")
    foreach(name aeffect aeffectx)
        _dqm359_write_if_changed("${dir}/pluginterfaces/vst2.x/${name}.h"
            "#pragma once\n#include \"${DQM359_FST_DIR}/${name}.h\"\n")
    endforeach()
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vst2/vstfxstore.h"
        "${dir}/pluginterfaces/vst2.x/vstfxstore.h" COPYONLY)
    set(${out_var} "${dir}" PARENT_SCOPE)
endfunction()

# Headers for JUCE's VST 2 hosting code. fst declares
# VstSpeakerArrangement::speakers[] without a size, but the hosting code sizes
# its blocks for eight built-in speakers and writes past a flexible array; this
# variant gives the array those eight entries (field offsets unchanged).
# Sets <out_var> to an include directory.
function(dqm359_vst2_host_headers out_var)
    set(dir "${CMAKE_BINARY_DIR}/vst2-headers/host")
    set(flexible "t_fstSpeakerProperties speakers[];")
    file(READ "${DQM359_FST_DIR}/fst.h" text)
    string(FIND "${text}" "${flexible}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${DQM359_FST_DIR}/fst.h: '${flexible}' not found; "
            "check the speaker arrangement of this fst version")
    endif()
    string(REPLACE "${flexible}" "t_fstSpeakerProperties speakers[8];" text "${text}")
    _dqm359_write_if_changed("${dir}/pluginterfaces/vst2.x/fst.h" "${text}")
    foreach(name aeffect aeffectx)
        _dqm359_write_if_changed("${dir}/pluginterfaces/vst2.x/${name}.h"
            "#pragma once\n#define FST2VST 1\n#include \"fst.h\"\n")
    endforeach()
    set(${out_var} "${dir}" PARENT_SCOPE)
endfunction()
