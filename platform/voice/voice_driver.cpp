#include "platform/voice/voice_driver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "base/printable.h"
#include "platform/voice/voice_config.h"
#include "platform/voice/voice_io.h"
#include "platform/voice/voice_reopen.h"
#include "platform/voice/voice_voc.h"

namespace {

using namespace voice;

// The status word while a transfer runs.
constexpr uint16_t kTransferRunning = 0xFFFF;
// The rate at which init checks that the recording source opens.
constexpr unsigned kInitRate = 11000;
// Playback goes to the output in stretches of this many samples, so pause,
// stop and the speaker take effect within one stretch.
constexpr size_t kPlayStretch = 512;

// Results. Function 3: 1 the driver file is faulty, 2 the recording source
// cannot be opened, 3 its mixer control cannot be set. Functions 6 and 7:
// 1 a transfer is running, 2 the source or output cannot be opened, 3 the last
// transfer's source or output failed, 4 bad arguments.
enum : uint16_t {
    kOk = 0,
    kBusy = 1,
    kCannotOpen = 2,
    kFailed = 3,
    kBadArgs = 4,
    kUnknownFunction = 0xFFFF,
};

class Driver {
  public:
    ~Driver() {
        std::unique_lock lk(m_);
        end_worker(lk);
    }

    std::string last_error() {
        std::unique_lock lk(m_);
        return last_error_;
    }

    void attach(const uint8_t* image, size_t length, const std::string& sound_dir,
                const std::string& file_name) {
        std::unique_lock lk(m_);
        end_worker(lk);
        std::string_view text(reinterpret_cast<const char*>(image), image ? length : 0);
        cfg_ = parse_driver_file(text, sound_dir);
        file_name_ = file_name;
        status_ = nullptr;
        speaker_ = false;
        src_ = 1;
        mixer_src_ = 0;
        capture_.reset();
        capture_src_ = 0;
        capture_rate_ = 0;
        sink_.reset();
        failure_.clear();
        last_error_.clear();
    }

    uint16_t call(DriverRegs& r) {
        std::unique_lock lk(m_);
        now_.reset();
        end_timed_job_if_due();
        const uint16_t result = dispatch(r, lk);
        const bool wake = std::exchange(wake_worker_, false);
        lk.unlock();
        // Woken after the lock is released, the worker finds it free instead
        // of blocking on it once more.
        if (wake) wake_worker();
        return result;
    }

  private:
    // kTimed: a recording written already that ends by the clock at
    // timed_end_ (StatusWord::store_until); no worker runs it.
    enum class Job { kIdle, kRecord, kPlay, kTimed };

    uint16_t dispatch(DriverRegs& r, std::unique_lock<std::mutex>& lk) {
        switch (r.bx) {
            case SB_VERSION:
                return cfg_.version;
            case SB_INIT:
                return init();
            case SB_SPEAKER:
                speaker_ = (r.ax & 1) != 0;
                return kOk;
            case SB_SET_STATUS:
                status_ = static_cast<StatusWord*>(r.es_di);
                return kOk;
            case SB_OUT_VOC:
                return start_playback(static_cast<const uint8_t*>(r.es_di));
            case SB_IN_VOC:
                return start_recording(r.ax, static_cast<uint8_t*>(r.es_di),
                                       static_cast<size_t>(r.dx) << 16 | r.cx);
            case SB_STOP_VOC:
                end_worker(lk);
                // A stopped stream may be cut anywhere: the next recording
                // opens its source afresh.
                capture_.reset();
                capture_src_ = 0;
                return kOk;
            case SB_CLOSE:
                end_worker(lk);
                capture_.reset();
                capture_src_ = 0;
                sink_.reset();
                status_ = nullptr;  // the caller's word is no longer ours to write
                return kOk;
            case SB_PAUSE_OUT:
                if (job_ != Job::kPlay || paused_) return kBusy;
                paused_ = true;
                ctl_.set_paused(true);
                return kOk;
            case SB_RESUME_OUT:
                if (job_ != Job::kPlay || !paused_) return kBusy;
                paused_ = false;
                ctl_.set_paused(false);
                return kOk;
            case SB_SET_REC_MODE:
                return r.ax == 0 ? kOk : kBadArgs;  // only 8-bit mono
            case SB_SET_REC_SRC: {
                if (r.ax < 1 || r.ax > 3) return kBadArgs;
                // The program may select the same source in every pass: the
                // mixer is set only when the source changes.
                if (r.ax == src_ && mixer_src_ == src_) return kOk;
                src_ = r.ax;  // used from the next recording on
                mixer_src_ = 0;
                std::string err;
                if (!apply_mixer(cfg_.sources[src_ - 1], err)) {
                    last_error_ = source_error(err);
                    return kCannotOpen;
                }
                mixer_src_ = src_;
                return kOk;
            }
            case SB_GET_TYPE:
                return cfg_.type;
            case SB_SETTINGS: {
                const char* text = static_cast<const char*>(r.es_di);
                return text ? static_cast<uint16_t>(match_blaster(text, cfg_.blaster)) : 1;
            }
            default:
                return kUnknownFunction;
        }
    }

