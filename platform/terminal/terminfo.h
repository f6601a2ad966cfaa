// Look-ups in the terminfo database, kept apart so that neither the key
// decoder nor the renderer makes a description the process's current
// terminal for longer than a call.
#pragma once

#include <string>
#include <string_view>

namespace terminfo {

// One terminal description from the terminfo database.
class Description {
  public:
    Description() = default;
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;
    ~Description();
    // Loads the description of `name`; false when there is none.
    bool open(const char* name);
    // Empty when absent; without padding (strip_padding).
    std::string str(const char* cap) const;
    int num(const char* cap) const;  // -1 when absent
    bool flag(const char* cap) const;

  private:
    void* term_ = nullptr;
};

// `s` without the delays it asks for ($<5>, $<2.5*>, $<100/>): they are
// for tputs, which we do not use, and sent as they are they show as text.
// Terminals that need such delays are emulated today, and keep up. A "$<"
// not followed by a delay is left as it is.
std::string strip_padding(std::string_view s);

// A parameterised capability string with its parameters filled in.
std::string tparm(const std::string& fmt, int p1, int p2 = 0);

}  // namespace terminfo
