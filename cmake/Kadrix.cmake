# kadrix_add_library(<layer> DEPENDS <targets...>)
# One static library per source folder; sources are every .cpp/.h of the folder.
function(kadrix_add_library name)
    cmake_parse_arguments(L "" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                     ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets ${L_DEPENDS}
                                  PRIVATE ${L_PRIVATE_DEPENDS})
    kadrix_use_pch(${name})
    kadrix_check_headers(${name})
endfunction()

# Every header of a target must compile on its own, without the precompiled header: one small
# translation unit per header, built with the target's include paths and definitions.
option(KADRIX_CHECK_HEADERS "Compile every header on its own" ON)
function(kadrix_check_headers target)
    if(NOT KADRIX_CHECK_HEADERS)
        return()
    endif()
    get_target_property(_srcs ${target} SOURCES)
    set(_units)
    foreach(_h ${_srcs})
        if(_h MATCHES "\\.h$")
            get_filename_component(_n ${_h} NAME_WE)
            set(_unit ${CMAKE_CURRENT_BINARY_DIR}/header-check/${_n}.cpp)
            file(CONFIGURE OUTPUT ${_unit} CONTENT "#include \"${_h}\"\n")
            list(APPEND _units ${_unit})
        endif()
    endforeach()
    if(_units)
        add_library(${target}-headers OBJECT ${_units})
        set_target_properties(${target}-headers PROPERTIES AUTOMOC OFF)
        # What the target itself compiles with, private dependencies included.
        target_include_directories(${target}-headers
                                   PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target}-headers
                                   PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
        target_link_libraries(${target}-headers PRIVATE $<TARGET_PROPERTY:${target},LINK_LIBRARIES>)
    endif()
endfunction()

# All targets share one precompiled Qt header when their compile flags match.
function(kadrix_use_pch target)
    if(TARGET kadrix-pch)
        target_precompile_headers(${target} REUSE_FROM kadrix-pch)
    endif()
endfunction()

set(KADRIX_TEST_PG_DIR "" CACHE INTERNAL "")

# kadrix_add_test(<name> SOURCES <files> LIBS <libs> [DB])
# A Qt Test program run offscreen; DB tests also get the throwaway PostgreSQL server.
function(kadrix_add_test name)
    cmake_parse_arguments(T "DB" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
    target_link_libraries(${name} PRIVATE kadrix-testsupport ${T_LIBS})
    kadrix_use_pch(${name})
    add_test(NAME ${name} COMMAND ${name})
    set(_env "QT_QPA_PLATFORM=offscreen" "KADRIX_PG_DIR=${KADRIX_TEST_PG_DIR}"
             "QT_LOGGING_RULES=qt.qpa.*=false")
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 600)
    if(T_DB)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED pgserver)
    endif()
endfunction()

# Every tst_*.cpp of the calling folder becomes one test program.
function(kadrix_add_test_folder)
    cmake_parse_arguments(F "DB" "" "LIBS" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(_t ${_tests})
        get_filename_component(_n ${_t} NAME_WE)
        if(F_DB)
            kadrix_add_test(${_n} SOURCES ${_t} LIBS ${F_LIBS} DB)
        else()
            kadrix_add_test(${_n} SOURCES ${_t} LIBS ${F_LIBS})
        endif()
    endforeach()
endfunction()
