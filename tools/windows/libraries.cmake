# The static libraries that tools/windows/build cross-builds, found through
# their CMake packages (their pkg-config files would rename main for SDL2main)
# and offered under the target names that the rest of the build uses.
find_package(PNG REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_ttf CONFIG REQUIRED)

add_library(PkgConfig::PNG INTERFACE IMPORTED)
target_link_libraries(PkgConfig::PNG INTERFACE PNG::PNG)

# Static FreeType needs zlib after it on the link line.
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2_ttf::SDL2_ttf-static SDL2::SDL2-static ZLIB::ZLIB)
