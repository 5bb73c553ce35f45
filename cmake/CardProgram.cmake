# card_program(NAME TRANSFER LIBRARY)
#
# One of the two Qt programs, called from its own folder, which holds NAME.desktop
# and NAME.xpm (the icon's drawing) and, in qt/, the window TForm1
# (TITLEWindow.cpp, TITLE the program's name capitalised), main.cpp and NAME.qrc;
# the window draws from the toolkit-free table in library NAMEtable.
# The window goes into a library NAMEwindow of its own, so that the window tests
# and benchmarks drive the same TForm1 that the program shows; LIBRARY is the
# Qt-free transfer the window runs. Installs the program and, on a desktop
# with freedesktop.org menus, its desktop entry, its AppStream metainfo
# (packaging/metainfo/NAME.metainfo.xml) and its icon at the icon theme's
# sizes, drawn from NAME.xpm by scalepixelicon at build time.
function(card_program name)
  cmake_parse_arguments(ARG "" "TRANSFER" "" ${ARGN})
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)

  string(SUBSTRING ${name} 0 1 initial)
  string(SUBSTRING ${name} 1 -1 rest)
  string(TOUPPER ${initial} initial)
  add_library(${name}window STATIC qt/${initial}${rest}Window.cpp qt/${name}.qrc)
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
