# The Discord tests also run an independent Discord client (npm @xhayper/discord-rpc,
# installed by scripts/setup from discord-client/package-lock.json).
target_compile_definitions(test_online PRIVATE
  ZELVIK_DISCORD_CLIENT_DIR="${ZELVIK_HOST_ROOT}${CMAKE_CURRENT_SOURCE_DIR}/engine/online/discord/discord-client")

if(WIN32)
  # The self-update replaces a copy of a real Windows program: the tests' child.
  target_compile_definitions(test_online PRIVATE ZELVIK_LAUNCHER_PATH="${ZELVIK_HOST_ROOT}$<TARGET_FILE:zelvik_test_child>")
  return()
endif()
# The vault against a real Secret Service: a private session bus with an
# unlocked gnome-keyring (packages in scripts/packages/online.txt).
add_test(NAME online.vault_with_keyring
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/engine/online/vault/with_keyring.sh" $<TARGET_FILE:test_online>)
set_tests_properties(online.vault_with_keyring PROPERTIES LABELS online TIMEOUT 120)
# The self-update tests replace a copy of the real built launcher.
add_dependencies(test_online zelvik-launcher)
target_compile_definitions(test_online PRIVATE ZELVIK_LAUNCHER_PATH="$<TARGET_FILE:zelvik-launcher>")
