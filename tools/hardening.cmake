# The hardening Debian builds its own packages with, asked of dpkg-buildflags when the build is
# configured rather than copied in, so that it follows the distribution's defaults as they change.
# Only the hardening is taken: the flags that hardening=+all gives and hardening=-all does not. The
# rest of what the tool gives (-O2, -g, the prefix maps) stays out, so the optimisation and the
# strict floating point remain the project's own.
#
# Sets TUMBRIX_HARDENING_CPPFLAGS, _CFLAGS, _CXXFLAGS and _LDFLAGS (lists) in the caller's scope; all
# empty when dpkg-buildflags is missing, which leaves a plain build that still works.
function (tumbrix_query_hardening_flags)
    set (kinds CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    foreach (kind IN LISTS kinds)
        set (TUMBRIX_HARDENING_${kind} "" PARENT_SCOPE)
    endforeach()

    find_program (TUMBRIX_DPKG_BUILDFLAGS dpkg-buildflags)
    if (NOT TUMBRIX_DPKG_BUILDFLAGS)
        message (STATUS "Hardening: dpkg-buildflags not found; building without the distribution's hardening flags")
        return()
    endif()

    foreach (kind IN LISTS kinds)
        foreach (setting with without)
            if (setting STREQUAL "with")
                set (features "+all")
            else()
                set (features "-all")
            endif()
            execute_process (
                COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=hardening=${features}"
                        "${TUMBRIX_DPKG_BUILDFLAGS}" --get ${kind}
                OUTPUT_VARIABLE flags
                OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
            if (NOT status EQUAL 0)
                message (FATAL_ERROR "Hardening: dpkg-buildflags --get ${kind} failed (${status})")
            endif()
            separate_arguments (${setting} UNIX_COMMAND "${flags}")
        endforeach()
        set (hardening ${with})
        if (without)
            list (REMOVE_ITEM hardening ${without})
        endif()
        set (TUMBRIX_HARDENING_${kind} "${hardening}" PARENT_SCOPE)
        message (STATUS "Hardening ${kind}: ${hardening}")
    endforeach()
endfunction()
