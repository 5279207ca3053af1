# Run by cpack (CPACK_PROJECT_CONFIG_FILE): the packages that the wizard module needs. The
# program carries the module inside itself and loads it only for a window, so dpkg-shlibdeps
# sees no window library among the program's own; it is asked about the module here.
include(${CPACK_PLQ_STAGE}/wizard-module.cmake)
set(work ${CPACK_PLQ_STAGE}/shlibdeps)
file(MAKE_DIRECTORY ${work}/debian)
file(TOUCH ${work}/debian/control)
execute_process(COMMAND dpkg-shlibdeps -O -e${PLQ_WIZARD_MODULE_FILE}
                WORKING_DIRECTORY ${work} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps could not read the wizard module: ${err}")
endif()
# Only the window libraries: the C and C++ runtimes come with the program's own list.
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${out}")
string(REPLACE ", " ";" depends "${depends}")
list(FILTER depends INCLUDE REGEX "^libqt6")
list(JOIN depends ", " depends)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${depends}")
