/*
 * Runs the scanner reads and writes behind F5 and F6 while the screen stays usable. take_key
 * starts a job on a worker thread, and tick, meant to be called repeatedly, shows its progress,
 * puts its question and collects its result. The two threads meet in state.shared: the mutex
 * guards the step and the result, and the condition variable wakes the worker when a question is
 * answered or the job is to stop. The worker leaves the table and the screen to the main thread,
 * which replaces the table after joining it. One job runs at a time.
 */
#include "share/app/scanner_keys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/printable.h"
#include "platform/terminal/console.h"
#include "share/app/scanner_command.h"
#include "share/input/undo.h"
#include "share/screen/channel_note.h"
#include "share/screen/list_view.h"
#include "share/screen/notes.h"
#include "share/screen/screen.h"
#include "share/screen/windows/details.h"
#include "share/screen/windows/help.h"
#include "share/table/chirp_csv.h"

namespace scanner_keys {

KeysState state;

namespace {

constexpr uint8_t kF5 = 0x3F, kF6 = 0x40;
constexpr uint8_t kEsc = 27;
constexpr int kOutcomeSeconds = 15;
constexpr const char* kReplaceQuestion = "Replace the table with the scanner's channels? (y/n)";

std::string clock_text() {
    char buf[16];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the tm given to it, where localtime may share one between threads; the
    // worker calls this function too.
    localtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// A bar of the notes' width: full blocks for what is done, light shade for the rest.
std::string bar(int done, int total) {
    const int width = notes::WIDTH - 1;
    // Rounded down, so the bar is full only when done reaches total; 250 of 500 fills half the
    // width. A total of 0 gives an empty bar in place of a division by zero.
    const int full = total > 0 ? done * width / total : 0;
    return std::string(size_t(full), '\xDB') + std::string(size_t(width - full), '\xB0');
}

void show_outcome_rows(const notes::Rows& rows) {
    notes::show(notes::SCANNER, rows);
    // tick clears the rows after this moment. The steady clock keeps the span right when the
    // system's time is changed.
    state.outcome_until = std::chrono::steady_clock::now() + std::chrono::seconds(kOutcomeSeconds);
}

void show_outcome(const std::string& line) {
    show_outcome_rows(notes::heading_and_reason("Scanner:", line));
}

// Text cut in the middle with "..." to fit `width`; most of its end is kept,
// where a path's telling part is.
std::string shorten_middle(const std::string& text, size_t width) {
    if (text.size() <= width) return text;
    // A third of the room goes to the start: 30 characters in a width of 20 keep the first 5,
    // "..." and the last 12. The width must be at least 3, or the unsigned subtraction wraps.
    const size_t head = (width - 3) / 3;
    return text.substr(0, head) + "..." + text.substr(text.size() - (width - 3 - head));
}

// A directory under the home directory written from "~".
std::string from_home(const std::string& dir) {
    const char* env = std::getenv("HOME");
    std::string home = env ? env : "";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.size() < 2 || home[0] != '/' || dir.compare(0, home.size(), home) != 0) return dir;
    // The match must end at a slash: with HOME "/home/a", "/home/ab" stays as it is, while
    // "/home/a/b" becomes "~/b".
    if (dir.size() > home.size() && dir[home.size()] != '/') return dir;
    return "~" + dir.substr(home.size());
}

// The outcome of a write that kept a backup: the backup's file name and its
// directory on rows of their own, so that no path runs off the panel. A
// reason of two rows leaves the directory out.
notes::Rows outcome_with_backup(const std::string& line, const std::string& backup) {
    const size_t width = size_t(notes::WIDTH);
    const size_t slash = backup.rfind('/');
    const std::string name = slash == std::string::npos ? backup : backup.substr(slash + 1);
    const std::string dir = slash == std::string::npos ? "." : backup.substr(0, slash);
    std::vector<std::string> lines = notes::wrap(line, width);
    // Leaves one or two rows of reason and drops further ones, so that the backup's name has a
    // row.
    lines.resize(std::min<size_t>(std::max<size_t>(lines.size(), 1), 2));
    lines.push_back(shorten_middle("Backup: " + printable(name), width));
    // With a one-row reason there are two lines so far, which leaves a row for the directory; "in
    // " takes three of its columns.
    if (lines.size() < notes::Rows{}.size())
        lines.push_back("in " + shorten_middle(printable(from_home(dir)), width - 3));
    notes::Rows rows;
    for (size_t i = 0; i < rows.size() && i < lines.size(); ++i) rows[i] = lines[i];
    return rows;
}

void ask(Ask what, const std::string& question) {
    state.asking = what;
    notes::Rows rows;
    for (const std::string& line : notes::wrap(question, size_t(notes::WIDTH)))
        if (rows[1].empty())
            rows[1] = line;
        else
            rows[2] = line;
    notes::show(notes::QUESTION, rows);
}

// The line for a job that stopped part way.
std::string stopped(const scanner::Outcome& o, int done, int total, const std::string& what) {
    const std::string how_far =
        " after " + std::to_string(done) + " of " + std::to_string(total) + " channels";
    if (o.fault == scanner::Fault::lost) return "Scanner lost" + how_far;
    if (o.fault == scanner::Fault::stopped)
        return "Stopped" + how_far + (what.empty() ? "" : "; " + what);
    return scanner::describe(o) + how_far;
}

void finish(Shared* s, bool ok, const std::string& message, const std::string& backup = "") {
    std::lock_guard<std::mutex> lock(s->mu);
    s->ok = ok;
    s->message = message;
    s->backup = backup;
    // Set under the same lock as the result, so that tick, once it sees done, finds the message
    // complete. A job must end through here, or finish_job would not be reached and the thread not
    // joined.
    s->step = Step::done;
}

scanner::Outcome read_scanner(const std::string& device, int timeout_ms, scanner::Link* link,
                              std::vector<scanner::Channel>* held, Shared* s) {
    link->stop = &s->stop;
    scanner::Outcome o = scanner::connect({device, timeout_ms}, link);
    if (o)
        o = scanner::read_all(*link, held, [s](int done, int total) {
            s->done = done;
            s->total = total;
        });
    return o;
}

void read_job(const std::string& device, int timeout_ms, Shared* s) {
    scanner::Link link;
    std::vector<scanner::Channel> held;
    scanner::Outcome o = read_scanner(device, timeout_ms, &link, &held, s);
    // Program mode is left before the read counts as a success: if that fails, the job reports an
    // error and the table stays as it was.
    if (o) o = scanner::leave_program(link);
    {
        std::lock_guard<std::mutex> lock(s->mu);
        s->channels = held;
        s->model = link.model;
    }
    if (!o && o.fault != scanner::Fault::open)
        return finish(s, false, stopped(o, int(held.size()), 500, "the table is unchanged"));
    finish(s, bool(o),
           o ? "Read 500 channels from " + link.model + " " + clock_text() : scanner::describe(o));
}

// Waits for the answer to the write question; true for yes.
bool wait_for_yes(Shared* s, const std::vector<scanner::Change>& changes,
                  const std::string& model) {
    std::unique_lock<std::mutex> lock(s->mu);
    s->changes = changes;
    s->model = model;
    // -1 means no answer yet, 0 no and 1 yes. The changes and the model are in place before the
    // step says asking, because tick builds the question from them.
    s->answer = -1;
    s->step = Step::asking;
    // Releases the lock while waiting, so that the main thread can answer. A stop ends the wait as
    // well, and counts as no even beside a yes.
    s->answered.wait(lock, [s] { return s->answer >= 0 || s->stop; });
    s->step = Step::working;
    return s->answer == 1 && !s->stop;
}

void write_job(const std::string& device, int timeout_ms, const scanner::InputFile& in, Shared* s) {
    scanner::Link link;
    std::vector<scanner::Channel> held;
    scanner::Outcome o = read_scanner(device, timeout_ms, &link, &held, s);
    if (!o)
        return finish(s, false,
                      o.fault == scanner::Fault::open
                          ? scanner::describe(o)
                          : stopped(o, int(held.size()), 500, "nothing written"));
    const auto changes = scanner::changes_between(held, scanner::lay_over(held, in));
    if (changes.empty())
        return finish(s, true, "Nothing to write: " + link.model + " holds the table");
    if (!wait_for_yes(s, changes, link.model)) return finish(s, true, "Nothing written");
    std::string error;
    // Made after the yes and before the first write; without a backup no channel is sent.
    const std::string backup = write_scanner_backup(link.model, held, &error);
    if (backup.empty()) return finish(s, false, error + "; nothing written");
    // The bar starts over for the writing: until now done and total counted the channels read.
    s->done = 0;
    s->total = int(changes.size());
    s->writing = true;
    std::vector<int> done;
    o = scanner::write_changes(link, changes, &done, [s](int d, int) { s->done = d; });
    if (!o) return finish(s, false, stopped(o, int(done.size()), int(changes.size()), ""), backup);
    finish(s, true, "Written and verified " + clock_text(), backup);
}

// The previous worker must have been joined, as finish_job does: assigning to a joinable
// std::thread ends the program.
void start(Job job, const scanner::InputFile& in = {}) {
    Shared& s = state.shared;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.step = Step::working;
        s.answer = -1;
        s.channels.clear();
        s.changes.clear();
        s.message.clear();
        s.backup.clear();
    }
    s.stop = false;
    s.writing = false;
    s.done = 0;
    s.total = 500;
    state.job = job;
    // No count equals -1, so the first draw_progress draws even at 0.
    state.drawn = -1;
    // std::thread keeps its own copies of the device and the input, so the worker can use them
    // after this function returns. The shared part is passed by address and lives in state.
    if (job == Job::read)
        state.thread = std::thread(read_job, state.device, state.timeout_ms, &s);
    else
        state.thread = std::thread(write_job, state.device, state.timeout_ms, in, &s);
}

// The first channel the scanner cannot hold, readable in the panel: the
// table is named by the heading, the bands are left to the manual, and the
// rest are counted (--scanner-write --dry-run lists them all).
notes::Rows refusal_rows(const std::vector<std::string>& refused) {
    std::string reason = refused.front();
    const std::string table_prefix = "the table: ";
    if (reason.rfind(table_prefix, 0) == 0) reason.erase(0, table_prefix.size());
    if (const size_t bands = reason.find(" bands ("); bands != std::string::npos)
        reason.erase(bands + 6);
    // Three refused channels add "; 2 more channels too", two add "; 1 more channel too".
    if (refused.size() > 1)
        reason += "; " + std::to_string(refused.size() - 1) + " more channel" +
                  (refused.size() > 2 ? "s" : "") + " too";
    return notes::heading_and_reason("Cannot write the table:", reason);
}

void press_f6() {
    // The table is judged before a thread starts, so one that the scanner cannot hold is refused
    // at once, without a connection.
    const scanner::InputFile in =
        scanner::input_from_records(table.data, table.num_channels, "the table",
                                    chirp_csv::csv.active ? &chirp_csv::csv : nullptr);
    if (!in.refused.empty()) return show_outcome_rows(refusal_rows(in.refused));
    start(Job::write, in);
}

void press_f5() {
    if (chirp_csv::csv.active)
        return show_outcome("F5 reads into a scanner file's table; for a CSV use --scanner-read");
    // Drops a yes left from an earlier question. With no unsaved changes the read starts
    // unconfirmed, and finish_job asks if edits were made meanwhile.
    state.replace_confirmed = false;
    // Unsaved changes are asked about before the read, so that a no costs nothing.
    if (table.changes_made) return ask(Ask::replace_first, kReplaceQuestion);
    start(Job::read);
}

bool same_record(const channel_struct& a, const channel_struct& b) {
    // Text is compared up to its terminator, so leftover bytes behind it make no difference, as
    // they would with memcmp.
    return std::strcmp(a.number, b.number) == 0 && std::strcmp(a.frequency, b.frequency) == 0 &&
           a.lockout == b.lockout && a.delay == b.delay && std::strcmp(a.comment, b.comment) == 0 &&
           a.details == b.details;
}

// The replace question was answered yes, and the table has not changed since.
bool replace_still_confirmed() {
    const std::vector<channel_struct>& then = state.confirmed_table;
    if (!state.replace_confirmed || then.size() != size_t(table.num_channels)) return false;
    for (size_t i = 0; i < then.size(); ++i)
        if (!same_record(then[i], table.data[i])) return false;
    return true;
}

void confirm_replace_and_read() {
    // A copy of the table the yes was given for: the table can be edited while the read runs, and
    // finish_job then asks again.
    state.confirmed_table.assign(table.data, table.data + table.num_channels);
    state.replace_confirmed = true;
    start(Job::read);
}

// Puts the channels read into the table, in place of what it held.
void replace_table(const std::vector<scanner::Channel>& channels) {
    const size_t n = channels.size();
    // Both blocks are obtained before the old table is released, so a shortage of memory leaves
    // that table whole. free accepts a null pointer, so it does not matter which of the two
    // failed.
    auto* data = static_cast<channel_struct*>(table_alloc(sizeof(channel_struct) * n));
    auto** sorted = static_cast<channel_struct**>(table_alloc(sizeof(channel_struct*) * n));
    if (!data || !sorted) {
        std::free(data);
        std::free(sorted);
        return show_outcome("not enough memory for the channels read; the table is unchanged");
    }
    for (size_t i = 0; i < n; ++i) {
        scanner::to_record(channels[i], &data[i]);
        sorted[i] = &data[i];
    }
    release_table();
    table.data = data;
    table.sorted = sorted;
    table.num_channels = int16_t(n);
    table.changes_made = 1;
    undo::reset();
    channel_note::clear_channel();  // its channel is gone
    screen.loc = 0;
    fill_scanner(0, table.num_channels);
}

bool answer_key(unsigned char ch) {
    // Taken here so that it is not read as a key of its own. Any key but y or Y means no, ESC
    // included.
    if (ch == 0) con::getch();  // the extended key's second byte
    const bool yes = ch == 'y' || ch == 'Y';
    const Ask was = state.asking;
    state.asking = Ask::none;
    notes::clear(notes::QUESTION);
    if (was == Ask::write) {
        {
            std::lock_guard<std::mutex> lock(state.shared.mu);
            state.shared.answer = yes ? 1 : 0;
            state.shared.step = Step::working;  // not asked again while the thread wakes
        }
        // Wakes the worker in wait_for_yes, after the lock is released so that it can go on at
        // once. After a no the worker itself reports "Nothing written".
        state.shared.answered.notify_all();
    } else if (was == Ask::replace_first && yes) {
        confirm_replace_and_read();
    } else if (was == Ask::replace && yes) {
        // Read without the lock: this question comes from finish_job, which has already joined the
        // worker.
        replace_table(state.shared.channels);
        show_outcome(state.shared.message);
    } else {
        show_outcome("the table is unchanged");
    }
    return true;
}

void draw_progress() {
    const int done = state.shared.done, total = state.shared.total;
    if (done == state.drawn) return;
    state.drawn = done;
    const char* what = state.shared.writing ? "Writing " : "Reading ";
    notes::show(notes::SCANNER, {what + std::to_string(done) + "/" + std::to_string(total),
                                 bar(done, total), "ESC stops after this channel"});
}

void finish_job() {
    // The worker has reported done, so this waits just for its return. From here on no other
    // thread uses the shared data, and it is read without the lock.
    state.thread.join();
    const Job job = state.job;
    state.job = Job::none;
    notes::clear(notes::SCANNER);
    const Shared& s = state.shared;
    const bool confirmed = replace_still_confirmed();
    state.replace_confirmed = false;
    state.confirmed_table.clear();
    // Edits made while reading are not thrown away on an old yes. The channels stay in
    // state.shared until the question is answered.
    if (job == Job::read && s.ok && table.changes_made && !confirmed)
        return ask(Ask::replace, kReplaceQuestion);
    if (job == Job::read && s.ok) replace_table(s.channels);
    if (!s.backup.empty()) return show_outcome_rows(outcome_with_backup(s.message, s.backup));
    show_outcome(s.message);
}

}  // namespace

