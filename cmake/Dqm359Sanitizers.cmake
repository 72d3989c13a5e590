# One sanitizer per build tree, applied to everything in it (JUCE included) so
# that reports cover the framework code our callbacks run inside.
function(dqm359_apply_sanitizer kind)
    if(kind STREQUAL "")
        return()
    elseif(kind STREQUAL "address")
        # Undefined behaviour too: both catch what damaged data does to a reader.
        set(flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    elseif(kind STREQUAL "thread")
        set(flags -fsanitize=thread)
    else()
        message(FATAL_ERROR "DQM359_SANITIZER must be empty, address (with undefined) or thread, not '${kind}'")
    endif()
    # Reports need debug information; the Debug and RelWithDebInfo flags already ask for it.
    add_compile_options(${flags} $<$<NOT:$<CONFIG:Debug,RelWithDebInfo>>:-g>)
    add_link_options(${flags})
endfunction()
