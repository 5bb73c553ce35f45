# card_program(NAME TRANSFER LIBRARY)
#
# One of the two Qt programs, called from its own folder, which holds Unit1.cpp
# (the window TForm1), main.cpp, NAME.qrc, NAME.desktop and NAME.xpm. The
# window goes into a library NAMEwindow of its own, so that the window tests
# and benchmarks drive the same TForm1 that the program shows; LIBRARY is the
# Qt-free transfer the window runs. Installs the program with its desktop
# entry and icon.
function(card_program name)
  cmake_parse_arguments(ARG "" "TRANSFER" "" ${ARGN})
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)

  add_library(${name}window STATIC Unit1.cpp ${name}.qrc)
  set_target_properties(${name}window PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${name}window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}window PUBLIC ${ARG_TRANSFER} cardui)

  add_executable(${name} WIN32 main.cpp)
  target_link_libraries(${name} PRIVATE ${name}window carddesktop)

  include(GNUInstallDirs)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${name}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${name}.xpm DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps)
endfunction()
