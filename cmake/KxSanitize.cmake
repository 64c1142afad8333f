if(KX_SANITIZE AND KX_TSAN)
  message(FATAL_ERROR "KX_SANITIZE and KX_TSAN cannot be combined: build them in two folders")
endif()
if(KX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer: every library, the plug-in and the tools, so that a race
# between a host's threads inside the plug-in is seen.
if(KX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
