#!/usr/bin/env bash
# Reads the x86-64 engine's machine code as compiled and checks what no test run can show on
# one processor:
#  - no fused multiply-add anywhere: it would round once where the output rounds twice;
#  - the AVX2 copy of the one-pass routine really is AVX2 code (integer work on ymm) and
#    holds no AVX-512; the AVX-512 copy really uses zmm;
#  - everything else, the baseline copy among it, runs on any x86-64: no VEX or EVEX code.
# Usage: check-engine-instructions.sh OBJDUMP OBJECT...
set -euo pipefail
objdump="$1"
shift

"$objdump" -d -w -C --no-show-raw-insn "$@" | awk '
    function finish() {
        if (name == "") return
        if (name ~ /::avx512::/) { if (zmm) avx512 = 1 }
        else if (name ~ /::avx2::/) {
            if (avx2Int) avx2 = 1
            if (zmm || kreg) bad = bad "\n  AVX-512 in the AVX2 copy: " name
        }
        else if (vex) bad = bad "\n  VEX or EVEX code outside the AVX2 and AVX-512 copies: " name " (" vexWhat ")"
    }
    /^[0-9a-f]+ <.*>:$/ {
        finish()
        name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name)
        zmm = kreg = avx2Int = vex = 0; vexWhat = ""
        next
    }
    /^ +[0-9a-f]+:\t/ {
        split($0, part, "\t"); insn = part[2]
        split(insn, word, " "); mnemonic = word[1]
        if (mnemonic ~ /^vf(n)?m(add|sub)/) fma = fma "\n  " mnemonic " in " name
        if (insn ~ /%zmm/) zmm = 1
        if (insn ~ /%k[0-7]/) kreg = 1
        if (mnemonic ~ /^vp/ && insn ~ /%ymm/) avx2Int = 1
        if (mnemonic ~ /^v/ && !vex) { vex = 1; vexWhat = insn }
    }
    END {
        finish()
        if (fma != "") bad = bad "\nFused multiply-adds:" fma
        if (!avx2) bad = bad "\n  no AVX2 integer instruction on ymm in the AVX2 copy"
        if (!avx512) bad = bad "\n  no zmm register in the AVX-512 copy"
        if (bad != "") { print "The engine'"'"'s machine code is not as it must be:" bad; exit 1 }
        print "No FMA; the AVX2 and AVX-512 copies use their sets; the rest is baseline x86-64."
    }'
