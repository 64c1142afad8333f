# Precompiled headers for the third-party headers that the tools' and
# tests' translation units parse again and again (GoogleTest,
# nlohmann-json, cpp-httplib). The plug-in's own sources never get one.
# Off by default: a forced-in header is parsed before a file's own macro
# settings (cpp-httplib's TLS switch among them), and ccache caches the
# users of a precompiled header only with extra sloppiness settings.
option(KX_PCH "Precompiled third-party headers for tools and tests" OFF)

# kx_precompile(TARGET HEADER...): HEADERS as <name.h>. A target of one or
# two sources gains nothing: the header is compiled once for it anyway.
function(kx_precompile target)
  if(KX_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
