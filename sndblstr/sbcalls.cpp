#include "sndblstr/sndblstr.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

SbState sb;

uint16_t sb_call(DriverRegs regs) {
    return sb.driver(regs);
}

int sbInit() {
    DriverRegs r;
    r.bx = SB_INIT;
    return sb_call(r);
}

int sbGetType() {
    DriverRegs r;
    r.bx = SB_GET_TYPE;
    return sb_call(r);
}

void sbClose() {
    DriverRegs r;
    r.bx = SB_CLOSE;
    sb_call(r);
}

std::string sbLastError() {
    std::string why;
    DriverRegs r;
    r.bx = SB_LAST_ERROR;
    r.es_di = &why;
    sb_call(r);
    return why;
}

bool sbInputLost() {
    DriverRegs r;
    r.bx = SB_INPUT_LOST;
    return sb_call(r) == 1;
}

int sbSpeaker(int onoff) {
    DriverRegs r;
    r.bx = SB_SPEAKER;
    r.ax = static_cast<uint16_t>(onoff & 1);
    return sb_call(r);
}

int sbSetStatWord(StatusWord* addr) {
    DriverRegs r;
    r.bx = SB_SET_STATUS;
    r.es_di = addr;
    return sb_call(r);
}

int sbOutVoc(unsigned char* buffer) {
    DriverRegs r;
    r.bx = SB_OUT_VOC;
    r.es_di = buffer;
    return sb_call(r);
}

int sbInVoc(int sample_rate, unsigned char* buffer, long length) {
    DriverRegs r;
    r.bx = SB_IN_VOC;
    r.ax = static_cast<uint16_t>(sample_rate);
    r.es_di = buffer;
    r.dx = static_cast<uint16_t>((static_cast<unsigned long>(length) >> 16) & 0xFFFF);
    r.cx = static_cast<uint16_t>(static_cast<unsigned long>(length) & 0xFFFF);
    return sb_call(r);
}

void sbStopVoc() {
    DriverRegs r;
    r.bx = SB_STOP_VOC;
    sb_call(r);
}

int sbPauseOut() {
    DriverRegs r;
    r.bx = SB_PAUSE_OUT;
    return sb_call(r);
}

int sbResumeOut() {
    DriverRegs r;
    r.bx = SB_RESUME_OUT;
    return sb_call(r);
}

int sbSetRecMode(int mode) {
    DriverRegs r;
    r.bx = SB_SET_REC_MODE;
    r.ax = static_cast<uint16_t>(mode);
    return sb_call(r);
}

int sbSetRecSrc(int src) {
    DriverRegs r;
    r.bx = SB_SET_REC_SRC;
    r.ax = static_cast<uint16_t>(src);
    return sb_call(r);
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
