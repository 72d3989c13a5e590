# Artwork compiled in as byte arrays.
#   dqm359_add_artwork_library(target SOURCE_DIR dir ENTRIES "Owner|path" ...)
# makes a static library whose header EmbeddedArtwork.h declares, for each entry,
# resource_<Owner>_<file name> and its size (see EmbedArtwork.cmake for the
# naming). Regenerated when a picture or the list changes.
set(DQM359_EMBED_ARTWORK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedArtwork.cmake")

function(dqm359_add_artwork_library target)
    cmake_parse_arguments(ARG "" "SOURCE_DIR" "ENTRIES" ${ARGN})
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(list_file "${out_dir}/artwork.txt")
    string(REPLACE ";" "\n" lines "${ARG_ENTRIES}")
    file(CONFIGURE OUTPUT "${list_file}" CONTENT "${lines}\n")

    set(pictures "")
    foreach(entry IN LISTS ARG_ENTRIES)
        string(REGEX REPLACE "^[^|]*\\|" "" path "${entry}")
        list(APPEND pictures "${ARG_SOURCE_DIR}/${path}")
    endforeach()
    list(REMOVE_DUPLICATES pictures)

    add_custom_command(
        OUTPUT "${out_dir}/EmbeddedArtwork.cpp" "${out_dir}/EmbeddedArtwork.h"
        COMMAND "${CMAKE_COMMAND}" -DLIST=${list_file} -DSOURCE_DIR=${ARG_SOURCE_DIR}
                -DOUT_CPP=${out_dir}/EmbeddedArtwork.cpp -DOUT_H=${out_dir}/EmbeddedArtwork.h
                -P "${DQM359_EMBED_ARTWORK_SCRIPT}"
        DEPENDS ${pictures} "${list_file}" "${DQM359_EMBED_ARTWORK_SCRIPT}"
        COMMENT "Embedding artwork for ${target}"
        VERBATIM)

    add_library(${target} STATIC "${out_dir}/EmbeddedArtwork.cpp")
    target_include_directories(${target} PUBLIC "${out_dir}")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
