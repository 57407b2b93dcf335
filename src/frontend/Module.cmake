# The Windows-only part of the front end and the module vok-sfx.exe itself.
vok_core_library(vok_frontend
  Actions.cpp CoreLinks.cpp DialogUserInterface.cpp FileDialog.cpp LicenseDialog.cpp
  Localisation.cpp PasswordDialog.cpp RenameDialog.cpp ReplaceDialog.cpp SafeLibraries.cpp
  StartDialog.cpp VolumeDialog.cpp Win32ScriptHost.cpp)
target_link_libraries(vok_frontend PUBLIC vok_script vok_html vok_extract vok_archive vok_platform
  ole32 oleaut32 uuid shell32 advapi32 user32 gdi32)
# The dialog and control ids, shared with the resource script.
target_include_directories(vok_frontend PUBLIC ${CMAKE_SOURCE_DIR}/resources)

set(VOK_SFX_RESOURCES ${CMAKE_SOURCE_DIR}/resources/vok-sfx.rc ${VOK_STRINGS_RC})

add_executable(vok-sfx WIN32 Main.cpp SystemFormatter.cpp ${VOK_SFX_RESOURCES})
target_compile_options(vok-sfx PRIVATE -fno-exceptions)
target_link_libraries(vok-sfx PRIVATE vok_frontend)
set_source_files_properties(${VOK_SFX_RESOURCES} PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/resources/vok-sfx.manifest;${CMAKE_SOURCE_DIR}/resources/artwork/vok-sfx.ico;${CMAKE_SOURCE_DIR}/resources/artwork/vok-sfx.bmp")
# UTF-8 resource scripts; the artwork and manifest are found relative to resources/.
set_property(SOURCE ${VOK_SFX_RESOURCES} APPEND PROPERTY COMPILE_OPTIONS -c 65001)
target_include_directories(vok-sfx PRIVATE ${CMAKE_SOURCE_DIR}/resources)
# The archive is searched for in the first 512 KiB of the file, so the module must stay well
# below that: no symbols, no unreferenced sections.
target_link_options(vok-sfx PRIVATE -s -Wl,--gc-sections -Wl,--wrap=__mingw_vsnprintf)
# Size before speed in the parts of the module that do not decode (dialogs, script, headers,
# names and paths): they run once per file at most. The decoders and ciphers keep the build's
# optimisation.
foreach(lib vok_frontend vok_script vok_html vok_htmltext vok_archive vok_extract vok_platform vok-sfx)
  target_compile_options(${lib} PRIVATE -Os)
endforeach()
# The ciphers and the key derivation run once per password and per block of encrypted data:
# small code is enough there too (the checksum stays fast, it sees every byte).
set(crypto_dir ${CMAKE_SOURCE_DIR}/src/crypto)
set_source_files_properties(${crypto_dir}/Aes.cpp ${crypto_dir}/AesNi.cpp ${crypto_dir}/Sha1.cpp
  ${crypto_dir}/Sha1Ni.cpp ${crypto_dir}/PasswordKey.cpp DIRECTORY ${crypto_dir} PROPERTIES COMPILE_OPTIONS -Os)
