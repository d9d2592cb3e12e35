# Every dependency is a Debian 12 package; a missing one stops the configure step with the
# package to install, so nobody has to guess from a linker error.
function(mumian_require found package)
  if(NOT ${found})
    message(FATAL_ERROR "Missing dependency: install the Debian package '${package}' "
                        "(scripts/install-deps.sh installs everything).")
  endif()
endfunction()

find_package(Threads REQUIRED)

if(WIN32)
  # The Windows build takes its libraries from the prefix that scripts/windows-deps.sh fills
  # (the toolchain file adds it to the search roots): static PCRE2, curl and pugixml, googletest.
  if(NOT MUMIAN_WINDOWS_PREFIX OR NOT EXISTS "${MUMIAN_WINDOWS_PREFIX}/.complete")
    message(FATAL_ERROR "The Windows libraries are missing: run scripts/windows-deps.sh, then "
                        "configure with the 'windows' preset.")
  endif()
  find_package(CURL CONFIG REQUIRED)
  find_package(pugixml CONFIG REQUIRED)
  find_package(nlohmann_json 3 CONFIG REQUIRED)
  set(PCRE2_USE_STATIC_LIBS ON)
  find_package(PCRE2 CONFIG REQUIRED COMPONENTS 8BIT PATHS "${MUMIAN_WINDOWS_PREFIX}/cmake")
  add_library(mumian_pcre2 INTERFACE)
  target_link_libraries(mumian_pcre2 INTERFACE PCRE2::8BIT)
  if(BUILD_TESTING)
    find_package(GTest CONFIG REQUIRED)
    find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  endif()
  return()
endif()

find_package(CURL QUIET)
mumian_require(CURL_FOUND libcurl4-openssl-dev)

# The fuzz targets see into pugixml only when it is built with their instrumentation: then it is
# compiled from Debian's source (scripts/fuzz.sh fetches it), after the flags are set.
if(NOT MUMIAN_PUGIXML_SOURCE)
  find_package(pugixml QUIET)
  mumian_require(pugixml_FOUND libpugixml-dev)
endif()

# pugixml as a static library of this build, from the source folder MUMIAN_PUGIXML_SOURCE; its
# own headers come before the system's.
function(mumian_pugixml_from_source)
  set(source "${MUMIAN_PUGIXML_SOURCE}")
  if(NOT EXISTS "${source}/src/pugixml.cpp")
    message(FATAL_ERROR "pugixml's source is missing at ${source}: scripts/fuzz.sh fetches Debian's "
                        "source package and configures the 'fuzz' preset.")
  endif()
  add_library(mumian_pugixml STATIC "${source}/src/pugixml.cpp")
  target_include_directories(mumian_pugixml BEFORE PUBLIC "${source}/src")
  add_library(pugixml::pugixml ALIAS mumian_pugixml)
endfunction()

# The relay decrypts AES-128 segments with libcrypto, which libcurl links already.
find_package(OpenSSL QUIET COMPONENTS Crypto)
mumian_require(OpenSSL_FOUND libssl-dev)

find_package(nlohmann_json 3 QUIET)
mumian_require(nlohmann_json_FOUND nlohmann-json3-dev)

find_package(PkgConfig QUIET)
mumian_require(PKG_CONFIG_FOUND pkg-config)
pkg_check_modules(PCRE2 QUIET IMPORTED_TARGET libpcre2-8)
mumian_require(PCRE2_FOUND libpcre2-dev)
# One name for PCRE2 on both platforms.
add_library(mumian_pcre2 INTERFACE)
target_link_libraries(mumian_pcre2 INTERFACE PkgConfig::PCRE2)

if(MUMIAN_BUILD_APP OR BUILD_TESTING)
  find_package(Qt6 QUIET COMPONENTS Core Gui Widgets Test)
  mumian_require(Qt6_FOUND qt6-base-dev)
endif()

if(BUILD_TESTING)
  find_package(GTest QUIET)
  mumian_require(GTest_FOUND libgtest-dev)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h)
  mumian_require(HTTPLIB_INCLUDE_DIR libcpp-httplib-dev)
endif()

if(MUMIAN_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  mumian_require(benchmark_FOUND libbenchmark-dev)
endif()