    std::string source_error(const std::string& err) const {
        return "recording source " + std::to_string(src_) + ": " + err;
    }

    uint16_t init() {
        // The reason is also kept for the caller's advice (sbLastError).
        if (!cfg_.error.empty()) {
            last_error_ = printable(file_name_) + " " + printable(cfg_.error);
            std::fprintf(stderr, "\nvoice driver: %s\n", last_error_.c_str());
            return 1;
        }
        if (job_ != Job::kIdle || stopping_) return kBusy;
        std::string err;
        if (!open_capture_for(src_, kInitRate, err)) {
            last_error_ = printable(source_error(err));
            std::fprintf(stderr, "\nvoice driver: %s\n", last_error_.c_str());
            return 2;
        }
        if (!apply_mixer(cfg_.sources[src_ - 1], err)) {
            last_error_ = printable(source_error(err));
            std::fprintf(stderr, "\nvoice driver: %s\n", last_error_.c_str());
            return 3;
        }
        mixer_src_ = src_;
        return kOk;
    }

    // The last transfer failed: keeps why for the caller to show once the
    // screen is given back (a line printed now would land on the program's
    // own screen and be lost), and leaves EIO for the caller's error report.
    uint16_t report_failure() {
        last_error_ = failure_;
        failure_.clear();
        errno = EIO;
        return kFailed;
    }

    // Keeps the open source when it is the one asked for, so recordings
    // follow each other without a gap.
    bool open_capture_for(int src, unsigned rate, std::string& err) {
        if (capture_ && capture_src_ == src && capture_rate_ == rate) return true;
        capture_.reset();
        capture_src_ = 0;
        capture_ = open_capture(cfg_.sources[src - 1], rate, err);
        if (!capture_) return false;
        capture_src_ = src;
        capture_rate_ = rate;
        return true;
    }

    uint16_t start_recording(unsigned rate, uint8_t* buf, size_t length) {
        if (job_ != Job::kIdle || stopping_) return kBusy;
        if (rate == 0 || (!buf && length > 0)) return kBadArgs;
        if (!failure_.empty()) return report_failure();
        std::string err;
        if (!open_capture_for(src_, rate, err)) {
            last_error_ = source_error(err);
            errno = EIO;
            return kCannotOpen;
        }
        if (length == 0) return kOk;
        if (status_ && start_timed_recording(buf, length)) return kOk;
        rec_buf_ = buf;
        rec_len_ = length;
        start_job(Job::kRecord);
        return kOk;
    }

    // A recording from a source paced by the clock, once its pace runs: its
    // samples are written now and the status word ends it at its time, so
    // the program's wait is the only one and no thread wakes to end it.
    // False when the source cannot tell its time (the worker records then).
    bool start_timed_recording(uint8_t* buf, size_t length) {
        std::string err;
        const auto end = capture_->read_ahead(buf, length, now(), err);
        if (!err.empty()) {
            // As a failure in the worker: the recording ends at once, the
            // next start reports why.
            failure_ = source_error(err);
            capture_.reset();
            capture_src_ = 0;
            return true;
        }
        if (!end) return false;
        job_ = Job::kTimed;
        paused_ = false;
        timed_end_ = *end;
        status_->store_until(kTransferRunning, *end);
        return true;
    }

    // The status word reads 0 from a timed recording's end on; the driver
    // takes the recording as ended at its next call after that.
    void end_timed_job_if_due() {
        if (job_ == Job::kTimed && now() >= timed_end_) finish_job();
    }

    // The time of the call, read once (see StatusWord::wait_zero).
    Clock::time_point now() {
        if (!now_) now_ = Clock::now();
        return *now_;
    }

    uint16_t start_playback(const uint8_t* voc) {
        if (job_ != Job::kIdle || stopping_) return kBusy;
        if (!voc) return kBadArgs;
        if (!failure_.empty()) return report_failure();
        std::string err;
        if (!sink_ && !(sink_ = open_playback(cfg_.output, err))) return kCannotOpen;
        voc_ = voc;
        start_job(Job::kPlay);
        return kOk;
    }

    void start_job(Job job) {
        job_ = job;
        paused_ = false;
        set_status(kTransferRunning);
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        wake_worker_ = true;  // once the call is done
    }

    void wake_worker() { cv_.notify_all(); }

    // Stores the status word and wakes its waiters, or leaves the waking to
    // the caller (`wake` false), who then calls notify_all on the word
    // returned.
    StatusWord* set_status(uint16_t value, bool wake = true) {
        if (!status_) return nullptr;
        status_->store(value, std::memory_order_release);
        if (wake) status_->notify_all();
        return status_;
    }

