# cmake -DNM=<nm> -DOBJECTS=<file naming the SDK's objects, one a line> -DPROBE=<object>
#       -P ct_kit_symbols.cmake
#
# Fails when an object of the constant-time kits references a conversion between a
# floating-point value and a 64-bit integer done in software, or a libm rounding function:
# both branch on the value they are given. The kits: Falcon but its NTRU solver (which is not
# constant-time), Kyber-512, MSRLN, Dilithium and Picnic. Also lists the integer-division
# helpers the objects reference, whose operands must be public. PROBE is an object known to
# call llrint: it must be found there first.
if(NOT NM OR NOT OBJECTS OR NOT PROBE)
  message(FATAL_ERROR "usage: cmake -DNM=<nm> -DOBJECTS=<list file> -DPROBE=<object> -P ct_kit_symbols.cmake")
endif()

set(kits falcon kyber msrln dilithium picnic)
set(left_out "/kits/falcon/qel_falcon_solve[.]c[.]o(bj)?$")
set(forbidden
  "^(__aeabi_(d2lz|d2ulz|f2lz|f2ulz|l2d|ul2d|l2f|ul2f)|(l|ll)?rint[fl]?|(l|ll)?round[fl]?|nearbyint[fl]?|floor[fl]?|ceil[fl]?|trunc[fl]?)$")
set(division "^__aeabi_[a-z]*div[a-z]*$")

file(STRINGS ${OBJECTS} objects)
set(checked "")
foreach(kit IN LISTS kits)
  set(found FALSE)
  foreach(obj IN LISTS objects)
    if(obj MATCHES "/kits/${kit}/[^/]+[.]o(bj)?$" AND NOT obj MATCHES "${left_out}")
      list(APPEND checked ${obj})
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no object of the ${kit} kit in ${OBJECTS}")
  endif()
endforeach()

# scan_object(<object> <forbidden out> <divisions out>): the symbols of both kinds it references.
function(scan_object obj bad_out div_out)
  if(NOT EXISTS ${obj})
    message(FATAL_ERROR "${obj} is missing: build the SDK first")
  endif()
  execute_process(COMMAND ${NM} -u -P ${obj} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${obj}: ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  set(bad "")
  set(div "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" sym "${line}")
    if(sym MATCHES "${forbidden}")
      list(APPEND bad ${sym})
    elseif(sym MATCHES "${division}")
      list(APPEND div ${sym})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES bad)
  list(REMOVE_DUPLICATES div)
  list(JOIN bad ", " bad)
  list(JOIN div ", " div)
  set(${bad_out} "${bad}" PARENT_SCOPE)
  set(${div_out} "${div}" PARENT_SCOPE)
endfunction()

scan_object(${PROBE} bad div)
if(NOT bad STREQUAL "llrint")
  message(FATAL_ERROR "the probe ${PROBE} calls llrint, but the check read \"${bad}\" from ${NM}")
endif()

set(faults "")
set(divisions "")
foreach(obj IN LISTS checked)
  scan_object(${obj} bad div)
  string(REGEX REPLACE "^.*/kits/([^/]+/[^/]+)[.]o(bj)?$" "\\1" name ${obj})
  if(bad)
    list(APPEND faults "${name}: ${bad}")
  endif()
  if(div)
    list(APPEND divisions "${name}: ${div}")
  endif()
endforeach()

list(LENGTH checked count)
message(STATUS "${count} objects of the constant-time kits read with ${NM}")
foreach(line IN LISTS divisions)
  message(STATUS "integer division helpers referenced (operands must be public): ${line}")
endforeach()
if(faults)
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "constant-time kits call conversion helpers or libm rounding functions, "
    "which branch on their (secret) argument:\n  ${faults}")
endif()
