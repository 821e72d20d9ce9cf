# Installing the programs like any desktop program, and the Debian package built from that install:
# `cmake --install build --prefix P` or `make install`, and `make package`.

include(GNUInstallDirs)

# Bump together with the project version.
set(KLANGOR_RELEASE_DATE "2026-12-12")
set(KLANGOR_RELEASE_DATE_RFC2822 "Sat, 12 Dec 2026 12:00:00 +0000")
# The project has no home page or mail address of its own yet. Whoever builds a package names theirs;
# nothing here may name a domain that could belong to someone else.
# Build trees configured by an earlier version hold invented values under the old setting names; they are
# dropped, so such a tree gets the same package as a fresh one.
unset(KLANGOR_HOMEPAGE CACHE)
unset(KLANGOR_MAINTAINER CACHE)
set(KLANGOR_PACKAGE_HOMEPAGE "" CACHE STRING "Home page for the package and the AppStream metadata; empty: none")
set(KLANGOR_HOMEPAGE "${KLANGOR_PACKAGE_HOMEPAGE}")
# Debian's own tools take the packager from DEBFULLNAME and DEBEMAIL; without them the address lies in
# the reserved top-level domain .invalid (RFC 6761), which belongs to no one and passes lintian.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(klangor_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(klangor_default_maintainer "KLANGOR packager <$ENV{DEBEMAIL}>")
  endif()
else()
  set(klangor_default_maintainer "KLANGOR local build <klangor@build.invalid>")
endif()
set(KLANGOR_PACKAGE_MAINTAINER "${klangor_default_maintainer}" CACHE STRING
  "Maintainer of the Debian package, \"Name <address>\"; defaults to DEBFULLNAME and DEBEMAIL")
set(KLANGOR_MAINTAINER "${KLANGOR_PACKAGE_MAINTAINER}")

# The AppStream home page and its screenshots only where a home page is given.
if(NOT KLANGOR_HOMEPAGE STREQUAL "")
  string(CONCAT KLANGOR_METAINFO_WEB_klangor1
    "  <url type=\"homepage\">${KLANGOR_HOMEPAGE}</url>\n"
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>Zwei Muster aus farbigen Rechtecken; das Kind wählt das Muster, das es gehört hat.</caption>\n"
    "      <image>${KLANGOR_HOMEPAGE}/bilder/klangor1.png</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
  string(CONCAT KLANGOR_METAINFO_WEB_klangor2
    "  <url type=\"homepage\">${KLANGOR_HOMEPAGE}</url>\n"
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>Ein Muster aus farbigen Rechtecken; das Kind drückt die Leertaste beim letzten Ton.</caption>\n"
    "      <image>${KLANGOR_HOMEPAGE}/bilder/klangor2.png</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
endif()

install(TARGETS klangor1 klangor2 klangor-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installed programs resolve all their symbols at start and keep the relocations read-only, as Debian
# builds its own programs.
foreach(program klangor1 klangor2 klangor-render)
  target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
endforeach()

# The instrument recordings made at build time. A program finds them in <its folder>/../share/klangor,
# so they must sit there relative to bin/ in every prefix.
get_property(klangor_instrument_files GLOBAL PROPERTY KLANGOR_INSTRUMENT_FILES)
if(klangor_instrument_files)
  install(FILES ${klangor_instrument_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/klangor)
endif()

# For the admin of a practice that shares one record: the server's schema and roles.
install(FILES ${PROJECT_SOURCE_DIR}/data/postgresql/klangor-server.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/klangor/postgresql)

add_subdirectory(data)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME klangor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KLANGOR-Team")
set(CPACK_PACKAGE_CONTACT "${KLANGOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "auditory training for children who find reading and listening hard")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KLANGOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT KLANGOR_HOMEPAGE STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KLANGOR_HOMEPAGE}")
endif()
# The libraries (Qt 6 widgets, FluidSynth, SDL2, ALSA) come from dpkg-shlibdeps; the soundfont is read
# at run time, so it is named here, and so is Qt's SQLite driver, a plugin the adults' record loads by name.
# Both Debian GM soundfonts provide sf2-soundfont-gm.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fluid-soundfont-gm | sf2-soundfont-gm, libqt6sql6-sqlite")
# Qt's own dialogs (saving the CSV file) speak German with these; without them they fall back to English.
# Qt's PostgreSQL driver is needed only where a practice shares one record on its server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libqt6sql6-psql")
# CPack writes the synopsis from the summary and indents these lines as Debian wants (at most 80
# columns each, an empty line between paragraphs).
set(CPACK_PACKAGE_DESCRIPTION
  "Two German-language programs for children who have difficulty with reading
and listening. Each exercise shows a pattern of coloured rectangles and plays
a short melody whose tones match the rectangles: place in time, pitch, length
and loudness.

klangor1 shows two patterns and plays one of them; the child tells which one
it heard. klangor2 shows one pattern; the child presses the space bar when the
last tone starts.

An adult chooses the instrument, the tempo, the colours and the sound device.
The sound comes from a built-in General MIDI synthesizer or from recorded
instruments.")
include(CPack)
