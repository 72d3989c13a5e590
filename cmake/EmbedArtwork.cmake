# Turns the panel's PNG artwork into byte arrays: run as
#   cmake -DLIST=<entries file> -DSOURCE_DIR=<resources> -DOUT_CPP=<.cpp> -DOUT_H=<.h> -P EmbedArtwork.cmake
# Each line of the entries file is "<Class>|<path below SOURCE_DIR>"; the array is named
# resource_<Class>_<file name with every other character than a letter, digit or _
# turned into _, and a leading digit prefixed with _>, its length <array>Size.

cmake_minimum_required(VERSION 3.22)

file(STRINGS "${LIST}" entries)

set(header "// Generated from resources/ by cmake/EmbedArtwork.cmake. Do not edit.\n#pragma once\n\n")
set(source "// Generated from resources/ by cmake/EmbedArtwork.cmake. Do not edit.\n#include \"EmbeddedArtwork.h\"\n")

foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 owner)
    list(GET parts 1 path)
    get_filename_component(file_name "${path}" NAME)
    string(MAKE_C_IDENTIFIER "${file_name}" id)
    if(id MATCHES "^[0-9]")
        set(id "_${id}")
    endif()
    set(name "resource_${owner}_${id}")

    file(READ "${SOURCE_DIR}/${path}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")

    string(APPEND header "/** ${path}, ${size} bytes. */\nextern const unsigned char ${name}[];\n")
    string(APPEND header "extern const int ${name}Size;\n")
    string(APPEND source "\nextern const unsigned char ${name}[] = {\n    ${bytes}\n};\n")
    string(APPEND source "extern const int ${name}Size = ${size};\n")
endforeach()

# Rewrite only on change, so that an untouched artwork set rebuilds nothing.
function(write_if_changed path content)
    set(old "")
    if(EXISTS "${path}")
        file(READ "${path}" old)
    endif()
    if(NOT old STREQUAL content)
        file(WRITE "${path}" "${content}")
    endif()
endfunction()

write_if_changed("${OUT_H}" "${header}")
write_if_changed("${OUT_CPP}" "${source}")
