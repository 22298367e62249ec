# The two map resources of the VT100 emulator. qorm_mapc, built from the map classes themselves
# (not from qorm_emulator, which embeds its output), turns each text source of resources/maps
# into its binary image (LoadFromFile, then StoreToBinFile) and writes the images as a source of
# qorm_emulator, where LoadFromRes finds them by name in IpMainModule().
set(qorm_maps_src ${CMAKE_SOURCE_DIR}/resources/maps)
set(qorm_maps_out ${CMAKE_CURRENT_BINARY_DIR}/maps)
file(MAKE_DIRECTORY ${qorm_maps_out})

add_executable(qorm_mapc
  ${qorm_maps_src}/qorm_mapc.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CharQueue.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/IpCharSetMap.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/IpKeyMap.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/IpMapFile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/IpResModule.cpp)
target_include_directories(qorm_mapc PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qorm_mapc PRIVATE qorm_text)

add_custom_command(
  OUTPUT ${qorm_maps_out}/IPVT100KeyMap.bin
  COMMAND qorm_mapc keymap ${qorm_maps_src}/IPVT100KeyMap.txt ${qorm_maps_out}/IPVT100KeyMap.bin
  DEPENDS qorm_mapc ${qorm_maps_src}/IPVT100KeyMap.txt
  VERBATIM)
add_custom_command(
  OUTPUT ${qorm_maps_out}/IPVT100CharSet.bin
  COMMAND qorm_mapc charset ${qorm_maps_src}/IPVT100CharSet.txt ${qorm_maps_out}/IPVT100CharSet.bin
  DEPENDS qorm_mapc ${qorm_maps_src}/IPVT100CharSet.txt
  VERBATIM)
add_custom_command(
  OUTPUT ${qorm_maps_out}/IpMapResources.cpp
  COMMAND qorm_mapc embed ${qorm_maps_out}/IpMapResources.cpp
          IPVT100KEYMAP=${qorm_maps_out}/IPVT100KeyMap.bin
          IPVT100CHARSET=${qorm_maps_out}/IPVT100CharSet.bin
  DEPENDS qorm_mapc ${qorm_maps_out}/IPVT100KeyMap.bin ${qorm_maps_out}/IPVT100CharSet.bin
  VERBATIM)
target_sources(qorm_emulator PRIVATE ${qorm_maps_out}/IpMapResources.cpp)
