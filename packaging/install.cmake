# Installation the way freedesktop and Debian expect it: the program in bin/, a desktop entry,
# the program icon in the hicolor theme, AppStream metadata, and a .deb made by CPack.
include(GNUInstallDirs)

install(TARGETS lirovane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} BUNDLE DESTINATION .)
# The sound module, which the program loads from here (src/sound_client/CMakeLists.txt): private to the
# program, so not on the library path.
install(TARGETS lirovane_sound_module LIBRARY DESTINATION ${LIROVANE_SOUND_MODULE_DESTINATION})

# The desktop entry, the metadata and the program's windows (QGuiApplication::setDesktopFileName)
# share this id; on X11 the desktop entry's StartupWMClass matches the windows' WM_CLASS instead.
set(LIROVANE_APP_ID org.example.Lirovane)
set(LIROVANE_ICON_NAME lirovane)
set(LIROVANE_HOMEPAGE "https://lirovane.example.org/" CACHE STRING "Project home page named in the package metadata")
set(LIROVANE_RELEASE_DATE 2026-12-22)
set(LIROVANE_COPYRIGHT_YEAR 2026)

if(UNIX AND NOT APPLE)
    set(pkg ${CMAKE_CURRENT_LIST_DIR})
    set(out ${CMAKE_BINARY_DIR}/packaging)

    configure_file(${pkg}/${LIROVANE_APP_ID}.metainfo.xml.in ${out}/${LIROVANE_APP_ID}.metainfo.xml @ONLY)
    configure_file(${pkg}/copyright.in ${out}/copyright @ONLY)

    # Sharp PNG renderings of the 32 x 32 picture for menus, docks and HiDPI screens; the SVG
    # drawing of the same design goes in as the scalable icon.
    set(icon_picture ${CMAKE_SOURCE_DIR}/src/resources/program_icon.xpm)
    set(icon_sizes 32 64 128 256)
    add_executable(lirovane_render_icons ${pkg}/render_icons.cpp)
    target_link_libraries(lirovane_render_icons PRIVATE Qt6::Gui)
    set(icon_files)
    foreach(size IN LISTS icon_sizes)
        list(APPEND icon_files ${out}/icons/hicolor/${size}x${size}/apps/${LIROVANE_ICON_NAME}.png)
    endforeach()
    add_custom_command(OUTPUT ${icon_files}
        COMMAND lirovane_render_icons ${icon_picture} ${out}/icons/hicolor ${LIROVANE_ICON_NAME} ${icon_sizes}
        DEPENDS lirovane_render_icons ${icon_picture}
        COMMENT "Rendering the program icon for the hicolor theme"
        VERBATIM)
    add_custom_target(lirovane_icons ALL DEPENDS ${icon_files})

    install(FILES ${pkg}/${LIROVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${out}/${LIROVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    foreach(size IN LISTS icon_sizes)
        install(FILES ${out}/icons/hicolor/${size}x${size}/apps/${LIROVANE_ICON_NAME}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${CMAKE_SOURCE_DIR}/src/resources/program_icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${LIROVANE_ICON_NAME}.svg)
    # Debian looks for the licence under the package's name, not the project's.
    install(FILES ${out}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lirovane)
endif()

# cpack -G DEB in a Release build folder makes lirovane_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lirovane)
set(CPACK_PACKAGE_VENDOR "${LIROVANE_AUTHOR_NAME}")
set(CPACK_PACKAGE_CONTACT "${LIROVANE_AUTHOR_NAME} <${LIROVANE_AUTHOR_EMAIL}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${LIROVANE_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for a karaoke collection of ten songs")
set(CPACK_PACKAGE_DESCRIPTION [[
Lirovane keeps a personal karaoke collection of ten music files (MIDI, KAR
or WAV; FLAC, OGG and MP3 play too) and plays any of them with one click.
MIDI is synthesised with FluidSynth and the system's General MIDI soundfont.
The program speaks Russian.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the libraries the program and its sound module link (Qt 6 widgets,
# FluidSynth, libsndfile, SDL2, SoundTouch) with the versions they need; the rest are what it loads by path at run time: a General
# MIDI soundfont, the fonts its layouts are measured in and Qt's Russian texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fluid-soundfont-gm | timgm6mb-soundfont, fonts-liberation, qt6-translations-l10n")
# The contact link opens the mail program through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
