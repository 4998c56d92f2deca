// FITS files made by hand for the reader's tests, and the header of a file read back as cards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// A primary header of the given cards ("KEY = value" pairs, value as written) and the data bytes
// (already big-endian), each padded to 2880-byte blocks.
inline std::vector<uint8_t> makeFits(const std::vector<std::pair<std::string, std::string>>& cards,
                                     const std::vector<uint8_t>& data, bool padData = true) {
    std::string header;
    auto card = [&header](const std::string& key, const std::string& value) {
        char line[81];
        std::snprintf(line, sizeof line, "%-8.8s= %20s", key.c_str(), value.c_str());
        std::string s(line);
        s.resize(80, ' ');
        header += s;
    };
    card("SIMPLE", "T");
    for (const auto& [k, v] : cards) card(k, v);
    std::string end = "END";
    end.resize(80, ' ');
    header += end;
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    if (padData) out.resize((out.size() + 2879) / 2880 * 2880, 0);
    return out;
}

// The keyword values of a file's primary header, as written (trimmed).
inline std::map<std::string, std::string> fitsHeader(const std::vector<uint8_t>& file, size_t* dataStart) {
    std::map<std::string, std::string> keys;
    for (size_t at = 0; at + 80 <= file.size(); at += 80) {
        const std::string line(file.begin() + at, file.begin() + at + 80);
        std::string key = line.substr(0, 8);
        key.erase(key.find_last_not_of(' ') + 1);
        if (key == "END") {
            *dataStart = (at / 2880 + 1) * 2880;
            return keys;
        }
        if (line.compare(8, 2, "= ") != 0) continue;
        std::string value = line.substr(10);
        const size_t slash = value.find('/');
        if (slash != std::string::npos && value.find('\'') == std::string::npos) value.resize(slash);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(' ') + 1);
        keys[key] = value;
    }
    *dataStart = 0;
    return keys;
}
