# The Debian package: `cmake --build build --target package` writes
# varnelo_<version>_<arch>.deb into the build folder. Its dependencies are
# computed from the linked libraries by dpkg-shlibdeps.

# The maker's strings live in base/maker.h alone; the package reads them there.
file(STRINGS ${CMAKE_SOURCE_DIR}/base/maker.h maker_lines REGEX "constexpr char [A-Za-z]+\\[\\] = \"")
foreach(line IN LISTS maker_lines)
  if(line MATCHES "constexpr char ([A-Za-z]+)\\[\\] = \"([^\"]*)\"")
    set(maker_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
set(VARNELO_PRODUCT "${maker_ProductName}")
set(VARNELO_AUTHOR "${maker_AuthorName}")
set(VARNELO_EMAIL "${maker_EmailAddress}")
set(VARNELO_WEB_ADDRESS "${maker_WebAddress}")
set(VARNELO_MAINTAINER "${VARNELO_AUTHOR} <${VARNELO_EMAIL}>")
# Reverse-DNS of the maker's web host, as AppStream wants its ids.
string(REGEX REPLACE "^https?://([^/]+).*$" "\\1" web_host "${VARNELO_WEB_ADDRESS}")
string(REPLACE "." ";" host_parts "${web_host}")
list(REVERSE host_parts)
list(JOIN host_parts "." VARNELO_APPSTREAM_ID)

set(generated ${CMAKE_BINARY_DIR}/packaging)

# The desktop entry is named by the AppStream id; Settings > Associate writes
# and looks for the same name.
file(STRINGS ${CMAKE_SOURCE_DIR}/online/association.h desktop_line REGEX "DesktopFileName\\[\\] = ")
string(REGEX REPLACE ".*= \"([^\"]*)\".*" "\\1" desktop_file "${desktop_line}")
if(NOT desktop_file STREQUAL "${VARNELO_APPSTREAM_ID}.desktop")
  message(FATAL_ERROR "online/association.h names the desktop entry ${desktop_file}; "
    "the AppStream id asks for ${VARNELO_APPSTREAM_ID}.desktop")
endif()
install(CODE "configure_file(\"${CMAKE_SOURCE_DIR}/resources/varnelo.desktop.in\" \"${CMAKE_BINARY_DIR}/install/${desktop_file}\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/install/${desktop_file} DESTINATION share/applications)

# Icons in the sizes that desktops ask for, rendered from the one drawing.
add_executable(varnelo_svgtopng packaging/svgtopng.cpp)
target_link_libraries(varnelo_svgtopng PRIVATE Qt6::Svg Qt6::Gui)
target_compile_options(varnelo_svgtopng PRIVATE -Wall -Wextra)
set(icon_outputs)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${generated}/icons/${size}x${size}/varnelo.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}x${size}
    COMMAND varnelo_svgtopng ${CMAKE_SOURCE_DIR}/resources/icons/varnelo.svg ${size} ${png}
    DEPENDS varnelo_svgtopng ${CMAKE_SOURCE_DIR}/resources/icons/varnelo.svg
    VERBATIM)
  list(APPEND icon_outputs ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the Debian changelog, with the version filled in and
# compressed as Debian's policy asks (-n: no name or time stamp inside).
find_program(GZIP_PROGRAM gzip REQUIRED)
# Every date in the package is the last commit's (SOURCE_DATE_EPOCH, unless
# the builder sets it), so that two builds of one commit give the same bytes.
# A commit configures again, so the dates follow it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_failed)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --absolute-git-dir
      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS "${git_dir}/logs/HEAD")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
  endif()
  if(git_failed OR NOT commit_time MATCHES "^[0-9]+$")
    # Not a clone (an unpacked source tree): the files' own time.
    file(TIMESTAMP ${CMAKE_SOURCE_DIR}/CMakeLists.txt commit_time "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
set(VARNELO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
string(TIMESTAMP VARNELO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP VARNELO_YEAR "%Y" UTC)
string(TIMESTAMP VARNELO_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(packaging/debian/changelog.in ${generated}/changelog @ONLY)
configure_file(packaging/debian/copyright.in ${generated}/copyright @ONLY)
set(gz_outputs)
foreach(page varnelo.1 varnelo-cli.1)
  configure_file(doc/${page} ${generated}/man/${page} @ONLY)
  list(APPEND gz_outputs ${generated}/man/${page})
  install(FILES ${generated}/man/${page}.gz DESTINATION share/man/man1)
endforeach()
list(APPEND gz_outputs ${generated}/changelog)
set(gz_files)
foreach(file IN LISTS gz_outputs)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${file} > ${file}.gz
    DEPENDS ${file})
  list(APPEND gz_files ${file}.gz)
endforeach()
add_custom_target(varnelo_package_files ALL DEPENDS ${icon_outputs} ${gz_files})

# The picture the software centres show, taken from the built program on a
# display of its own (Qt's offscreen one when there is no X server).
add_executable(varnelo_screenshot packaging/screenshot.cpp)
target_link_libraries(varnelo_screenshot PRIVATE varnelo_ui)
set(screenshot ${generated}/screenshot.png)
add_custom_command(OUTPUT ${screenshot}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
    $<TARGET_FILE:varnelo_screenshot> ${CMAKE_SOURCE_DIR}/packaging/screenshot-sample.csv ${screenshot}
  DEPENDS varnelo_screenshot ${CMAKE_SOURCE_DIR}/packaging/screenshot-sample.csv
  VERBATIM)
add_custom_target(varnelo_screenshot_png ALL DEPENDS ${screenshot})
install(FILES ${screenshot} DESTINATION share/varnelo/screenshots RENAME main.png)

configure_file(resources/varnelo.metainfo.xml.in ${generated}/${VARNELO_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${VARNELO_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${generated}/copyright DESTINATION share/doc/varnelo)
install(FILES ${generated}/changelog.gz DESTINATION share/doc/varnelo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnelo)
set(CPACK_PACKAGE_VENDOR "${VARNELO_AUTHOR}")
set(CPACK_PACKAGE_CONTACT "${VARNELO_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop editor for CSV files")
set(CPACK_PACKAGE_DESCRIPTION
  "Varnelo shows a comma- or semicolon-separated file as a grid of text cells.
Cells are edited in place; rows and columns are added and removed, the table
is sorted by a column, searched and saved as CSV with either separator. Tables
can be exported as XML, XHTML and Excel worksheets, printed, and the window
captured as a picture. Menu texts come from language files (English, German
and French are included). The package also holds varnelo-cli, which reads and
converts CSV files from scripts with the editor's rules.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARNELO_WEB_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as Qt plugins, not linked, so dpkg-shlibdeps cannot see them: the
# SVG icon engine draws every toolbar and menu icon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Qt's own dialogs (file dialogs, standard buttons) in German and French.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# cpack runs later, in a process of its own: it is told the date there.
file(WRITE ${generated}/cpack-date.cmake
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${VARNELO_SOURCE_DATE_EPOCH})\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${generated}/cpack-date.cmake)
include(CPack)

if(BUILD_TESTING)
  # Preloaded into the packaged program to read the buttons of its Open dialog.
  add_library(varnelo_dialogprobe MODULE tests/package/dialogprobe.cpp)
  target_link_libraries(varnelo_dialogprobe PRIVATE Qt6::Widgets)
  set_target_properties(varnelo_dialogprobe PROPERTIES AUTOMOC OFF
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  add_test(NAME package
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/check_package.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
      ${PROJECT_VERSION} ${VARNELO_APPSTREAM_ID} ${VARNELO_SOURCE_DATE_EPOCH})
  set_tests_properties(package PROPERTIES LABELS package TIMEOUT 900)
endif()
