# ostrel_sources_or_stub(<var> <name>): a library target needs at least one source; while a
# layer has none yet, give it an empty translation unit.
function(ostrel_sources_or_stub var lang)
  if(NOT ${var})
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/empty_${lang})
    file(WRITE ${stub} "/* no sources yet */\n")
    set(${var} ${stub} PARENT_SCOPE)
  endif()
endfunction()
