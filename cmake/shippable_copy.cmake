# caseloom_add_shippable_copy(<target>)
# The executable to take to a user's machine: <build>/dist/<name>.exe, the target's image without
# its debug information and symbols (the build keeps them inside, which makes the image some
# twenty times larger), and <build>/dist/<name>.debug beside it with exactly what was taken out.
# The copy names the debug file and its checksum (a GNU debug link), so a debugger reads a crash
# of that copy against the build it came from.
# The copy is made by the target's own link step, so every build of the target, the whole build
# or `--target <name>` alone, leaves it current; as products of that step, a copy that is missing
# has the target linked again.
# Sets CASELOOM_DIST_<target> to the copy's path for the tests.
function(caseloom_add_shippable_copy target)
    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "objcopy of the cross toolchain not found: it makes the shippable ${target}")
    endif()
    set(dist "${PROJECT_BINARY_DIR}/dist")
    set(exe "${dist}/${target}.exe")
    set(debug "${dist}/${target}.debug")
    # The debug link records the file's name only, so the copy is linked from inside dist/.
    file(MAKE_DIRECTORY "${dist}")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug "$<TARGET_FILE:${target}>" "${target}.debug"
        COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${target}.debug "$<TARGET_FILE:${target}>"
                "${target}.exe"
        BYPRODUCTS "${exe}" "${debug}"
        WORKING_DIRECTORY "${dist}"
        COMMENT "Shippable ${target}.exe and its debug information in ${dist}"
        VERBATIM)
    set(CASELOOM_DIST_${target} "${exe}" PARENT_SCOPE)
endfunction()
