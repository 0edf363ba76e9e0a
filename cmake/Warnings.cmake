# Warnings for our own targets. Call ostrel_warnings(<target>) on each.
function(ostrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OSTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(OSTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzz builds instrument all our code for coverage, so the fuzz targets see into the
# libraries they drive; only the fuzz programs themselves link the fuzzer's main.
if(OSTREL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
