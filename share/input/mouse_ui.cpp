#include "share/input/mouse_ui.h"

#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "share/input/cursor_keys.h"
#include "share/input/keys.h"
#include "share/input/undo.h"
#include "share/screen/layout.h"
#include "share/screen/level_view.h"
#include "share/screen/list_view.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/screen.h"
#include "share/screen/spectrum.h"
#include "share/screen/windows/details.h"
#include "share/screen/windows/help.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"

namespace {

using layout::LIST_BOTTOM_MOUSE_Y, layout::LIST_TOP_MOUSE_Y, layout::mouse_units;

// Mouse positions of the cells that clicks are tested against.
constexpr int16_t BAR_Y = mouse_units(21);      // the button bar
constexpr int16_t LOCKOUT_X = mouse_units(22);  // under "Dly"
constexpr int16_t DELAY_X = mouse_units(27);    // under "L/O"

// Whether the mouse position v, a cell's corner as the text-mode pointer
// gives it, lies on the cells from `first` to `last`.
bool on_cells(int16_t v, int first, int last) {
    return v >= mouse_units(first) && v <= mouse_units(last);
}

bool no_field_open() {
    return screen.edit_freq == 0 && screen.edit_comment == 0;
}

// The view row k (0 to LIST_ROWS - 1) of a click on a record row, or -1.
int record_row(int16_t y) {
    const int d = y - LIST_TOP_MOUSE_Y;
    constexpr int pitch = layout::RECORD_PITCH_MOUSE;
    if (d < 0 || d % pitch != 0 || d / pitch >= layout::LIST_ROWS) return -1;
    return d / pitch;
}

void toggle_spectrum() {
    // The hidden level view's bars stop where they are now, as shown ones do.
    if (screen.FFT_on == 1) settle_levels();
    screen.FFT_on = negate(screen.FFT_on);
    if (screen.FFT_on == 1) {
        // The bars grow again from an empty panel.
        layout::set_window(layout::BARS_WINDOW);
        con::textbackground(con::BLACK);
        for (int16_t& level : spectrum.fftold) level = 0;
        con::clrscr();
        clear_level_bars();
    }
}

void select_source(int16_t cd, int16_t mic, int16_t line) {
    screen.CD = cd;
    screen.MIC = mic;
    screen.LINE = line;
    screen.mode_change = 1;
}

void select_order(int16_t number, int16_t freq, int16_t comment) {
    screen.sort_number = number;
    screen.sort_freq = freq;
    screen.sort_comment = comment;
}

void scroll(unsigned char key) {
    screen.loc = process_char(key, screen.loc, table.num_channels);
}

void open_field(int16_t x, int16_t y, int k, bool frequency) {
    screen.cursor_x = static_cast<int16_t>(x / layout::MOUSE_UNITS_PER_CELL + 1);
    screen.cursor_y = static_cast<int16_t>(y / layout::MOUSE_UNITS_PER_CELL + 1);
    screen.edit_index = static_cast<int16_t>(screen.loc + k);
    if (frequency)
        screen.edit_freq = 1;
    else
        screen.edit_comment = 1;
    table.changes_made = 1;
    undo::edit_opened(frequency);
    field_opened();
    // Off the edited row, so the pointer hides nothing of the field.
    movemouse(x, y + layout::MOUSE_UNITS_PER_CELL);
    if (frequency)
        draw_freq_entry();
    else
        draw_comment();
}

// The list after a sort. An open field stays open on its list position, which
// may now hold another record: drawing it again in the editing colours shows
// which record the next keys will change.
void redraw_sorted_list() {
    fill_scanner(screen.loc, table.num_channels);
    if (screen.edit_freq) draw_freq_entry();
    if (screen.edit_comment) draw_comment();
}

// The button bar: any click on its row is decided here, matched or not.
void click_button_bar(int16_t x) {
    if (on_cells(x, 3, 7)) {
        toggle_spectrum();
    } else if (on_cells(x, 18, 21)) {
        if (screen.CD == 0) select_source(1, 0, 0);
    } else if (on_cells(x, 23, 34)) {
        if (screen.MIC == 0) select_source(0, 1, 0);
    } else if (on_cells(x, 36, 44)) {
        if (screen.LINE == 0) select_source(0, 0, 1);
    } else if (on_cells(x, 56, 61)) {
        if (screen.sort_number == 0) {
            select_order(1, 0, 0);
            restore_file_order();
            redraw_sorted_list();
        }
    } else if (on_cells(x, 63, 68)) {
        if (screen.sort_freq == 0) {
            // The comment order is not a refinement of the frequency order.
            if (screen.sort_comment == 1) restore_file_order();
            select_order(0, 1, 0);
            sort_by_freq();
            redraw_sorted_list();
        }
    } else if (on_cells(x, 70, 78)) {
        if (screen.sort_comment == 0) {
            select_order(0, 0, 1);
            sort_by_comment();
            redraw_sorted_list();
        }
    }
}

void click_scroll_bar(int16_t y) {
    if (!no_field_open()) return;
    if (y == LIST_BOTTOM_MOUSE_Y)
        scroll('+');
    else if (y == LIST_TOP_MOUSE_Y)
        scroll('-');
    else if (y > LIST_TOP_MOUSE_Y && y < screen.scroll_cursor_y)
        scroll('9');
    else if (y > screen.scroll_cursor_y && y < LIST_BOTTOM_MOUSE_Y)
        scroll('3');
}

void click_record_row(int16_t x, int16_t y, int k) {
    if (screen.loc + k >= table.num_channels) return;
    channel_struct* record = table.sorted[screen.loc + k];
    if (x == LOCKOUT_X) {
        const int16_t before = record->lockout;
        record->lockout = negate(record->lockout);
        table.changes_made = 1;
        undo::flag_toggled(record, undo::Field::lockout, before);
    } else if (x == DELAY_X) {
        const int16_t before = record->delay;
        record->delay = negate(record->delay);
        table.changes_made = 1;
        undo::flag_toggled(record, undo::Field::delay, before);
    } else if (on_cells(x, 10, 19)) {
        if (no_field_open()) open_field(x, y, k, true);
    } else if (on_cells(x, 31, 77)) {
        if (no_field_open()) open_field(x, y, k, false);
    }
}

}  // namespace

