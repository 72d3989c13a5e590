# The JUCE patch step (cmake/Dqm359JucePatches.cmake), configured on a fake module as JUCE
# installs it: the copy replaces the installed module everywhere, is redone when JUCE or any
# file of the module changes and only then, applies patches without fuzz and leaves no backup
# files, and stops the configure, showing patch's rejects, when one does not apply or a target
# still names the installed module.
#   cmake -DDQM359_SOURCE_DIR=<source> -DWORK_DIR=<scratch> [-DGENERATOR=<generator>]
#         -P JucePatchesTest.cmake

set(modules "${WORK_DIR}/modules")
set(module "${modules}/fake_module")
set(build "${WORK_DIR}/build")
set(copy "${build}/juce-patched/fake_module")
set(patch_file "${WORK_DIR}/fix.patch")

function(fail message)
    message(FATAL_ERROR "${message}")
endfunction()

function(write_module body)
    file(MAKE_DIRECTORY "${module}/Wrapper")
    file(WRITE "${module}/fake_module.cpp" "${body}")
    file(WRITE "${module}/fake_module_Wrapper.mm" "// wrapper\n")
    file(WRITE "${module}/Wrapper/header.h" "// header\n")
endfunction()

set(generator_option "")
if(GENERATOR)
    set(generator_option -G "${GENERATOR}")
endif()

# Configures the fake project; sets result and output in the caller.
function(configure version)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/fake-project" -B "${build}" ${generator_option}
            "-DDQM359_SOURCE_DIR=${DQM359_SOURCE_DIR}" "-DFAKE_MODULES_DIR=${modules}"
            "-DFAKE_PATCH=${patch_file}" "-DFAKE_JUCE_VERSION=${version}" ${ARGN}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(result "${code}" PARENT_SCOPE)
    set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_success what)
    if(NOT result EQUAL 0)
        fail("${what}: configure failed:\n${output}")
    endif()
endfunction()

# Builds the fake project, which only re-runs its configure when something it depends on changed.
function(build what)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" RESULT_VARIABLE code OUTPUT_VARIABLE out
        ERROR_VARIABLE out)
    if(NOT code EQUAL 0)
        fail("${what}: build failed:\n${out}")
    endif()
endfunction()

function(expect_in_copy file expected what)
    file(READ "${copy}/${file}" text)
    if(NOT text MATCHES "${expected}")
        fail("${what}: ${file} in the copy does not hold '${expected}':\n${text}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(original "int first() { return 1; }\nint second() { return 2; }\nint third() { return 3; }\n")
write_module("${original}")
file(WRITE "${patch_file}" [=[
--- a/fake_module/fake_module.cpp
+++ b/fake_module/fake_module.cpp
@@ -1,3 +1,3 @@
 int first() { return 1; }
-int second() { return 2; }
+int second() { return 22; }
 int third() { return 3; }
]=])

# 1. The copy is patched, and every source and include path of the module points into it.
configure(7.0.5)
expect_success("first configure")
file(READ "${copy}/fake_module.cpp" text)
if(NOT text MATCHES "return 22")
    fail("the copy is not patched:\n${text}")
endif()
file(READ "${build}/report.txt" report)
if(report MATCHES "${modules}/fake_module")
    fail("a target still names the installed module:\n${report}")
endif()
foreach(expected "fake_module sources: ${copy}/fake_module.cpp" "fake_module_Wrapper sources: ${copy}/fake_module_Wrapper.mm"
        "fake_module_Wrapper includes: ${copy}/Wrapper" "directory includes: ${build}/juce-patched")
    string(FIND "${report}" "${expected}" at)
    if(at EQUAL -1)
        fail("expected '${expected}' in:\n${report}")
    endif()
endforeach()

# 2. Nothing changed: the copy stays as it is (a file dropped into it survives).
file(WRITE "${copy}/marker" "")
configure(7.0.5)
expect_success("unchanged reconfigure")
if(NOT EXISTS "${copy}/marker")
    fail("an unchanged reconfigure redid the copy")
endif()

# 3. A file the patch touches changes in place: the copy is redone from it.
write_module("${original}// updated\n")
configure(7.0.5)
expect_success("reconfigure after a touched file changed")
file(READ "${copy}/fake_module.cpp" text)
if(EXISTS "${copy}/marker" OR NOT text MATCHES "updated" OR NOT text MATCHES "return 22")
    fail("the copy was not redone from the changed file:\n${text}")
endif()

# The same through a build alone: it re-runs the configure when a patched file changes.
write_module("${original}// updated again\n")
build("build after a touched file changed")
expect_in_copy(fake_module.cpp "updated again" "a build after a touched file changed")

# 3b. A file no patch touches changes, JUCE's version staying, as a package update may do: the
# copy is redone from it.
file(WRITE "${module}/Wrapper/header.h" "// header, updated\n")
configure(7.0.5)
expect_success("reconfigure after an untouched file changed")
expect_in_copy(Wrapper/header.h "updated" "a reconfigure after an untouched file changed")

# The same through a build alone, the file put in place as a package manager does: written
# beside it, dated as packaged (before the build), renamed over it.
file(WRITE "${WORK_DIR}/header.h.new" "// header, as packaged\n")
execute_process(COMMAND touch -d "2001-01-01 00:00" "${WORK_DIR}/header.h.new" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    fail("could not date the packaged file")
endif()
file(RENAME "${WORK_DIR}/header.h.new" "${module}/Wrapper/header.h")
build("build after an untouched file was replaced")
expect_in_copy(Wrapper/header.h "as packaged" "a build after an untouched file was replaced")

# 4. Another JUCE version: the copy is redone.
file(WRITE "${copy}/marker" "")
configure(7.0.6)
expect_success("reconfigure with another version")
if(EXISTS "${copy}/marker")
    fail("a new JUCE version kept the old copy")
endif()

# 5. A patch that applies at other lines than it names (JUCE moved the code) leaves no backup of
# the file in the copy.
write_module("// one more line\n${original}")
configure(7.0.6)
expect_success("reconfigure with the code moved")
expect_in_copy(fake_module.cpp "return 22" "a patch at other lines")
file(GLOB_RECURSE backups "${build}/juce-patched/*.orig")
if(backups)
    fail("patch left files in the copy: ${backups}")
endif()

# 6. A patch that would only apply with fuzz stops the configure and shows the rejected hunk.
write_module("int first() { return 1; }\nint second() { return 2; }\nint third() { return 3; } // moved on\n")
configure(7.0.6)
if(result EQUAL 0)
    fail("a patch that needs fuzz was applied")
endif()
if(NOT output MATCHES "FAILED" OR NOT output MATCHES "return 22" OR NOT output MATCHES "\\.rej")
    fail("the failure does not show patch's rejects:\n${output}")
endif()
file(GLOB_RECURSE rejects "${build}/juce-patched/*.rej")
if(NOT rejects)
    fail("the rejects were not kept")
endif()

# 7. A target that names the installed module after the patch step stops the configure.
write_module("${original}")
configure(7.0.6 -DFAKE_LATE_TARGET=ON)
if(result EQUAL 0 OR NOT output MATCHES "late_user")
    fail("a target naming the installed module was let through:\n${output}")
endif()

message(STATUS "The JUCE patch step behaves.")
