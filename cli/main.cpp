// kivzip: list, extract and test archives from a terminal.
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

// Each of the three commands is known to CLI11, but only the one named by the first argument gets
// its options. A first word that is neither an option nor a command is refused before parsing.
// After a successful parse, the chosen command's Run function gives the exit code.
int main(int argc, char** argv) {
  CLI::App App{"Lists, tests and extracts old archives: ZIP (also self-extracting programs), ARJ, "
               "LZH, ARC, PAK and RAR 1.5 to 4.x; recognises ZOO. Every method and option: "
               "man kivzip."};
  // Asking for the version makes parse throw a ParseError with exit code 0, which the handler
  // below turns into printed output.
  App.set_version_flag("--version", std::string("kivzip ") + KIVZIP_VERSION);
  // Exactly one command must be given. A run with no command fails in parse and leaves with exit
  // code 1.
  App.require_subcommand(1);
  // The exit-code text appears under --help. Usage errors return 1 and failures return 2, matching
  // what it says.
  App.footer(kExitCodesHelp);

  // Only the command named first gets its options: building every command's
  // options was a good part of each start. The others stay known by name, so
  // --help lists them and a word after the command reads as before.
  const std::string Named = argc > 1 ? argv[1] : "";
  // Only argv[1] is compared. For example, "kivzip list --json a.zip" declares list's options and
  // none of extract's or test's.
  auto Builds = [&](const char* Command) { return Named == Command; };

  TListOptions List;
  // The command is added whatever was named, so parse still recognises "list" and --help still
  // names it.
  auto* ListCmd = App.add_subcommand("list", "List archives");
  if (Builds("list")) {
    ListCmd->add_option("--spec", List.Spec, "Only names matching this wildcard")->default_str("*");
    ListCmd
        ->add_option("-x,--exclude", List.Exclude,
                     "Leave out entries matching this wildcard or path (repeatable)")
        ->allow_extra_args(false); // one pattern each: the names behind stay names
    ListCmd->add_flag("--json", List.Json, "One JSON object per archive, one per line");
    ListCmd->add_flag("-r,--recursive", List.Recursive,
                      "List every archive inside the folders named, found by content");
    ListCmd->add_flag("-v,--verbose", List.Verbose,
                      "With --recursive, also name the files that are no archives");
    // The positional takes every remaining word into the vector. It is required, so at least one
    // archive must be given.
    ListCmd->add_option("ARCHIVE", List.Archives, "Archives (or folders, with -r) to list")
        ->required();
  }

  TExtractOptions Ext;
  auto* ExtCmd = App.add_subcommand("extract", "Extract entries of an archive");
  if (Builds("extract")) {
    auto* DirOpt = ExtCmd->add_option("-d", Ext.Dir, "Target directory (created when missing)");
    auto* FlatOpt =
        ExtCmd->add_flag("--flat", Ext.Flat, "Put every file directly into the target directory");
    ExtCmd->add_option("--spec", Ext.Spec, "Only entries matching this wildcard")->default_str("*");
    ExtCmd
        ->add_option("-x,--exclude", Ext.Exclude,
                     "Leave out entries matching this wildcard or path (repeatable)")
        ->allow_extra_args(false); // one pattern each: the names behind stay names
    // Positions are counted from 1. A value outside 1 to 65535 fails during parsing, with exit
    // code 1.
    ExtCmd->add_option("--index", Ext.Index, "Only the entry at this position in the listing")
        ->check(CLI::Range(1, 65535));
    // Each callback sets the mode directly. With neither flag given, Ext.Overwrite keeps the
    // default set in TExtractOptions.
    auto* Over = ExtCmd->add_flag_callback(
        "--overwrite", [&] { Ext.Overwrite = TOverwrite::Always; }, "Replace existing files");
    auto* Never = ExtCmd->add_flag_callback(
        "--never-overwrite", [&] { Ext.Overwrite = TOverwrite::Never; }, "Keep existing files");
    // Giving both --overwrite and --never-overwrite is a parse error.
    Over->excludes(Never);
    auto* DateOpt =
        ExtCmd->add_flag("--current-date", Ext.CurrentDate, "Files keep the time of extraction");
    auto* KeepOpt = ExtCmd->add_flag(
        "--keep-broken", Ext.KeepBroken,
        "Keep what a failed entry wrote (cut short or damaged) instead of removing it");
    // Writing to standard output creates no file. Any option that only shapes files on disk,
    // combined with -p, is refused as a parse error.
    ExtCmd
        ->add_flag("-p,--stdout", Ext.ToStdout,
                   "Write the entries' bytes to standard output, one after another; create no file")
        ->excludes(DirOpt)
        ->excludes(FlatOpt)
        ->excludes(Over)
        ->excludes(Never)
        ->excludes(DateOpt)
        ->excludes(KeepOpt);
    ExtCmd->add_flag("--quiet", Ext.Quiet, "No progress bar and no list of files");
    ExtCmd->add_option("--password", Ext.Password,
                       "Password of encrypted entries (asked on a terminal when not given)");
    ExtCmd->add_option("ARCHIVE", Ext.Archive, "The archive")->required();
    // Positionals are filled in order: the first word is ARCHIVE and every later word goes to
    // Names.
    ExtCmd->add_option("NAME", Ext.Names, "Names or wildcards to extract (default: all)");
  }

  TTestOptions Test;
  auto* TestCmd = App.add_subcommand("test", "Decode every entry and check its CRC");
  if (Builds("test")) {
    TestCmd->add_option("--spec", Test.Spec, "Only entries matching this wildcard")
        ->default_str("*");
    TestCmd
        ->add_option("-x,--exclude", Test.Exclude,
                     "Leave out entries matching this wildcard or path (repeatable)")
        ->allow_extra_args(false); // one pattern each: the names behind stay names
    TestCmd->add_option("--password", Test.Password,
                        "Password of encrypted entries (asked on a terminal when not given)");
    TestCmd->add_flag("-r,--recursive", Test.Recursive,
                      "Test every archive inside the folders named, found by content");
    TestCmd->add_flag("-v,--verbose", Test.Verbose,
                      "With --recursive, also name the files that are no archives");
    TestCmd->add_flag("--quiet", Test.Quiet, "Only the entries that fail and the summary lines");
    TestCmd->add_option("ARCHIVE", Test.Archives, "Archives (or folders, with -r) to test")
        ->required();
  }

  // A first word that is no option and no command is the likeliest mistake.
  if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != "list" &&
      std::string(argv[1]) != "extract" && std::string(argv[1]) != "test") {
    // A first word starting with '-' is left to the parser, so --help and --version still work.
    Say("", NotACommandWords(argv[1]) + " (see kivzip --help)");
    return 1;
  }
  try {
    App.parse(argc, argv);
  } catch (const CLI::ParseError& E) {
    // Exit code 0 marks a request for help or version. App.exit prints that text and returns the
    // code.
    if (E.get_exit_code() == 0) return App.exit(E); // --help, --version
    // Any other parse error is reported in the tool's usual format and ends with 1.
    Say("", std::string(E.what()) + " (see kivzip --help)");
    return 1;
  }
  // Truthy only when extract was the command actually parsed, so --password was declared. This
  // tells a password given as an empty string apart from no password at all.
  Ext.PasswordGiven = *ExtCmd && ExtCmd->count("--password") > 0;
  Test.PasswordGiven = *TestCmd && TestCmd->count("--password") > 0;
  InstallTerminalDialogs();
  // require_subcommand(1) ensures one command was parsed, so neither list nor extract means test.
  if (*ListCmd) return RunList(List);
  if (*ExtCmd) return RunExtract(Ext);
  return RunTest(Test);
}
