# What the tests leave out when they run under an emulator (cross builds: the armhf job,
# scripts/test-armhf.sh), each with its reason. The reasons go to not-emulated.txt beside
# the tests, one "<what>: <reason>" a line, which the job prints in its summary: nothing
# is left out silently.
set(OSTREL_NOT_EMULATED_FILE ${CMAKE_CURRENT_BINARY_DIR}/not-emulated.txt)
file(WRITE ${OSTREL_NOT_EMULATED_FILE} "")

# ostrel_not_emulated(<what> <reason> [TEST <test> [CASES <GoogleTest pattern>...]])
# Names a thing that does not run under emulation. With TEST alone the whole test is
# disabled (ctest lists it as not run); with CASES only those cases of it are left out.
function(ostrel_not_emulated what reason)
  cmake_parse_arguments(arg "" "TEST" "CASES" ${ARGN})
  if(arg_TEST)
    if(NOT TEST ${arg_TEST})
      message(FATAL_ERROR "ostrel_not_emulated: no test named ${arg_TEST}")
    endif()
    if(arg_CASES)
      list(JOIN arg_CASES ":" cases)
      set_property(TEST ${arg_TEST} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${cases}")
    else()
      set_tests_properties(${arg_TEST} PROPERTIES DISABLED TRUE)
    endif()
  endif()
  file(APPEND ${OSTREL_NOT_EMULATED_FILE} "${what}: ${reason}\n")
endfunction()

ostrel_not_emulated("fuzz targets under libFuzzer"
  "libFuzzer needs clang (OSTREL_FUZZ); this gcc build runs each target's seed inputs once instead")
ostrel_not_emulated("benchmarks" "not tests, and not built for the job; speed is measured on the machine itself (bench/)")
ostrel_not_emulated("test_sdk_constant_time's checks"
  "they need valgrind's memcheck, which does not run under qemu-user: the program runs, and each case skips saying so; test_sdk_ct_kit_symbols checks the kits' armhf objects instead")

if(OSTREL_SDK_ONLY)
  ostrel_not_emulated("tests of the client, the command line and end to end" "not built in an SDK-only build")
  return()
endif()

# The programs that drive ostrel-cli start it, and the stand-in, through QProcess, which
# fails under qemu-user 7.2 (it refuses clone with CLONE_PIDFD): they run natively against
# the cross-built program when OSTREL_E2E_DRIVER_DIR names a native build. Their names go
# to native-drivers.txt for the job's summary.
ostrel_not_emulated(test_e2e_standin
  "checks the build machine's stand-in service alone, with no cross-built code in it; the native suite runs it"
  TEST test_e2e_standin)
list(REMOVE_ITEM OSTREL_DRIVER_TESTS test_e2e_standin)
if(OSTREL_E2E_DRIVER_DIR)
  list(JOIN OSTREL_DRIVER_TESTS "\n" drivers)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/native-drivers.txt "${drivers}\n")
else()
  foreach(test IN LISTS OSTREL_DRIVER_TESTS)
    ostrel_not_emulated(${test} "starts ostrel-cli through QProcess, which qemu-user cannot; OSTREL_E2E_DRIVER_DIR is not set"
      TEST ${test})
  endforeach()
endif()

# Cases that start a program through QProcess inside the emulated test. The client-data
# tests start their helper programs with fork and exec (child_run.h) and so run whole.
# Mind: a failed QProcess start under qemu-user goes on to signal pid -1, which ends every
# other process of the job's PID namespace, so such a case must be named here.
set(qprocess "starts a program through QProcess, which qemu-user 7.2 cannot (it refuses clone with CLONE_PIDFD)")
ostrel_not_emulated(test_data_lock_serial
  "${qprocess}: its lock holders; the armhf program's own refusal is checked by test_e2e_link"
  TEST test_data_lock_serial)
ostrel_not_emulated(test_models_languagectl "${qprocess}: lrelease, for its catalogue"
  TEST test_models_languagectl)
ostrel_not_emulated(test_models_settings "${qprocess}: lrelease, for its catalogue"
  TEST test_models_settings)
ostrel_not_emulated("test_models_bugreports ModelsBugReports.NewestFirstAndEveryChangeAnnouncedWhereItShows"
  "${qprocess}: the test program again, as a restart"
  TEST test_models_bugreports CASES "ModelsBugReports.NewestFirstAndEveryChangeAnnouncedWhereItShows")
ostrel_not_emulated("test_models_routingexceptions ModelsRoutingExceptions.ReadsTheSavedListsAfterARestart"
  "${qprocess}: the test program again, as a restart"
  TEST test_models_routingexceptions CASES "ModelsRoutingExceptions.ReadsTheSavedListsAfterARestart")
ostrel_not_emulated("test_download ShellCmd.*" "${qprocess}: the shell, from the code under test"
  TEST test_download CASES "ShellCmd.*")
ostrel_not_emulated("test_bugreport BugReportTest.ArchiveHoldsTheLogsTheDescriptionAndTheAttachment, BugReportTest.PlantedLinksAndOthersLogsAreNeverPacked"
  "${qprocess}: unzip, to read the archive"
  TEST test_bugreport CASES "BugReportTest.ArchiveHoldsTheLogsTheDescriptionAndTheAttachment"
                            "BugReportTest.PlantedLinksAndOthersLogsAreNeverPacked")
set(zip_cases
  ZipTest.ZipExtract_CleansNamesAndTakesDataByEntry ZipTest.ZipExtract_DosEntriesAreNotWritableByOthers
  ZipTest.ZipExtract_ReadOnlyFolderStillGetsItsFiles ZipTest.ZipExtract_RefusesMoreBytesThanTheCap
  ZipTest.ZipMalicious_EveryHostileArchiveIsRefusedAndNothingLeavesTheFolder
  ZipTest.ZipReader_ReadsArchivesOfDebianZipAndPython ZipTest.ZipReader_RefusesWhatItCannotReadWithItsWarning
  ZipTest.ZipRoundTrip_OurArchiveReadsTheSameInUnzipPythonAndOurReader
  ZipTest.ZipWriter_OneFileHasTheDocumentedLayout ZipTest.ZipWriter_StoresAnEntryThatCannotBeCompressed
  ZipAsNobody.*)
list(JOIN zip_cases ", " zip_list)
ostrel_not_emulated("test_zip ${zip_list}" "${qprocess}: zip, unzip, python3 and the tools that set up a run as nobody"
  TEST test_zip CASES ${zip_cases})
