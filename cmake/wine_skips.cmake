# The cases each test program leaves out under Wine (tarvsd_test_program reads
# TARVSD_WINE_SKIP_<program>). docs/development.md's Windows section lists them with the reasons.

# Linux-only expectations: HOME and XDG_RUNTIME_DIR (Windows uses APPDATA, USERPROFILE and
# the temporary folder).
set(TARVSD_WINE_SKIP_test_core
  AppEnvironmentTest.PackagedSettingsFolderUnderAppDataOrHome
  SingleInstanceTest.OneKeyPerUserAndSettingsFolder)

# Linux copies of the game: symbolic links to folders (MinGW's create_directory_symlink is
# not implemented), the native port's shell script, the steam command on PATH. Log lines
# compared with paths whose separators the test wrote by hand; a restored file's time
# compared to the nanosecond (MinGW's last_write_time setter keeps whole seconds).
set(TARVSD_WINE_SKIP_test_game
  LinuxCopyTest.ProtonUnderNativeSteamIsFoundOnceThroughEveryLinkToItsRoot
  LinuxCopyTest.SteamDeckLibraryOnTheSdCard
  LinuxCopyTest.BrowseTakesTheNativeFilesAsPicked
  GameStartTest.WithoutTheSteamCommandTheSteamAddressIsOpened
  DiscoveryTest.PromptRetriesFromThePickedFolderAndSavesTheResolvedPath
  LaunchWatchTest.ReportDialogsAndTheRestoreOfScriptBackups)

# Paths written with '/' by the test, printed with '\' by the launcher.
set(TARVSD_WINE_SKIP_test_character
  ScriptsTest.MissingScriptOrFile
  TroopsTest.ModuleFileProblemsAreLoggedAndLeaveItAlone
  TroopsTest.NativeMissingUnreadableOrUnwritable)
# Expects the log's system field of Linux ("Linux-"), POSIX permissions and a shell script as
# the new build.
set(TARVSD_WINE_SKIP_test_patch
  PatchInstallTest.InstallReinstallAndRevertLeaveTheGameFolderAsItWas
  SelfUpdateTest.VerifiedBuildIsSwappedInAndStartedFromTheMirror)
# The packaged run's folder under TMPDIR, which Windows does not read (it has TEMP).
set(TARVSD_WINE_SKIP_test_app
  PackagedStartupTest.AssetsInAPrivateFolderOfTheRunRemovedAtTheEnd
  PackagedStartupTest.UnpackFoldersOfEndedRunsGoAtStartThoseOfRunningCopiesStay)

# Window tests, first run under Wine this session (Qt's offscreen platform in the Windows
# build). Linux expectations: the Linux copies of the game (as in test_game); HOME as the
# user's folder, where Windows asks the shell for Documents and AppData, and the missing
# registry's log line, and the game's log the presence sidecar reads there; paths and log
# lines compared as the test wrote them with '/'; the
# shell opening web pages itself (ShellExecute), which the test's Qt opener never sees; a
# shell script as the new build. Wine: other fonts than the DejaVu family the metrics were
# set for (line counts and heights of wrapped text).
set(TARVSD_WINE_SKIP_test_gui
  LinuxCopiesTest.AGameSteamNeverStartsIsAnEarlyExitWithoutACode
  LinuxCopiesTest.EachCopyIsFoundDressedStartedThroughSteamAndFollowed
  LinuxCopiesTest.PresenceShowsTheServerOfTheGameSteamStarted
  PlayTest.GameRunsThenEndsNormally
  PlayTest.PresenceSidecarFollowsTheBoxAndGoesWithTheWindow
  LauncherTest.PathLinkCancelRetryAndSuccess
  LauncherTest.Wse2CheckboxOnlyWhenFoundAndStoredOnToggle
  LauncherTest.LongPathsAreShortenedToTheirLast52Characters
  DesktopLinksTest.OnlyWebAddressesReachAnOpener
  UpdatesWindowTest.BannerOffersANewerLauncherByRunMode
  UpdatesWindowTest.SelfUpdateWithAWrongDigestRenamesNothingAndSaysWhy
  UpdatesWindowTest.SelfUpdateSwapsTheExecutableWithTheBarMovingAndHandsOver
  CardImageTest.TitleAndSubtitleAreCentredAndAtMostThreeLines
  MarketViewTest.TwoThousandItemsOpenScrollAndSwitch
  LauncherTest.NoGameFoundShowsHintAndPlayIgnoresThePointer)
