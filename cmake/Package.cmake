# The release package of the Windows builds, included by the top-level CMakeLists.txt.
# `cmake --build --preset win32 --target package` (or win64) makes
# build/<preset>/TesselDataVevivud-<version>-<arch>.zip holding the module, 安装说明.txt (GBK,
# CR LF) and SHA256SUMS.txt (the two files' checksums, UTF-8, CR LF).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(tdv_package_arch win64)
  set(tdv_package_host "本压缩包为 64 位版本，供 64 位行情终端使用。")
else()
  set(tdv_package_arch win32)
  set(tdv_package_host "本压缩包为 32 位版本，供 32 位行情终端使用。")
endif()
string(REPLACE ";" "、" tdv_package_modules "${TDV_REQUIRED_MODULES}")
find_program(TDV_ICONV iconv REQUIRED)

set(tdv_package_name TesselDataVevivud-${PROJECT_VERSION}-${tdv_package_arch})
set(tdv_package_zip ${CMAKE_BINARY_DIR}/${tdv_package_name}.zip)
set(tdv_package_notes ${CMAKE_BINARY_DIR}/package/install-notes.utf8.txt)
configure_file(${PROJECT_SOURCE_DIR}/plugin/res/install-notes.txt.in ${tdv_package_notes} @ONLY
               NEWLINE_STYLE CRLF)

add_custom_command(OUTPUT ${tdv_package_zip}
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:TesselDataVevivud> -DNOTES=${tdv_package_notes}
          -DSTAGE=${CMAKE_BINARY_DIR}/package/${tdv_package_name} -DZIP=${tdv_package_zip}
          -DICONV=${TDV_ICONV} -P ${PROJECT_SOURCE_DIR}/cmake/MakePackage.cmake
  DEPENDS TesselDataVevivud ${tdv_package_notes} ${PROJECT_SOURCE_DIR}/cmake/MakePackage.cmake
  COMMENT "Packing ${tdv_package_name}.zip" VERBATIM)
add_custom_target(package DEPENDS ${tdv_package_zip})
