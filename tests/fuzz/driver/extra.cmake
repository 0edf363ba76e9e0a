# The seed driver itself: it must count every file of its folders and fail on a folder it
# cannot walk or that yields no input, or a lost corpus would pass as "0 seed inputs ran".
add_executable(seed_driver_probe
  ${CMAKE_CURRENT_LIST_DIR}/seed_driver.c ${CMAKE_CURRENT_LIST_DIR}/seed_probe.c)
ostrel_warnings(seed_driver_probe)

set(seeds ${CMAKE_CURRENT_BINARY_DIR}/seed_driver)
file(MAKE_DIRECTORY ${seeds}/two/sub ${seeds}/empty ${seeds}/only_folders/sub)
file(WRITE ${seeds}/two/a "a")
file(WRITE ${seeds}/two/b "")

# seed_driver_case(<name> <expected exit code> <regex of the output's end> <folder>...)
# The shell starts the probe itself, so a cross-built probe goes through the emulator here.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " seed_emulator)
function(seed_driver_case name rc regex)
  add_test(NAME seed_driver_${name}
    COMMAND sh -c "${seed_emulator} \"$0\" \"$@\" 2>&1; echo \"exit $?\"" $<TARGET_FILE:seed_driver_probe> ${ARGN})
  set_tests_properties(seed_driver_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${regex}\nexit ${rc}\n"
    LABELS fuzz)
endfunction()
seed_driver_case(counts_regular_files 0 "^2 seed inputs ran" ${seeds}/two)
seed_driver_case(two_folders 0 "^4 seed inputs ran" ${seeds}/two ${seeds}/two)
seed_driver_case(empty_folder 1 "empty: no seed inputs in the folder\n0 seed inputs ran" ${seeds}/empty)
seed_driver_case(only_folders 1 "only_folders: no seed inputs in the folder\n0 seed inputs ran" ${seeds}/only_folders)
seed_driver_case(one_empty_of_two 1 "empty: no seed inputs in the folder\n2 seed inputs ran" ${seeds}/two ${seeds}/empty)
seed_driver_case(missing_folder 1 "missing: cannot open the folder: No such file or directory\n0 seed inputs ran" ${seeds}/missing)
seed_driver_case(no_folder 1 "usage: [^\n]* <corpus folder>[.][.][.]")
