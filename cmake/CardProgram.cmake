# card_program(NAME DESCRIPTION TEXT)
#
# One of the two programs, called from its own folder, which holds NAME.desktop
# and NAME.xpm (the icon's drawing) and, in the toolkit's folder (qt/ or
# win32/, after CARD_TOOLKIT), the window TForm1 (TITLEWindow.cpp, TITLE the
# program's name capitalised) and main.cpp; the window makes its controls from
# the toolkit-free table and hands their events to the toolkit-free form (the
# program's behaviour: its handlers and its transfer), both through library
# NAMEform.
# The window goes into a library NAMEwindow of its own, so that the window tests
# and benchmarks drive the same TForm1 that the program shows.
#
# Qt: qt/NAME.qrc holds the icon. Installs the program and, on a desktop with
# freedesktop.org menus, its desktop entry, its AppStream metainfo
# (packaging/metainfo/NAME.metainfo.xml) and its icon at the icon theme's
# sizes, drawn from NAME.xpm by scalepixelicon at build time.
#
# Win32: the resources (manifest, version with TEXT as the file's description,
# and the icon, drawn from NAME.xpm at build time into <build>/icons/NAME.ico)
# come from templates shared by both programs (card_windows_resources). The
# program is one static executable.
function(card_program name)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})

  string(SUBSTRING ${name} 0 1 initial)
  string(SUBSTRING ${name} 1 -1 rest)
  string(TOUPPER ${initial} initial)
  set(window_source ${CARD_TOOLKIT}/${initial}${rest}Window.cpp)

  if(CARD_TOOLKIT STREQUAL "win32")
    add_library(${name}window STATIC ${window_source})
    target_link_libraries(${name}window PUBLIC ${name}form cardwin32)

    card_windows_icon(${name})
    card_windows_resources(${name} "${initial}${rest}" "${ARG_DESCRIPTION}")
    add_executable(${name} WIN32 win32/main.cpp)
    target_link_libraries(${name} PRIVATE ${name}window)
    card_add_windows_resources(${name} ${name})
    install(TARGETS ${name} RUNTIME DESTINATION .)
    return()
  endif()

  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  add_library(${name}window STATIC ${window_source} qt/${name}.qrc)
  set_target_properties(${name}window PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(${name}window PUBLIC ${name}form cardui)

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

# Where each Win32 program's resource script and manifest are configured.
set(CARD_WINDOWS_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(CARD_PROGRAM_TEMPLATES_DIR ${CMAKE_CURRENT_LIST_DIR})

# card_windows_resources(NAME TITLE DESCRIPTION): NAME's resource script and
# manifest, one template for every program, as
# CARD_WINDOWS_RESOURCE_DIR/NAME.rc and NAME.manifest: the manifest, the icon
# CARD_WINDOWS_ICON_DIR/NAME.ico and the project's version, with TITLE as the
# product name and DESCRIPTION as the file's description.
function(card_windows_resources name title description)
  set(CARD_PROGRAM_NAME ${name})
  set(CARD_PROGRAM_TITLE ${title})
  set(CARD_PROGRAM_DESCRIPTION ${description})
  configure_file(${CARD_PROGRAM_TEMPLATES_DIR}/ProgramResources.rc.in ${CARD_WINDOWS_RESOURCE_DIR}/${name}.rc @ONLY)
  configure_file(${CARD_PROGRAM_TEMPLATES_DIR}/ProgramManifest.xml.in ${CARD_WINDOWS_RESOURCE_DIR}/${name}.manifest
                 @ONLY)
endfunction()

# card_add_windows_resources(TARGET NAME): builds NAME's resources (made by
# card_windows_resources and card_windows_icon) into the Win32 program TARGET,
# with the entry that takes the command line as UTF-16. The programs and the
# tests' stand-ins for them use it alike.
function(card_add_windows_resources target name)
  set(script ${CARD_WINDOWS_RESOURCE_DIR}/${name}.rc)
  target_sources(${target} PRIVATE ${script})
  target_include_directories(${target} PRIVATE ${CARD_WINDOWS_ICON_DIR} ${CARD_WINDOWS_RESOURCE_DIR})
  add_dependencies(${target} ${name}icon)
  set_source_files_properties(${script} TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${CARD_WINDOWS_ICON_DIR}/${name}.ico;${CARD_WINDOWS_RESOURCE_DIR}/${name}.manifest")
  if(MINGW)
    # wWinMain, the entry that gets the command line as UTF-16.
    target_link_options(${target} PRIVATE -municode)
  elseif(MSVC)
    # The resource script brings the manifest; the linker is not to make one.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()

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
