/*
 * Defines cardimage's command line with CLI11 and parses it into one Invocation. Definition builds
 * the app and its nine subcommands. Each option writes straight into an Invocation member, and
 * each subcommand's callback records which command was given. parseCommandLine first rewrites the
 * help forms, then refuses an unknown first word with the list of commands, and only then lets
 * CLI11 parse. Help, version and parse errors are printed through writeText and become an exit
 * status; after a good parse the first DRIVE of a multi-drive command is copied into drive.
 */
#include "terminal/CommandLine.h"

#include "core/text/ShownText.h"
#include "terminal/ExitStatus.h"
#include "terminal/TerminalText.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace cardterm {
namespace {

constexpr const char* kDriveHelp = "a drive letter as in the windows (E to Z) or the card's device path (/dev/sdb)";
constexpr const char* kImageHelp = "a card image file (header, then the card's blocks)";
constexpr const char* kRawHelp = "a raw image: the card's blocks without a header";
constexpr const char* kRawFlagHelp =
    "IMAGE is a raw image (the card's blocks without a header, as other card writers take them), plain or packed";

// The options bind to invocation's members and the callbacks capture this, so the parse must run
// on the very Definition that built them, and the result is read from its invocation.
struct Definition {
    CLI::App app{"Card images of MMC cards from a terminal: what Tavrin and Quillon do, and images converted "
                 "to and from raw images.",
                 "cardimage"};
    Invocation invocation;

    // The callback runs only for the subcommand CLI11 actually parsed, so invocation.command ends
    // up naming the one given; with none given the default, List, stays but require_subcommand
    // refuses the line first.
    CLI::App* command(const char* name, const char* description, Command which) {
        CLI::App* sub = app.add_subcommand(name, description);
        sub->callback([this, which] { invocation.command = which; });
        return sub;
    }

    // IMAGE is positional and required; the help text is swapped where the file is made rather
    // than read.
    void image(CLI::App* sub, const char* help = kImageHelp) {
        sub->add_option("IMAGE", invocation.image, help)->required();
    }
    // Positionals are taken in the order they are added, so dump's DRIVE comes before its IMAGE
    // while write's IMAGE comes before its DRIVEs.
    void drive(CLI::App* sub) { sub->add_option("DRIVE", invocation.drive, kDriveHelp)->required(); }
    void raw(CLI::App* sub) { sub->add_option("RAW", invocation.raw, kRawHelp)->required(); }

    // --zstd[=LEVEL], --xz[=LEVEL], --gzip[=LEVEL]: one of them.
    void packing(CLI::App* sub) {
        // One row per packing flag: its compression, the highest LEVEL CLI11 accepts for it, and
        // its help.
        struct Packing {
            const char* flag;
            card::Compression compression;
            int highestLevel;
            const char* help;
        };
        const Packing packings[] = {
            {"--zstd", card::Compression::Zstd, 19, "packs the image with zstd (LEVEL 1 to 19, default 3): NAME.Kelpt.zst"},
            {"--xz", card::Compression::Xz, 9, "packs the image with xz (LEVEL 0 to 9, default 6): NAME.Kelpt.xz"},
            {"--gzip", card::Compression::Gzip, 9, "packs the image with gzip (LEVEL 1 to 9, default 6): NAME.Kelpt.gz"},
        };
        std::vector<CLI::Option*> options;
        for (const Packing& packing : packings) {
            const card::Compression compression = packing.compression;
            // xz alone accepts level 0; zstd and gzip start at 1.
            const int lowest = compression == card::Compression::Xz ? 0 : 1;
            // The value arrives as a string so that the flag given with no LEVEL still sets the
            // packing, and packLevel stays empty for the tool's default.
            CLI::Option* option = sub->add_option_function<std::string>(
                packing.flag,
                [this, compression](const std::string& level) {
                    invocation.packing = compression;
                    if (!level.empty()) invocation.packLevel = std::stoi(level);
                },
                packing.help);
            // expected(0, 1) makes LEVEL optional, and the range uses this row's bounds: --xz=0
            // passes, --zstd=0 or --gzip=10 is a usage error.
            option->expected(0, 1)->type_name("LEVEL")->check(CLI::Range(lowest, packing.highestLevel));
            // Each new flag excludes every one made before it, and CLI11 records the exclusion on
            // both options, so any two of the three together are refused.
            for (CLI::Option* other : options) option->excludes(other);
            options.push_back(option);
        }
    }

    // --progress: a plain line every few seconds where standard error is no terminal.
    void progress(CLI::App* sub) {
        // Only sets the flag; ProgressLine decides from it and from whether standard error is a
        // terminal.
        sub->add_flag("--progress", invocation.progress,
                      "where standard error is no terminal (a file, a pipe), a plain line every few seconds: bytes, "
                      "MB, seconds, rate");
    }

    // --no-probe: the cards written without the counterfeit probe first.
    void noProbe(CLI::App* sub) {
        // Shared by write and copy, the two commands that overwrite cards.
        sub->add_flag("--no-probe", invocation.noProbe,
                      "writes each card without first probing whether it holds all it claims (as cardimage probe "
                      "does, its start blanked first)");
    }

