# cmake -DAPP_DIR=<app folder> -DPROBE=<bench_probe.js> -DOUT=<folder> -P make_bench_page.cmake
# The app's page with the bench probe as its last script, for both programs
# of the host benchmark.
file(REMOVE_RECURSE ${OUT})
file(COPY ${APP_DIR}/ DESTINATION ${OUT})
file(COPY ${PROBE} DESTINATION ${OUT})
file(READ ${OUT}/index.html _page)
string(FIND "${_page}" "</body>" _end REVERSE)
if(_end EQUAL -1)
    message(FATAL_ERROR "${APP_DIR}/index.html has no </body>")
endif()
string(SUBSTRING "${_page}" 0 ${_end} _head)
string(SUBSTRING "${_page}" ${_end} -1 _tail)
get_filename_component(_probe ${PROBE} NAME)
file(WRITE ${OUT}/index.html "${_head}<script src=\"${_probe}\"></script>\n${_tail}")
