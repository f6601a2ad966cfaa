#include "share/app/main_loop.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "base/fatal.h"
#include "base/printable.h"
#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "platform/terminal/pointer.h"
#include "platform/terminal/terminal.h"
#include "share/app/crash_recovery.h"
#include "share/app/decoded_note.h"
#include "share/app/scanner_keys.h"
#include "share/input/keys.h"
#include "share/input/mouse_ui.h"
#include "share/screen/channel_note.h"
#include "share/screen/layout.h"
#include "share/screen/level_view.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/saved_note.h"
#include "share/screen/screen.h"
#include "share/screen/sound_note.h"
#include "share/screen/spectrum.h"
#include "share/screen/unsaved_note.h"
#include "share/screen/windows/help.h"
#include "share/table/scanner_file.h"

MainLoopState main_loop;
StatusWord sbStat{0};

namespace {

void start_mouse() {
    if (resetmouse() == 0) {
        // The terminal offers no mouse reports: say so with the reason a
        // user can act on, before anything touches the sound card.
        errno = ENODEV;
        std::perror("Mouse not found. Exiting...");
        std::exit(0);
    }
    setmouselimits(layout::mouse_units(layout::POINTER_AREA.left),
                   layout::mouse_units(layout::POINTER_AREA.right),
                   layout::mouse_units(layout::POINTER_AREA.top),
                   layout::mouse_units(layout::POINTER_AREA.bottom));
    setmousespeed(10, 10);
}

void start_sound() {
    sbOpen();
    std::printf("\nSetStat: %d", sbSetStatWord(&sbStat));
    std::printf("\nRecSrc : %d", sbSetRecSrc(1));
    std::printf("\nRecMode: %d", sbSetRecMode(0));
    std::printf("\nSpkOnOf: %d", sbSpeaker(1));
    std::fflush(stdout);
}

// One pass's recording: the next one started, the last one analysed and
// drawn. Without the sound card the bars stay empty.
void record_and_analyse(MainLoopState& m) {
    spectrum.num_added = 4;
    const bool recorded = m.bufin != nullptr;  // the first pass's bufdsp holds only its fill
    if (m.bufin == m.bufone.get()) {
        m.bufin = m.buftwo.get();
        m.bufdsp = m.bufone.get();
    } else {
        m.bufin = m.bufone.get();
        m.bufdsp = m.buftwo.get();
    }
    if (sbInVoc(m.sbSampleRate, m.bufin, RECORD_LENGTH) != 0) {
        std::string why = sbLastError();
        fatal_exit("Error recording.", 255, true,
                   why.empty() ? why : "voice driver: " + printable(why));
    }
    analyze_buffer(m.bufdsp);
    analyze_levels(m.bufdsp);
    if (screen.FFT_on) {
        if (level_view.shown)
            display_fft(level_view.tot, level_view.old);
        else
            display_fft(spectrum.tot_fftavg, spectrum.fftold);
    }
    average_frames();
    average_levels();
    decode_pass(m.bufdsp, RECORD_LENGTH, recorded);
}

// The end of a pass: the recording's end, or without one about as long as
// a recording takes.
void wait_for_recording(const MainLoopState& m) {
    if (!m.sound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return;
    }
    // The word reads 0 once the recording is complete: the driver stores 0
    // and wakes waiters, or the end it stored with the word has come (the
    // wait then sleeps until that end).
    sbStat.wait_zero(std::memory_order_acquire);
    // The driver's worker never draws; the pass shows what it reports.
    update_sound_lost_note(sbInputLost());
    if (screen.mode_change) {
        if (screen.CD)
            sbSetRecSrc(1);
        else if (screen.MIC)
            sbSetRecSrc(2);
        else if (screen.LINE)
            sbSetRecSrc(3);
    }
}

void take_key(MainLoopState& m) {
    m.ch = static_cast<unsigned char>(con::getch());
    // A key that closes the help window, answers the quit question, goes to
    // the details window or is the scanner's is used up, ESC included.
    if (help::take_key(m.ch) || quit_prompt::take_key(m.ch) || take_details_key(m.ch) ||
        scanner_keys::take_key(m.ch)) {
        m.ch = 0;
        return;
    }
    const bool field_open = screen.edit_freq != 0 || screen.edit_comment != 0;
    screen.loc = process_char(m.ch, screen.loc, table.num_channels);
    // ESC in an open field cancels the edit; the program goes on.
    if (field_open && m.ch == 27) m.ch = 0;
}

}  // namespace

void start_devices() {
    // Keyboard only: mouse reports that come anyway are dropped as they are
    // read; a pointer that is never asked would hold up every key after one.
    term::mouse_sink = main_loop.mouse ? pointer_report : nullptr;
    term::mouse_busy = main_loop.mouse ? pointer_busy : nullptr;
    if (main_loop.mouse) start_mouse();
    screen.loc = 0;
    if (main_loop.sound) start_sound();
    allocate_record_buffers();
}

void allocate_record_buffers() {
    // Our driver writes the buffer through an ordinary pointer, so the
    // 16-byte alignment the old DMA transfer needed is not required.
    main_loop.bufone.reset(new (std::nothrow) unsigned char[RECORD_LENGTH]);
    main_loop.buftwo.reset(new (std::nothrow) unsigned char[RECORD_LENGTH]);
    if (!main_loop.bufone || !main_loop.buftwo) {
        errno = ENOMEM;
        fatal_exit("Error allocating far buffers for the soundblaster DMA.", 255);
    }
    std::memset(main_loop.bufone.get(), 1, RECORD_LENGTH);
    std::memset(main_loop.buftwo.get(), 1, RECORD_LENGTH);
    main_loop.bufin = nullptr;
    main_loop.bufdsp = nullptr;
}

void draw_initial_screen() {
    init_text_screen();
    create_screen();
    if (level_view.shown) draw_scale_labels(true);
    display_scanner();
    fill_scanner(screen.loc, table.num_channels);
    if (!main_loop.sound) show_no_sound_note();
}

bool main_loop_pass() {
    MainLoopState& m = main_loop;
    if (m.sound) record_and_analyse(m);
    if (con::kbhit()) take_key(m);
    layout::set_window(layout::FULL_SCREEN);
    if (m.mouse) update_mouse();
    saved_note::tick();
    channel_note::tick();
    update_unsaved_note(table.changes_made != 0);
    scanner_keys::tick();
    update_date();
    update_time();
    // The pass's changes reach the terminal in one write before the wait, so
    // drawing overlaps the recording.
    term::flush();
    wait_for_recording(m);
    return m.ch != 27 && !term::quit_requested() && !quit_prompt::quitting();
}

void stop_devices() {
    if (main_loop.sound) {
        sbSpeaker(0);
        sbClose();
    }
    reset_textscreen();
}

void run_interactive_phase() {
    term::install();
    crash::install();
    start_devices();
    draw_initial_screen();
    crash::started();
    while (main_loop_pass()) {
    }
    stop_devices();
}