void enable(const std::string& device, int timeout_ms) {
    state.device = device;
    state.timeout_ms = timeout_ms;
    help::state.scanner_keys = true;
}

bool enabled() {
    return !state.device.empty();
}

// True means that the key was used up here. An open question takes the key first, so ESC at the
// write question answers no; with no question open, ESC stops the running job.
bool take_key(unsigned char ch) {
    if (!enabled()) return false;
    if (state.asking != Ask::none) return answer_key(ch);
    const bool field_open = screen.edit_freq || screen.edit_comment;
    if (state.job != Job::none && ch == kEsc) {
        state.shared.stop = true;
        // The worker may be waiting for an answer, and raising stop alone would not wake it.
        state.shared.answered.notify_all();
        notes::show(notes::SCANNER, {"", "Stopping after this channel...", ""});
        return true;
    }
    // An extended key arrives as 0 with its code next in the queue. The code is looked at but left
    // there unless it is F5 or F6, so that other keys can still be handled elsewhere.
    if (ch != 0 || field_open || con::console.keys.empty()) return false;
    const uint8_t key = con::console.keys.front();
    if (key != kF5 && key != kF6) return false;
    con::console.keys.pop_front();
    if (state.job != Job::none) return true;  // one job at a time
    if (key == kF5)
        press_f5();
    else
        press_f6();
    return true;
}

