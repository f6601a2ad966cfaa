#include "sndblstr/sndblstr.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

SbState sb;

uint16_t sb_call(DriverRegs regs) {
    return sb.driver(regs);
}

namespace {

// A call of the driver's function `fn` with AX and ES:DI as it takes them.
uint16_t call(uint16_t fn, int ax = 0, void* es_di = nullptr) {
    DriverRegs r;
    r.bx = fn;
    r.ax = static_cast<uint16_t>(ax);
    r.es_di = es_di;
    return sb_call(r);
}

}  // namespace

int sbInit() {
    return call(SB_INIT);
}

int sbGetType() {
    return call(SB_GET_TYPE);
}

void sbClose() {
    call(SB_CLOSE);
}

std::string sbLastError() {
    std::string why;
    call(SB_LAST_ERROR, 0, &why);
    return why;
}

bool sbInputLost() {
    return call(SB_INPUT_LOST) == 1;
}

int sbSpeaker(int onoff) {
    return call(SB_SPEAKER, onoff & 1);
}

int sbSetStatWord(StatusWord* addr) {
    return call(SB_SET_STATUS, 0, addr);
}

int sbOutVoc(unsigned char* buffer) {
    return call(SB_OUT_VOC, 0, buffer);
}

int sbInVoc(int sample_rate, unsigned char* buffer, long length) {
    // The length in DX:CX.
    const auto len = static_cast<unsigned long>(length);
    DriverRegs r;
    r.bx = SB_IN_VOC;
    r.ax = static_cast<uint16_t>(sample_rate);
    r.es_di = buffer;
    r.dx = static_cast<uint16_t>((len >> 16) & 0xFFFF);
    r.cx = static_cast<uint16_t>(len & 0xFFFF);
    return sb_call(r);
}

void sbStopVoc() {
    call(SB_STOP_VOC);
}

int sbPauseOut() {
    return call(SB_PAUSE_OUT);
}

int sbResumeOut() {
    return call(SB_RESUME_OUT);
}

int sbSetRecMode(int mode) {
    return call(SB_SET_REC_MODE, mode);
}

int sbSetRecSrc(int src) {
    return call(SB_SET_REC_SRC, src);
}

unsigned char* sbLoadVoc(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    unsigned char* buf = nullptr;
    long length = -1;
    struct stat st;
    // Only a regular file has a length to go by.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f) - 26;
    if (length >= 0 && std::fseek(f, 26, SEEK_SET) == 0) {
        // One byte more, a block terminator, so voice data whose last block
        // lacks its own still ends there when played.
        buf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (buf) {
            buf[length] = 0;
            if (std::fread(buf, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) {
                std::free(buf);
                buf = nullptr;
            }
        }
    }
    std::fclose(f);
    return buf;
}
