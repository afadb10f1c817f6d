# The report page's style and scripts, embedded into TARGET at build time with the SHA-256 of
# each (the page's content security policy names its scripts by hash). CHART_JS is the charting
# library's script to embed, or empty for a build whose pages have tables only.
function(tessel_report_assets target chart_js)
  set(assets report_css ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/report.css
             report_js ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/report.js)
  if(chart_js)
    list(APPEND assets chart_js ${chart_js})
    target_compile_definitions(${target} PRIVATE TESSEL_REPORT_CHART_JS="${chart_js}")
  endif()
  get_filename_component(embed ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../cmake/EmbedFile.cmake
    ABSOLUTE)
  set(sources)
  while(assets)
    list(POP_FRONT assets name file)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/report_${name}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DNAME=g_${name} -DSHA256=1
              -P ${embed}
      DEPENDS ${file} ${embed} VERBATIM)
    list(APPEND sources ${out})
  endwhile()
  target_sources(${target} PRIVATE ${sources})
endfunction()
