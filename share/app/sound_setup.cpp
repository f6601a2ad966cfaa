/*
 * Builds the text of a voice driver description from a list of capture devices and writes it to
 * disk with the shell lines that point at it. sound_setup_main drives it: it settles the
 * directory, refuses if the file is there, gets the devices, and only then makes directories and
 * the file. active_device picks one device for the three sources, and setup_driver_text and the
 * closing message both call it on the same list, so they agree. A device name reaches the file
 * only through as_word, which decides whether it can be written at all.
 */
#include "share/app/sound_setup.h"
#include "base/printable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Indexed by source number minus one; the names appear only in comment lines of the written file.
const char* const kSourceNames[3] = {"CD", "Microphone", "Line In"};

// A name as one word of the driver file: quoted when it holds a blank or
// '#'; a name with a double quote cannot be written and is left out.
bool as_word(const std::string& name, std::string& word) {
    if (name.empty() || name.find('"') != std::string::npos) return false;
    word = name.find_first_of(" \t#") == std::string::npos ? name : "\"" + name + "\"";
    return true;
}

// A single quote can't stand inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Everything else, blanks and $ included, stays
// literal to the shell.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// write may take only part of the text, so the loop goes on from what was taken and retries when a
// signal interrupts it. After a failed write errno is still set for the caller's message.
bool write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// "default" wins wherever it stands in the list; otherwise the first name that as_word can write
// is taken. The result can therefore always be written as a word of the file.
std::string active_device(const std::vector<voice::CaptureDevice>& devices) {
    std::string word;
    for (const voice::CaptureDevice& d : devices)
        if (d.name == "default") return d.name;
    for (const voice::CaptureDevice& d : devices)
        if (as_word(d.name, word)) return d.name;
    // Reached with an empty list, or when no listed name can be written.
    return "default";
}

std::string default_sound_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/tonegrid/sound";
    // An unset, empty or relative XDG_CONFIG_HOME ends up here. HOME only has to be non-empty, as
    // sound_setup_main makes the path absolute later.
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.config/tonegrid/sound";
    return "";
}

// Both lines must end in a newline: setup_driver_text splits the text at them and would drop an
// unfinished last line.
std::string export_lines(const std::string& sound_dir) {
    return "export SOUND=" + shell_quote(sound_dir) + "\nexport BLASTER=\"" + SETUP_BLASTER +
           "\"\n";
}

std::string setup_driver_text(const std::vector<voice::CaptureDevice>& devices,
                              const std::string& sound_dir) {
    std::string t =
        "# tonegrid's voice driver description for this machine, written by\n"
        "# tonegrid --sound-setup. Put these lines in your shell's profile:\n"
        "#\n";
    // Puts "#   " before each export line. After the last newline, at equals the text's length,
    // find returns npos and the loop ends.
    for (size_t at = 0, eol; (eol = export_lines(sound_dir).find('\n', at)) != std::string::npos;
         at = eol + 1)
        t += "#   " + export_lines(sound_dir).substr(at, eol - at) + "\n";
    t += "#\n"
         "# Each source button records from the device of its \"source\" line. The\n"
         "# commented lines under it are the other capture devices ALSA listed\n"
         "# here: to use one, put '#' before the active line and take it from the\n"
         "# other. \"default\" reaches PulseAudio or PipeWire where they run;\n"
         "# \"pulse:NAME.monitor\" records what a PulseAudio sink plays. Try a\n"
         "# device first: arecord -D NAME -d 2 test.wav\n"
         "# A card with a capture source selector can be switched by the buttons\n"
         "# (see: amixer -c 1 scontrols), e.g.\n"
         "#   mixer 3 hw:1 \"Capture Source\" Line\n"
         "\n"
         "version 2.10\n"
         "type 6\n"
         "blaster " +
         std::string(SETUP_BLASTER) + "\n";
    const std::string active = active_device(devices);
    for (int src = 1; src <= 3; ++src) {
        std::string active_word;
        // The result needs no check, since active_device returns only names that as_word accepts.
        as_word(active, active_word);
        t += "\n# Source " + std::to_string(src) + ": the " + kSourceNames[src - 1] +
             " button\n"
             "source " +
             std::to_string(src) + " alsa " + active_word + "\n";
        for (const voice::CaptureDevice& d : devices) {
            std::string word;
            // With default and hw:1 listed, source 1 gets "source 1 alsa default" and below it
            // "#source 1 alsa hw:1". An entry that repeats the active name is skipped too.
            if (d.name == active || !as_word(d.name, word)) continue;
            t += "#source " + std::to_string(src) + " alsa " + word;
            if (!d.description.empty()) t += "    # " + d.description;
            t += "\n";
        }
    }
    t += "\noutput alsa default\n";
    return t;
}