    // Stops any transfer and joins the worker; the caller's buffer is not
    // written once this returns.
    void end_worker(std::unique_lock<std::mutex>& lk) {
        if (job_ == Job::kTimed) finish_job();  // no worker runs it
        if (!worker_.joinable() || stopping_) return;
        stopping_ = true;
        quit_ = true;
        ctl_.request_stop();
        wake_worker();
        std::thread t = std::move(worker_);
        lk.unlock();
        t.join();
        lk.lock();
        if (job_ != Job::kIdle) finish_job();
        quit_ = false;
        stopping_ = false;
        ctl_.reset();
    }

    StatusWord* finish_job(bool wake = true) {
        job_ = Job::kIdle;
        paused_ = false;
        return set_status(0, wake);
    }

    void run() {
        std::unique_lock lk(m_);
        for (;;) {
            cv_.wait(lk, [this] { return quit_ || job_ == Job::kRecord || job_ == Job::kPlay; });
            if (quit_) return;
            const Job job = job_;
            const int src = capture_src_;  // the failure's words are formed only on failure
            lk.unlock();
            const std::string err = run_job(job);
            lk.lock();
            if (!err.empty()) {
                failure_ = (job == Job::kRecord ? "recording source " + std::to_string(src)
                                                : std::string("playback")) +
                           ": " + err;
                if (job == Job::kRecord) capture_src_ = 0;
            }
            // The program wakes with the lock free: woken under it, it would
            // block on it at once in its next call, a wake-up and two system
            // calls more per recording.
            StatusWord* const word = finish_job(false);
            lk.unlock();
            if (word) word->notify_all();
            lk.lock();
        }
    }

    // Runs one job on the worker, without the lock: only this thread touches
    // the source, the output and the buffer until the job is finished.
    // Returns why it failed, or "".
    std::string run_job(Job job) {
        std::string err;
        try {
            if (job == Job::kRecord) {
                if (!capture_->read(rec_buf_, rec_len_, ctl_, err) && !err.empty())
                    capture_.reset();
            } else {
                play(err);
            }
        } catch (const std::exception& e) {
            // The job ends as a failure whatever went wrong: the status
            // word must come back to 0 for the program waiting on it.
            err = e.what();
            if (job == Job::kRecord)
                capture_.reset();
            else
                sink_.reset();
        }
        return err;
    }

    void play(std::string& err) {
        VocReader reader(voc_);
        VocStretch stretch;
        while (reader.next(stretch, kPlayStretch)) {
            if (stretch.data.empty()) {  // a long run of blocks without sound
                if (ctl_.stopped()) break;
                continue;
            }
            if (!ctl_.wait_unpaused()) break;
            bool speaker;
            {
                std::lock_guard lk(m_);
                speaker = speaker_;
            }
            if (!speaker) std::fill(stretch.data.begin(), stretch.data.end(), 128);
            if (!sink_->write(stretch.data.data(), stretch.data.size(), stretch.rate, ctl_, err))
                break;
        }
        if (err.empty() && !ctl_.stopped())
            sink_->drain(ctl_);
        else
            sink_->drop();
        if (!err.empty()) sink_.reset();
    }

    std::mutex m_;
    std::condition_variable cv_;  // a job or the quit request for the worker
    DriverConfig cfg_;
    std::string file_name_;
    StatusWord* status_ = nullptr;
    bool speaker_ = false;
    int src_ = 1;
    int mixer_src_ = 0;  // the source whose mixer setting was made, 0 for none

    std::unique_ptr<CaptureSource> capture_;
    int capture_src_ = 0;
    unsigned capture_rate_ = 0;
    std::unique_ptr<PlaybackSink> sink_;

    Job job_ = Job::kIdle;
    uint8_t* rec_buf_ = nullptr;
    size_t rec_len_ = 0;
    const uint8_t* voc_ = nullptr;
    bool paused_ = false;
    std::string failure_;     // why the last transfer failed; the next start reports it
    std::string last_error_;  // why the last start failed, for the caller's report

    TransferControl ctl_;
    std::thread worker_;
    bool quit_ = false;
    bool stopping_ = false;
    bool wake_worker_ = false;              // a job was started: wake the worker after the call
    Clock::time_point timed_end_;           // when a kTimed recording ends
    std::optional<Clock::time_point> now_;  // the current call's time, once read
};

Driver& driver() {
    static Driver d;
    return d;
}

}  // namespace

DriverEntry voice_driver_attach(const uint8_t* image, size_t length, const std::string& sound_dir,
                                const std::string& file_name) {
    driver().attach(image, length, sound_dir, file_name);
    return voice_driver_entry;
}

uint16_t voice_driver_entry(DriverRegs& regs) {
    // The two queries of ours answer without touching a transfer.
    if (regs.bx == SB_LAST_ERROR) {
        if (regs.es_di == nullptr) return kBadArgs;
        *static_cast<std::string*>(regs.es_di) = driver().last_error();
        return kOk;
    }
    if (regs.bx == SB_INPUT_LOST) return voice_driver_input_lost() ? 1 : 0;
    return driver().call(regs);
}

std::string voice_driver_last_error() {
    return driver().last_error();
}

bool voice_driver_input_lost() {
    return voice::capture_health().lost.load();
}
