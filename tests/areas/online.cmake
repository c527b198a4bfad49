# The Discord tests also run an independent Discord client (npm @xhayper/discord-rpc,
# installed by scripts/setup from discord-client/package-lock.json).
target_compile_definitions(test_online PRIVATE
  ZELVIK_DISCORD_CLIENT_DIR="${CMAKE_CURRENT_SOURCE_DIR}/engine/online/discord/discord-client")
# The self-update tests replace a copy of the real built launcher.
add_dependencies(test_online zelvik-launcher)
target_compile_definitions(test_online PRIVATE ZELVIK_LAUNCHER_PATH="$<TARGET_FILE:zelvik-launcher>")