    // A command's help ends with its example and what its exit status tells.
    static void footer(CLI::App* sub, const std::string& example, bool interruptible) {
        // The signal statuses are listed only for commands passed as interruptible, the transfers
        // a signal can end.
        std::string statuses = "Exit status: 0 done, 1 refused or failed, 2 usage error";
        if (interruptible) statuses += ", 129, 130 or 143 ended by a hangup, Ctrl-C or a termination (128 + the signal)";
        // The subcommand's footer ends with the manual page, after the example and statuses.
        sub->footer("Example: " + example + "\n" + statuses + ". See cardimage(1).");
    }

    Definition() {
        // Exactly one subcommand: none, or a second one after the first, is a usage error.
        app.require_subcommand(1);
        // CARDIMAGE_VERSION must be a string macro defined at build time; CLI11 prints the version
        // and leaves through the ParseError path of parseCommandLine with status 0.
        app.set_version_flag("--version", std::string("cardimage ") + CARDIMAGE_VERSION, "the version, and nothing else");
        app.footer("Examples:\n"
                   "  cardimage dump --zstd E card.Kelpt.zst   a small backup: the card packed as it is read\n"
                   "  cardimage write card.Kelpt.zst E         a packed image (zstd, xz, gzip) written as it unpacks\n"
                   "\n"
                   "Exit status: 0 success, 1 refused or failed, 2 usage error; 129, 130 or 143 when a hangup, "
                   "Ctrl-C or a termination ended a dump, write, copy or verify. cardimage help COMMAND tells a command's "
                   "own. See cardimage(1).");

        CLI::App* list = command("list", "the drive letters that name cards, and which disk each names", Command::List);
        // --json on list and on info sets the same member; only one of them can be parsed in a
        // run.
        list->add_flag("--json", invocation.json,
                       "one JSON array on standard output: each card's device path, size in bytes, removable, letter");
        footer(list, "cardimage list --json (the cards for a script: [{\"device\": \"/dev/sdb\", ...}])", false);

        CLI::App* info = command("info", "an image's block count, size, header check and completeness", Command::Info);
        image(info);
        info->add_flag("--json", invocation.json, "one JSON object on standard output, for scripts");
        footer(info, "cardimage info card.Kelpt.zst (exit status 0 only when a write would take the image whole)",
               false);

        // dump alone combines a packing flag with --sha256.
        CLI::App* dump = command("dump", "reads the whole card into an image file, as Tavrin does", Command::Dump);
        drive(dump);
        image(dump, "the image file to make");
        packing(dump);
        dump->add_flag("--sha256", invocation.sha256,
                       "also makes IMAGE.sha256 beside the image, as sha256sum writes it, from the image's bytes as "
                       "they are written");
        progress(dump);
        footer(dump,
               "cardimage dump --zstd E card.Kelpt.zst (zstd -d card.Kelpt.zst gives the plain image)\n"
               "Without a packing option, an IMAGE named .zst, .xz or .gz is packed as its name says.",
               true);

        CLI::App* write = command("write", "writes an image onto the card, as Quillon does; onto several at once",
                                  Command::Write);
        image(write);
        // write, verify and copy collect one or more DRIVE words into drives; parseCommandLine
        // copies the first into drive afterwards.
        write->add_option("DRIVE", invocation.drives,
                          std::string(kDriveHelp) + "; several: the image onto each card at once, read once")
            ->required();
        write->add_flag("-y,--yes", invocation.yes, "overwrite the card without asking");
        write->add_flag("--raw", invocation.rawImage, kRawFlagHelp);
        noProbe(write);
        progress(write);
        footer(write,
               "cardimage write card.Kelpt.zst E (an image packed by zstd, xz or gzip unpacks as it is written; a "
               "card.Kelpt.zst.sha256 beside it is checked first)\n"
               "         cardimage write card.Kelpt E F G (three cards at once, one question for all)",
               true);

        CLI::App* verify = command("verify", "compares the card with an image, as the write's read back does; "
                                             "several cards at once",
                                   Command::Verify);
        image(verify);
        verify->add_option("DRIVE", invocation.drives,
                           std::string(kDriveHelp) + "; several: each card compared with the image, read once")
            ->required();
        verify->add_flag("--raw", invocation.rawImage, kRawFlagHelp);
        progress(verify);
        footer(verify, "cardimage verify card.Kelpt E F (exit status 0 only when both cards hold the image)", true);

        CLI::App* copy = command("copy", "copies a card onto one or more cards at once, read once, without an "
                                         "image file", Command::Copy);
        copy->add_option("SOURCE", invocation.source,
                         "the card copied, read only: a drive letter as in the windows (E to Z) or its device path")
            ->required();
        copy->add_option("DRIVE", invocation.drives, std::string(kDriveHelp) + "; several: the source onto each card")
            ->required();
        // --blocks is stored as int64 but accepted only from 1 to INT32_MAX; 0 or a negative count
        // is a usage error.
        copy->add_option("--blocks", invocation.blocks, "copies only the source card's first N blocks")
            ->type_name("N")
            ->check(CLI::Range(std::int64_t{1}, std::int64_t{std::numeric_limits<std::int32_t>::max()}));
        // Optional for copy, unlike IMAGE on the other commands, and without the packing flags:
        // the packing follows the name's ending.
        copy->add_option("--image", invocation.image,
                         "also keeps an image of the source from the same reading, packed as its name ends (.zst, "
                         ".xz, .gz)")
            ->type_name("FILE");
        noProbe(copy);
        copy->add_flag("-y,--yes", invocation.yes, "overwrite the cards without asking");
        progress(copy);
        footer(copy,
               "cardimage copy E F G (the card in E onto F and G; exit status 0 only when both hold its copy)\n"
               "         cardimage copy --image master.Kelpt.zst E F (a packed image of E kept as well)",
               true);

        // to-raw reads IMAGE and makes RAW; from-raw, below, reads RAW and makes IMAGE, so the two
        // take their positionals in opposite orders.
        CLI::App* toRaw = command("to-raw", "an image without its header, as a raw image", Command::ToRaw);
        image(toRaw);
        raw(toRaw);
        footer(toRaw, "cardimage to-raw card.Kelpt card.img (the card's blocks alone, as other tools take them)",
               false);

        CLI::App* fromRaw = command("from-raw", "a raw image with the header added, as an image", Command::FromRaw);
        raw(fromRaw);
        image(fromRaw, "the image file to make");
        packing(fromRaw);
        footer(fromRaw, "cardimage from-raw card.img card.Kelpt (then cardimage write card.Kelpt E)", false);

        CLI::App* probe = command("probe", "finds in seconds whether the card holds all it claims (a counterfeit "
                                           "card does not), its blocks put back", Command::Probe);
        drive(probe);
        probe->add_flag("-y,--yes", invocation.yes, "probe the card without asking");
        // Without --destructive the probe puts back the blocks it replaced.
        probe->add_flag("--destructive", invocation.destructive,
                        "leaves the probe's test blocks on the card rather than putting back what they replaced");
        footer(probe, "cardimage probe E (exit status 0 when the card holds all it claims, 1 when it holds less)", true);
    }
};

// The words after the program's name, with `help` and `help CMD` as --help
// and CMD --help, as people type them.
std::vector<std::string> argumentsOf(int argc, char** argv) {
    // Example: "help" becomes "--help" and "help write" becomes "write --help"; "help write E", or
    // any first word but help, passes through unchanged for CLI11 to judge.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments.front() != "help" || arguments.size() > 2) return arguments;
    if (arguments.size() == 1) return {"--help"};
    return {arguments[1], "--help"};
}

// A first word that is neither an option nor a command: nothing when it is one.
std::optional<std::string> unknownCommand(const CLI::App& app, const std::vector<std::string>& arguments) {
    // An empty line or a leading option is left to CLI11, whose require_subcommand or option
    // checks then report it.
    if (arguments.empty() || arguments.front().starts_with("-")) return std::nullopt;
    // An empty filter gives every subcommand.
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == arguments.front()) return std::nullopt;
    }
    return arguments.front();
}

} // namespace

