# Adds one QtTest executable as a CTest test: tests/<area>/tst_<thing>.cpp becomes <area>_tst_<thing>.
# Helpers used by a test (files named tests/<area>/*_helper.cpp) are compiled in alongside.
# The time-out follows the kind of test: plain code (QTEST_APPLESS_MAIN) gets seconds, tests
# with sockets, timers or windows get minutes.
set(MORNET_PLAIN_TEST_TIMEOUT 60)
set(MORNET_EVENT_TEST_TIMEOUT 300)
# Long runs (tests/*/tst_soak*.cpp) carry the label "soak" and the longest time-out.
set(MORNET_SOAK_TEST_TIMEOUT 900)

function(mornet_add_test src)
    get_filename_component(dir ${src} DIRECTORY)
    get_filename_component(area ${dir} NAME)
    get_filename_component(base ${src} NAME_WE)
    set(name ${area}_${base})
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/common/*.cpp ${CMAKE_SOURCE_DIR}/tests/common/*.h)
    add_executable(${name} ${src} ${helpers})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE mornet_gui Qt6::Test)
    target_compile_definitions(${name} PRIVATE
        MORNET_BINARY="$<TARGET_FILE:mornet>" MORNET_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_dependencies(${name} mornet)
    add_test(NAME ${name} COMMAND ${name})
    file(READ ${src} source)
    string(FIND "${source}" "QTEST_APPLESS_MAIN" plain)
    if(base MATCHES "^tst_soak")
        set(timeout ${MORNET_SOAK_TEST_TIMEOUT})
        set_tests_properties(${name} PROPERTIES LABELS soak)
    elseif(plain EQUAL -1)
        set(timeout ${MORNET_EVENT_TEST_TIMEOUT})
    else()
        set(timeout ${MORNET_PLAIN_TEST_TIMEOUT})
    endif()
    # An empty bus address: no test, nor a copy of the program it starts, tells the desktop of
    # the machine; the notification tests run a bus of their own.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