void tick() {
    if (!enabled()) return;
    if (state.job == Job::none) {
        if (notes::is_set(notes::SCANNER) && std::chrono::steady_clock::now() > state.outcome_until)
            notes::clear(notes::SCANNER);
        return;
    }
    Step step;
    {
        std::lock_guard<std::mutex> lock(state.shared.mu);
        // Copied so that the lock is not held while drawing or while finish_job joins the worker.
        step = state.shared.step;
    }
    if (step == Step::working) return draw_progress();
    if (step == Step::asking && state.asking == Ask::none) {
        // Read without the lock: the worker filled in the changes before it set the step to
        // asking, and now waits for the answer.
        const size_t k = state.shared.changes.size();
        return ask(Ask::write, "Write " + std::to_string(k) +
                                   (k == 1 ? " changed channel to " : " changed channels to ") +
                                   state.shared.model + "? (y/n)");
    }
    // A read goes into the table only while no field and no details window
    // is open on a record of the table it replaces.
    if (step == Step::done && !screen.edit_freq && !screen.edit_comment && !details::is_open())
        finish_job();
}

namespace {

void stop_and_wait(KeysState& s) {
    if (!s.thread.joinable()) return;
    // Raised before the wake-up, since the worker tests it when woken. The join then waits for the
    // worker to return; a thread still joinable when it is destroyed would end the program.
    s.shared.stop = true;
    s.shared.answered.notify_all();
    s.thread.join();
    s.job = Job::none;
}

}  // namespace

KeysState::~KeysState() {
    // Covers an exit without shutdown(); after shutdown() the thread is no longer joinable and
    // this does nothing.
    stop_and_wait(*this);
}

void shutdown() {
    stop_and_wait(state);
}

}  // namespace scanner_keys
