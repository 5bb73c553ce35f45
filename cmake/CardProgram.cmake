# card_program(NAME TRANSFER LIBRARY)
#
# One of the two programs, called from its own folder, which holds NAME.desktop
# and NAME.xpm (the icon's drawing) and, in the toolkit's folder (qt/ or
# win32/, after CARD_TOOLKIT), the window TForm1 (TITLEWindow.cpp, TITLE the
# program's name capitalised) and main.cpp; the window draws from the
# toolkit-free table in library NAMEtable.
# The window goes into a library NAMEwindow of its own, so that the window tests
# and benchmarks drive the same TForm1 that the program shows; LIBRARY is the
# toolkit-free transfer the window runs.
#
# Qt: qt/NAME.qrc holds the icon. Installs the program and, on a desktop with
# freedesktop.org menus, its desktop entry, its AppStream metainfo
# (packaging/metainfo/NAME.metainfo.xml) and its icon at the icon theme's
# sizes, drawn from NAME.xpm by scalepixelicon at build time.
#
# Win32: win32/NAME.rc holds the manifest, the version and the icon, which is
# drawn from NAME.xpm at build time into <build>/icons/NAME.ico. The program
# is one static executable.
function(card_program name)
  cmake_parse_arguments(ARG "" "TRANSFER" "" ${ARGN})

  string(SUBSTRING ${name} 0 1 initial)
  string(SUBSTRING ${name} 1 -1 rest)
  string(TOUPPER ${initial} initial)
  set(window_source ${CARD_TOOLKIT}/${initial}${rest}Window.cpp)

  if(CARD_TOOLKIT STREQUAL "win32")
    add_library(${name}window STATIC ${window_source})
    target_include_directories(${name}window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/win32)
    target_link_libraries(${name}window PUBLIC ${ARG_TRANSFER} ${name}table cardwin32)

    card_windows_icon(${name})
    add_executable(${name} WIN32 win32/main.cpp win32/${name}.rc)
    target_link_libraries(${name} PRIVATE ${name}window)
    # The resource script finds the icon and the version among these.
    target_include_directories(${name} PRIVATE ${CARD_WINDOWS_ICON_DIR} ${CARD_VERSION_HEADER_DIR}
                                               ${CMAKE_CURRENT_SOURCE_DIR}/win32)
    add_dependencies(${name} ${name}icon)
    set_source_files_properties(win32/${name}.rc PROPERTIES
      OBJECT_DEPENDS "${CARD_WINDOWS_ICON_DIR}/${name}.ico;${CMAKE_CURRENT_SOURCE_DIR}/win32/${name}.manifest")
    if(MINGW)
      # wWinMain, the entry that gets the command line as UTF-16.
      target_link_options(${name} PRIVATE -municode)
    endif()
    install(TARGETS ${name} RUNTIME DESTINATION .)
    return()
  endif()

  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  add_library(${name}window STATIC ${window_source} qt/${name}.qrc)
  set_target_properties(${name}window PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${name}window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/qt)
  target_link_libraries(${name}window PUBLIC ${ARG_TRANSFER} ${name}table cardui)

  add_executable(${name} WIN32 qt/main.cpp)
  target_link_libraries(${name} PRIVATE ${name}window carddesktop)

  include(GNUInstallDirs)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(CARD_FREEDESKTOP)
    install(FILES ${name}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/metainfo/${name}.metainfo.xml
      DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    card_theme_icon(${name})
  endif()
endfunction()

# The Windows icons' folder and the sizes in each .ico: the shell's small,
# medium and large icons at 100 % to 200 % scaling, and the 256 pixels of
# Explorer's largest view.
set(CARD_WINDOWS_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(CARD_WINDOWS_ICON_SIZES 16 24 32 48 64 256)

# The version for the programs' version resources.
set(CARD_VERSION_HEADER_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CardVersion.h.in ${CARD_VERSION_HEADER_DIR}/CardVersion.h @ONLY)

# card_windows_icon(NAME): NAME.xpm of the calling folder as
# CARD_WINDOWS_ICON_DIR/NAME.ico at every size of CARD_WINDOWS_ICON_SIZES, each
# pixel a copy of one drawing pixel (ImageMagick's point filter), packed by
# icotool (icoutils); 256 pixels as PNG inside, as Windows keeps that size.
function(card_windows_icon name)
  find_program(CARD_IMAGEMAGICK_CONVERT convert REQUIRED)
  find_program(CARD_ICOTOOL icotool REQUIRED)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-icon)
  set(ico ${CARD_WINDOWS_ICON_DIR}/${name}.ico)
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${work} ${CARD_WINDOWS_ICON_DIR})
  set(pictures)
  foreach(size IN LISTS CARD_WINDOWS_ICON_SIZES)
    set(png ${work}/${name}-${size}.png)
    list(APPEND commands COMMAND ${CARD_IMAGEMAGICK_CONVERT} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.xpm
         -filter point -resize ${size}x${size}! PNG32:${png})
    if(size GREATER_EQUAL 256)
      list(APPEND pictures --raw=${png})
    else()
      list(APPEND pictures ${png})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${ico}
    ${commands}
    COMMAND ${CARD_ICOTOOL} -c -o ${ico} ${pictures}
    DEPENDS ${name}.xpm
    COMMENT "Drawing the Windows icon of ${name}"
    VERBATIM)
  add_custom_target(${name}icon ALL DEPENDS ${ico})
endfunction()

# The sizes at which menus, docks, launchers and HiDPI screens look an icon up.
set(CARD_ICON_SIZES 16 24 32 48 64 128 256)

# card_theme_icon(NAME): NAME.xpm of the calling folder at every size of
# CARD_ICON_SIZES, in an icon theme layout under the folder's build tree.
function(card_theme_icon name)
  set(theme ${CMAKE_CURRENT_BINARY_DIR}/hicolor)
  set(icons)
  foreach(size IN LISTS CARD_ICON_SIZES)
    list(APPEND icons ${theme}/${size}x${size}/apps/${name}.png)
  endforeach()
  add_custom_command(OUTPUT ${icons}
    COMMAND scalepixelicon ${CMAKE_CURRENT_SOURCE_DIR}/${name}.xpm ${name} ${theme} ${CARD_ICON_SIZES}
    DEPENDS ${name}.xpm scalepixelicon
    COMMENT "Drawing the icon of ${name} at the theme sizes"
    VERBATIM)
  add_custom_target(${name}icons ALL DEPENDS ${icons})
  install(DIRECTORY ${theme} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endfunction()
