# The servers.dat tests run an independent NBT reader and writer (npm package
# prismarine-nbt, installed by scripts/setup from nbt-reader/package-lock.json).
target_compile_definitions(test_game PRIVATE
  ZELVIK_NBT_READER_DIR="${CMAKE_CURRENT_SOURCE_DIR}/engine/game/worlds/nbt-reader")
