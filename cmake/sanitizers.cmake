# The sanitizers of a build, chosen with STEREO_SANITIZE:
#   OFF     none (the default);
#   ON      AddressSanitizer and UndefinedBehaviorSanitizer (also: address);
#   thread  ThreadSanitizer, which cannot be combined with AddressSanitizer.
# Every finding of AddressSanitizer and UndefinedBehaviorSanitizer stops the program; a
# ThreadSanitizer build stops at its first report with TSAN_OPTIONS=halt_on_error=1.
# STEREO_SANITIZER_FLAGS holds the -fsanitize= option, for builds made from this one (the
# library consumer test).
set(STEREO_SANITIZE OFF CACHE STRING
    "Sanitizers: OFF, ON (AddressSanitizer and UndefinedBehaviorSanitizer) or thread")
set_property(CACHE STEREO_SANITIZE PROPERTY STRINGS OFF ON address thread)

string(TOLOWER "${STEREO_SANITIZE}" stereo_sanitize)
if(stereo_sanitize MATCHES "^(|off|no|false|n|0)$")
  set(STEREO_SANITIZER_FLAGS "")
elseif(stereo_sanitize STREQUAL "thread")
  set(STEREO_SANITIZER_FLAGS -fsanitize=thread)
  add_compile_options(${STEREO_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${STEREO_SANITIZER_FLAGS})
elseif(stereo_sanitize MATCHES "^(on|yes|true|y|1|address)$")
  set(STEREO_SANITIZER_FLAGS -fsanitize=address,undefined)
  add_compile_options(${STEREO_SANITIZER_FLAGS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(${STEREO_SANITIZER_FLAGS})
else()
  message(FATAL_ERROR "STEREO_SANITIZE=${STEREO_SANITIZE}: give OFF, ON (or address) or thread")
endif()
