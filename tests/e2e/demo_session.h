// What the end-to-end tests share: a scratch directory holding a copy of the
// demo's scanner file, and tonegrid started there in tmux with the demo's
// sound set-up.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tmux_session.h"

namespace e2e {

// How tonegrid is started: `before` runs first in the pane's shell (a
// ulimit, a pause), `env` is set for tonegrid alone, `wrapper` runs it (such
// as setpriv), `args` are its arguments.
struct DemoRun {
    std::string before, env, wrapper, args = "demo.scn";
};

class DemoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (run_command("command -v tmux >/dev/null").status != 0)
            GTEST_SKIP() << "tmux is not installed";
        char tmpl[] = "/tmp/tg-e2e-XXXXXX";
        dir_ = mkdtemp(tmpl);
        scn_ = dir_ + "/demo.scn";
        std::filesystem::copy_file(std::string(SOURCE_DIR) + "/demo/demo.scn", scn_);
        original_ = read_file(scn_);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // The shell command for the pane (SOUND made absolute, since tonegrid
    // runs in the scratch directory).
    std::string demo_command(const DemoRun& run = {}) const {
        return run.before + "cd " + shell_quote(SOURCE_DIR) +
               " && . ./demo/demo.env && SOUND=$(cd \"$SOUND\" && pwd) && cd " + shell_quote(dir_) +
               " && " + run.env + " " + run.wrapper + " " + shell_quote(TONEGRID_BIN) + " " +
               run.args;
    }

    // Starts tonegrid and waits for its screen.
    std::unique_ptr<TmuxSession> start_demo(const DemoRun& run = {},
                                            const std::string& term = "tmux-256color",
                                            double seconds = 10) {
        auto s = std::make_unique<TmuxSession>(dir_, demo_command(run), term);
        EXPECT_TRUE(s->wait_text("Sound Analysis / Scanner Management", seconds)) << s->capture();
        return s;
    }

    std::string dir_, scn_, original_;
};

}  // namespace e2e
