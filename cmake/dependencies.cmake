# Imported targets for the cross-built third-party libraries in CASELOOM_DEPS (scripts/bootstrap
# builds them; scripts/deps-prefix names the folder).
if(NOT CASELOOM_DEPS OR NOT EXISTS "${CASELOOM_DEPS}/.complete")
    message(FATAL_ERROR "CASELOOM_DEPS (${CASELOOM_DEPS}) holds no finished dependency build; "
                        "run scripts/bootstrap and pass -DCASELOOM_DEPS=$(scripts/deps-prefix)")
endif()

function(caseloom_static_library target library)
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION "${CASELOOM_DEPS}/lib/${library}"
        INTERFACE_INCLUDE_DIRECTORIES "${CASELOOM_DEPS}/include")
endfunction()

caseloom_static_library(deps::gtest libgtest.a)
caseloom_static_library(deps::gmock libgmock.a)
caseloom_static_library(deps::pugixml libpugixml.a)
caseloom_static_library(deps::jsoncpp libjsoncpp.a)
caseloom_static_library(deps::lzma liblzma.a)
set_target_properties(deps::lzma PROPERTIES INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
caseloom_static_library(deps::protobuf libprotobuf.a)
caseloom_static_library(deps::protobuf_lite libprotobuf-lite.a)
# Debian's curl sources rename the library of the flavour they build (libcurl-nss.a); the
# archive is the Schannel build either way.
if(EXISTS "${CASELOOM_DEPS}/lib/libcurl.a")
    caseloom_static_library(deps::curl libcurl.a)
else()
    caseloom_static_library(deps::curl libcurl-nss.a)
endif()
set_target_properties(deps::curl PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;secur32;advapi32;normaliz")

add_library(deps::zlib STATIC IMPORTED GLOBAL)
set_target_properties(deps::zlib PROPERTIES IMPORTED_LOCATION /usr/${MINGW_TRIPLE}/lib/libz.a)

# Header-only libraries: only their own folders, never the host's whole include folder.
add_library(deps::boost_headers INTERFACE IMPORTED GLOBAL)
set_target_properties(deps::boost_headers PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${CASELOOM_DEPS}/header-only"
    INTERFACE_INCLUDE_DIRECTORIES "${CASELOOM_DEPS}/header-only")
add_library(deps::gsl ALIAS deps::boost_headers)