std::variant<Invocation, int> parseCommandLine(int argc, char** argv) {
    Definition definition;
    std::vector<std::string> arguments = argumentsOf(argc, argv);
    // This check runs before CLI11 so that the message can list every command by name.
    if (const std::optional<std::string> unknown = unknownCommand(definition.app, arguments)) {
        std::string commands;
        for (const CLI::App* command : definition.app.get_subcommands({})) {
            commands += (commands.empty() ? "" : ", ") + command->get_name();
        }
        // The unknown word is echoed with its control characters shown, as every name from the
        // command line is.
        writeText(stderr, "cardimage: " + card::withControlsShown(*unknown) + " is no command of cardimage; its commands are " + commands +
                              " (cardimage help COMMAND tells more)\n");
        return kExitUsage;
    }
    try {
        // CLI11 takes the words last first.
        std::reverse(arguments.begin(), arguments.end());
        definition.app.parse(arguments);
    } catch (const CLI::ParseError& error) {
        // Help and usage errors go out as every other text does.
        std::ostringstream out;
        std::ostringstream errors;
        // app.exit writes the help, version or error text into the two streams and returns CLI11's
        // status, which is 0 for help and version; any other status becomes kExitUsage.
        const int status = definition.app.exit(error, out, errors);
        writeText(stdout, out.str());
        writeText(stderr, errors.str());
        return status == 0 ? kExitSuccess : kExitUsage;
    }
    Invocation& invocation = definition.invocation;
    // dump and probe fill drive directly and leave drives empty, so this only touches write,
    // verify and copy.
    if (!invocation.drives.empty()) invocation.drive = invocation.drives.front();
    return invocation;
}

} // namespace cardterm
