# The kits that keep secrets out of branches and addresses (test_sdk_constant_time) must not
# reach such a branch through a call either: where the FPU converts no 64-bit integers
# (32-bit ARM), the compiler calls helpers for it, and libm's rounding functions branch on
# their argument. valgrind does not run under the armhf job's emulator, so there this is how
# the kits are checked: by the symbols their objects of this very build reference, read with
# the toolchain's own nm. The probe is an object that does call one (-fno-builtin keeps the
# call), which the check must find before it reads the kits.
add_library(ct_symbols_probe OBJECT ${CMAKE_CURRENT_LIST_DIR}/ct_symbols_probe.c)
target_compile_options(ct_symbols_probe PRIVATE -fno-builtin)
set_target_properties(ct_symbols_probe PROPERTIES AUTOMOC OFF)
ostrel_warnings(ct_symbols_probe)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qelsdk_objects.txt
  CONTENT "$<JOIN:$<TARGET_OBJECTS:qelsdk>,\n>\n")
add_test(NAME test_sdk_ct_kit_symbols
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJECTS=${CMAKE_CURRENT_BINARY_DIR}/qelsdk_objects.txt
          -DPROBE=$<TARGET_OBJECTS:ct_symbols_probe> -P ${CMAKE_CURRENT_LIST_DIR}/ct_kit_symbols.cmake)
set_tests_properties(test_sdk_ct_kit_symbols PROPERTIES LABELS sdk)
