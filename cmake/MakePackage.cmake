# Assembles the release zip: cmake -DMODULE=... -DNOTES=... -DSTAGE=... -DZIP=... -DICONV=...
#   -P MakePackage.cmake. NOTES is the installation note in UTF-8 with CR LF; the zip gets it in
# GBK as 安装说明.txt, with the module and SHA256SUMS.txt (UTF-8, CR LF). Names in the zip are
# UTF-8, marked so.
foreach(v MODULE NOTES STAGE ZIP ICONV)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "MakePackage.cmake needs -D${v}=...")
  endif()
endforeach()

set(notes_name "安装说明.txt")
set(sums_name "SHA256SUMS.txt")
get_filename_component(module_name "${MODULE}" NAME)

# Converts a UTF-8 file to GBK; a character GBK lacks is an error, not a question mark.
function(to_gbk from to)
  execute_process(COMMAND "${ICONV}" -f UTF-8 -t GBK "${from}" OUTPUT_FILE "${to}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${from}: not convertible to GBK: ${err}")
  endif()
endfunction()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(COPY_FILE "${MODULE}" "${STAGE}/${module_name}")
to_gbk("${NOTES}" "${STAGE}/${notes_name}")

# The sums in UTF-8: the names as the zip gives them on unpacking, so that `sha256sum -c` on
# Linux finds the note; certutil on Windows prints a sum to compare by eye.
file(SHA256 "${STAGE}/${module_name}" module_sum)
file(SHA256 "${STAGE}/${notes_name}" notes_sum)
file(WRITE "${STAGE}/${sums_name}"
     "${module_sum}  ${module_name}\r\n${notes_sum}  ${notes_name}\r\n")

# Written beside, then moved over the old zip: a failed pack leaves no half zip. The archiver
# takes file names in the locale's encoding, so it runs under a UTF-8 locale whatever the caller's
# (C.UTF-8 is built into the C library: no locale needs installing).
file(REMOVE "${ZIP}.part")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8
                        "${CMAKE_COMMAND}" -E tar cf "${ZIP}.part" --format=zip
                        "${module_name}" "${notes_name}" "${sums_name}"
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${ZIP}.part")
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
file(RENAME "${ZIP}.part" "${ZIP}")
