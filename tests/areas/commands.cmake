# The command bodies save and read the session in the vault: like the online
# tests, they must never reach the developer's own desktop keyring.
target_sources(test_commands PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/engine/online/no_keyring_environment.cpp")
