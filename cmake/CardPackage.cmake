# The Debian package of both programs: `cpack -G DEB` in a build configured
# with CARD_BUILD_PROGRAMS (scripts/package.sh does all of it). The files are
# those of the install rules; shared-library dependencies are worked out by
# dpkg-shlibdeps (package dpkg-dev) from the built programs.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME mmc-card-image)
set(CPACK_PACKAGE_VENDOR "Tavrin and Quillon maintainers")
set(CPACK_PACKAGE_CONTACT "Tavrin and Quillon maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read MMC cards into image files and write them back")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
 Tavrin reads the complete raw contents of an MMC memory card in a card
 reader into a card image file; Quillon writes such an image back onto a
 card, with a progress bar. Only removable disks are offered as cards.
 cardimage does both from a terminal, with the same checks, and converts
 images to and from raw images.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fixed window layouts are measured in Liberation Sans, and the writer's
# window texts are Chinese: without these fonts the windows show clipped text
# or empty boxes, so they are dependencies, not recommendations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-noto-cjk")
# An ordinary user opens a card through UDisks2 and its password prompt;
# root opens it without.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS udisks2)

# An example polkit rule for an administrator to copy into /etc/polkit-1/rules.d.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/polkit/49-mmc-card-removable-disks.rules
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME}/examples)

include(CPack)
