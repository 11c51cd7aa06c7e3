# Writes the package's copyright file: TEMPLATE with uPlot's licence
# (UPLOT_LICENSE, as shipped by npm) folded into the machine-readable format.
#   cmake -DTEMPLATE=... -DTOLVASTRA_MAINTAINER=... -DUPLOT_LICENSE=... -DOUTPUT=...
#         -P make_copyright.cmake
if(NOT EXISTS "${UPLOT_LICENSE}")
  message(FATAL_ERROR "${UPLOT_LICENSE} is missing: run scripts/build.sh (npm ci and "
                      "tools/build-webapp.sh) before installing or packaging")
endif()
file(STRINGS "${UPLOT_LICENSE}" lines)
set(UPLOT_COPYRIGHT "")
set(UPLOT_LICENSE_TEXT "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^Copyright (\\(c\\) )?(.*)$" AND UPLOT_COPYRIGHT STREQUAL "")
    set(UPLOT_COPYRIGHT "${CMAKE_MATCH_2}")
  elseif(line STREQUAL "")
    string(APPEND UPLOT_LICENSE_TEXT " .\n")
  elseif(NOT line MATCHES "^The MIT License")
    string(APPEND UPLOT_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
# No empty paragraph lines at either end of the licence text.
string(REGEX REPLACE "^( \\.\n)+" "" UPLOT_LICENSE_TEXT "${UPLOT_LICENSE_TEXT}")
string(REGEX REPLACE "(\n \\.)+\n$" "\n" UPLOT_LICENSE_TEXT "${UPLOT_LICENSE_TEXT}")
string(REGEX REPLACE "\n$" "" UPLOT_LICENSE_TEXT "${UPLOT_LICENSE_TEXT}")
if(UPLOT_COPYRIGHT STREQUAL "")
  message(FATAL_ERROR "no copyright line in ${UPLOT_LICENSE}")
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
