# ostrel_sources_or_stub(<var> <name>): a library target needs at least one source; while a
# layer has none yet, give it an empty translation unit.
function(ostrel_sources_or_stub var lang)
  if(NOT ${var})
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/empty_${lang})
    file(WRITE ${stub} "/* no sources yet */\n")
    set(${var} ${stub} PARENT_SCOPE)
  endif()
endfunction()

# ostrel_autogen_follows_sources(<target>): with Ninja, the moc step of a target whose
# sources are globbed reruns only when a file it read before changes, so a header added
# later gets no moc output. When the list of sources changes, drop the step's stamp so
# that it runs again.
function(ostrel_autogen_follows_sources target)
  get_target_property(sources ${target} SOURCES)
  string(REPLACE ";" "\n" content "${sources}")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
