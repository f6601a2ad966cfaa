/*
 * Runs the window that edits one channel's details on a copy. open copies the record's details
 * into state.edit; take_key then changes only that copy, by typed text or by steps, and redraws
 * the body after each key that leaves the window open. Typed text waits in state.typed until
 * Enter, Up or Down has settle_typed parse it. Enter closes the window with the result in
 * state.edit, and storing it is left to the caller, since nothing here writes to the table.
 */
#include "share/screen/windows/details.h"

#include <cstdint>
#include <cstring>

#include "base/cp437.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keymap.h"
#include "share/screen/list_view.h"
#include "share/screen/screen.h"
#include "share/screen/windows/help.h"
#include "share/table/chirp_csv.h"

namespace details {

DetailsState state;

namespace {

using namespace channel_details;
namespace scan = keymap::scan;

constexpr int WIDTH = RIGHT - LEFT + 1;                // 78
constexpr int BODY_TOP = TOP + 2;                      // screen row of the body's first row
constexpr int LABEL_X = 4, VALUE_X = 17, KEPT_X = 44;  // window columns
constexpr int FIRST_FIELD_ROW = 8;                     // body row of MODE, from 1
constexpr int PROBLEM_ROW = FIRST_FIELD_ROW + FIELD_COUNT + 1;
constexpr int KEPT_ROW = PROBLEM_ROW + 2;
constexpr int HINT_ROW = KEPT_ROW + 3;
constexpr unsigned char KEY_BACKSPACE = 8, KEY_ENTER = 13, KEY_ESC = 27;
constexpr int64_t OFFSET_STEP_HZ = 100000;

// Indexed by Field, so the order must match the enum.
constexpr const char* LABELS[FIELD_COUNT] = {"Mode",   "Tone",   "Delay", "Priority",
                                             "Duplex", "Offset", "TStep"};

// strnlen stops at the field's size, so a number without a terminator is not read past its end.
std::string number_of(const channel_struct& r) {
    return std::string(r.number, strnlen(r.number, sizeof r.number));
}

std::string value_text(const Details& d, int field) {
    switch (field) {
        case MODE:
            return d.mode == Mode::none ? "-" : mode_text(d.mode);
        case TONE:
            if (!d.tone_known) return "-";
            return d.tone == ToneKind::none ? "none" : tone_text(d);
        case DELAY:
            return d.delay_known ? delay_text(d) : "-";
        case PRIORITY:
            if (!d.priority_known) return "-";
            return d.priority ? "on" : "off";
        case DUPLEX:
            // CHIRP's + and - said in words: a bare "-" reads as "not given".
            if (d.duplex == Duplex::plus) return "+ (shift up)";
            if (d.duplex == Duplex::minus) return "- (shift down)";
            return d.duplex == Duplex::none ? "none" : duplex_text(d.duplex);
        case OFFSET:
            return offset_text(d.offset_hz) + " MHz";
        case TSTEP:
            return d.step_10hz == 0 ? "-" : step_text(d.step_10hz) + " kHz";
        default:
            return "";
    }
}

// Typed text as the chosen detail; false when it is none of its values.
bool take_typed(const std::string& text, int field, Details* d) {
    // The parsers write to a copy, so *d keeps its old value when the text is refused.
    Details t = *d;
    bool ok = false;
    std::string low = text;
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    switch (field) {
        case MODE:
            ok = parse_mode(text, &t.mode);
            break;
        case TONE:
            ok = parse_tone(text, &t);
            break;
        case DELAY:
            ok = parse_delay(text, &t);
            break;
        case PRIORITY:
            ok = low == "on" || low == "y" || low == "yes" || low == "off" || low == "n" ||
                 low == "no";
            // A refused word comes out as off here too, but ok is then false and the copy is
            // dropped.
            set_priority(&t, low == "on" || low == "y" || low == "yes");
            break;
        case DUPLEX:
            ok = parse_duplex(text, &t.duplex);
            break;
        case OFFSET:
            ok = parse_offset(text, &t.offset_hz);
            break;
        case TSTEP:
            ok = parse_step(text, &t.step_10hz);
            break;
        default:
            break;
    }
    if (ok) *d = t;
    return ok;
}

const char* hint_for(int field) {
    switch (field) {
        case MODE:
            return "FM, NFM, AM or Auto";
        case TONE:
            return "CTCSS 114.8, DCS D155, none, search, no tone";
        case DELAY:
            return "seconds, -10 to 30";
        case PRIORITY:
            return "on or off";
        case DUPLEX:
            return "+, -, split, off or none";
        case OFFSET:
            return "MHz, such as 0.6";
        default:
            return "kHz, such as 12.5";
    }
}

// otherwise is the place that stepping starts from when the value is not in the list, as with a
// typed delay of 10 seconds.
template <typename T, size_t N>
size_t place_in(const std::array<T, N>& list, T value, size_t otherwise) {
    for (size_t i = 0; i < N; ++i)
        if (list[i] == value) return i;
    return otherwise;
}

template <typename T, size_t N>
T stepped(const std::array<T, N>& list, size_t place, int by) {
    // Adding N first keeps the sum from going below zero: at place 0 of 11 entries, by -1 gives 10
    // % 11, the last entry.
    return list[(place + size_t(int(N) + by)) % N];
}

void step_mode(Details* d, int by) {
    static constexpr std::array<Mode, 4> MODES = {Mode::fm, Mode::nfm, Mode::am, Mode::automatic};
    // A mode outside the list starts where the first press lands on an end of it: Right goes from
    // place 3 round to FM, Left from place 0 round to Auto.
    const size_t place = place_in(MODES, d->mode, by > 0 ? MODES.size() - 1 : 0);
    d->mode = stepped(MODES, place, by);
}

void step_delay(Details* d, int by) {
    if (!d->delay_known) {
        d->delay_known = true;
        d->delay_seconds = 0;
        return;
    }
    // Place 2 holds 0, so a typed 10 steps to 1 on Right and to -5 on Left.
    const size_t place = place_in(DELAY_TIMES, d->delay_seconds, size_t(2));
    d->delay_seconds = stepped(DELAY_TIMES, place, by);
}

void step_duplex(Details* d, int by) {
    static constexpr std::array<Duplex, 5> ALL = {Duplex::none, Duplex::plus, Duplex::minus,
                                                  Duplex::split, Duplex::off};
    d->duplex = stepped(ALL, place_in(ALL, d->duplex, size_t(0)), by);
}

void step_offset(Details* d, int by) {
    const int64_t next = d->offset_hz + by * OFFSET_STEP_HZ;
    // The offset carries no sign, as the duplex gives the direction; Left from 50000 Hz stops at
    // 0.
    d->offset_hz = next < 0 ? 0 : next;
}

void step_tstep(Details* d, int by) {
    constexpr uint32_t CHIRPS_DEFAULT = 500;  // what CHIRP takes when a file gives none
    if (d->step_10hz == 0) {
        d->step_10hz = CHIRPS_DEFAULT;
        return;
    }
    // An unlisted step counts as place 1, the 5 kHz entry: Right gives 6.25 kHz and Left 2.5 kHz.
    const size_t place = place_in(TUNING_STEPS, d->step_10hz, size_t(1));
    d->step_10hz = stepped(TUNING_STEPS, place, by);
}

void step_field(Details* d, int field, int by) {
    switch (field) {
        case MODE:
            step_mode(d, by);
            break;
        case TONE:
            step_tone(d, by);
            break;
        case DELAY:
            step_delay(d, by);
            break;
        case PRIORITY:
            set_priority(d, !d->priority);
            break;
        case DUPLEX:
            step_duplex(d, by);
            break;
        case OFFSET:
            step_offset(d, by);
            break;
        default:
            step_tstep(d, by);
            break;
    }
}

// The typed text taken into the chosen detail; false, with the reason
// shown, when it is none of its values.
bool settle_typed() {
    if (state.typed.empty()) return true;
    if (!take_typed(state.typed, state.field, &state.edit)) {
        // The text stays in state.typed so that it can be corrected; ab typed for the mode shows
        // "Not a Mode: ab (FM, NFM, AM or Auto)".
        state.problem = "Not a " + std::string(LABELS[state.field]) + ": " + state.typed + " (" +
                        hint_for(state.field) + ")";
        return false;
    }
    state.typed.clear();
    state.problem.clear();
    return true;
}

std::string kept_line() {
    if (chirp_csv::csv.active) return "This CSV keeps every detail in its own column.";
    // The table holds them while tonegrid runs, for the scanner's F6.
    if (help::state.scanner_keys)
        return "A scanner file keeps none of these (not kept); F6 writes them to the scanner.";
    return "A scanner file keeps none of these details (not kept).";
}

// Overwrites part of a row and keeps it at WIDTH characters: text at column 44 is cut to 35. The
// body row is not checked, so callers must pass one that exists.
void put(std::vector<std::string>* rows, int body_row, int x, const std::string& s) {
    std::string& row = (*rows)[size_t(body_row - 1)];
    if (x - 1 >= WIDTH) return;
    row.replace(size_t(x - 1), std::min(s.size(), size_t(WIDTH - x + 1)),
                s.substr(0, size_t(WIDTH - x + 1)));
}

void put_classic(std::vector<std::string>* rows, const channel_struct& r) {
    // Text that does not start with a number becomes 0 and so bank 0, shown as "-"; channel 51
    // gives bank 2 with channels 51 to 100.
    const long number = std::strtol(r.number, nullptr, 10);
    const int bank = bank_of(number);
    put(rows, 2, 2, "Channel");
    put(rows, 2, VALUE_X, number_of(r));
    put(rows, 3, 2, "Bank");
    put(rows, 3, VALUE_X,
        bank == 0 ? "-"
                  : std::to_string(bank) + "  (channels " + std::to_string(50 * (bank - 1) + 1) +
                        "-" + std::to_string(50 * bank) + ")");
    put(rows, 4, 2, "Frequency");
    put(rows, 4, VALUE_X, std::string(r.frequency, strnlen(r.frequency, 10)));
    put(rows, 5, 2, "Comment");
    put(rows, 5, VALUE_X, std::string(r.comment, strnlen(r.comment, 47)));
    put(rows, 6, 2, "Dly");
    put(rows, 6, VALUE_X, r.lockout ? "Y" : "N");
    put(rows, 6, VALUE_X + 4, "L/O");
    put(rows, 6, VALUE_X + 8, r.delay ? "Y" : "N");
}

void put_fields(std::vector<std::string>* rows) {
    for (int f = 0; f < FIELD_COUNT; ++f) {
        const int row = FIRST_FIELD_ROW + f;
        put(rows, row, 2, f == state.field ? "\x10" : " ");  // the chosen one
        put(rows, row, LABEL_X, LABELS[f]);
        const bool typing = f == state.field && !state.typed.empty();
        put(rows, row, VALUE_X, typing ? state.typed + "_" : value_text(state.edit, f));
        if (!chirp_csv::csv.active) put(rows, row, KEPT_X, "(not kept)");
    }
}

void text_at(int x, int y, const std::string& text) {
    con::gotoxy(x, y);
    // The cast keeps characters such as 0xC4 from becoming negative where char is signed.
    for (char c : text) con::putglyph(static_cast<uint8_t>(c));
}

void draw_body() {
    // Window coordinates restart at 1 here, so y below is the same body row that FIRST_FIELD_ROW
    // and PROBLEM_ROW count in.
    con::window(LEFT, BODY_TOP, RIGHT, BOTTOM);
    con::colours(con::LIGHTGRAY, con::BLACK);
    con::clrscr();
    const std::vector<std::string> rows = body();
    for (size_t i = 0; i < rows.size(); ++i) {
        const int y = static_cast<int>(i) + 1;
        const bool chosen = y == FIRST_FIELD_ROW + state.field;
        const bool problem = y == PROBLEM_ROW && !state.problem.empty();
        con::colours(chosen ? con::BLACK : (problem ? con::LIGHTRED : con::LIGHTGRAY),
                     chosen ? con::LIGHTGRAY : con::BLACK);
        // The last cell stays unwritten so that nothing scrolls.
        text_at(1, y, y == BOTTOM - BODY_TOP + 1 ? rows[i].substr(0, WIDTH - 1) : rows[i]);
    }
}

void draw() {
    con::window(LEFT, TOP, RIGHT, BOTTOM);
    con::colours(con::WHITE, con::BLUE);
    text_at(1, 1, heading());
    con::colours(con::LIGHTGRAY, con::BLUE);
    con::gotoxy(1, 2);
    for (int i = 0; i < WIDTH; ++i) con::putch(0xC4);
    draw_body();
}

// An extended key: Up and Down choose, Left and Right step.
void extended_key() {
    // The zero byte only announced the key. Its second byte must be read here, or the next
    // take_key would treat it as a key of its own.
    const int code = con::getch();
    const int move = code == scan::UP ? -1 : (code == scan::DOWN ? 1 : 0);
    const int by = code == scan::LEFT ? -1 : (code == scan::RIGHT ? 1 : 0);
    // Refused text keeps the choice where it is. Adding FIELD_COUNT lets Up wrap from the first
    // field: (0 - 1 + 7) % 7 is 6, TSTEP.
    if (move != 0 && settle_typed()) state.field = (state.field + move + FIELD_COUNT) % FIELD_COUNT;
    if (by != 0) {
        // Stepping works from the last settled value and drops text still being typed.
        state.typed.clear();
        state.problem.clear();
        step_field(&state.edit, state.field, by);
    }
}

void typed_key(unsigned char ch) {
    if (ch == KEY_BACKSPACE) {
        if (!state.typed.empty()) state.typed.pop_back();
    } else if (ch >= ' ' && ch < 0x7F && state.typed.size() < TYPED_MAX) {
        state.typed += static_cast<char>(ch);
    }
    // Any plain key removes the old message, even a character dropped because TYPED_MAX is
    // reached.
    state.problem.clear();
}

void shut() {
    // state.edit and state.record stay as they are, because the caller still reads the edit after
    // Outcome::kept.
    state.open = false;
    state.typed.clear();
    state.problem.clear();
    // The list area as the frame left it, then its fixed parts and rows.
    con::window(LEFT, TOP, RIGHT, BOTTOM);
    con::colours(con::LIGHTGRAY, con::BLUE);
    con::clrscr();
    display_scanner();
    fill_scanner(screen.loc, table.num_channels);
}

}  // namespace

void open(const channel_struct* channel) {
    if (channel == nullptr || table.data == nullptr || channel < table.data ||
        channel >= table.data + table.num_channels)
        return;
    // The reset keeps the text, message and chosen field of an earlier use from carrying over.
    // open must be true before draw, since heading and body find the record through channel().
    state = DetailsState{};
    state.open = true;
    state.record = static_cast<int>(channel - table.data);
    state.edit = channel->details;
    draw();
}

bool is_open() {
    return state.open;
}

void close() {
    if (state.open) shut();
}

channel_struct* channel() {
    // Null once the window has shut, even when the outcome is kept, so a caller that needs the
    // record must fetch it before passing the key or use state.record.
    return state.open ? table.data + state.record : nullptr;
}

Outcome take_key(unsigned char ch) {
    if (!state.open) return Outcome::not_open;
    if (ch == 0) {
        extended_key();
    } else if (ch == KEY_ESC) {
        shut();
        return Outcome::left;
    } else if (ch == KEY_ENTER) {
        // Enter with refused text leaves the window open, and the redraw below shows the reason.
        if (settle_typed()) {
            shut();
            return Outcome::kept;
        }
    } else {
        typed_key(ch);
    }
    draw_body();
    return Outcome::handled;
}

std::string heading() {
    std::string text = " Channel details";
    if (const channel_struct* r = channel()) {
        text += "   Ch " + number_of(*r);
        const int bank = bank_of(std::strtol(r->number, nullptr, 10));
        if (bank > 0) text += "   Bank " + std::to_string(bank);
    }
    std::string name = cp437::from_utf8(table.filename);
    const std::string file = "   File: ";
    // For channel 7 in bank 1 the fixed parts take 41 columns and leave 37; a longer name keeps 34
    // characters and gets three full stops.
    const size_t room = size_t(WIDTH) - text.size() - file.size();
    if (name.size() > room) name = name.substr(0, room - 3) + "...";
    text += file + name;
    text.resize(WIDTH, ' ');
    return text;
}

std::vector<std::string> body() {
    std::vector<std::string> rows(size_t(BOTTOM - BODY_TOP + 1), std::string(WIDTH, ' '));
    if (const channel_struct* r = channel()) put_classic(&rows, *r);
    put_fields(&rows);
    if (!state.problem.empty()) put(&rows, PROBLEM_ROW, 2, state.problem);
    put(&rows, KEPT_ROW, 2, kept_line());
    put(&rows, HINT_ROW, 2, "Up/Down choose a detail; Left/Right or typing change it.");
    put(&rows, HINT_ROW + 1, 2, "Enter keeps the changes (Ctrl+Z takes them back); ESC leaves");
    put(&rows, HINT_ROW + 2, 2, "without changing anything.");
    return rows;
}

}  // namespace details
