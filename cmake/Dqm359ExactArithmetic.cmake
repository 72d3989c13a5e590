# The output is defined to the last bit: a fused multiply-add rounds once where the defined
# arithmetic rounds twice. GCC fuses by default wherever the instruction set has FMA (AVX-512,
# arm64, -march=native), clang within an expression; neither may, on any code that computes
# output or the reference it is tested against.
#   dqm359_exact_arithmetic(target ...)
function(dqm359_exact_arithmetic)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-ffp-contract=off>)
    endforeach()
endfunction()
