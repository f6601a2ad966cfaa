// The voice driver interface: loading the driver, readying the card, and the
// calls made into it. Every call goes through the driver's one entry with the
// registers the driver's call convention names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/voice/voice_regs.h"

struct SbState {
    std::unique_ptr<uint8_t[]> driver_mem;  // the block holding the driver file's image
    const uint8_t* image = nullptr;         // the image's first byte
    size_t image_length = 0;
    DriverEntry driver = nullptr;  // null until sbOpen has loaded the driver
};

extern SbState sb;

// One call into the loaded driver.
uint16_t sb_call(DriverRegs regs);

// Loads $SOUND/drv/CT-VOICE.DRV, prints the driver's version and card type,
// has the driver check $BLASTER and initialise the card. Returns only with
// the card ready; otherwise prints the reason and ends the program with 255.
void sbOpen();
int sbInit();
int sbGetType();
void sbClose();

int sbSpeaker(int onoff);
int sbSetStatWord(StatusWord* addr);
int sbOutVoc(unsigned char* buffer);
int sbInVoc(int sample_rate, unsigned char* buffer, long length);
void sbStopVoc();
int sbPauseOut();
int sbResumeOut();
int sbSetRecMode(int mode);
int sbSetRecSrc(int src);
// Why the last start of a recording or playback failed, or "".
std::string sbLastError();
// True while the recording's device is lost and being opened again.
bool sbInputLost();
// Voice data of a .VOC file (everything after its 26-byte header) in a block
// the caller frees with free(); null when the file cannot be opened or read,
// is shorter than 26 bytes, or the block cannot be allocated. One byte more
// than the data is allocated and holds 0, a block terminator.
unsigned char* sbLoadVoc(const char* name);
