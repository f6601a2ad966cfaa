// CHIRP CSV text for the tests: the two headers CHIRP writes and rows under
// them.
#pragma once

#include <string>

inline const std::string kNewHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
    "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";
inline const std::string kOldHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
    "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL";

// A row under the new header, as CHIRP writes one.
inline std::string new_row(const std::string& loc, const std::string& name, const std::string& freq,
                           const std::string& skip = "", const std::string& comment = "") {
    return loc + "," + name + "," + freq + ",,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00," +
           skip + ",50W," + comment + ",,,,";
}
inline std::string old_row(const std::string& loc, const std::string& name, const std::string& freq,
                           const std::string& skip = "") {
    return loc + "," + name + "," + freq + ",,0.000000,,88.5,88.5,023,NN,FM,5.00," + skip + ",,,,";
}

inline std::string pad(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}
