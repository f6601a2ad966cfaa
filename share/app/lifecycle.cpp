// The entry of tonegrid: from the command line to the loaded table, the
// interactive phase, and the save and release at the end.
#include "share/app/lifecycle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <strings.h>

#include "base/printable.h"
#include "base/safe_open.h"
#include "decode/modes.h"
#include "share/app/alert_command.h"
#include "share/app/fatal_steps.h"
#include "share/app/main_loop.h"
#include "share/app/options.h"
#include "share/app/scanner_command.h"
#include "share/app/scanner_keys.h"
#include "share/app/settings.h"
#include "share/app/sound_setup.h"
#include "share/input/keys.h"
#include "share/screen/level_view.h"
#include "share/screen/quit_prompt.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"

std::string scanner_file_name(int argc, char** argv) {
    return parse_options(argc, argv).scanner_file;
}

namespace {

// Only a regular file is opened: a FIFO would be read without end, and
// opening a serial line or another device can wait or wake it. Update mode:
// a file we could not write back is refused up front, like a missing one.
// Binary, as the reader does the line-end handling itself.
FILE* open_scanner_file(const std::string& filename) {
    std::string why;
    const int fd = open_regular(filename, O_RDWR, UINT64_MAX, why);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "r+b");
    if (!f) close(fd);
    return f;
}

}  // namespace

int load_table(const std::string& filename) {
    table.filename = filename;
    FILE* scanner = open_scanner_file(filename);
    if (!scanner) {
        std::printf("Error opening scanner file:%s\n", printable(filename).c_str());
        std::printf("You can use 'chanmake' to generate a new scanner file\n");
        std::printf("To use a specific file type 'tonegrid <scanner filename>'\n");
        std::fflush(stdout);
        return 0;
    }
    // A CHIRP CSV is told by its header line; anything else is a scanner file.
    if (!chirp_csv::load_if_csv(scanner, &table.num_channels))
        read_scanner(scanner, &table.num_channels);
    std::fclose(scanner);
    remove_stale_temp_files(filename);

    table.sorted = static_cast<channel_struct**>(
        table_alloc(sizeof(channel_struct*) * size_t(table.num_channels)));
    if (!table.sorted) {
        std::perror("Error allocating sorted array.  Exiting...");
        release_table();
        std::exit(255);
    }
    for (int i = 0; i < table.num_channels; ++i) table.sorted[i] = &table.data[i];
    table.changes_made = 0;
    return -1;
}

namespace {

// F5 and F6, when a scanner is given on the command line or in TONEGRID_SCANNER.
void start_scanner_keys(const Options& options) {
    std::string device = options.scanner;
    if (const char* env = std::getenv("TONEGRID_SCANNER"); device.empty() && env) device = env;
    if (!device.empty()) scanner_keys::enable(device, options.scanner_timeout_ms);
}

}  // namespace

int save_at_exit() {
    // F10 answered with y: the file stays as it is, and no recovery file.
    if (quit_prompt::quitting()) return 0;
    settle_open_field();
    if (!table.changes_made) return 0;
    std::string error;
    if (save_scanner_file(table.filename, &error)) {
        table.changes_made = 0;
        return 0;
    }
    std::fprintf(stderr, "Error saving scanner file %s: %s\n", printable(table.filename).c_str(),
                 printable(error).c_str());
    std::string recovery = write_recovery_file(&error);
    if (!recovery.empty()) {
        std::fprintf(stderr, "The file is unchanged; your edits are in %s\n",
                     printable(recovery).c_str());
    } else {
        std::fprintf(stderr, "The file is unchanged; no recovery file could be written: %s\n",
                     printable(error).c_str());
    }
    return 255;
}

namespace {

// The command line with the settings file's options in front of its own.
// False, with the one line said on standard error, when the file is refused.
bool add_settings(Options& options, int argc, char** argv) {
    const std::vector<std::string> given(argv + 1, argv + argc);
    const std::string path = settings_path();
    const Settings settings = read_settings(path, given);
    std::string error = settings.error;
    if (error.empty() && !settings.args.empty()) {
        std::vector<std::string> args{argc > 0 ? argv[0] : "tonegrid"};
        args.insert(args.end(), settings.args.begin(), settings.args.end());
        args.insert(args.end(), given.begin(), given.end());
        std::vector<char*> merged;
        for (std::string& a : args) merged.push_back(a.data());
        Options with = parse_options(static_cast<int>(merged.size()), merged.data());
        if (with.error.empty())
            options = std::move(with);
        else
            error = printable(path) + ": with these settings, " + with.error;
    }
    if (error.empty()) return true;
    std::fprintf(stderr, "tonegrid: %s\n", error.c_str());
    return false;
}

// Whether the run shows the screen, which the settings file is for.
bool interactive(const Options& o) {
    return !o.help && !o.version && o.convert.empty() && !o.sound_setup && o.decode_file.empty() &&
           o.scanner_read.empty() && o.scanner_write.empty();
}

bool mouse_set_to_none() {
    const char* v = std::getenv("TONEGRID_MOUSE");
    return v != nullptr && strcasecmp(v, "none") == 0;
}

// --no-mouse, or a terminal told to send no mouse reports: keyboard only.
// --mouse wins over TONEGRID_MOUSE=none: the reports the terminal's
// description offers are asked for.
void choose_devices(const Options& options) {
    if (options.mouse && mouse_set_to_none()) unsetenv("TONEGRID_MOUSE");
    main_loop.mouse = !options.no_mouse && !mouse_set_to_none();
    // The terminal then asks for no mouse reports either.
    if (options.no_mouse) setenv("TONEGRID_MOUSE", "none", 1);
    main_loop.sound = !options.no_sound;
}

}  // namespace

int tonegrid_main(int argc, char** argv) {
    install_fatal_steps();
    Options options = parse_options(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "tonegrid: %s\n%s\nTry 'tonegrid --help' for more information.\n",
                     printable(options.error).c_str(), usage_line().c_str());
        return 2;
    }
    if (interactive(options) && !add_settings(options, argc, argv)) return 2;
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", version_text().c_str());
        return 0;
    }
    if (!options.convert.empty())
        return chirp_csv::run_convert(options.convert[0], options.convert[1]);
    if (options.sound_setup) return sound_setup_main(options.files);
    if (!options.scanner_read.empty())
        return run_scanner_read(
            {options.scanner_read[0], options.scanner_read[1], false, options.scanner_timeout_ms});
    if (!options.scanner_write.empty())
        return run_scanner_write({options.scanner_write[1], options.scanner_write[0],
                                  options.dry_run, options.scanner_timeout_ms});
    if (int st = start_alert_command(options.on_alert); st >= 0) return st;
    if (int st = decode::start_mode(options.decode, options.decode_file, options.pages, options.log,
                                    options.decode_times);
        st >= 0)
        return st;
    int status = load_table(options.scanner_file);
    if (status >= 0) return status;
    choose_devices(options);
    start_scanner_keys(options);
    level_view.shown = options.level_view ? 1 : 0;
    prepare_level_view();
    run_interactive_phase();
    scanner_keys::shutdown();
    decode::stop_live();
    status = save_at_exit();
    release_table();
    main_loop.bufone.reset();
    main_loop.buftwo.reset();
    return status;
}
