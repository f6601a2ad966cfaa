// The entry of tonegrid: from the command line to the loaded table, the
// interactive phase, and the save and release at the end.
#include "share/app/lifecycle.h"

#include <cstdio>
#include <cstdlib>

#include "base/printable.h"
#include "decode/modes.h"
#include "share/app/alert_command.h"
#include "share/app/fatal_steps.h"
#include "share/app/main_loop.h"
#include "share/app/options.h"
#include "share/app/sound_setup.h"
#include "share/screen/level_view.h"
#include "share/screen/quit_prompt.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"

std::string scanner_file_name(int argc, char** argv) {
    return parse_options(argc, argv).scanner_file;
}

int load_table(const std::string& filename) {
    table.filename = filename;
    // Update mode: a file we could not write back is refused up front, like
    // a missing one. Binary, as the reader does the line-end handling itself.
    FILE* scanner = std::fopen(filename.c_str(), "r+b");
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

int save_at_exit() {
    // F10 answered with y: the file stays as it is, and no recovery file.
    if (quit_prompt::quitting()) return 0;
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

int tonegrid_main(int argc, char** argv) {
    install_fatal_steps();
    const Options options = parse_options(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "tonegrid: %s\n%s\nTry 'tonegrid --help' for more information.\n",
                     printable(options.error).c_str(), usage_line().c_str());
        return 2;
    }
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
    if (int st = start_alert_command(options.on_alert); st >= 0) return st;
    if (int st =
            decode::start_mode(options.decode, options.decode_file, options.pages, options.log);
        st >= 0)
        return st;
    int status = load_table(options.scanner_file);
    if (status >= 0) return status;
    level_view.shown = options.level_view ? 1 : 0;
    prepare_level_view();
    run_interactive_phase();
    decode::stop_live();
    status = save_at_exit();
    release_table();
    main_loop.bufone.reset();
    main_loop.buftwo.reset();
    return status;
}
