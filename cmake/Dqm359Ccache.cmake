# Compiler cache where available: CI and 2-core machines rebuild JUCE often.
function(dqm359_use_ccache)
    find_program(DQM359_CCACHE ccache)
    if(DQM359_CCACHE)
        set(CMAKE_C_COMPILER_LAUNCHER "${DQM359_CCACHE}" PARENT_SCOPE)
        set(CMAKE_CXX_COMPILER_LAUNCHER "${DQM359_CCACHE}" PARENT_SCOPE)
    endif()
endfunction()
