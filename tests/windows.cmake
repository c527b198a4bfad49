# The Windows build's tests run under Wine (cmake/windows.cmake). Each test
# carries its area's label and `windows`. Left out here, by name, with the
# reason: what needs a part of Linux that the Windows program does not use.

# Whole test files (and the test helpers only they use).
set(windows_left_out_files
  # not yet ported: POSIX processes, sockets and FIFOs in the test helpers
  support/spawned_process.cpp
  support/running_game.cpp
  support/nbt_tool.cpp
  support/fake_discord_peer.cpp
  support/game_server_stand_in.cpp
  platform/child_process_test.cpp
  platform/process_group_test.cpp
  platform/program_launch_test.cpp
  engine/core/links/open_external_test.cpp
  engine/core/runtime/running_games_test.cpp
)

# Single tests or suites (GoogleTest names).
set(windows_left_out_tests
  # Symbolic links: Wine 8's CreateSymbolicLinkW reports success and makes
  # nothing (and libstdc++ for MinGW makes none either).
  FileHandle.ALinkAtTheNameIsFollowedOnlyWhenAllowed
  FileSystem.ALinkIsDescribedAndRemovedAsALink
  SafeJoin.LinksInsideTheRootThatLeadOutsideAreRefused
  ResolveExistingPrefix.FollowsLinksAndKeepsTheMissingTail
  GameFolderClaim.OneHolderPerFolderWhateverTheSpelling
  # The Linux stand-ins themselves: folders from $HOME and $XDG_DATA_HOME,
  # errno numbers in texts, folder names that are bytes rather than text
  # (their Windows counterparts run: DataDir.IsTheRoamingApplicationData*,
  # DisplayPath.ShortensTheWindowsProfileFolder*, WindowsBusyFile.*,
  # WindowsUnicodePath.*).
  DataDir.FollowsXdgDataHomeElseHomeAndIsRecomputedEachCall
  DisplayPath.ShortensHomeInEveryVariantButKeepsCase
  IoErrorText.BusyFailuresCarryTheLockedFileHint
  GameDir.ReadsGameRootTextOnEveryCall
  EnsureGameDir.CreatesTheChainOrNamesTheFullPathAndSystemReason
  SaveSettings.ReportsTheSystemErrorAndTouchesNothingElse
  # Windows refuses to replace a file that anyone holds open, even shared
  # for deletion: under eight writers and a reader the rename's retries
  # (50, 200, 500 ms) give out. The retries themselves: WindowsBusyFile.*.
  WriteFileAtomic.ConcurrentWritersOfOneTargetLeaveOneWholePayload
  # Not yet on Windows: the game-folder choice's rules for system folders and
  # drives are Linux's (/, /home, /usr, mount parents); the moves' fixtures
  # hold a symbolic link.
  SetGameFolder.*
)

# Every test of this folder also carries the label `windows`.
set_property(DIRECTORY APPEND PROPERTY LABELS windows)

# Drops the left-out files from a list of test sources.
function(zelvik_windows_sources var)
  set(kept)
  foreach(source IN LISTS ${var})
    file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${source}")
    if(NOT relative IN_LIST windows_left_out_files)
      list(APPEND kept "${source}")
    endif()
  endforeach()
  set(${var} "${kept}" PARENT_SCOPE)
endfunction()

# Registers a test program's tests, less the left-out ones.
function(zelvik_windows_tests target area)
  set(filter "*")
  if(windows_left_out_tests)
    list(JOIN windows_left_out_tests ":" negative)
    set(filter "*-${negative}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${filter}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${area} TIMEOUT 300)
endfunction()

# The program the Windows platform tests start (in place of /bin/sh).
add_executable(zelvik_test_child "${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/child/test_child.cc")
target_link_libraries(zelvik_test_child PRIVATE shell32)
