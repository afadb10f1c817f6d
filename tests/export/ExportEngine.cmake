# tdv_export_engine: the export engine's sources on their own (no window layer), for the export
# tests and the export benchmark. Compiled like tdv_core: the texts are code page 936.
if(NOT TARGET tdv_export_engine)
  set(tdv_src ${PROJECT_SOURCE_DIR}/plugin)
  add_library(tdv_export_engine STATIC
    ${tdv_src}/shell/MarketRecords.cpp ${tdv_src}/util/BinarySearch.cpp ${tdv_src}/util/Format.cpp
    ${tdv_src}/export/OutputRun.cpp ${tdv_src}/export/OutputFile.cpp
    ${tdv_src}/util/AtomicFile.cpp ${tdv_src}/util/AtomicFile_$<IF:$<BOOL:${WIN32}>,win,posix>.cpp)
  target_include_directories(tdv_export_engine PUBLIC ${tdv_src} ${tdv_src}/res)
  target_compile_options(tdv_export_engine PRIVATE -fexec-charset=GBK)
endif()
