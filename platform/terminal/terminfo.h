// Look-ups in the terminfo database, kept apart so that neither the key
// decoder nor the renderer makes a description the process's current
// terminal for longer than a call.
#pragma once

#include <string>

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
    std::string str(const char* cap) const;  // empty when absent
    int num(const char* cap) const;          // -1 when absent
    bool flag(const char* cap) const;

  private:
    void* term_ = nullptr;
};

// A parameterised capability string with its parameters filled in.
std::string tparm(const std::string& fmt, int p1, int p2 = 0);

}  // namespace terminfo
