# Read by CTest as it lists the tests (tests/CMakeLists.txt includes it with QEL_SANITIZE on,
# after each test program's cases are listed). While the sanitizer run names a folder for the
# reports (QEL_SANITIZE_REPORTS), the processes of each test, and every process they start,
# write their reports into a folder of that folder of the test's own, so that each report
# tells whose it is (scripts/sanitize/run.sh). The folder's name is the test's name cut to
# letters, digits, "._-" and 100 characters, then a hash of the whole name; its file
# "test-name" holds the whole name.
function(qel_sanitize_test_folders)
  if(NOT DEFINED ENV{QEL_SANITIZE_REPORTS} OR "$ENV{QEL_SANITIZE_REPORTS}" STREQUAL "")
    return()
  endif()
  foreach(test IN LISTS ARGN)
    string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" shown "${test}")
    string(SUBSTRING "${shown}" 0 100 shown)
    string(SHA1 hash "${test}")
    string(SUBSTRING "${hash}" 0 12 hash)
    set(folder "$ENV{QEL_SANITIZE_REPORTS}/${shown}-${hash}")
    file(WRITE "${folder}/test-name" "${test}")
    # The last log_path of the options counts; quoted, a folder may hold ':' or ','.
    set_tests_properties("${test}" PROPERTIES ENVIRONMENT_MODIFICATION
      "ASAN_OPTIONS=string_append::log_path=\"${folder}/asan\";UBSAN_OPTIONS=string_append::log_path=\"${folder}/ubsan\"")
  endforeach()
endfunction()
