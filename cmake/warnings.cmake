# Every target of ours is built with warnings as errors.
add_compile_options(-Wall -Wextra -Werror -Wpedantic -Wshadow -Wcast-align -Wnull-dereference -Wformat=2
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)

if(BILLING_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The fuzz targets need clang; configure them with the fuzz preset")
    endif()
    # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(BILLING_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
    # Unicode entry points everywhere; wchar_t is the API's UTF-16 unit.
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

# Classes that implement COM interfaces: the system's IUnknown (and ours) has a
# public non-virtual destructor by design, since COM objects are destroyed by
# their own Release, never through an interface pointer. Only those files.
set(BILLING_COM_WARNING_EXCEPTIONS $<$<COMPILE_LANGUAGE:CXX>:-Wno-non-virtual-dtor>)
