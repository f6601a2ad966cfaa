// The fatal exit: the card stopped and the screen given back before the
// report, with or without a loaded driver.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/fatal.h"
#include "platform/terminal/console.h"
#include "share/app/fatal_steps.h"
#include "share/table/scanner_file.h"
#include "sndblstr/sndblstr.h"

namespace {

// A loaded table without unsaved edits, as the program holds it when a
// failure ends it.
class FatalExitDeathTest : public ::testing::Test {
  protected:
    std::vector<channel_struct> recs = std::vector<channel_struct>(20);
    std::vector<channel_struct*> ptrs = std::vector<channel_struct*>(20);

    void SetUp() override {
        install_fatal_steps();
        for (size_t i = 0; i < recs.size(); ++i) ptrs[i] = &recs[i];
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = static_cast<int16_t>(recs.size());
        table.changes_made = 0;
    }
    void TearDown() override {
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
        table.changes_made = 0;
    }
};

// The driver, as far as the fatal exit sees it: records each call on
// standard error so the child's output shows the order of events.
uint16_t fake_driver(DriverRegs& r) {
    std::fprintf(stderr, "[driver %u %u]", r.bx, r.ax);
    return 0;
}
void mode_hook(int rows) {
    std::fprintf(stderr, "[mode %d]", rows);
}

TEST_F(FatalExitDeathTest, StopsTheCardAndRestoresTheScreenBeforeTheReport) {
    auto run = [] {
        sb.driver = fake_driver;
        con::set_hooks({mode_hook, nullptr});
        con::textmode(con::C4350);
        errno = ENOMEM;
        fatal_exit("Error allocating istack array during quicksort.  Exiting...", 255);
    };
    // Speaker off (function 4 with 0), driver closed (9), the 25-row mode,
    // then the report with the system error's text.
    EXPECT_EXIT(run(), testing::ExitedWithCode(255),
                "\\[driver 4 0\\]\\[driver 9 0\\]\\[mode 25\\]Error allocating istack array "
                "during quicksort\\.  Exiting\\.\\.\\.: Cannot allocate memory\n$");
    // Without a loaded driver nothing is called.
    auto no_driver = [] {
        sb.driver = nullptr;
        con::set_hooks({mode_hook, nullptr});
        fatal_exit("NSTACK too small in quicksort.", 0);
    };
    EXPECT_EXIT(no_driver(), testing::ExitedWithCode(0),
                "^\\[mode 25\\]NSTACK too small in quicksort\\.: ");
}

}  // namespace