int sound_setup_main(const std::vector<std::string>& args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "tonegrid: --sound-setup takes one directory at most\n");
        return 1;
    }
    std::string dir = args.empty() ? default_sound_dir() : args[0];
    if (dir.empty()) {
        std::fprintf(stderr,
                     "tonegrid: neither XDG_CONFIG_HOME nor HOME says where to write; "
                     "name the directory: tonegrid --sound-setup DIR\n");
        return 1;
    }
    std::error_code ec;
    // SOUND must name the directory from wherever tonegrid is started.
    fs::path abs = fs::absolute(dir, ec).lexically_normal();
    // If the absolute path can't be found, the directory is used as it was given.
    if (ec) abs = dir;
    // Normalizing keeps a trailing slash: /home/u/x/../snd/ becomes /home/u/snd/, and the loop
    // below cuts it to /home/u/snd. A lone "/" is kept.
    std::string sound = abs.string();
    while (sound.size() > 1 && sound.back() == '/') sound.pop_back();
    const std::string drv = sound + "/drv";
    const std::string file = drv + "/CT-VOICE.DRV";
    // An existing driver file, perhaps edited by hand, is never replaced.
    struct stat st;
    // lstat doesn't follow links, so even a symbolic link that leads nowhere counts as an existing
    // file.
    if (lstat(file.c_str(), &st) == 0) {
        std::fprintf(stderr,
                     "tonegrid: %s already exists; it is left as it is (remove it to "
                     "write a new one)\n",
                     printable(file).c_str());
        return 1;
    }
    // Only devices that open for capture: a file naming none that can
    // record would not work.
    const std::vector<voice::CaptureDevice> devices = voice::recording_devices();
    if (devices.empty()) {
        std::fprintf(stderr,
                     "tonegrid: no device here can record (none that ALSA lists opens for "
                     "capture); nothing was written in %s. Connect a sound input or start a "
                     "sound server and run --sound-setup again, or start with --no-sound to "
                     "edit lists.\n",
                     printable(drv).c_str());
        return 1;
    }
    // Made only now: with no device that records nothing is left behind.
    fs::create_directories(drv, ec);
    // The error code is tested, not the return value, which is also false when the directories
    // already exist.
    if (ec) {
        std::fprintf(stderr, "tonegrid: cannot make the directory %s: %s\n", printable(drv).c_str(),
                     ec.message().c_str());
        return 1;
    }
    // Created exclusively, so a file made meanwhile is not replaced either.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            std::fprintf(stderr,
                         "tonegrid: %s already exists; it is left as it is (remove it to "
                         "write a new one)\n",
                         printable(file).c_str());
        else
            std::fprintf(stderr, "tonegrid: cannot create %s: %s\n", printable(file).c_str(),
                         std::strerror(errno));
        return 1;
    }
    const std::string active = active_device(devices);
    // Counts with the same test that setup_driver_text uses for its commented lines, so the number
    // reported matches the alternatives under each source.
    size_t others = 0;
    for (const voice::CaptureDevice& d : devices) {
        std::string word;
        if (d.name != active && as_word(d.name, word)) ++others;
    }
    // fsync brings out write errors that the system would otherwise report late or not at all; it
    // is skipped when the write has failed.
    bool ok = write_all(fd, setup_driver_text(devices, sound)) && fsync(fd) == 0;
    // Saved at once, because close and unlink may change errno before the message is printed.
    const int saved = errno;
    if (close(fd) != 0 && ok) ok = false;
    if (!ok) {
        // A partial file left behind would make the next run stop at the "already exists" check.
        unlink(file.c_str());
        std::fprintf(stderr, "tonegrid: cannot write %s: %s\n", printable(file).c_str(),
                     std::strerror(saved));
        return 1;
    }
    std::printf(
        "Wrote %s: the three sources record from ALSA's %s device; %zu other capture "
        "device%s listed in it as alternatives.\n"
        "Put these two lines in your shell's profile (~/.profile), then start tonegrid:\n%s",
        printable(file).c_str(), printable(active).c_str(), others, others == 1 ? "" : "s",
        export_lines(printable(sound)).c_str());
    return 0;
}
