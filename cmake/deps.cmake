# Every third-party library the project links, found once and exposed as an imported target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(SDL2 REQUIRED)
find_package(Freetype REQUIRED)
if(QOV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QOV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-audio-1.0)

add_library(qov::sodium ALIAS PkgConfig::SODIUM)
add_library(qov::secret ALIAS PkgConfig::LIBSECRET)
add_library(qov::gio ALIAS PkgConfig::GIO)
add_library(qov::gstreamer ALIAS PkgConfig::GSTREAMER)

# Debian builds cpp-httplib as a shared library (with OpenSSL, zlib and brotli); its flags come from pkg-config.
pkg_check_modules(QOV_CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(qov_httplib INTERFACE)
target_link_libraries(qov_httplib INTERFACE PkgConfig::QOV_CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
add_library(qov::httplib ALIAS qov_httplib)

# Dear ImGui 1.86 as Debian ships it: headers in /usr/include/imgui, the library libimgui.
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(IMGUI_LIBRARY imgui REQUIRED)
add_library(qov_imgui INTERFACE)
target_include_directories(qov_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIR})
target_link_libraries(qov_imgui INTERFACE ${IMGUI_LIBRARY} Freetype::Freetype SDL2::SDL2)
add_library(qov::imgui ALIAS qov_imgui)

# Image decoding: libpng and libjpeg-turbo.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
add_library(qov::png ALIAS PNG::PNG)
add_library(qov::jpeg ALIAS JPEG::JPEG)

# stb_image_write (screenshots, test images) and the stb parts Debian's imgui links; header-only.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(qov_stb INTERFACE)
target_include_directories(qov_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
add_library(qov::stb ALIAS qov_stb)
