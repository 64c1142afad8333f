# Precompiled headers for the third-party headers that the tools' and
# tests' translation units parse again and again (GoogleTest,
# nlohmann-json, cpp-httplib): without a compiler cache (a fresh CI
# machine) that parsing is a good part of the build. The plug-in's own
# sources never get one. Off by default under ccache, which caches the
# users of a precompiled header only with extra sloppiness settings.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(kx_pch_default OFF)
else()
  set(kx_pch_default ON)
endif()
option(KX_PCH "Precompiled third-party headers for tools and tests" ${kx_pch_default})

# kx_precompile(TARGET HEADER...): HEADERS as <name.h>. A target of one or
# two sources gains nothing: the header is compiled once for it anyway.
function(kx_precompile target)
  if(KX_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
