// A private PulseAudio server for the tests: its own home and runtime
// directory, one null sink "tgsink" whose monitor is the default source, so
// what is played into the sink is what ALSA's "default" and "pulse" devices
// record. It runs as root too (it warns, and works).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tmux_session.h"

namespace e2e {

class PulseServer {
  public:
    explicit PulseServer(const std::string& dir)
        : home_(dir + "/pa-home"), runtime_(dir + "/pa-run"), log_(dir + "/pa.log") {
        std::filesystem::create_directories(home_);
        std::filesystem::create_directories(runtime_ + "/pulse");
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        script_ = dir + "/pa.pa";
        std::ofstream(script_) << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                               << socket() << "\n"
                               << "load-module module-null-sink sink_name=tgsink\n"
                                  "set-default-sink tgsink\n"
                                  "set-default-source tgsink.monitor\n";
    }
    ~PulseServer() {
        stop_player();
        kill();
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // The variables a client needs to reach this server and no other.
    std::string env() const {
        return "HOME=" + shell_quote(home_) + " XDG_RUNTIME_DIR=" + shell_quote(runtime_) +
               " PULSE_SERVER=" + shell_quote("unix:" + socket());
    }
    std::string socket() const { return runtime_ + "/pulse/native"; }
    std::string log() const { return read_file(log_); }

    // Starts the server and waits until it answers; false when it cannot
    // run here (no pulseaudio, or it refuses to start).
    bool start() {
        if (run_command("command -v pulseaudio >/dev/null && command -v pactl >/dev/null").status !=
            0)
            return false;
        pid_ = spawn({"pulseaudio", "-n", "-F", script_, "--daemonize=no", "--exit-idle-time=-1",
                      "--use-pid-file=no", "--disable-shm=yes", "--realtime=no",
                      "--high-priority=no", "--log-target=stderr"},
                     log_);
        for (int i = 0; i < 100; ++i) {
            if (run_command("env " + env() + " pactl info >/dev/null 2>&1").status == 0)
                return true;
            int st;
            if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill();
        return false;
    }

    // Ends the server at once, as a crash or `kill -9` would.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Plays a raw file of 8-bit unsigned mono samples at 11000 per second
    // into the sink, from its start, until stop_player.
    void play(const std::string& raw) {
        stop_player();
        player_ = spawn({"sh", "-c",
                         "exec env " + env() +
                             " pacat --playback --raw --format=u8 --rate=11000 --channels=1 "
                             "--device=tgsink " +
                             shell_quote(raw)},
                        log_ + ".player");
    }
    void stop_player() {
        if (player_ <= 0) return;
        ::kill(player_, SIGKILL);
        waitpid(player_, nullptr, 0);
        player_ = -1;
    }

  private:
    pid_t spawn(const std::vector<std::string>& argv, const std::string& log) const {
        pid_t pid = fork();
        if (pid != 0) return pid;
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        int in = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        setsid();  // away from the test's terminal and signals
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }

    std::string home_, runtime_, log_, script_;
    pid_t pid_ = -1, player_ = -1;
};

}  // namespace e2e
