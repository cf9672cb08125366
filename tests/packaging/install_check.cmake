# cmake -DBUILD_DIR=... -DSTAGE=... -DPREFIX=/usr -DCONFIG=... -P install_check.cmake
# Installs the build into STAGE the way a package build does (DESTDIR) and checks that every file
# sits where freedesktop desktops look for it, and nothing else was installed.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --config ${CONFIG}
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(root ${STAGE}${PREFIX})
set(expected
    bin/lirovane
    share/applications/org.example.Lirovane.desktop
    share/metainfo/org.example.Lirovane.metainfo.xml
    share/icons/hicolor/32x32/apps/lirovane.png
    share/icons/hicolor/64x64/apps/lirovane.png
    share/icons/hicolor/128x128/apps/lirovane.png
    share/icons/hicolor/256x256/apps/lirovane.png
    share/icons/hicolor/scalable/apps/lirovane.svg
    share/doc/lirovane/copyright)
set(faults)
foreach(f IN LISTS expected)
    if(NOT EXISTS ${root}/${f} OR IS_DIRECTORY ${root}/${f})
        list(APPEND faults "missing: ${PREFIX}/${f}")
    endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${root} LIST_DIRECTORIES false ${STAGE}/*)
foreach(f IN LISTS installed)
    if(NOT f IN_LIST expected)
        list(APPEND faults "not expected: ${f}")
    endif()
endforeach()
if(EXISTS ${root}/bin/lirovane)
    file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${root}/bin/lirovane UNRESOLVED_DEPENDENCIES_VAR unresolved
        PRE_EXCLUDE_REGEXES "^ld-linux")
    if(unresolved)
        list(APPEND faults "the installed program needs libraries that are not found: ${unresolved}")
    endif()
    execute_process(COMMAND test -x ${root}/bin/lirovane RESULT_VARIABLE not_executable)
    if(not_executable)
        list(APPEND faults "bin/lirovane is not executable")
    endif()
endif()
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "installed layout under ${STAGE}:\n  ${text}")
endif()
message(STATUS "installed layout under ${STAGE} is complete")
