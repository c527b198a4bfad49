# The Windows build's tests run under Wine (cmake/windows.cmake), labelled
# with their area and `windows` (or `wine-pending`, below). Left out here, by
# name, with the reason: what needs a part of Linux that the Windows program
# does not use, or what Wine cannot do.

# Whole test files (and the test helpers only they use).
set(windows_left_out_files
  # Linux-only helpers: Node.js tools, the fixture game's server stand-in on
  # the machine's JVM
  support/game/nbt_tool.cpp
  support/services/game_server_stand_in.cpp
  # Linux-only parts: the keyring's session bus is hidden for tests that
  # Windows' DPAPI never needs
  engine/online/no_keyring_environment.cpp
  # The desktop's proxy through GIO's resolver (on Windows the registry's
  # Internet Settings: WindowsDesktopProxy.*)
  platform/desktop_proxy_test.cpp
  # The machine's JVM runs the fixture game (a Linux program Wine cannot start)
  commands/play_end_to_end_test.cpp
  # The page's embedded table and the context built on it: the Windows build
  # has no page yet
  shell/model/app_context_test.cpp
  # The independent NBT reader runs on Node.js, a Linux program here
  engine/game/worlds/servers_dat_independent_reader_test.cpp
  # An independent Discord client on Node.js, which talks over Unix sockets
  engine/online/discord/independent_client_test.cpp
  # The Linux stand-in of the GPU choice (the game's environment); on Windows
  # it is the registry value: WindowsGpuPreference.*
  engine/game/tuning/gpu_preference_test.cpp
  # Linux's own process model, driven by /bin/sh: signals, pidfds, sessions,
  # inherited descriptors. Its Windows forms: WindowsChildProcess.* (arguments,
  # exit codes, environment and folder, the job's whole tree, the time limit, a
  # missing program), and the game output and running games tests, which run
  # on both systems.
  platform/child_process_test.cpp
  platform/process_group_test.cpp
  platform/program_launch_test.cpp
)