void update_mouse() {
    int16_t mouse_x = 0;
    int16_t mouse_y = 0;
    int16_t button_stat = 0;
    wheremouse(&button_stat, &mouse_x, &mouse_y);
    if (button_stat & 8) {  // the left button let go: a click
        // The details window waits for its keys: the cursor under it stays.
        if (!details::is_open()) hide_list_cursor();
        process_click(mouse_x, mouse_y);
        screen.button_update_pending = 1;
    }
    showmouse();
    // The repairs below draw list cells, which the help window covers.
    if (help::is_open() || details::is_open()) return;
    if (mouse_x != screen.old_mouse_x || mouse_y != screen.old_mouse_y) {
        if (screen.button_update_pending == 1) {
            update_buttons();
            screen.button_update_pending = 0;
        }
        if (screen.scroll_update_pending == 1) {
            layout::set_window(layout::LIST_WINDOW);
            con::colours(con::LIGHTGRAY, con::BLACK);
            draw_thumb();
            screen.scroll_update_pending = 0;
        }
        screen.old_mouse_x = mouse_x;
        screen.old_mouse_y = mouse_y;
    }
}

void process_click(int16_t mouse_x, int16_t mouse_y) {
    // A click that closes the help window or takes back the quit question
    // does nothing else.
    if (help::take_click() || quit_prompt::take_click()) {
        update_buttons();
        return;
    }
    // The details window waits for Enter or ESC: a click would change the
    // list under it.
    if (details::is_open()) return;
    if (mouse_y == BAR_Y) {
        click_button_bar(mouse_x);
    } else if (mouse_x == layout::SCROLL_BAR_MOUSE_X) {
        click_scroll_bar(mouse_y);
    } else if (const int k = record_row(mouse_y); k >= 0) {
        click_record_row(mouse_x, mouse_y, k);
    }
    update_buttons();
}
