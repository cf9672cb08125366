# cmake -DBUILD_DIR=... -DSTAGE=... -DPREFIX=/usr -DCONFIG=... -DMODULE=lib/... -P install_check.cmake
# Installs the build into STAGE the way a package build does (DESTDIR) and checks that every file
# sits where freedesktop desktops look for it, and nothing else was installed. MODULE: the sound
# module, relative to the prefix.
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
    ${MODULE}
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
        RESOLVED_DEPENDENCIES_VAR linked PRE_EXCLUDE_REGEXES "^ld-linux")
    if(unresolved)
        list(APPEND faults "the installed program needs libraries that are not found: ${unresolved}")
    endif()
    # The sound libraries come with the module, loaded after the first window: the program
    # itself must not wait for them (nor for what they pull in) before main().
    list(FILTER linked INCLUDE REGEX "lib(fluidsynth|SDL2|sndfile|SoundTouch|pulse|asound|mpg123|vorbis|FLAC|opus|ogg|jack|pipewire|instpatch|sndio|portaudio)")
    if(linked)
        list(APPEND faults "the installed program links sound libraries: ${linked}")
    endif()
    execute_process(COMMAND test -x ${root}/bin/lirovane RESULT_VARIABLE not_executable)
    if(not_executable)
        list(APPEND faults "bin/lirovane is not executable")
    endif()
endif()
if(EXISTS ${root}/${MODULE})
    file(GET_RUNTIME_DEPENDENCIES MODULES ${root}/${MODULE} UNRESOLVED_DEPENDENCIES_VAR unresolved
        RESOLVED_DEPENDENCIES_VAR resolved PRE_EXCLUDE_REGEXES "^ld-linux")
    if(unresolved)
        list(APPEND faults "the installed sound module needs libraries that are not found: ${unresolved}")
    endif()
    list(FILTER resolved INCLUDE REGEX "libfluidsynth")
    if(NOT resolved)
        list(APPEND faults "the installed sound module does not link FluidSynth: is it the sound module?")
    endif()
endif()
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "installed layout under ${STAGE}:\n  ${text}")
endif()
message(STATUS "installed layout under ${STAGE} is complete")