# Single tests or suites (GoogleTest names).
set(windows_left_out_tests
  # The report's system name from os-release, Linux's own source (Windows sends
  # its platform word: ReportOs.*).
  Reports.PostTheirEnvelopesFromABackgroundTaskWhenReportsAreOn
  # Links to files: Wine 8's CreateSymbolicLinkW reports success and makes
  # nothing, and a link to a file made from the Linux side shows under Wine as
  # the file itself (a link to a folder shows as a reparse point, and the tests
  # of folder links run: support/files/folder_link.hpp).
  FileHandle.ALinkAtTheNameIsFollowedOnlyWhenAllowed
  FileSystem.ALinkIsDescribedAndRemovedAsALink
  TarUnpackTest.AHardLinkLandsInPlaceOfAFileOrLinkAndIsTakenBackOnFailure
  Formats/ArchiveUnpackTest.AnEntryReplacesAFileOrALinkInItsPlace/*
  WriteArgsFile.NeverWritesThroughALinkAtItsName
  JavaHome.LinksAreFollowed
  JavaDiscovery.FindsHomesThenThePathInOrderAndProbesEachOnce
  OpenExternalLink.TriesTheDefaultHandlerThenEachBrowserOnceThenTheWindow
  # Linux's desktop: the default handler that GIO finds through the XDG
  # folders' .desktop files, and the file manager over the session bus (on
  # Windows the shell's own ShellExecute and Explorer, which under Wine would
  # hand the link to the machine's browser).
  DefaultHandlerDeathTest.GioStartsTheHandlerTheUserChoseForTheScheme
  FileManager.FailsWithoutASessionBusInsteadOfHanging
  # The desktop's proxy through GNOME's settings (GSettings), which only the
  # Linux build reads; compiled on Linux alone. On Windows the proxy comes
  # from the registry's Internet Settings: WindowsDesktopProxy.*.
  HttpClientCacheDeathTest.TheDesktopsProxyCarriesTheRequests
  # Linux's /proc/meminfo (tests/platform/linux/, built on Linux alone);
  # Windows asks the system itself: PhysicalMemory.ReadsThisMachine.
  Meminfo.*
  # The keyring: Windows keeps the vault key with DPAPI (the real protector's
  # Windows counterpart: VaultKey.WithDpapiTheRealProtectorKeepsTheKeyOnDisk).
  VaultKey.WithNoSecretServiceOnTheBusTheRealProtectorFallsBack
  # The Linux stand-ins themselves: folders from $HOME and $XDG_DATA_HOME,
  # errno numbers in texts, folder names that are bytes rather than text
  # (their Windows counterparts run: DataDir.IsTheRoamingApplicationData*,
  # DisplayPath.ShortensTheWindowsProfileFolder*, WindowsBusyFile.*, WindowsBusyCodes.*,
  # WindowsUnicodePath.*).
  DataDir.FollowsXdgDataHomeElseHomeAndIsRecomputedEachCall
  DisplayPath.ShortensHomeInEveryVariantButKeepsCase
  IoErrorText.BusyFailuresCarryTheLockedFileHint
  GameDir.ReadsGameRootTextOnEveryCall
  EnsureGameDir.CreatesTheChainOrNamesTheFullPathAndSystemReason
  SaveSettings.ReportsTheSystemErrorAndTouchesNothingElse
  # Linux's files of the machine's identity (/etc/machine-id, /sys/class/dmi);
  # Windows reads the registry (MachineId.OnThisMachineIsSixtyFourHexDigitsAndStable).
  MachineIdentity.ReadsTheLinuxFilesAndFallsBackToDbus
  # Windows refuses to replace a file that anyone holds open, even shared
  # for deletion: under eight writers and a reader the rename's retries
  # (50, 200, 500 ms) give out. The retries themselves: WindowsBusyFile.*.
  WriteFileAtomic.ConcurrentWritersOfOneTargetLeaveOneWholePayload
  # A write cut short by a file size limit (setrlimit): Windows has no such
  # limit (support/files/file_size_limit_windows.cpp); it also plants a symbolic
  # link to a file.
  WriteArgsFile.ALinkPlantedAfterTheRemovalOrAFailedWriteLeavesNothing
  # A folder given to another user (chown) and symbolic links planted in
  # place of the download folder.
  InstallUpdate.UsesOnlyAPrivateDownloadFolderOfItsOwn
  # The machine's JVM, a Linux program: Wine starts it, but cannot hand it the
  # Windows paths of the game, its jars and its folders (the fixture game, the
  # loader installers, Java found on the machine, a real JVM crash).
  AdaptJvmFlags.TheRealJvmStartsWithTheAdaptedLine
  LaunchGame.StartsTheGameWithTheHeadTheAgentAndQuickPlay
  LaunchGame.OnJava9AndLaterTheCommandLineHoldsOnlyThePrivateFile
  LaunchGame.ExplainsAGameThatEndsAtOnce
  LaunchGame.AGameThatEndsAtOnceWithCodeZeroHasStarted
  LaunchGame.ReinstallsADamagedRuntimeOnce
  LaunchGame.ACancelRightAfterTheStartEndsTheGame
  LaunchGame.WithoutAnAccountServerStartsWithoutTheAgent
  LaunchGame.OneLaunchOfAGameFolderInstallsAndStartsAtATime
  LaunchGameFromTheMirror.*
  Watcher.ARealJvmCrashIsExplainedWithoutTheToken
  InstallerRunTest.CommandLineFolderAndOutput
  InstallerRunTest.MegabytesOnBothStreamsDoNotBlockIt
  InstallerRunTest.HungInstallerIsStoppedAtItsLimit
  InstallerRunTest.CancelStopsTheInstallerAndWhatItStarted
  InstallVersionForge.WholeInstallationWithTheFixtureInstaller
  ForgeBranchTest.InstallsRecordsReusesAndRepairs
  ForgeBranchTest.LauncherProfilesMadeWhenMissing
  ForgeBranchTest.SilentInstallerMovesOnToTheNextCandidate
  ForgeBranchTest.FailureTexts
  ForgeBranchTest.MissingLoaderLibraryEndsTheInstallNamingIt
  ForgeBranchTest.NeoForgeForTheForgeStyleGameVersion
  InstallVersion.FabricGameColdThenWarm
  InstallVersion.QuiltAndPlainGame
  InstallVersion.RequestedLoaderVersionIsNeverReplaced
  InstallVersion.AProfileWithoutMainClassIsNotKept
  InstallVersion.TwoInstallationsOfOneFolderAtOnce
  InstallVersion.AssetObjectsDownloadUnderneathTheEarlierSteps
  InstallVersion.AFirstInstallationFetchesTheAssetIndexBeforeTheClientJar
  InstallVersion.TheClientJarGoesBesideTheLibrariesAndTheLogConfigurationBesideTheObjects
  # 64 connections at once and more, under a parallel run of the Windows
  # tests: Wine's sockets reset some of them (seen once in a whole run).
  DownloadAll.OverHttp11ASetOpensAConnectionForEachOfItsRequestsAtOnce
  JavaProbe.TheMachinesJdkIsProbedOnceAndCached
  JavaProbe.PickedUpOptionsComeFirstAndAreSkipped
  JavaHome.TheMachinesJdkIsAValidHome
  JavaDiscovery.TheMachinesOpenJdk17IsFoundAndAccepted
  # Its setup puts a folder in place of the part file that is still being
  # written: Linux frees the name at once, Windows keeps it until the writer
  # closes the file. The failed rename over a good target on Windows:
  # FinishDownload.AFailedRenameIsASuccessOnlyOverAGoodTarget.
  DownloadTo.APartFileIsRemovedWhenItsRenameFailsOverAGoodTarget
  # Linux's own folders and mounts (/, /usr, /home, /run/media); Windows'
  # drives, system and program folders: WindowsGameFolder.*.
  SetGameFolder.RefusesLinuxRootsSystemFoldersAndNetworkMounts
  SetGameFolder.SystemFoldersAndMountParents
)

# One Wine server for the whole run, started before the first test and ended
# after the last: no two first starts race to bring a server up (two such
# starts have been seen to hang), and no test pays for a server's start.
# The server's own services (services.exe, winedevice.exe, ...) start with
# the first Windows program and keep its standard error for the server's
# lifetime: a program whose output goes nowhere starts them here, else the
# first test's output pipe stays open and ctest waits for it until the time
# limit although the test has ended. (wineserver returns once it listens, or
# at once when one is running already.)
# The Windows shell's tests make real windows: the pass's own X server
# (scripts/wine-display) is started first, and Wine's desktop with it, so
# that it draws on that server for the whole run. The test discovery has
# already started a server whose desktop has no display: that one is ended
# first (no test runs before this one).
add_test(NAME windows.wine_server_start
  COMMAND sh -c "'${PROJECT_SOURCE_DIR}/scripts/wine-display' start '${ZELVIK_WINE_DISPLAY_FILE}' && export DISPLAY=$(cat '${ZELVIK_WINE_DISPLAY_FILE}') WINEPREFIX='${ZELVIK_WINEPREFIX}' WINEDEBUG=-all; /usr/lib/wine/wineserver -k >/dev/null 2>&1; /usr/lib/wine/wineserver -w; /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1; /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1")
add_test(NAME windows.wine_server_stop
  COMMAND sh -c "WINEPREFIX='${ZELVIK_WINEPREFIX}' /usr/lib/wine/wineserver -k; '${PROJECT_SOURCE_DIR}/scripts/wine-display' stop '${ZELVIK_WINE_DISPLAY_FILE}'")
set_tests_properties(windows.wine_server_start PROPERTIES FIXTURES_SETUP wine_server LABELS "windows;wine-pending")
set_tests_properties(windows.wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server LABELS "windows;wine-pending")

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

# The areas whose tests pass under Wine carry the label `windows` beside
# their own; the others are built and run as `wine-pending` until they do.
set(windows_ready_areas core http download shell game java online commands win32)
# The areas whose tests make windows: they see the pass's X server.
set(windows_windowed_areas win32)
# What the Windows pass of scripts/test builds: the ready areas' programs.
add_custom_target(windows_ready)

# Registers a test program's tests, less the left-out ones. The labels are
# set once the tests are found (a list does not pass through the discovery's
# own properties).
function(zelvik_windows_tests target area)
  set(filter "*")
  if(windows_left_out_tests)
    list(JOIN windows_left_out_tests ":" negative)
    set(filter "*-${negative}")
  endif()
  if(area IN_LIST windows_windowed_areas)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ZELVIK_WINDOWED_EMULATOR}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${filter}"
    TEST_LIST ${target}_TESTS
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
  set(windows_label wine-pending)
  if(area IN_LIST windows_ready_areas)
    set(windows_label windows)
    add_dependencies(windows_ready ${target})
  endif()
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  # The suite WindowsInRussianLocale runs in a Russian Wine (code page 1251,
  # the system's texts in Russian), as the players' Windows is;
  # WindowsInJapaneseLocale in a Japanese one (the double-byte code page 932);
  # their locales from the build's own folder when the machine lacks them
  # (cmake/windows.cmake).
  # Discord's named pipes are one namespace for the whole machine: the suites
  # that listen on them run one at a time. So is the launcher's own pipe of
  # second starts (named from the user), and its data folder in the Wine
  # user's profile: the tests that run the launcher's programs whole run one
  # at a time, the evening with a longer limit.
  file(WRITE "${labels_file}"
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${area};${windows_label}\"\n    FIXTURES_REQUIRED wine_server)\n"
    "  foreach(test IN LISTS ${target}_TESTS)\n    if(test MATCHES \"^WindowsInRussianLocale\\\\.\")\n"
    "      set_tests_properties(\${test} PROPERTIES ENVIRONMENT \"LC_ALL=ru_RU.UTF-8;LOCPATH=${ZELVIK_WINE_LOCALES}\")\n    endif()\n"
    "    if(test MATCHES \"^WindowsInJapaneseLocale\\\\.\")\n"
    "      set_tests_properties(\${test} PROPERTIES ENVIRONMENT \"LC_ALL=ja_JP.UTF-8;LOCPATH=${ZELVIK_WINE_LOCALES}\")\n    endif()\n"
    "    if(test MATCHES \"^(DiscordThread|RealPresence)\\\\.\")\n"
    "      set_tests_properties(\${test} PROPERTIES RESOURCE_LOCK discord-ipc)\n    endif()\n"
    "    if(test MATCHES \"^(WindowsEvening\\\\.|WindowsSelfUpdate\\\\.|ReleaseFile\\\\.LoadsNoPlanted)\")\n"
    "      set_tests_properties(\${test} PROPERTIES RESOURCE_LOCK launcher-instance)\n    endif()\n"
    "    if(test MATCHES \"^WindowsEvening\\\\.\")\n"
    "      set_tests_properties(\${test} PROPERTIES TIMEOUT 900)\n    endif()\n  endforeach()\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()

# The program the Windows tests start in place of /bin/sh and /bin/sleep (and
# as another process holding a file lock, which a fork gives on Linux), named
# to the test helpers (once zelvik_test_support exists).
function(zelvik_windows_test_child)
  add_executable(zelvik_test_child "${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/child/test_child.cc")
  target_link_libraries(zelvik_test_child PRIVATE zelvik_platform shell32)
  add_dependencies(zelvik_test_support zelvik_test_child)
  target_compile_definitions(zelvik_test_support PUBLIC
    ZELVIK_TEST_CHILD="${ZELVIK_HOST_ROOT}$<TARGET_FILE:zelvik_test_child>")
endfunction()
