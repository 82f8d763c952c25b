# kadrix_add_library(<layer> [SOURCES <files...>] [DEPENDS <targets...>]
#                    [PRIVATE_DEPENDS <targets...>] [PRIVATE_WIDGETS])
# One static library per source folder; sources are every .cpp/.h of the folder unless listed.
# Qt Widgets is public unless PRIVATE_WIDGETS says that no header of the layer shows a widget
# class; then its users get only Qt Core from it.
function(kadrix_add_library name)
    cmake_parse_arguments(L "PRIVATE_WIDGETS" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
    if(L_SOURCES)
        set(_src ${L_SOURCES})
    else()
        file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    endif()
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    if(L_PRIVATE_WIDGETS)
        target_link_libraries(${name} PUBLIC Qt6::Core PRIVATE Qt6::Gui Qt6::Widgets)
    else()
        target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
    endif()
    target_link_libraries(${name} PUBLIC ${L_DEPENDS} PRIVATE ${L_PRIVATE_DEPENDS})
    kadrix_use_pch(${name})
    kadrix_target_checks(${name})
endfunction()

# kadrix_add_executable(<name> SOURCES <files...> [LIBS <targets...>])
# A program of the build; it lands in bin/ with the libraries it loads.
function(kadrix_add_executable name)
    cmake_parse_arguments(E "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${E_SOURCES})
    target_link_libraries(${name} PRIVATE ${E_LIBS})
    kadrix_use_pch(${name})
    kadrix_target_checks(${name})
endfunction()

# kadrix_add_runtime_library(<name> [SOURCES <files...>] [LIBS <targets...>] [NODELETE])
# A shared library the program loads from its own folder (bin/) at run time; sources are every
# .cpp/.h of the folder unless listed. Only its entry points are exported (hidden visibility), the
# static layers linked into it stay private copies (--exclude-libs) and every symbol must resolve
# when it is linked (--no-undefined). NODELETE keeps its code and data mapped after it is freed.
# Its compile flags differ from the layers', so it builds without the shared precompiled header.
function(kadrix_add_runtime_library name)
    cmake_parse_arguments(R "NODELETE" "" "SOURCES;LIBS" ${ARGN})
    if(R_SOURCES)
        set(_src ${R_SOURCES})
    else()
        file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    endif()
    add_library(${name} SHARED ${_src})
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
    if(R_NODELETE)
        target_link_options(${name} PRIVATE -Wl,-z,nodelete)
    endif()
    target_link_libraries(${name} PRIVATE ${R_LIBS})
    kadrix_target_checks(${name})
endfunction()

# The checks every target of the program gets: each header compiling on its own.
function(kadrix_target_checks target)
    kadrix_check_headers(${target})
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
