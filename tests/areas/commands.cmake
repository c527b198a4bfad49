# The command tests save sessions: like the online tests, they must never reach
# the developer's own desktop keyring.
if(NOT WIN32)
  target_sources(test_commands PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/engine/online/no_keyring_environment.cpp")
endif()
